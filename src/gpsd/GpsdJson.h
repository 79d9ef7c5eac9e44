#pragma once
// gpsd's JSON reports as readings: TPV gives the fix, ATT a true heading.
// Everything else (VERSION, DEVICES, WATCH, SKY, garbage) gives nothing.

#include "position/Readings.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace lumora {

constexpr quint16 kGpsdDefaultPort = 2947;
constexpr double kMetresPerSecondPerKnot = 1852.0 / 3600.0;

// The request that makes gpsd send its reports as JSON.
QByteArray gpsdWatchRequest();

struct GpsdReport {
    enum Kind : uint8_t { Nothing, Position, Heading };
    Kind kind = Nothing;
    PositionReading position;
    HeadingReading heading;
};

// One line from gpsd, without its line end.
GpsdReport parseGpsdLine(const QByteArray& line, const QDateTime& received);

// gpsd's lines out of what the socket gives, in pieces of any size. A line
// longer than kLineLimit is no report: it is dropped whole, up to its line
// end, so the buffer never holds more than kLineLimit bytes.
class GpsdLines {
public:
    static constexpr qsizetype kLineLimit = 16 * 1024;

    // The complete lines in `chunk` and what came before it, without their
    // line ends (LF, or CR LF).
    std::vector<QByteArray> take(const QByteArray& chunk);
    qsizetype pending() const { return buffer_.size(); }
    void clear();

private:
    QByteArray buffer_;
    bool skipping_ = false; // inside a line that was too long
};

struct GpsdServer {
    QString host = QStringLiteral("localhost");
    quint16 port = kGpsdDefaultPort;
    QString text() const;
};

// "HOST", "HOST:PORT", "[V6]:PORT", ":PORT" or "" (localhost:2947);
// nullopt for a port that is not 1..65535.
std::optional<GpsdServer> parseGpsdServer(const QString& text);

} // namespace lumora
