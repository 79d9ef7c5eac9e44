#pragma once
// gpsd's JSON reports as readings: TPV gives the fix, ATT a true heading.
// Everything else (VERSION, DEVICES, WATCH, SKY, garbage) gives nothing.

#include "position/Readings.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <cstdint>
#include <optional>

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

struct GpsdServer {
    QString host = QStringLiteral("localhost");
    quint16 port = kGpsdDefaultPort;
    QString text() const;
};

// "HOST", "HOST:PORT", "[V6]:PORT", ":PORT" or "" (localhost:2947);
// nullopt for a port that is not 1..65535.
std::optional<GpsdServer> parseGpsdServer(const QString& text);

} // namespace lumora
