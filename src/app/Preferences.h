#pragma once
// Lumora.ini beside Vantor.ini: the settings that came after the 20-line
// file (the position source, the station, the team), as "key=value" lines.
// Keys this version does not know are kept as they stand, so an older
// Lumora does not drop a newer one's settings.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

namespace lumora {

class Preferences {
public:
    // Keys in use (a new one gets its name here).
    static constexpr const char* kPositionSource = "position_source"; // "serial" or "gpsd"
    static constexpr const char* kGpsd = "gpsd";                       // HOST:PORT
    static constexpr const char* kStation = "station";                 // callsign
    static constexpr const char* kTeam = "team";                       // "on" or "off"
    static constexpr const char* kTak = "tak";                         // HOST:PORT of a TAK server
    // TLS to the TAK server: the client certificate, its key and the CA
    // that signed the server's certificate (PEM files).
    static constexpr const char* kTakCertificate = "tak_cert";
    static constexpr const char* kTakKey = "tak_key";
    static constexpr const char* kTakAuthority = "tak_ca";

    // At most this much of the file is read.
    static constexpr qint64 kByteLimit = 16 * 1024;

    // The values in `bytes`: blank lines and lines starting with '#' are
    // skipped, as is a line without '='; the last of a repeated key wins.
    static Preferences parse(const QByteArray& bytes);
    QByteArray format() const;

    // The file at `path`: a regular file only (a pipe or device is never
    // opened for long), its first kByteLimit bytes. A missing or unreadable
    // file gives no values; `reason` then says why, when it is not simply
    // missing.
    static Preferences load(const QString& path, QString* reason = nullptr);
    // Replaced whole; false with the system's reason.
    bool save(const QString& path, QString* reason) const;

    QString value(const QString& key, const QString& fallback = {}) const;
    bool contains(const QString& key) const;
    void setValue(const QString& key, const QString& value);
    void remove(const QString& key);

    bool operator==(const Preferences& o) const { return entries_ == o.entries_; }

private:
    QList<QPair<QString, QString>> entries_; // in file order
};

} // namespace lumora
