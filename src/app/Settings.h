#pragma once
// The 20-line settings file: the manual position, the hemispheres, the
// four colours and the serial port number, carried from run to run.

#include "common/AtomicFile.h"
#include "common/ControlTypes.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <array>
#include <cstdint>
#include <optional>

namespace lumora {

struct SettingsValues {
    std::array<QString, 13> position; // lines 1-13, stored as written
    LatHemisphere latHemisphere = LatHemisphere::North;
    LongHemisphere longHemisphere = LongHemisphere::East;
    int32_t displayBackground = 0;
    int32_t buttonBackground = 0;
    int32_t legendText = 0;
    int32_t vectorColour = 0;
    int16_t port = 1;

    bool operator==(const SettingsValues& o) const;
};

constexpr int kSettingsLines = 20;

// The values of the file's first 20 lines (ended by CR LF, LF or CR
// alone), or nothing when the file is not usable (too short, a colour or
// port line that is not a number or is out of range, a port outside 1 to
// 8 before rounding). Position lines are kept as written, whatever they say.
std::optional<SettingsValues> parseSettings(const QByteArray& bytes);

// At most this much of the settings file is read; the 20 lines the
// program writes take well under 200 bytes.
constexpr qint64 kSettingsByteLimit = 4096;

// The start of the settings file as read from disk.
struct SettingsText {
    enum State {
        Read,       // bytes holds at most kSettingsByteLimit, cut after a line end
        CannotOpen, // missing or unreadable: the defaults may replace it
        NotAFile,   // a folder, pipe or device: never read from or written to
        LinkOut,    // a link out of the data folder: not followed; the
                    // defaults replace the link, never its target
    };
    State state = CannotOpen;
    QByteArray bytes;
    QString reason; // the system's words, or what stands there instead
};

// Reads a regular file only (a link to one in the same folder is
// followed, a link out of it is not), without waiting
// on a pipe or a device, and only its first kSettingsByteLimit bytes.
SettingsText readSettingsText(const QString& path);

// True for a temporary that an atomic write of one of our data files
// leaves when the program dies before renaming it: the data file's name,
// ".", then six letters of mixed case (QSaveFile's pattern, e.g.
// "Vantor.ini.AbCdEf"); a word such as "Vantor.ini.backup" is not one.
bool isLeftoverTemporary(const QString& fileName);

// Removes such leftovers (regular files only, links and folders stay)
// from `folder`; returns how many went.
int removeLeftoverTemporaries(const QString& folder);

// A position line is damaged when it is not a digit its display can show
// there ("-3", "1e308", "nan", a "9" for tens of latitude degrees, a "9"
// for tens of longitude degrees after a "1"): a plot would read it as a
// number the display does not show. Each such line takes its default.
struct DamagedLine {
    int line;      // 1-based
    QString text;  // as the file had it
};
QList<DamagedLine> repairPositionLines(SettingsValues& v);
// What the operator is told, once, about the lines repaired.
QString damagedLinesText(const QString& path, const QList<DamagedLine>& lines);

// The default file: every value as bare text, CR LF line ends.
QByteArray defaultSettingsFile();
SettingsValues defaultSettings();

// The file as shut-down writes it: numbers with a sign place before and a
// space after them (" 33410 ").
QByteArray formatSettings(const SettingsValues& v);


} // namespace lumora
