/*
 * Wraps GeographicLib's WGS 84 geodesic solver to give the distance and initial bearing between
 * two points and to lay a ring of points round an ellipse, and formats latitudes and longitudes as
 * whole degrees and minutes to two decimals. Every call shares the one solver from wgs84(). The
 * two text functions differ only in the degree width and the hemisphere letters they pass to
 * degreesMinutes.
 */
#include "common/Geodesy.h"

#include "common/Earth.h"

#include <GeographicLib/Geodesic.hpp>

#include <cmath>

namespace lumora {

namespace {

constexpr double kRad = kRadiansPerDegree;

const GeographicLib::Geodesic& wgs84() { return GeographicLib::Geodesic::WGS84(); }

QString degreesMinutes(double value, int degreeWidth, char positive, char negative)
{
    const char hemisphere = value < 0 ? negative : positive;
    // Round once in hundredths of a minute so 59.999 carries into the degree.
    const long long hundredths = std::llround(std::fabs(value) * 6000.0);
    // Example: 34.49 gives 206940 hundredths, so 34 degrees and 2940, shown as "34 29.40";
    // 34.999999 rounds to 210000 and shows "35 00.00".
    const long long degrees = hundredths / 6000;
    const long long minuteHundredths = hundredths % 6000;
    return QStringLiteral("%1 %2.%3 %4")
        .arg(degrees, degreeWidth, 10, QLatin1Char('0'))
        .arg(minuteHundredths / 100, 2, 10, QLatin1Char('0'))
        .arg(minuteHundredths % 100, 2, 10, QLatin1Char('0'))
        .arg(QLatin1Char(hemisphere));
}

} // namespace

DistanceBearing distanceBearing(const GeoPoint& from, const GeoPoint& to)
{
    double s12 = 0, azi1 = 0, azi2 = 0;
    wgs84().Inverse(from.latitude, from.longitude, to.latitude, to.longitude, s12, azi1, azi2);
    DistanceBearing d;
    d.metres = s12;
    // From a point to itself there is no direction; say north rather than
    // the 180 the solver gives.
    const int deg = s12 < 1e-3 ? 0 : static_cast<int>(std::lround(azi1));
    // The solver's azimuth runs from -180 to 180, so a rounded -90 becomes 270 and -180 becomes
    // 180.
    d.bearingDeg = ((deg % 360) + 360) % 360;
    return d;
}

std::vector<GeoPoint> ellipseRing(const GeoPoint& centre, double semiMajorM, double semiMinorM,
                                  double majorAzimuthDeg, int points)
{
    std::vector<GeoPoint> ring;
    if (points <= 0)
        return ring;
    ring.reserve(static_cast<size_t>(points));
    const double a = semiMajorM, b = semiMinorM;
    for (int k = 0; k < points; ++k) {
        const double phi = 360.0 * k / points; // from the major axis
        const double cp = std::cos(phi * kRad), sp = std::sin(phi * kRad);
        const double den = std::hypot(b * cp, a * sp);
        // Radius of the ellipse in polar form along phi: with a = 200 and b = 100, phi 0 gives 200
        // and phi 90 gives 100. If both semi-axes are zero, den is 0 and the point falls on the
        // centre.
        const double radius = den > 0 ? a * b / den : 0;
        GeoPoint p;
        wgs84().Direct(centre.latitude, centre.longitude, majorAzimuthDeg + phi, radius, p.latitude, p.longitude);
        ring.push_back(p);
    }
    return ring;
}

QString latitudeText(double latitude)
{
    return degreesMinutes(latitude, 2, 'N', 'S');
}

QString longitudeText(double longitude)
{
    return degreesMinutes(longitude, 3, 'E', 'W');
}

} // namespace lumora
