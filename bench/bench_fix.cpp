// Monte Carlo figures for the fix, one row per kind of hunt: how often the
// 95 % region holds the transmitter, how far the fix lands from it against
// the Cramer-Rao bound, beside three plain estimators on the same hunts,
// and the time of one update, up to a two-hour team hunt.
#include "fix/FixEstimate.h"
#include "fix/LiveFix.h"
#include "plot/Geometry.h"
#include "plot/KmlDocument.h"
#include "plot/NumberText.h"

#include <GeographicLib/Geodesic.hpp>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <random>
#include <vector>

using namespace lumora;
using GeographicLib::Geodesic;

namespace {

// Stands for a miss that has no value: an estimator that gives no point, or a bound whose
// information matrix is singular. Medians then treat those hunts as the worst ones.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kRad = M_PI / 180;

// Every distance and azimuth here is a geodesic on the WGS84 ellipsoid, taken from this one shared
// object.
const Geodesic& geod() { return Geodesic::WGS84(); }

// As the display holds it: 0.01 minute, then single precision.
double displayed(double degrees)
{
    // Rounds to 1/6000 degree and then to float. For example, 34.4187233 × 6000 = 206512.34, which
    // rounds to 206512, and 206512 / 6000 = 34.4186667.
    return static_cast<float>(std::round(degrees * 6000.0) / 6000.0);
}

// Picks how stops() lays out the observer stops around the transmitter for a row.
enum class Route {
    Curved,  // 10 km (or routeKm), gently curved, every stop within the ring
    Past,    // a straight road passing 2-4 km from the transmitter
    Toward,  // a straight road heading at it, `angle` off its line, ending 15 km short
    Circle,  // round it at 5-10 km
};

// One row of the table. The defaults describe the baseline hunt, and each row changes only a few
// fields. `wild` is the share of bearings replaced by uniform random ones, and `offset` is a
// constant bias in degrees added to all the others. The lat/lon box bounds the transmitter, and
// lonHi may pass 180 because makeHunt wraps it.
struct Class {
    const char* name;
    int hunts;
    int bearings = 12;
    double sigma = 5;
    double wild = 0;
    double offset = 0;
    Route route = Route::Curved;
    double nearKm = 8, farKm = 15, routeKm = 10;
    double angle = 0;
    double latLo = 30, latHi = 45, lonLo = -125, lonHi = -75;
};

// `wild` runs parallel to `bearings` by index, and plot p sits at index p-1, which is how
// behindDropped and boundMiss look bearings up.
struct Hunt {
    GeoPoint transmitter;
    std::vector<FixBearing> bearings;
    std::vector<bool> wild;
};

double distance(const GeoPoint& a, const GeoPoint& b)
{
    double s, a1, a2;
    geod().Inverse(a.latitude, a.longitude, b.latitude, b.longitude, s, a1, a2);
    return s;
}

// Returns c.bearings observer positions for the row's route, drawn from `rng`.
std::vector<GeoPoint> stops(const Class& c, const GeoPoint& t, std::mt19937_64& rng)
{
    std::uniform_real_distribution<double> uni(0, 1);
    const int n = c.bearings;
    std::vector<GeoPoint> out;
    double lat, lon;
    switch (c.route) {
    case Route::Curved:
        // Rejection sampling. The route starts at a random point in the ring with a random
        // heading. It turns by a total of up to ±30 deg, spread evenly over its steps, and is
        // drawn again whenever any stop falls outside the ring.
        for (;;) {
            out.clear();
            geod().Direct(t.latitude, t.longitude, 360 * uni(rng),
                          1000 * (c.nearKm + (c.farKm - c.nearKm) * uni(rng)), lat, lon);
            double heading = 360 * uni(rng);
            const double turn = (uni(rng) - 0.5) * 60;
            // The stops span routeKm: 12 stops over 10 km are 909 m apart. std::max keeps a single
            // stop from dividing by zero.
            const double step = c.routeKm * 1000 / std::max(1, n - 1);
            bool inside = true;
            for (int i = 0; i < n && inside; ++i) {
                const double s = distance({lat, lon}, t);
                // The stop that left the ring is still pushed and ends the loop, so the
                // out.clear() at the top of the next attempt discards it.
                inside = s >= c.nearKm * 1000 && s <= c.farKm * 1000;
                out.push_back({lat, lon});
                geod().Direct(lat, lon, heading, step, lat, lon);
                heading += turn / std::max(1, n - 1);
            }
            if (inside)
                return out;
        }
    case Route::Past: {
        // Closest approach 2-4 km, stops from 10 km before to 10 km after.
        const double side = 360 * uni(rng);
        double clat, clon;
        geod().Direct(t.latitude, t.longitude, side, 2000 + 2000 * uni(rng), clat, clon);
        // At right angles to the line from the transmitter to the closest point, the road runs
        // along the circle there. Negative distances in Direct walk backwards, so stop 0 is 10 km
        // before the closest point and the last stop 10 km after it.
        const double heading = side + 90;
        for (int i = 0; i < n; ++i) {
            geod().Direct(clat, clon, heading, -10000 + 20000.0 * i / (n - 1), lat, lon);
            out.push_back({lat, lon});
        }
        return out;
    }
    case Route::Toward: {
        // The road ends 15 km short of the transmitter and points `angle`
        // off the line to it there; 10 km of it.
        const double from = 360 * uni(rng);
        double elat, elon;
        geod().Direct(t.latitude, t.longitude, from, 15000, elat, elon);
        // from + 180 points back at the transmitter from the road's end. The side of the ±angle is
        // chosen at random.
        const double heading = from + 180 + (uni(rng) < 0.5 ? -c.angle : c.angle);
        for (int i = 0; i < n; ++i) {
            // Stops run from 10 km before the end point up to the end point, so the last stop is
            // the one 15 km short.
            geod().Direct(elat, elon, heading, -10000 + 10000.0 * i / (n - 1), lat, lon);
            out.push_back({lat, lon});
        }
        return out;
    }
    case Route::Circle: {
        const double r = 5000 + 5000 * uni(rng);
        const double a0 = 360 * uni(rng);
        for (int i = 0; i < n; ++i) {
            // Azimuths are evenly spaced around the full circle, and each stop's distance is
            // jittered to 0.8-1.2 times r.
            geod().Direct(t.latitude, t.longitude, a0 + 360.0 * i / n, r * (0.8 + 0.4 * uni(rng)), lat, lon);
            out.push_back({lat, lon});
        }
        return out;
    }
    }
    // Reached only if c.route holds none of the four values, since each case returns.
    return out;
}

Hunt makeHunt(const Class& c, std::mt19937_64& rng)
{
    std::uniform_real_distribution<double> uni(0, 1);
    std::normal_distribution<double> noise(0, c.sigma);
    Hunt h;
    // A transmitter is placed uniformly in the row's box. In the "across 180 deg" row, longitudes
    // up to 180.1 come out and are wrapped to -179.9.
    h.transmitter = {c.latLo + (c.latHi - c.latLo) * uni(rng), c.lonLo + (c.lonHi - c.lonLo) * uni(rng)};
    if (h.transmitter.longitude > 180)
        h.transmitter.longitude -= 360;
    const std::vector<GeoPoint> at = stops(c, h.transmitter, rng);
    for (size_t i = 0; i < at.size(); ++i) {
        FixBearing b;
        b.plot = static_cast<int>(i) + 1;
        // The estimator sees positions as rounded for display, while the true bearing below comes
        // from the exact position. The display rounding therefore acts as position error.
        b.latitude = displayed(at[i].latitude);
        b.longitude = displayed(at[i].longitude);
        if (b.longitude > 180)
            b.longitude -= 360;
        double s, a1, a2;
        geod().Inverse(at[i].latitude, at[i].longitude, h.transmitter.latitude, h.transmitter.longitude, s, a1, a2);
        const bool wild = uni(rng) < c.wild;
        // A wild bearing is uniform and carries neither the offset nor the noise.
        double brg = wild ? 360 * uni(rng) : a1 + c.offset + noise(rng);
        // Whole degrees, put into [0, 360). For example, -10.4 rounds to -10, which fmod keeps as
        // -10 and the next step turns into 350.
        brg = std::fmod(std::round(brg), 360.0);
        if (brg < 0)
            brg += 360;
        b.bearing = brg;
        h.bearings.push_back(b);
        h.wild.push_back(wild);
    }
    return h;
}

// Tests whether the transmitter lies inside the fix's ellipse. The geodesic distance and azimuth
// from the fix act as local polar coordinates, which are rotated onto the ellipse axes and scaled
// by the semi-axes. For example, a transmitter on the major axis at exactly semiMajor gives u = 1,
// v = 0, and counts as covered.
bool covers(const FixResult& f, const GeoPoint& t)
{
    if (!f.ok)
        return false;
    double s, a1, a2;
    geod().Inverse(f.latitude, f.longitude, t.latitude, t.longitude, s, a1, a2);
    const double phi = (a1 - f.ellipse.majorAzimuth) * kRad;
    const double u = s * std::cos(phi) / f.ellipse.semiMajor, v = s * std::sin(phi) / f.ellipse.semiMinor;
    return u * u + v * v <= 1;
}

// The fix lies behind the observer of a bearing the method left out; with
// `good`, of one that was not wild (left out for where the fix is).
bool behindDropped(const FixResult& f, const Hunt& h, bool good = false)
{
    if (!f.ok)
        return false;
    // A bearing counts as behind when the azimuth from its observer to the fix differs from the
    // bearing by more than 90 deg. std::remainder wraps the difference to ±180: a bearing of 10
    // against an azimuth of 200 gives 170, which is behind.
    for (const int p : f.excludedByMethod) {
        const size_t k = static_cast<size_t>(p - 1);
        if (good && h.wild[k])
            continue;
        const FixBearing& b = h.bearings[k];
        double s, a1, a2;
        geod().Inverse(b.latitude, b.longitude, f.latitude, f.longitude, s, a1, a2);
        if (std::fabs(std::remainder(b.bearing - a1, 360.0)) > 90)
            return true;
    }
    return false;
}

// Takes a copy, so sorting leaves the caller's vector alone. For an even count it returns the
// upper middle value, and for an empty one kInf, so a row with no data prints inf.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? kInf : v[v.size() / 2];
}

// Draws of the ideal miss per hunt: one alone makes the bound's median
// scatter as much as the fix's (+-5 % over 600 hunts).
constexpr int kBoundDraws = 32;

// Misses of an ideal unbiased estimator that knows which bearings are wild:
// draws from the Cramer-Rao bound at the transmitter (bearing variance
// sigma^2 plus the rounding's 1/12; with an offset, the offset unknown),
// added to `out`.
void boundMiss(const Class& c, const Hunt& h, std::mt19937_64& rng, std::vector<double>& out)
{
    // The 1/12 is the variance, in square degrees, of rounding to whole degrees. Sigma 5 gives
    // 25.083 deg², which is then converted to rad².
    const double var = (c.sigma * c.sigma + 1.0 / 12) * kRad * kRad;
    // Holds the information matrix in east/north up to the factor 1/var ([0], [1], [2]), the cross
    // terms with the offset ([3], [4]) and the offset's own term, the count of good bearings
    // ([5]).
    double i[6] = {0, 0, 0, 0, 0, 0};
    for (size_t k = 0; k < h.bearings.size(); ++k) {
        if (h.wild[k])
            continue;
        const FixBearing& b = h.bearings[k];
        double s, a1, a2, m12;
        geod().Inverse(b.latitude, b.longitude, h.transmitter.latitude, h.transmitter.longitude, s, a1, a2, m12);
        const double r = a2 * kRad;
        // The bearing's gradient with respect to the transmitter's east and north position, using
        // the azimuth at the transmitter and the reduced length m12. The gradient with respect to
        // the offset is 1, hence the plain sums in [3], [4] and [5].
        const double ge = std::cos(r) / m12, gn = -std::sin(r) / m12;
        i[0] += ge * ge;
        i[1] += ge * gn;
        i[2] += gn * gn;
        i[3] += ge;
        i[4] += gn;
        i[5] += 1;
    }
    if (c.offset != 0) {
        // Position block of the inverse with the offset free: the Schur complement.
        i[0] -= i[3] * i[3] / i[5];
        i[1] -= i[3] * i[4] / i[5];
        i[2] -= i[4] * i[4] / i[5];
    }
    const double det = i[0] * i[2] - i[1] * i[1];
    // Fewer than two independent good bearings leave det at zero. With an offset and every bearing
    // wild, i[5] = 0 turns the terms into NaN, which this comparison also rejects. Either way
    // every draw is kInf.
    if (!(det > 0)) {
        out.insert(out.end(), kBoundDraws, kInf);
        return;
    }
    // The covariance is var times the inverse of the 2x2 matrix.
    const double c11 = var * i[2] / det, c12 = -var * i[1] / det, c22 = var * i[0] / det;
    std::normal_distribution<double> z(0, 1);
    // The Cholesky factor of the covariance turns two independent normals into one correlated
    // draw, and hypot of that draw is the miss. The max(0, …) keeps rounding from taking the
    // square root of a tiny negative.
    const double l11 = std::sqrt(c11), l21 = c12 / l11, l22 = std::sqrt(std::max(0.0, c22 - l21 * l21));
    for (int k = 0; k < kBoundDraws; ++k) {
        const double z1 = z(rng), z2 = z(rng);
        out.push_back(std::hypot(l11 * z1, l21 * z1 + l22 * z2));
    }
}

void run(const Class& c, uint64_t seed)
{
    // The bound draws come from their own generator, so the hunts drawn from `rng` stay the same
    // whatever boundMiss consumes.
    std::mt19937_64 rng(seed), boundRng(seed ^ 0x5eedULL);
    // mf holds the fix's misses. mfBound holds bound draws for those same hunts only, so the fix's
    // ratio compares like with like. ml, mc and mm hold the three plain estimators on every hunt,
    // and mb holds the bound on every hunt.
    std::vector<double> mf, mfBound, ml, mc, mm, mb, bound;
    int covered = 0, given = 0, behind = 0, behindGood = 0, offsets = 0;
    std::vector<double> offsetErr;
    std::map<QString, int> reasons;
    for (int k = 0; k < c.hunts; ++k) {
        const Hunt h = makeHunt(c, rng);
        bound.clear();
        boundMiss(c, h, boundRng, bound);
        mb.insert(mb.end(), bound.begin(), bound.end());
        const FixResult f = estimateFix(h.bearings);
        // LUMORA_BENCH_DUMP=1: each hunt, its transmitter and what became of it.
        if (std::getenv("LUMORA_BENCH_DUMP")) {
            // The dump line gives the hunt index, ok, covered, the transmitter's lat and lon, and
            // the ellipse's semi-major axis. After the colon come lat,lon,bearing for each
            // bearing.
            std::printf("H %d %d %d %.6f %.6f %.0f :", k, f.ok ? 1 : 0, f.ok && covers(f, h.transmitter) ? 1 : 0,
                        h.transmitter.latitude, h.transmitter.longitude, f.ok ? f.ellipse.semiMajor : 0.0);
            for (const FixBearing& b : h.bearings)
                std::printf(" %.6f,%.6f,%.0f", b.latitude, b.longitude, b.bearing);
            std::printf("\n");
        }
        // Shared output of the three plain estimators, read only when the estimator returns true.
        GeoPoint p;
        if (f.ok) {
            ++given;
            mf.push_back(distance({f.latitude, f.longitude}, h.transmitter));
            mfBound.insert(mfBound.end(), bound.begin(), bound.end());
            covered += covers(f, h.transmitter) ? 1 : 0;
            behind += behindDropped(f, h) ? 1 : 0;
            behindGood += behindDropped(f, h, true) ? 1 : 0;
            if (f.offsetEstimated) {
                ++offsets;
                offsetErr.push_back(std::fabs(f.offsetDeg - c.offset));
            }
        } else {
            ++reasons[f.reason];
        }
        // A plain estimator that fails adds kInf, so its median becomes inf once half the hunts
        // fail.
        ml.push_back(leastSquaresFix(h.bearings, p) ? distance(p, h.transmitter) : kInf);
        mc.push_back(crossingMeanFix(h.bearings, p) ? distance(p, h.transmitter) : kInf);
        mm.push_back(angularMlFix(h.bearings, p) ? distance(p, h.transmitter) : kInf);
    }
    // The ML, LS and cross columns are divided by the bound over all hunts, while the fix's ratio
    // uses mfBound.
    const double b = median(mb);
    const double cov = given > 0 ? 100.0 * covered / given : 0;
    std::printf("%-22s %5d %6.1f%% %6.1f%% %9.0f %9.0f %6.2f %6.2f %6.2f %6.2f %5d", c.name, c.hunts,
                100.0 * given / c.hunts, cov, given > 0 ? median(mf) : kInf, b,
                given > 0 ? median(mf) / median(mfBound) : kInf, median(mm) / b, median(ml) / b, median(mc) / b,
                behind);
    if (behind > 0)
        std::printf("  %d behind a good one", behindGood);
    if (offsets > 0)
        std::printf("  offset in %d, median error %.1f deg", offsets, median(offsetErr));
    std::printf("\n");
    // LUMORA_BENCH_REASONS=1: why the hunts without a fix have none.
    if (std::getenv("LUMORA_BENCH_REASONS"))
        for (const auto& [reason, count] : reasons)
            std::printf("    no fix %4d: %s\n", count, qPrintable(reason));
    // Each row takes a while, so flushing shows it as soon as it is done.
    std::fflush(stdout);
}

double timeUpdate(int count)
{
    // Aggregate initialisation sets only the name and one hunt, and every other field keeps its
    // default.
    Class c{"t", 1};
    c.bearings = count;
    c.routeKm = 10;
    std::mt19937_64 rng(7);
    const Hunt h = makeHunt(c, rng);
    std::vector<double> times;
    // The median of 25 runs, or of 5 above 2,000 bearings, in milliseconds. One hunt drawn with a
    // fixed seed keeps the timings comparable between builds.
    for (int k = 0; k < (count > 2000 ? 5 : 25); ++k) {
        QElapsedTimer t;
        t.start();
        const FixResult f = estimateFix(h.bearings);
        times.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
        if (!f.ok)
            std::printf("  (no fix at %d bearings: %s)\n", count, qPrintable(f.reason));
    }
    return median(times);
}

// A team hunt: `stations` vehicles 3-30 km from the transmitter, each
// driving at 10 m/s and sending a bearing a second (5 deg error, 5 % wild),
// in the order they come in.
std::vector<FixBearing> teamHunt(int stations, int seconds, uint64_t seed)
{
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> uni(0, 1);
    std::normal_distribution<double> noise(0, 5);
    const GeoPoint t{34.5, -119.7};
    // A flat local frame, in metres per degree, around the transmitter. It is used only to move
    // the cars, while their bearings come from the geodesic.
    const double perLat = 111320, perLon = 111320 * std::cos(t.latitude * kRad);
    struct Car {
        double east, north, heading;
    };
    std::vector<Car> cars;
    for (int k = 0; k < stations; ++k) {
        // Cars start 5-25 km out with a random heading.
        const double az = 2 * M_PI * uni(rng), r = 5000 + 20000 * uni(rng);
        cars.push_back({r * std::sin(az), r * std::cos(az), 2 * M_PI * uni(rng)});
    }
    std::vector<FixBearing> out;
    out.reserve(static_cast<size_t>(stations) * static_cast<size_t>(seconds));
    for (int s = 0; s < seconds; ++s) {
        for (Car& c : cars) {
            // The heading wanders by up to ±0.1 rad a second, and each second a car moves 10 m.
            c.heading += (uni(rng) - 0.5) * 0.2;
            c.east += 10 * std::sin(c.heading);
            c.north += 10 * std::cos(c.heading);
            const double r = std::hypot(c.east, c.north);
            if (r < 3000 || r > 30000) // turn back inside the ring
                c.heading = std::atan2(-c.east, -c.north) + (r < 3000 ? M_PI : 0);
            FixBearing b;
            // Plot numbers follow arrival order, one per car per second. 20 stations for 7,200 s
            // give 144,000 bearings, the largest count timeLarge takes.
            b.plot = static_cast<int>(out.size()) + 1;
            b.latitude = t.latitude + c.north / perLat;
            b.longitude = t.longitude + c.east / perLon;
            double d, a1, a2;
            geod().Inverse(b.latitude, b.longitude, t.latitude, t.longitude, d, a1, a2);
            const double brg = uni(rng) < 0.05 ? 360 * uni(rng) : a1 + noise(rng);
            // Adding 720 keeps fmod's argument positive for any azimuth plus noise or wild draw,
            // so the result lands in [0, 360).
            b.bearing = std::fmod(std::round(brg) + 720, 360.0);
            out.push_back(b);
        }
    }
    return out;
}

double seconds(const QElapsedTimer& t) { return static_cast<double>(t.nsecsElapsed()) / 1e9; }

// One estimate at n bearings of a team hunt, from nothing and as the live
// fix makes it (the estimator kept, one more second of the stream).
void timeLarge(const std::vector<FixBearing>& all)
{
    // Each n must be no larger than all.size(). The last one is the whole two-hour, 20-station
    // hunt.
    for (const size_t n : {size_t(1000), size_t(10000), size_t(50000), size_t(144000)}) {
        const std::vector<FixBearing> part(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(n));
        std::vector<double> cold, warm;
        bool ok = true;
        for (int k = 0; k < 3; ++k) {
            QElapsedTimer t;
            t.start();
            // With the call before the && it always runs, and ok stays false once any estimate
            // fails.
            ok = estimateFix(part).ok && ok;
            cold.push_back(seconds(t) * 1000);
        }
        FixEstimator e;
        // The estimator is primed with all but the last 80 bearings, untimed. Four steps of 20,
        // one second of 20 stations, bring it to n: for n = 1,000 the steps are 940, 960, 980 and
        // 1,000.
        std::vector<FixBearing> grown(part.begin(), part.end() - 80);
        e.estimate(grown);
        for (int k = 0; k < 4; ++k) {
            grown.insert(grown.end(), part.begin() + static_cast<std::ptrdiff_t>(grown.size()),
                         part.begin() + static_cast<std::ptrdiff_t>(grown.size() + 20));
            QElapsedTimer t;
            t.start();
            ok = e.estimate(grown).ok && ok;
            warm.push_back(seconds(t) * 1000);
        }
        std::printf("one estimate, %6zu bearings of a team hunt: %8.2f ms from nothing, %8.2f ms kept up%s\n", n,
                    median(cold), median(warm), ok ? "" : " (no fix)");
    }
}

// The last minutes of the two-hour hunt, 20 bearings a second, run as the
// live fix paces itself (FixPace) on a simulated clock that each estimate
// advances by its measured time: the share of a core it takes and how long
// a bearing waits for a fix that holds it.
void streamShare(const std::vector<FixBearing>& all, int streamSeconds)
{
    const size_t rate = 20;
    // The first bearing of the streamed part. With 144,000 bearings and 120 s, that is index
    // 141,600.
    const size_t first = all.size() - rate * static_cast<size_t>(streamSeconds);
    auto arrived = [&](double now) {
        // Bearing first + i arrives at i/20 s, and the +1 includes the one arriving exactly at
        // `now`. For example, now = 0 gives first + 1 bearings.
        return std::min(all.size(), first + static_cast<size_t>(std::floor(now * rate)) + 1);
    };
    auto arrival = [&](size_t i) { return static_cast<double>(i - first) / rate; };
    FixEstimator e;
    std::vector<FixBearing> have(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(first));
    // Everything before the stream is estimated once, untimed.
    e.estimate(have);
    size_t answered = first; // the first bearing no shown fix holds
    double now = 0, notBefore = 0, busy = 0, worst = 0;
    int shown = 0, dropped = 0;
    std::vector<double> times;
    while (now < streamSeconds) {
        const size_t n = arrived(now);
        // With nothing new, the clock jumps to the arrival of the next bearing, index n.
        if (n == have.size()) {
            now = arrival(n);
            continue;
        }
        // Waits out the rest FixPace asked for after the previous estimate.
        if (now < notBefore) {
            now = notBefore;
            continue;
        }
        have.insert(have.end(), all.begin() + static_cast<std::ptrdiff_t>(have.size()),
                    all.begin() + static_cast<std::ptrdiff_t>(n));
        // How long the oldest bearing still not held by a shown fix has already waited when the
        // estimate starts.
        const double waited = now - arrival(answered);
        QElapsedTimer t;
        t.start();
        e.estimate(have);
        const double took = seconds(t);
        times.push_back(took * 1000);
        busy += took;
        const double started = now;
        now += took;
        // FixPace decides from whether more bearings came in during the estimate, how old the
        // oldest unanswered bearing is at its end, and how long the estimate took.
        const bool show = !FixPace::drop(arrived(now) > n, waited + (now - started), took);
        if (show) {
            ++shown;
            // Only a shown fix answers bearings. After a dropped one, their wait keeps growing
            // into the next shown fix.
            for (; answered < n; ++answered)
                worst = std::max(worst, now - arrival(answered));
        } else {
            ++dropped;
        }
        notBefore = now + FixPace::rest(took);
    }
    // busy / now is the share of one core spent estimating over the simulated time.
    std::printf("team hunt stream, 20 stations x 1 bearing/s, the last %d s of two hours (%zu-%zu bearings):\n"
                "  %d estimates (%d shown, %d dropped), median %.1f ms; %.1f %% of a core; "
                "a bearing waits at most %.2f s for its fix\n",
                streamSeconds, first, all.size(), shown + dropped, shown, dropped, median(times), 100 * busy / now,
                worst);
}

#ifdef LUMORA_FIX_PATH
// lumora-fix on one hunt file of `count` plots of the team hunt, written as
// Lumora writes it: the whole process, start to exit, best of five.
void timeTool(const std::vector<FixBearing>& all, int count)
{
    // Row 0 is left empty, and plots fill rows 1 to count.
    std::vector<PlotRow> table(static_cast<size_t>(count) + 1);
    for (int i = 0; i < count; ++i) {
        const FixBearing& b = all[static_cast<size_t>(i)];
        const float lat = static_cast<float>(b.latitude), lon = static_cast<float>(b.longitude);
        // The bearing is written as three zero-padded digits and split into single digits for
        // computeEndpoint.
        const QString digits = QStringLiteral("%1").arg(static_cast<int>(b.bearing), 3, 10, QLatin1Char('0'));
        const Offsets o = computeEndpoint({digits.mid(0, 1), digits.mid(1, 1), digits.mid(2, 1)},
                                          QStringLiteral("20"), lat);
        PlotRow& row = table[static_cast<size_t>(i) + 1];
        // Coordinates go longitude first, then latitude and altitude, and the end point carries a
        // leading space.
        row.position = numberText(lon) + QLatin1Char(',') + numberText(lat) + QStringLiteral(",0");
        row.endPoint = QLatin1Char(' ') + numberText(o.deltaLongitude + lon) + QLatin1Char(',')
            + numberText(o.deltaLatitude + lat) + QStringLiteral(",0");
        row.name = QStringLiteral("5:08:%1 PM").arg(i % 60, 2, 10, QLatin1Char('0'));
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("hunt.kml"));
    QFile f(path);
    // Without the file, or with a run over 60 s below, the function returns without printing a
    // line.
    if (!f.open(QIODevice::WriteOnly))
        return;
    f.write(kmlDocument(table, count, QStringLiteral("ff0000ff")));
    f.close();
    double best = kInf;
    QByteArray out;
    // Best of five whole-process wall times. The tool's last output is kept for its first 40
    // characters.
    for (int k = 0; k < 5; ++k) {
        QProcess p;
        QElapsedTimer t;
        t.start();
        p.start(QStringLiteral(LUMORA_FIX_PATH), {path});
        if (!p.waitForFinished(60000))
            return;
        best = std::min(best, seconds(t) * 1000);
        out = p.readAllStandardOutput().trimmed();
    }
    std::printf("lumora-fix, one hunt file of %5d plots (%4lld KB): %6.1f ms whole process (%s)\n", count,
                static_cast<long long>(f.size() >> 10), best, out.left(40).constData());
}
#endif

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv); // for lumora-fix's process
    std::printf(
        "Fix Monte Carlo (%s build). Unless the row says otherwise: 12 bearings, sigma 5 deg, read in whole\n"
        "degrees, observers on a gently curved 10 km route 8-15 km from the transmitter, in the US.\n"
        "fix%%: share of hunts with a fix; cover: share of those fixes whose 95 %% region holds the\n"
        "transmitter (goal 94-96 %%); miss: median distance (m); CRB: median miss of the ideal unbiased\n"
        "estimator (Cramer-Rao, knowing which bearings are wild); then median miss / CRB for the fix\n"
        "(goal <= 1.10 clean, <= 1.30 wild), angular ML without robust weights (range-weighted\n"
        "iterated least squares), plain least squares of the line distances and the mean of the\n"
        "crossings; behind: fixes lying behind the observer of a bearing the method left out (and of\n"
        "those, behind one that was not wild). CRB: %d draws a hunt.\n",
        LUMORA_BUILD_TYPE, kBoundDraws);
    std::printf("%-22s %5s %7s %7s %9s %9s %6s %6s %6s %6s %5s\n", "hunt", "runs", "fix", "cover", "miss", "CRB",
                "fix", "ML", "LS", "cross", "bhnd");
    const int n = 3000;
    std::vector<Class> classes;
    // Class{name, hunts} sets just those two, so this row is the baseline.
    classes.push_back({"clean, 12 bearings", n});
    {
        Class c{"2 bearings", n};
        c.bearings = 2;
        classes.push_back(c);
        // `c` is reused, and each following row keeps the earlier row's changes unless it sets
        // them again. For example, "road toward it, 15 deg" stays a Toward route.
        c.name = "3 bearings";
        c.bearings = 3;
        classes.push_back(c);
    }
    {
        Class c{"transmitter at 0.5 km", n};
        c.nearKm = 0.4;
        c.farKm = 0.7;
        c.routeKm = 0.6;
        classes.push_back(c);
        c = Class{"transmitter at 80 km", n};
        c.nearKm = 70;
        c.farKm = 90;
        c.routeKm = 40;
        classes.push_back(c);
    }
    {
        Class c{"road past it", n};
        c.route = Route::Past;
        classes.push_back(c);
        c = Class{"road toward it, 5 deg", n};
        c.route = Route::Toward;
        c.angle = 5;
        classes.push_back(c);
        c.name = "road toward it, 15 deg";
        c.angle = 15;
        classes.push_back(c);
    }
    {
        Class c{"sigma 2 deg", n};
        c.sigma = 2;
        classes.push_back(c);
        c.name = "sigma 10 deg";
        c.sigma = 10;
        classes.push_back(c);
    }
    {
        Class c{"10 % wild", n};
        c.wild = 0.1;
        classes.push_back(c);
        c.name = "30 % wild";
        c.wild = 0.3;
        classes.push_back(c);
    }
    {
        Class c{"10 deg offset, circling", n};
        c.route = Route::Circle;
        c.offset = 10;
        classes.push_back(c);
    }
    {
        Class c{"60 bearings, 20-40 km", n / 2};
        c.bearings = 60;
        c.nearKm = 20;
        c.farKm = 40;
        c.routeKm = 20;
        classes.push_back(c);
        // As many hunts as the others: fewer leave the coverage to chance
        // (150 hunts: +-1.8 %).
        c = Class{"200 bearings", n};
        c.bearings = 200;
        classes.push_back(c);
        c.name = "1,000 bearings";
        // This row keeps the 200-bearing row's settings, with half the hunts.
        c.hunts = n / 2;
        c.bearings = 1000;
        classes.push_back(c);
    }
    {
        Class c{"across 180 deg", n};
        c.latLo = -20;
        c.latHi = -15;
        // lonHi past 180 puts transmitters on both sides of the antimeridian after makeHunt wraps
        // them.
        c.lonLo = 179.9;
        c.lonHi = 180.1;
        classes.push_back(c);
        c.name = "at the equator";
        c.latLo = -0.05;
        c.latHi = 0.05;
        c.lonLo = 30;
        c.lonHi = 40;
        classes.push_back(c);
        c.name = "at 70 N";
        c.latLo = 69.9;
        c.latHi = 70.1;
        c.lonLo = 15;
        c.lonHi = 30;
        classes.push_back(c);
        c.name = "southern hemisphere";
        c.latLo = -40;
        c.latHi = -30;
        c.lonLo = 140;
        c.lonHi = 150;
        classes.push_back(c);
    }
    // LUMORA_BENCH_SEED=k: another set of hunts, for the spread between runs.
    const char* seedText = std::getenv("LUMORA_BENCH_SEED");
    // Each row uses its own seed, and the seed advances even for rows LUMORA_BENCH_ONLY skips. A
    // row therefore draws the same hunts whichever rows run. k shifts by 1,000 per step, more than
    // the 20 rows, so no two seeds repeat.
    uint64_t seed = 20241209 + (seedText ? 1000 * std::strtoull(seedText, nullptr, 10) : 0);
    QElapsedTimer all;
    all.start();
    // LUMORA_BENCH_ONLY=text runs the rows whose name holds it, and no timings;
    // LUMORA_BENCH_ONLY=time only the timings.
    const char* only = std::getenv("LUMORA_BENCH_ONLY");
    if (only && std::strcmp(only, "time") == 0)
        classes.clear();
    for (const Class& c : classes) {
        if (!only || std::strstr(c.name, only))
            run(c, seed);
        ++seed;
    }
    // Any filter other than "time" ends after the matching rows.
    if (only && std::strcmp(only, "time") != 0)
        return 0;
    std::printf("(%.0f s)\n", static_cast<double>(all.elapsed()) / 1000);
    for (const int k : {12, 60, 100})
        std::printf("one update, %5d bearings: %8.3f ms\n", k, timeUpdate(k));
    // 20 stations for 7,200 s, with seed 99.
    const std::vector<FixBearing> team = teamHunt(20, 7200, 99);
    timeLarge(team);
    // The last 120 s of the same stream that timeLarge used.
    streamShare(team, 120);
#ifdef LUMORA_FIX_PATH
    timeTool(team, 1000);
    timeTool(team, 10000);
#endif
    return 0;
}
