/*
 * Records a track from position fixes. add() drops invalid fixes and those too close to the last
 * kept point; when the track passes its cap, thinTrack shrinks it to three quarters with
 * Douglas–Peucker. The distance helpers treat the earth as flat near the points, which is close
 * enough over short spans. The returned Change tells the caller whether the new point was only
 * appended or the whole track was rewritten.
 */
#include "map/TrackRecorder.h"
#include "common/Earth.h"

#include <algorithm>
#include <cmath>

namespace lumora {

namespace {
constexpr double kRadPerDeg = kRadiansPerDegree;
} // namespace

// Equirectangular approximation at the mean latitude. Example: longitudes 179.9 and −179.9 give
// dLon −359.8, turned into +0.2 rather than 359.8 degrees.
double nearbyDistanceM(const MapTrackPoint& a, const MapTrackPoint& b)
{
    const double meanLat = (a.latitude + b.latitude) / 2 * kRadPerDeg;
    double dLon = b.longitude - a.longitude;
    // Across the date line the short way round.
    if (dLon > 180)
        dLon -= 360;
    else if (dLon < -180)
        dLon += 360;
    const double dx = dLon * kRadPerDeg * std::cos(meanLat);
    const double dy = (b.latitude - a.latitude) * kRadPerDeg;
    return kEarthRadiusM * std::hypot(dx, dy);
}

TrackRecorder::TrackRecorder(double minStepM, std::size_t maxPoints)
    : minStepM_(minStepM), maxPoints_(std::max<std::size_t>(maxPoints, 4))
{
    // The reserve is capped so a large maxPoints does not allocate its full size up front.
    points_.reserve(std::min<std::size_t>(maxPoints_, 4096));
}

// Rejects non-finite or out-of-range coordinates and fixes closer than minStepM to the last kept
// point. Example: with maxPoints 1000, the 1001st point triggers thinning to at most 750 points.
TrackRecorder::Change TrackRecorder::add(double latitude, double longitude)
{
    if (!std::isfinite(latitude) || !std::isfinite(longitude) || std::fabs(latitude) > 90
        || std::fabs(longitude) > 180)
        return Change::None;
    const MapTrackPoint p{latitude, longitude};
    if (!points_.empty() && nearbyDistanceM(points_.back(), p) < minStepM_)
        return Change::None;
    points_.push_back(p);
    if (points_.size() <= maxPoints_)
        return Change::Appended;
    thinTrack(points_, maxPoints_ * 3 / 4);
    return Change::Rewritten;
}

// Projects p onto segment a–b in local metres. t is clamped, so past either end the distance is to
// that end; when a equals b it is the distance to a.
double deviationM(const MapTrackPoint& p, const MapTrackPoint& a, const MapTrackPoint& b)
{
    // Local flat metres about a.
    const double cosLat = std::cos(a.latitude * kRadPerDeg);
    const auto local = [&](const MapTrackPoint& q) {
        double dLon = q.longitude - a.longitude;
        if (dLon > 180)
            dLon -= 360;
        else if (dLon < -180)
            dLon += 360;
        return std::pair<double, double>{dLon * kRadPerDeg * cosLat * kEarthRadiusM,
                                         (q.latitude - a.latitude) * kRadPerDeg * kEarthRadiusM};
    };
    const auto [px, py] = local(p);
    const auto [bx, by] = local(b);
    const double len2 = bx * bx + by * by;
    const double t = len2 > 0 ? std::clamp((px * bx + py * by) / len2, 0.0, 1.0) : 0.0;
    return std::hypot(px - t * bx, py - t * by);
}

// Uses an explicit stack of spans instead of recursion. at stays 0 when no interior point exceeds
// the tolerance, because i never starts below 1. The points must not be empty, since front() and
// back() are marked.
std::vector<char> douglasPeucker(const std::vector<MapTrackPoint>& points, double tolM)
{
    std::vector<char> keep(points.size(), 0);
    keep.front() = keep.back() = 1;
    std::vector<std::pair<std::size_t, std::size_t>> spans{{0, points.size() - 1}};
    while (!spans.empty()) {
        const auto [a, b] = spans.back();
        spans.pop_back();
        double worst = tolM;
        std::size_t at = 0;
        for (std::size_t i = a + 1; i < b; ++i) {
            const double d = deviationM(points[i], points[a], points[b]);
            if (d > worst) {
                worst = d;
                at = i;
            }
        }
        if (at == 0)
            continue;
        keep[at] = 1;
        spans.emplace_back(a, at);
        spans.emplace_back(at, b);
    }
    return keep;
}

// Tolerances run 2, 4, …, 1024 m, at most 10 passes, and stop once the track fits. The
// every-other-point fallback keeps the first and last points. Example: 10 points with target 4
// become indices 0, 2, 4, 6, 8, 9 (six points), then four.
void thinTrack(std::vector<MapTrackPoint>& points, std::size_t target)
{
    target = std::max<std::size_t>(target, 2);
    // Douglas-Peucker with a tolerance that doubles until the track fits:
    // no dropped point lies further than that from the track kept, so
    // straight roads shrink to their ends and bends keep their shape.
    constexpr double kFirstToleranceM = 2.0;
    constexpr double kLargestToleranceM = 2000.0;
    for (double tol = kFirstToleranceM; points.size() > target && tol <= kLargestToleranceM; tol *= 2) {
        const std::vector<char> keep = douglasPeucker(points, tol);
        std::size_t kept = 0;
        for (std::size_t i = 0; i < points.size(); ++i)
            if (keep[i])
                points[kept++] = points[i];
        points.resize(kept);
    }
    // A track that wanders everywhere: every other point.
    while (points.size() > target) {
        std::size_t kept = 0;
        const std::size_t last = points.size() - 1;
        for (std::size_t i = 0; i < last; i += 2)
            points[kept++] = points[i];
        points[kept++] = points[last];
        points.resize(kept);
    }
}

} // namespace lumora
