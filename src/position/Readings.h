#pragma once
// What the instruments report, whatever line it came by: typed readings
// with their moment. The serial intake and the gpsd client make them; the
// instrument hub judges them; the presenter puts them on the displays.

#include "common/GeoPoint.h"

#include <QByteArray>
#include <QDateTime>
#include <QMetaType>
#include <cstdint>
#include <optional>

namespace lumora {

// Where the position comes from while the position source is the GPS.
enum class PositionFeed : uint8_t { Serial, Gpsd };

// One angle as the display holds it: whole degrees and hundredths of a
// minute, the hemisphere apart.
struct DisplayAngle {
    int degrees = 0;
    int hundredths = 0;
};

// |degrees| on the display's grid: minutes rounded on their single-precision
// value, halves to even, 60.00 carried into the degrees (as for RMC text).
// 1000 degrees and more, or no number, give 1000 degrees.
DisplayAngle displayAngle(double degrees);

struct PositionReading {
    PositionFeed feed = PositionFeed::Serial;
    bool valid = false; // a fix the display can hold; otherwise no fix
    // The display's digits of the fix.
    DisplayAngle lat, lon;
    bool north = true;
    bool east = true;
    // The fix at the receiver's full precision, degrees north and east.
    GeoPoint precise;
    int16_t speed = 0;  // knots, cut
    int16_t course = 0; // degrees, cut
    std::optional<double> speedMs;  // as gpsd gave it
    std::optional<double> track;    // degrees, when the receiver gave one
    // The receiver's time of the fix: seconds of the day for RMC, since
    // the epoch for gpsd. Readings without it are not used for turn rates.
    std::optional<double> receiverTime;
    QDateTime received;   // when it arrived (UTC)
    QByteArray text;      // the sentence or report it was read from
    QString device;       // gpsd's device that gave it; empty for the serial line
};

// A true heading (a compass, a two-antenna receiver, $xxHDT via gpsd).
struct HeadingReading {
    double heading = 0; // degrees from true north
    std::optional<double> receiverTime;
    QDateTime received;
    QByteArray text;
};

// A DF unit's report: the bearing relative to the vehicle's nose.
struct DfReading {
    int relative = 0;
    std::optional<int> quality; // 0-9, when the unit sent one
    QDateTime received;
    QByteArray text;
};

} // namespace lumora

Q_DECLARE_METATYPE(lumora::PositionReading)
