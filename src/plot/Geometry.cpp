/*
 * Turns a position typed as display digits into signed decimal degrees, and a bearing and range
 * into latitude and longitude offsets for a line's end. Both functions work only on the texts and
 * latitude they are given and keep no state.
 */
#include "plot/Geometry.h"

#include "common/Numbers.h"

#include <cmath>

namespace lumora {

namespace {

constexpr double kTurn = 6.283;
constexpr double kStatutePerNautical = 1.152;
constexpr double kDegreesPerNauticalMile = 0.0166666666666667;
constexpr int16_t kMinutesPerDegree = 60;

double digit(const QString& v)
{
    return leadingNumber(v);
}

} // namespace

Position computePosition(const PositionInput& in)
{
    const auto& d = in.digits;
    const double latDegrees = 10 * digit(d[0]) + digit(d[1]);
    // Cells 2-5 are minutes to 0.01'; e.g. latitude cells 4,5,3,0,5,0 give 45 + 30.50/60 =
    // 45.5083.
    const double latMinutes = 10 * digit(d[2]) + digit(d[3]) + 0.1 * digit(d[4]) + 0.01 * digit(d[5]);
    const double longDegrees = 100 * digit(d[6]) + 10 * digit(d[7]) + digit(d[8]);
    const double longMinutes = 10 * digit(d[9]) + digit(d[10]) + 0.1 * digit(d[11]) + 0.01 * digit(d[12]);

    Position p;
    p.latitude = static_cast<float>(latDegrees + latMinutes / kMinutesPerDegree);
    p.longitude = static_cast<float>(longDegrees + longMinutes / kMinutesPerDegree);
    if (in.latHemisphere == LatHemisphere::South)
        p.latitude *= -1.0f;
    if (in.longHemisphere == LongHemisphere::West)
        p.longitude *= -1.0f;
    return p;
}

Offsets computeEndpoint(const std::array<QString, 3>& bearingDigits, const QString& range, float latitude)
{
    Offsets o;

    const double b = 100 * digit(bearingDigits[0]) + 10 * digit(bearingDigits[1]) + digit(bearingDigits[2]);
    // Turns a compass bearing (clockwise from north) into an angle counter-clockwise from east: 90
    // gives 0, all longitude; 180 gives a negative value lifted by one kTurn, where sin is -1 and
    // the line runs south.
    double theta = ((90 - b) / 360) * kTurn;
    if (theta < 0)
        theta += kTurn;
    const double r = leadingNumber(range) / kStatutePerNautical;
    const double k = kDegreesPerNauticalMile * r;

    o.deltaLatitude = static_cast<float>(k * std::sin(theta));
    o.deltaLongitude = static_cast<float>(k * std::cos(theta));

    // The sine of (90 - latitude) widens the east-west offset; at latitude 60 it is 0.5, doubling
    // deltaLongitude.
    const double c = std::sin(((90.0f - static_cast<double>(latitude)) / 360.0f) * kTurn);
    o.deltaLongitude = static_cast<float>(static_cast<double>(o.deltaLongitude) / c);
    return o;
}

} // namespace lumora
