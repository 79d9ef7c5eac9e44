#include "map/GeoSampling.h"

#include <GeographicLib/Geodesic.hpp>
#include <GeographicLib/GeodesicLine.hpp>

#include <algorithm>
#include <cmath>

namespace lumora {

namespace {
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
    std::vector<GeoPoint> points =
        ellipseRing({latitude, longitude}, semiMajorM, semiMinorM, majorAzimuthDeg, kEllipsePoints);
    // Longitudes continuous with the centre's, across the antimeridian too.
    for (GeoPoint& p : points)
        p.longitude += 360.0 * std::round((longitude - p.longitude) / 360.0);
    return points;
}

} // namespace lumora
