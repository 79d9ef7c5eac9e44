#include "map/GeoSampling.h"

#include <GeographicLib/Geodesic.hpp>
#include <GeographicLib/GeodesicLine.hpp>

#include <algorithm>
#include <cmath>

namespace lumora {

namespace {
constexpr double kPi = 3.14159265358979323846;
// One sample every 2 km keeps a 500 km line within a pixel of its true
// curve at any zoom that shows it whole; the cap bounds very long lines.
constexpr double kSampleSpacingM = 2000.0;
constexpr int kMaxSamples = 256;

const GeographicLib::Geodesic& wgs84() { return GeographicLib::Geodesic::WGS84(); }
} // namespace

int geodesicSampleCount(double lengthM)
{
    if (!(lengthM > 0))
        return 1;
    const double segments = std::ceil(lengthM / kSampleSpacingM);
    return static_cast<int>(std::clamp(segments, 1.0, double(kMaxSamples - 1))) + 1;
}

std::vector<GeoPoint> bearingLinePoints(double latitude, double longitude, double bearingDeg,
                                        double lengthMiles)
{
    const double lengthM = lengthMiles * kMetresPerMile;
    if (!(lengthM > 0) || !std::isfinite(lengthM))
        return {GeoPoint{latitude, longitude}};
    const int n = geodesicSampleCount(lengthM);
    const GeographicLib::GeodesicLine line = wgs84().Line(latitude, longitude, bearingDeg);
    std::vector<GeoPoint> points;
    points.reserve(size_t(n));
    for (int i = 0; i < n; ++i) {
        double lat = 0, lon = 0;
        line.Position(lengthM * i / (n - 1), lat, lon);
        // Keep longitudes continuous across the antimeridian.
        if (!points.empty()) {
            const double prev = points.back().longitude;
            lon += 360.0 * std::round((prev - lon) / 360.0);
        }
        points.push_back({lat, lon});
    }
    return points;
}

std::vector<GeoPoint> ellipsePoints(double latitude, double longitude, double semiMajorM,
                                    double semiMinorM, double majorAzimuthDeg)
{
    std::vector<GeoPoint> points;
    points.reserve(kEllipsePoints);
    const double a = semiMajorM, b = semiMinorM;
    for (int i = 0; i < kEllipsePoints; ++i) {
        const double theta = 2.0 * kPi * i / kEllipsePoints; // from the major axis
        const double c = std::cos(theta), s = std::sin(theta);
        const double den = std::sqrt(b * b * c * c + a * a * s * s);
        const double r = den > 0 ? a * b / den : 0.0;
        double lat = 0, lon = 0;
        wgs84().Direct(latitude, longitude, majorAzimuthDeg + theta * 180.0 / kPi, r, lat, lon);
        lon += 360.0 * std::round((longitude - lon) / 360.0);
        points.push_back({lat, lon});
    }
    return points;
}

DistanceBearing distanceBearing(const GeoPoint& from, const GeoPoint& to)
{
    double s12 = 0, azi1 = 0, azi2 = 0;
    wgs84().Inverse(from.latitude, from.longitude, to.latitude, to.longitude, s12, azi1, azi2);
    DistanceBearing d;
    d.miles = s12 / kMetresPerMile;
    // From a point to itself there is no direction; say north rather than
    // the 180 the solver gives.
    int deg = s12 < 1e-3 ? 0 : static_cast<int>(std::lround(azi1));
    deg %= 360;
    if (deg < 0)
        deg += 360;
    d.bearingDeg = deg;
    return d;
}

} // namespace lumora
