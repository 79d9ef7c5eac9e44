#include "fix/FixEstimate.h"

#include "common/Geodesy.h"
#include "common/VectorState.h"

#include <GeographicLib/Geodesic.hpp>
#include <GeographicLib/Gnomonic.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>

using GeographicLib::Geodesic;
using GeographicLib::Gnomonic;

namespace lumora {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kRad = kPi / 180;
// Tukey's cut, in robust standard deviations. Wider than the textbook
// 4.685: a scale from a dozen residuals comes out small now and then, and
// the narrow cut then drops good bearings, which cost more (misses 3-5 %
// longer, weak hunts' regions too small) than the few wild bearings the
// wide one keeps.
constexpr double kTukey = 6;
constexpr double kMadToSigma = 1.4826;
// A bearing left out points back through the fix when its line, turned
// round, passes within this many robust deviations of it: the textbook
// cut, narrower than the one that keeps bearings, so that wild readings
// land in it no more often than they did.
constexpr double kReversedWindow = 4.685;
// The robust cut never closes below 6 x 2 degrees: a good unit's own
// scatter must not make its ordinary bearings look wild.
constexpr double kMinCutScale = 2 * kRad;
// Up to this many bearings their residuals cannot tell a wild one from
// ordinary scatter: the cut closes no further than for the nominal unit.
constexpr size_t kFewBearings = 5;
// A bearing read in whole degrees is never better than half a degree.
constexpr double kMinSigma = 0.5 * kRad;
// Two bearings say nothing of their own error: a DF unit's usual 5 degrees.
constexpr double kNominalSigma = 5 * kRad;
constexpr double kChi2_95 = 5.991;
// The robust fit scatters more than the information says: Tukey's weights
// cost a little efficiency, and with a few dozen bearings or fewer a scale
// from the residuals cuts good bearings now and then. Measured over the
// bench's hunts: 1.1 for two and three bearings (their scale is mostly the
// nominal unit's, which does not scatter; 1.2 held the transmitter in 96.5 %),
// 1.2 for four and five (the fewest also bend the most), 1.13 up to 20 (1.15
// held the ordinary 12-bearing hunts in 95.8-96.2 % over 3,000 each), down
// to 1.03 at 60 and more.
double robustInflation(int bearings)
{
    if (bearings <= 3)
        return 1.1;
    if (bearings <= static_cast<int>(kFewBearings))
        return 1.2;
    return 1.03 + 0.10 * std::clamp((60.0 - bearings) / 40.0, 0.0, 1.0);
}
// Many bearings left out as wild: some wild ones stay inside the cut, and
// the good ones kept lost their tails to it, so the residuals understate
// the error. Beyond a sixth of the hunt left out the region grows with the
// share: measured over the bench's hunts with 10 and 30 % wild readings
// (the 30 % ones held the transmitter in 93.4 % without it; up to a sixth,
// 10 % wild holds it in 96 % as it is).
double leftOutInflation(size_t bearings, int included)
{
    if (bearings == 0)
        return 1;
    const double share = 1 - static_cast<double>(included) / static_cast<double>(bearings);
    return 1 + 2.5 * std::max(0.0, share - 0.17);
}
// The larger the bearings' error, the more a region bends away from its
// ellipse, and the more a fix given (one whose scatter happened to come out
// small enough for the bearings to bound it) misses: a tenth more for 10
// degrees, growing with the variance (10 degrees held 93.6 % without it,
// over 9,000 hunts).
double errorInflation(double variance)
{
    const double tenDegrees = 10 * kRad;
    return 1 + 0.1 * variance / (tenDegrees * tenDegrees);
}
constexpr double kMinCrossing = 10 * kRad;
constexpr int kMaxIterations = 60;
// The offset is estimated when the geometry pins it down: its variance at
// most this many times what it would be with the position known.
constexpr double kMaxOffsetInflation = 1.6;
// Beyond this the bearings are wild, not turned.
constexpr double kMaxOffset = 30 * kRad;
constexpr int kMinOffsetBearings = 5;
constexpr double kOffsetSignificance = 2; // standard deviations
// A region larger than this many times the observers' distance, or than
// any vehicle hunt, is no fix.
constexpr double kMaxRegionPerDistance = 3;
constexpr double kMaxRegionM = 500e3;
// Two places whose robust losses (in squared standard deviations / 2)
// differ by less than this are equally likely.
constexpr double kModeMargin = 3;
// The linearised region is kept when its size is below this share of the
// distance to the nearest observer; beyond, the simulation sizes it.
constexpr double kCurved = 0.05;
// Simulated hunts per region: bounded so that one update stays cheap.
constexpr int kBootstrapBudget = 6000; // bearings x runs
constexpr int kMinRuns = 100;
constexpr int kMaxRuns = 400;
constexpr int kMaxCalibrated = 200;
constexpr size_t kStartSample = 200;
constexpr size_t kWarmFrom = 500;
// A fix made of this many bearings is not moved, nor undone, by one
// behind it.
constexpr int kMirrorUpTo = 200;
constexpr double kWildOdds = 0.01;
// Bearings enough to tell whether the region closes on its far side.
constexpr size_t kOpenSample = 8192;
// Observers seen from the fix within less than this many bearing standard
// deviations: the lines barely cross.
constexpr double kMinSpread = 3;
// Driving at the fix: seen from the newest observer it lies within this
// angle of the way the vehicle came from the first one.
constexpr double kAlongTrack = 35 * kRad;
// Then the lines must spread this many times the largest error the
// residuals allow (their 95 % upper bound).
constexpr double kMinSpreadAlong = 6;

const Geodesic& geodesic() { return Geodesic::WGS84(); }

// The same as std::remainder(a, 2 pi), and as exact (Sterbenz: a - 2 pi is
// exact for pi <= a <= 4 pi), without its cost in the inner loops.
double wrapPi(double a)
{
    if (a > kPi) {
        if (a <= 3 * kPi)
            return a - 2 * kPi;
    } else if (a < -kPi) {
        if (a >= -3 * kPi)
            return a + 2 * kPi;
    } else {
        return a;
    }
    return std::remainder(a, 2 * kPi);
}

// Gnomonic plane centred on the observers: geodesics are (very nearly)
// straight lines there, so crossings are plain line intersections.
struct Plane {
    double lat0 = 0;
    double lon0 = 0;
    Gnomonic projection{geodesic()};

    bool forward(double lat, double lon, double& x, double& y) const
    {
        projection.Forward(lat0, lon0, lat, lon, x, y);
        return std::isfinite(x) && std::isfinite(y);
    }
    // The point and the map from plane vectors to east/north metres there.
    // The projection's scale is 1/rk^2 along the geodesic from the centre
    // (azimuth azi at the point) and 1/rk across it.
    bool forward(double lat, double lon, double& x, double& y, double m[4]) const
    {
        double azi = 0, rk = 0;
        projection.Forward(lat0, lon0, lat, lon, x, y, azi, rk);
        if (!std::isfinite(x) || !std::isfinite(y) || !(rk > 0))
            return false;
        const double sa = std::sin(azi * kRad), ca = std::cos(azi * kRad);
        const double rho = std::hypot(x, y);
        const double ux = rho > 1e-6 ? x / rho : sa, uy = rho > 1e-6 ? y / rho : ca;
        const double r2 = 1 / (rk * rk), r1 = 1 / rk;
        // J: east/north -> plane, radial part along u, transverse along (uy, -ux).
        const double a = sa * r2 * ux + ca * r1 * uy; // plane x per metre east
        const double c = sa * r2 * uy - ca * r1 * ux; // plane y per metre east
        const double b = ca * r2 * ux - sa * r1 * uy; // plane x per metre north
        const double d = ca * r2 * uy + sa * r1 * ux; // plane y per metre north
        const double det = a * d - b * c;
        if (!(std::fabs(det) > 1e-12))
            return false;
        m[0] = d / det;
        m[1] = -b / det;
        m[2] = -c / det;
        m[3] = a / det;
        return true;
    }
    bool reverse(double x, double y, GeoPoint& p) const
    {
        projection.Reverse(lat0, lon0, x, y, p.latitude, p.longitude);
        return std::isfinite(p.latitude) && std::isfinite(p.longitude);
    }
};

struct Observer {
    int index = 0;              // into the caller's list
    double x = 0, y = 0;        // plane position
    double m[4] = {0, 0, 0, 0}; // plane -> east/north
    double dx = 0, dy = 0;      // unit direction of the bearing line in the plane
    double bearing = 0;         // radians
    double q = 1;               // relative weight (quality)
    double sq = 1;              // its square root
};

// Geodesic azimuth from the observer to plane point (cx, cy) and its gradient.
double azimuthTo(const Observer& o, double cx, double cy, double& gx, double& gy)
{
    const double vx = cx - o.x, vy = cy - o.y;
    const double e = o.m[0] * vx + o.m[1] * vy;
    const double n = o.m[2] * vx + o.m[3] * vy;
    const double rr = e * e + n * n;
    if (rr <= 0) {
        gx = gy = 0;
        return 0;
    }
    // d atan2(e, n) = (n de - e dn) / rr
    gx = (n * o.m[0] - e * o.m[2]) / rr;
    gy = (n * o.m[1] - e * o.m[3]) / rr;
    return std::atan2(e, n);
}

double median(std::vector<double>& v)
{
    if (v.empty())
        return 0;
    const size_t mid = v.size() / 2;
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(mid), v.end());
    double m = v[mid];
    if (v.size() % 2 == 0) {
        m = (m + *std::max_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(mid))) / 2;
    }
    return m;
}

// The same median, found near `guess` (the last one): one pass counts what
// lies below a narrow window round it and keeps what lies inside, and only
// that is sorted. Where the window misses, the whole list is.
double medianNear(std::vector<double>& v, double guess, std::vector<double>& window)
{
    const size_t n = v.size();
    if (n < 4096 || !(guess > 0))
        return median(v);
    const double lo = guess * 0.95, hi = guess * 1.05;
    size_t below = 0;
    double maxBelow = -1e300;
    window.clear();
    for (const double x : v) {
        if (x < lo) {
            ++below;
            maxBelow = std::max(maxBelow, x);
        } else if (x <= hi) {
            window.push_back(x);
        }
    }
    const size_t mid = n / 2;
    const bool even = n % 2 == 0;
    if (below > mid || below + window.size() <= mid)
        return median(v);
    const auto at = window.begin() + static_cast<std::ptrdiff_t>(mid - below);
    std::nth_element(window.begin(), at, window.end());
    double m = *at;
    if (even) {
        const double before = mid - below > 0 ? *std::max_element(window.begin(), at) : maxBelow;
        m = (m + before) / 2;
    }
    return m;
}

// The bearing's observer on the plane, with the bearing's direction there;
// false when the plane cannot hold it.
bool placeObserver(const Plane& plane, const FixBearing& b, size_t index, Observer& o)
{
    o.index = static_cast<int>(index);
    o.bearing = b.bearing * kRad;
    o.q = qualityWeight(b.quality);
    o.sq = std::sqrt(o.q);
    if (!plane.forward(b.latitude, b.longitude, o.x, o.y, o.m))
        return false;
    // J = m^-1 maps the bearing's east/north direction into the plane
    const double e = std::sin(o.bearing), n = std::cos(o.bearing);
    const double det = o.m[0] * o.m[3] - o.m[1] * o.m[2];
    const double px = (o.m[3] * e - o.m[1] * n) / det;
    const double py = (-o.m[2] * e + o.m[0] * n) / det;
    const double len = std::hypot(px, py);
    o.dx = px / len;
    o.dy = py / len;
    return true;
}

struct Setup {
    Plane plane;
    std::vector<Observer> observers;
};

bool setUp(const std::vector<FixBearing>& bearings, Setup& s)
{
    // Centroid of the unit vectors, so a hunt across 180 degrees is
    // centred where it is and not half a world away.
    double sx = 0, sy = 0, sz = 0;
    int count = 0;
    for (const FixBearing& b : bearings) {
        if (b.operatorExcluded)
            continue;
        const double la = b.latitude * kRad, lo = b.longitude * kRad;
        sx += std::cos(la) * std::cos(lo);
        sy += std::cos(la) * std::sin(lo);
        sz += std::sin(la);
        ++count;
    }
    if (count == 0 || std::hypot(sx, sy, sz) < 1e-9 * count)
        return false;
    s.plane.lat0 = std::atan2(sz, std::hypot(sx, sy)) / kRad;
    s.plane.lon0 = std::atan2(sy, sx) / kRad;

    s.observers.clear();
    s.observers.reserve(bearings.size());
    for (size_t i = 0; i < bearings.size(); ++i) {
        const FixBearing& b = bearings[i];
        if (b.operatorExcluded)
            continue;
        Observer o;
        if (!placeObserver(s.plane, b, i, o))
            return false;
        s.observers.push_back(o);
    }
    return true;
}

enum class Start { Found, Parallel, Behind };

// Crossings in front of both observers at 10 degrees or more.
Start crossings(const std::vector<Observer>& obs, std::vector<double>& xs, std::vector<double>& ys)
{
    xs.clear();
    ys.clear();
    // Many bearings: the pairs of an even sample of 200 keep the cost
    // bounded; the median crossing is only where the fit starts.
    const size_t n = obs.size();
    const size_t step = std::max<size_t>(1, (n + kStartSample - 1) / kStartSample);
    const double minSin = std::sin(kMinCrossing);
    bool wide = false;
    for (size_t i = 0; i < n; i += step) {
        for (size_t j = i + step; j < n; j += step) {
            const Observer& a = obs[i];
            const Observer& b = obs[j];
            const double cr = a.dx * b.dy - a.dy * b.dx;
            if (std::fabs(cr) < minSin)
                continue;
            wide = true;
            const double wx = b.x - a.x, wy = b.y - a.y;
            const double t = (wx * b.dy - wy * b.dx) / cr;
            const double u = (wx * a.dy - wy * a.dx) / cr;
            if (t <= 0 || u <= 0)
                continue;
            xs.push_back(a.x + t * a.dx);
            ys.push_back(a.y + t * a.dy);
        }
    }
    if (!xs.empty())
        return Start::Found;
    return wide ? Start::Behind : Start::Parallel;
}

// Information matrices are packed xx, xy, yy, xd, yd, dd (d: the offset).
struct Solve {
    double x = 0, y = 0, d = 0;
    bool offset = false;
    double h[6] = {0, 0, 0, 0, 0, 0}; // information of the included bearings (unit variance)
    double rss = 0;                   // weighted squared residuals of the included bearings
    double cutScale = kMinCutScale;   // robust scale at the solution
    int included = 0;
    bool ok = false;
};

struct Work {
    std::vector<double> w, r, gx, gy, scratch, window;
    double lastMedian = 0;
    // Where r, gx and gy were last worked out.
    const std::vector<Observer>* obs = nullptr;
    const std::vector<double>* observed = nullptr;
    double x = 0, y = 0, d = 0;
};

// Covariance (unit variance) of the position, and of the offset when there
// is one; false when a direction is not seen at all.
bool invert(const double h[6], bool offset, double c[6])
{
    const double det = h[0] * h[2] - h[1] * h[1];
    const double tr = h[0] + h[2];
    // Eigenvalue ratio far below 1e-10: one direction is not seen at all.
    if (!(det > 1e-10 * tr * tr) || !std::isfinite(det))
        return false;
    const double i0 = h[2] / det, i1 = -h[1] / det, i2 = h[0] / det;
    if (!offset) {
        c[0] = i0;
        c[1] = i1;
        c[2] = i2;
        c[3] = c[4] = c[5] = 0;
        return true;
    }
    // Schur complement of the position block: what is left of the
    // offset's information once the position is free.
    const double px = i0 * h[3] + i1 * h[4], py = i1 * h[3] + i2 * h[4]; // H^-1 b
    const double s = h[5] - (h[3] * px + h[4] * py);
    if (!(s > 1e-9 * h[5]))
        return false;
    c[0] = i0 + px * px / s;
    c[1] = i1 + px * py / s;
    c[2] = i2 + py * py / s;
    c[3] = -px / s;
    c[4] = -py / s;
    c[5] = 1 / s;
    return true;
}

void residuals(const std::vector<Observer>& obs, const std::vector<double>& observed, double x, double y, double d,
               Work& wk)
{
    const size_t n = obs.size();
    wk.r.resize(n);
    wk.gx.resize(n);
    wk.gy.resize(n);
    wk.scratch.resize(n);
    for (size_t i = 0; i < n; ++i) {
        wk.r[i] = wrapPi(observed[i] - d - azimuthTo(obs[i], x, y, wk.gx[i], wk.gy[i]));
        wk.scratch[i] = std::fabs(wk.r[i]) * obs[i].sq;
    }
    wk.obs = &obs;
    wk.observed = &observed;
    wk.x = x;
    wk.y = y;
    wk.d = d;
}

// The median of wk.scratch, starting the search at the last one.
double scratchMedian(Work& wk)
{
    wk.lastMedian = medianNear(wk.scratch, wk.lastMedian, wk.window);
    return wk.lastMedian;
}

// The same, unless they are already there (the bearings unchanged since).
void residualsAt(const std::vector<Observer>& obs, const std::vector<double>& observed, double x, double y, double d,
                 Work& wk)
{
    if (wk.obs == &obs && wk.observed == &observed && wk.x == x && wk.y == y && wk.d == d && wk.r.size() == obs.size())
        return;
    residuals(obs, observed, x, y, d, wk);
}

// Gauss-Newton on the angular residuals, Tukey-weighted when `robust`, with
// a constant offset when `offset`. `observed` holds the bearing of each
// observer (radians); final weights (1 in, 0 out) come back in wk.w.
Solve irls(const std::vector<Observer>& obs, const std::vector<double>& observed, double x, double y, double d,
           bool offset, bool robust, Work& wk, int maxIterations)
{
    const size_t n = obs.size();
    const double minCut = n <= kFewBearings ? kNominalSigma : kMinCutScale;
    wk.w.assign(n, 0);
    Solve s;
    s.offset = offset;
    std::optional<std::array<double, 3>> last; // the step that converged
    for (int it = 0; it < maxIterations; ++it) {
        residuals(obs, observed, x, y, d, wk);
        const double scale = robust ? std::max(kMadToSigma * scratchMedian(wk), minCut) : 0;
        const double cut = kTukey * scale;
        double h[6] = {0, 0, 0, 0, 0, 0}, b1 = 0, b2 = 0, b3 = 0;
        // Never jump further than the candidate's distance to the nearest
        // included observer: beyond that the linearisation means nothing.
        double reach2 = 1e300;
        for (size_t i = 0; i < n; ++i) {
            const double a = std::fabs(wk.r[i]);
            double wi = 0;
            if (a <= kPi / 2) {
                if (!robust) {
                    wi = 1;
                } else if (a * obs[i].sq < cut) {
                    const double u = wk.r[i] * obs[i].sq / cut;
                    wi = (1 - u * u) * (1 - u * u);
                }
            }
            wi *= obs[i].q;
            wk.w[i] = wi;
            if (wi > 0) {
                const double ex = x - obs[i].x, ey = y - obs[i].y;
                reach2 = std::min(reach2, ex * ex + ey * ey);
            }
            const double gx = wk.gx[i], gy = wk.gy[i], r = wk.r[i];
            h[0] += wi * gx * gx;
            h[1] += wi * gx * gy;
            h[2] += wi * gy * gy;
            h[3] += wi * gx;
            h[4] += wi * gy;
            h[5] += wi;
            b1 += wi * gx * r;
            b2 += wi * gy * r;
            b3 += wi * r;
        }
        double c[6];
        if (!invert(h, offset, c))
            return s;
        double sx = c[0] * b1 + c[1] * b2 + c[3] * b3;
        double sy = c[1] * b1 + c[2] * b2 + c[4] * b3;
        double sd = offset ? c[3] * b1 + c[4] * b2 + c[5] * b3 : 0;
        const double reach = std::sqrt(reach2);
        const double step = std::hypot(sx, sy);
        if (step > 0.5 * reach) {
            sx *= 0.5 * reach / step;
            sy *= 0.5 * reach / step;
            sd *= 0.5 * reach / step;
        }
        sd = std::clamp(sd, -0.3, 0.3);
        x += sx;
        y += sy;
        d += sd;
        if (std::hypot(sx, sy) < 1e-2 && std::fabs(sd) < 1e-7) { // a centimetre
            last = {sx, sy, sd};
            break;
        }
    }
    // Final weights and information at the solution.
    s.x = x;
    s.y = y;
    s.d = d;
    if (last) {
        // The last step was a centimetre: the residuals move with it to
        // first order, without another pass of azimuths.
        const auto [sx, sy, sd] = *last;
        for (size_t i = 0; i < n; ++i) {
            wk.r[i] = wrapPi(wk.r[i] - sd - wk.gx[i] * sx - wk.gy[i] * sy);
            wk.scratch[i] = std::fabs(wk.r[i]) * obs[i].sq;
        }
        wk.x = x;
        wk.y = y;
        wk.d = d;
    } else {
        residuals(obs, observed, x, y, d, wk);
    }
    s.cutScale = robust ? std::max(kMadToSigma * scratchMedian(wk), minCut) : 1e300;
    const double cut = kTukey * s.cutScale;
    for (size_t i = 0; i < n; ++i) {
        const double a = std::fabs(wk.r[i]);
        wk.w[i] = (a * obs[i].sq < cut && a <= kPi / 2) ? 1 : 0;
        if (wk.w[i] > 0) {
            const double q = obs[i].q, gx = wk.gx[i], gy = wk.gy[i];
            s.h[0] += q * gx * gx;
            s.h[1] += q * gx * gy;
            s.h[2] += q * gy * gy;
            s.h[3] += q * gx;
            s.h[4] += q * gy;
            s.h[5] += q;
            s.rss += q * wk.r[i] * wk.r[i];
            ++s.included;
        }
    }
    s.ok = std::isfinite(x) && std::isfinite(y) && std::isfinite(d);
    return s;
}

int parameters(const Solve& s) { return s.offset ? 3 : 2; }

// Degrees of freedom below which a nominal 5-degree unit makes up the
// rest: a few bearings alone cannot tell their own error.
constexpr int kPooledDof = 3;

int dof(const Solve& s) { return s.included - parameters(s); }

// The bearings' error (quality 9, radians squared) from the residuals,
// pooled with the nominal unit when they are few.
double sigma2(const Solve& s, double nominal2 = kNominalSigma * kNominalSigma)
{
    const int k = dof(s);
    if (k <= 0)
        return nominal2;
    const int prior = std::max(0, kPooledDof - k);
    const double v = (s.rss + prior * nominal2) / (k + prior);
    return std::max(v, kMinSigma * kMinSigma);
}

// Degrees of freedom of that estimate (Satterthwaite: the nominal part
// does not scatter); 0 when it is the nominal value alone.
double effectiveDof(const Solve& s)
{
    const int k = dof(s);
    if (k <= 0)
        return 0;
    const int prior = std::max(0, kPooledDof - k);
    return static_cast<double>(k + prior) * (k + prior) / k;
}

// 95 % quantile of the squared distance in units of the covariance: 2 F(2, m)
// (chi-square with 2 when the scale is known).
double scaleFactor(const Solve& s)
{
    const double m = effectiveDof(s);
    if (m <= 0)
        return kChi2_95;
    return 2 * (m / 2) * (std::pow(0.05, -2 / m) - 1);
}

// The variance the residuals leave possible, against their estimate: m over
// the 5 % quantile of chi-square with m degrees of freedom (Wilson and
// Hilferty); 1 when the variance is the nominal one alone.
double upperVarianceFactor(double m)
{
    if (m <= 0)
        return 1;
    const double a = 2 / (9 * m);
    const double root = 1 - a - 1.6449 * std::sqrt(a);
    const double q = m * std::max(root * root * root, 1e-4);
    return std::min(m / q, 100.0);
}

// How much freeing the position inflates the offset's variance.
double offsetInflation(const double h[6])
{
    double c[6];
    if (!invert(h, true, c))
        return 1e300;
    return h[5] * c[5];
}

// Tukey's loss of every bearing at a place, in units of `scale`; a bearing
// the place lies behind costs as much as a wild one.
double robustLoss(const std::vector<Observer>& obs, const std::vector<double>& observed, const Solve& s, double scale,
                  Work& wk)
{
    residuals(obs, observed, s.x, s.y, s.d, wk);
    const double c2 = kTukey * kTukey / 6;
    double loss = 0;
    for (size_t i = 0; i < obs.size(); ++i) {
        const double u = std::fabs(wk.r[i]) * obs[i].sq / (kTukey * scale);
        if (std::fabs(wk.r[i]) > kPi / 2 || u >= 1)
            loss += c2;
        else
            loss += c2 * (1 - std::pow(1 - u * u, 3));
    }
    return loss;
}

// Bearings the place lies behind; with `reversed`, only those whose line,
// turned round, passes through it: left out only because of where the fix
// is, not for being wild.
std::vector<size_t> contradicting(const std::vector<Observer>& obs, const std::vector<double>& observed,
                                  const Solve& s, Work& wk, bool reversed = true)
{
    residuals(obs, observed, s.x, s.y, s.d, wk);
    std::vector<size_t> out;
    const double cut = kReversedWindow * s.cutScale;
    for (size_t i = 0; i < obs.size(); ++i)
        if (std::fabs(wk.r[i]) > kPi / 2
            && (!reversed || std::fabs(wrapPi(wk.r[i] + kPi)) * obs[i].sq < cut))
            out.push_back(i);
    return out;
}

// Chance of `k` or more events where `mean` are expected (Poisson).
double atLeast(int k, double mean)
{
    if (k <= 0)
        return 1;
    if (mean > 50) { // normal, with continuity correction
        const double z = (k - 0.5 - mean) / std::sqrt(mean);
        return 0.5 * std::erfc(z / std::sqrt(2.0));
    }
    double term = std::exp(-mean), below = 0;
    for (int j = 0; j < k; ++j) {
        below += term;
        term *= mean / (j + 1);
    }
    return std::max(0.0, 1 - below);
}

// Bearings left out that point straight away from the fix (their line,
// turned round, passes through it), two or more: when the newest is among
// them (the vehicle drove past the place), or more than wild readings
// pointing anywhere would give but at odds of a hundred to one. A wild
// reading lands in that window with the odds of its width against the rest
// of the circle outside the cut. On a short hunt too: refusing any two cost
// a tenth of the fixes of hunts with 30 % wild readings, none of them wrong.
bool tooManyReversed(const std::vector<Observer>& obs, const std::vector<double>& observed, const Solve& s, Work& wk)
{
    residualsAt(obs, observed, s.x, s.y, s.d, wk);
    const double cut = kTukey * s.cutScale;
    const double window = kReversedWindow * s.cutScale;
    int reversed = 0;
    bool newest = false;
    double expected = 0;
    for (size_t i = 0; i < obs.size(); ++i) {
        const double a = std::fabs(wk.r[i]), sq = obs[i].sq;
        if (a * sq < cut && a <= kPi / 2)
            continue;
        if (a > kPi / 2 && std::fabs(wrapPi(wk.r[i] + kPi)) * sq < window) {
            ++reversed;
            newest = newest || i + 1 == obs.size();
        }
        const double width = std::min(2 * window / sq, kPi);
        const double p = width / (2 * kPi - width);
        expected += p;
    }
    return reversed >= 2 && (newest || atLeast(reversed, expected) < kWildOdds);
}

// The robust fit from a start, with the offset when the geometry tells it
// apart from the position.
// Where the joint fit starts instead of the plain one, when known.
struct JointStart {
    double x = 0, y = 0, d = 0;
};

Solve fit(const std::vector<Observer>& obs, const std::vector<double>& observed, double x0, double y0, Work& wk,
          const JointStart* from = nullptr, Solve* plainOut = nullptr)
{
    Solve plain = irls(obs, observed, x0, y0, 0, false, true, wk, kMaxIterations);
    if (plainOut)
        *plainOut = plain;
    if (!plain.ok || plain.included < kMinOffsetBearings || offsetInflation(plain.h) > kMaxOffsetInflation)
        return plain;
    Solve joint = from ? irls(obs, observed, from->x, from->y, from->d, true, true, wk, kMaxIterations)
                       : irls(obs, observed, plain.x, plain.y, 0, true, true, wk, kMaxIterations);
    if (!joint.ok || joint.included < kMinOffsetBearings || offsetInflation(joint.h) > 1.5 * kMaxOffsetInflation
        || std::fabs(wrapPi(joint.d)) > kMaxOffset)
        return irls(obs, observed, plain.x, plain.y, 0, false, true, wk, kMaxIterations);
    return joint;
}

// Standard normal numbers that are the same on every platform.
struct Normal {
    uint64_t state;
    bool spare = false;
    double held = 0;
    explicit Normal(uint64_t seed) : state(seed) {}
    uint64_t next()
    {
        // splitmix64
        uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    double uniform() { return (static_cast<double>(next() >> 11) + 0.5) * (1.0 / 9007199254740992.0); }
    double operator()()
    {
        if (spare) {
            spare = false;
            return held;
        }
        const double u = uniform(), v = uniform();
        const double rad = std::sqrt(-2 * std::log(u));
        held = rad * std::sin(2 * kPi * v);
        spare = true;
        return rad * std::cos(2 * kPi * v);
    }
};

// Scale (in units of the covariance) that holds 95 % of the estimates made
// from bearings simulated at the fix: the studentised parametric bootstrap.
// The linearised ellipse misses the bent, one-sided region of a far fix.
double calibratedScale(const std::vector<Observer>& included, const Solve& fit, double linearScale)
{
    const size_t n = included.size();
    const int runs = std::clamp(kBootstrapBudget / static_cast<int>(n), kMinRuns, kMaxRuns);
    const double sigma = std::sqrt(sigma2(fit));
    std::vector<double> truth(n), observed(n);
    Work wk;
    for (size_t i = 0; i < n; ++i) {
        double ax, ay;
        truth[i] = azimuthTo(included[i], fit.x, fit.y, ax, ay) + fit.d;
    }
    // Seeded by the bearings themselves: the same hunt gives the same
    // region, and the runs' chance tail does not size every hunt of one
    // length alike.
    uint64_t seed = 0x4c756d6f7261ULL ^ n;
    for (const Observer& o : included) {
        uint64_t bits;
        std::memcpy(&bits, &o.bearing, sizeof bits);
        seed = (seed ^ bits ^ static_cast<uint64_t>(o.index)) * 0x100000001b3ULL;
    }
    Normal normal(seed);
    std::vector<double> d2;
    d2.reserve(static_cast<size_t>(runs));
    int failed = 0;
    for (int k = 0; k < runs; ++k) {
        for (size_t i = 0; i < n; ++i)
            observed[i] = truth[i] + sigma / included[i].sq * normal();
        const Solve s = irls(included, observed, fit.x, fit.y, fit.d, fit.offset, true, wk, 12);
        double c[6];
        if (!s.ok || s.included <= parameters(s) - 1 || !invert(s.h, s.offset, c)) {
            ++failed;
            continue;
        }
        // The nominal part is the simulated unit's own error, as the
        // nominal unit is the real one's: else a fit that came out close
        // by chance would size its region by a unit it does not simulate.
        const double v = sigma2(s, sigma * sigma);
        const double dx = s.x - fit.x, dy = s.y - fit.y;
        // (d^T C^-1 d) / v with C the position block of the covariance
        const double det = c[0] * c[2] - c[1] * c[1];
        if (!(det > 0)) {
            ++failed;
            continue;
        }
        d2.push_back((c[2] * dx * dx - 2 * c[1] * dx * dy + c[0] * dy * dy) / det / v);
    }
    // Runs without an answer count as misses.
    for (int k = 0; k < failed; ++k)
        d2.push_back(1e300);
    if (d2.size() < 20)
        return linearScale;
    const size_t at = static_cast<size_t>(std::ceil(0.95 * static_cast<double>(d2.size()))) - 1;
    std::nth_element(d2.begin(), d2.begin() + static_cast<std::ptrdiff_t>(at), d2.end());
    const double q = d2[at];
    return std::isfinite(q) && q < 1e12 ? q : linearScale;
}

} // namespace

double qualityWeight(int quality)
{
    if (quality < 0 || quality > 9)
        return 1;
    const double f = 1 + 0.25 * (9 - quality);
    return 1 / (f * f);
}

double fQuantile2(int m, double p)
{
    const double dm = m;
    return (dm / 2) * (std::pow(1 - p, -2 / dm) - 1);
}

FixEllipse ellipseFromCovariance(double ee, double en, double nn, double scale)
{
    const double mean = (ee + nn) / 2;
    const double diff = (ee - nn) / 2;
    const double root = std::hypot(diff, en);
    FixEllipse e;
    e.semiMajor = std::sqrt(std::max(0.0, scale * (mean + root)));
    e.semiMinor = std::sqrt(std::max(0.0, scale * (mean - root)));
    // Major axis angle from east, anticlockwise; turned into an azimuth.
    const double fromEast = 0.5 * std::atan2(2 * en, ee - nn);
    double az = 90 - fromEast / kRad;
    az = std::fmod(az, 180.0);
    if (az < 0)
        az += 180;
    e.majorAzimuth = az;
    return e;
}

namespace {

// Where the last estimate's fits ended, for the next one to start from:
// the fit without the offset and the one with it.
struct Warm {
    bool valid = false;
    GeoPoint plain;
    bool joint = false;
    GeoPoint jointAt;
    double d = 0;
};

// The estimate on observers already projected into `plane`; `warm` gives the
// start when valid and comes back with this fix.
FixResult estimateOn(const std::vector<FixBearing>& bearings, const Plane& plane, const std::vector<Observer>& obs,
                     Warm& warm);

} // namespace

FixResult estimateFix(const std::vector<FixBearing>& bearings)
{
    FixEstimator cold;
    return cold.estimate(bearings);
}

struct FixEstimator::State {
    Plane plane;
    bool planeSet = false;
    std::vector<FixBearing> keys;   // the bearings projected so far, as given
    std::vector<Observer> all;      // their observers in `plane`
    std::vector<char> projected;    // per bearing: the plane holds it
    std::vector<double> ux, uy, uz; // unit vectors of the observers
    double sx = 0, sy = 0, sz = 0;  // their sums
    std::vector<Observer> kept;     // the observers the operator left in
    Warm warm;
};

FixEstimator::FixEstimator() : state_(std::make_unique<State>()) {}
FixEstimator::~FixEstimator() = default;

namespace {

bool sameBearing(const FixBearing& a, const FixBearing& b)
{
    return a.plot == b.plot && a.latitude == b.latitude && a.longitude == b.longitude && a.bearing == b.bearing
        && a.quality == b.quality;
}

// The observers' centroid may drift this far from the plane's centre before
// everything is projected anew: the plane bends geodesics only far out.
constexpr double kRecentreRad = 10e3 / 6371e3;

} // namespace

FixResult FixEstimator::estimate(const std::vector<FixBearing>& bearings)
{
    clearUpperVectorState();
    State& s = *state_;
    FixResult out;
    out.total = static_cast<int>(bearings.size());
    for (const FixBearing& b : bearings)
        if (b.operatorExcluded)
            out.excludedByOperator.push_back(b.plot);
    if (out.total - static_cast<int>(out.excludedByOperator.size()) < 2) {
        out.reason = kFewerThanTwoBearings;
        return out;
    }

    // Keep what is still the front of the list; a changed front is another hunt.
    size_t same = 0;
    const size_t common = std::min(s.keys.size(), bearings.size());
    while (same < common && sameBearing(s.keys[same], bearings[same]))
        ++same;
    if (same < s.keys.size()) {
        s.keys.resize(same);
        s.ux.resize(same);
        s.uy.resize(same);
        s.uz.resize(same);
        s.all.clear();
        s.projected.clear();
        s.sx = s.sy = s.sz = 0;
        for (size_t i = 0; i < same; ++i) {
            s.sx += s.ux[i];
            s.sy += s.uy[i];
            s.sz += s.uz[i];
        }
        s.warm.valid = false;
    }
    for (size_t i = same; i < bearings.size(); ++i) {
        const FixBearing& b = bearings[i];
        const double la = b.latitude * kRad, lo = b.longitude * kRad;
        s.keys.push_back(b);
        s.ux.push_back(std::cos(la) * std::cos(lo));
        s.uy.push_back(std::cos(la) * std::sin(lo));
        s.uz.push_back(std::sin(la));
        s.sx += s.ux.back();
        s.sy += s.uy.back();
        s.sz += s.uz.back();
    }

    // Centroid of the unit vectors of the bearings left in, so a hunt across
    // 180 degrees is centred where it is and not half a world away.
    double cx = s.sx, cy = s.sy, cz = s.sz;
    const int count = out.total - static_cast<int>(out.excludedByOperator.size());
    if (!out.excludedByOperator.empty())
        for (size_t i = 0; i < bearings.size(); ++i)
            if (bearings[i].operatorExcluded) {
                cx -= s.ux[i];
                cy -= s.uy[i];
                cz -= s.uz[i];
            }
    if (std::hypot(cx, cy, cz) < 1e-9 * count) {
        out.reason = kBearingsNearlyParallel;
        return out;
    }
    const double lat0 = std::atan2(cz, std::hypot(cx, cy)) / kRad;
    const double lon0 = std::atan2(cy, cx) / kRad;
    // A hunt of a few hundred bearings is placed anew each time: cheap, and
    // then its fix is the very one lumora-fix finds in its file.
    bool recentre = !s.planeSet || bearings.size() < kWarmFrom;
    if (!recentre) {
        const double a = s.plane.lat0 * kRad, o = s.plane.lon0 * kRad;
        const double px = std::cos(a) * std::cos(o), py = std::cos(a) * std::sin(o), pz = std::sin(a);
        const double len = std::hypot(cx, cy, cz);
        const double dot = (px * cx + py * cy + pz * cz) / len;
        recentre = !(std::acos(std::clamp(dot, -1.0, 1.0)) <= kRecentreRad);
    }
    if (recentre) {
        s.plane.lat0 = lat0;
        s.plane.lon0 = lon0;
        s.planeSet = true;
        s.all.clear();
        s.projected.clear();
    }
    for (size_t i = s.all.size(); i < bearings.size(); ++i) {
        const FixBearing& b = bearings[i];
        Observer o;
        const bool ok = placeObserver(s.plane, b, i, o);
        s.all.push_back(o);
        s.projected.push_back(ok ? 1 : 0);
    }

    const std::vector<Observer>* obs = &s.all;
    bool allIn = out.excludedByOperator.empty();
    for (size_t i = 0; i < bearings.size() && allIn; ++i)
        allIn = s.projected[i] != 0;
    if (!allIn) {
        s.kept.clear();
        for (size_t i = 0; i < bearings.size(); ++i) {
            if (bearings[i].operatorExcluded)
                continue;
            if (!s.projected[i]) {
                s.warm.valid = false;
                out.reason = kBearingsNearlyParallel;
                return out;
            }
            s.kept.push_back(s.all[i]);
        }
        obs = &s.kept;
    }
    FixResult r = estimateOn(bearings, s.plane, *obs, s.warm);
    r.total = out.total;
    r.excludedByOperator = std::move(out.excludedByOperator);
    return r;
}

namespace {

// The widest angle, seen from (x, y), with none of the included observers
// in it: exact, in one pass, by buckets (the widest gap is never inside one).
double largestGap(const std::vector<Observer>& obs, const std::vector<size_t>& included, double x, double y)
{
    const size_t n = included.size();
    std::vector<double> seen(n);
    double lo = 1e300, hi = -1e300;
    for (size_t k = 0; k < n; ++k) {
        const Observer& o = obs[included[k]];
        seen[k] = std::atan2(o.x - x, o.y - y);
        lo = std::min(lo, seen[k]);
        hi = std::max(hi, seen[k]);
    }
    double gap = 2 * kPi - (hi - lo);
    if (n < 2 || !(hi > lo))
        return gap;
    std::vector<double> bucketLo(n, 1e300), bucketHi(n, -1e300);
    const double width = (hi - lo) / static_cast<double>(n - 1);
    for (const double a : seen) {
        const size_t b = std::min(n - 1, static_cast<size_t>((a - lo) / width));
        bucketLo[b] = std::min(bucketLo[b], a);
        bucketHi[b] = std::max(bucketHi[b], a);
    }
    double previous = bucketHi[0];
    for (size_t b = 1; b < n; ++b) {
        if (bucketLo[b] > bucketHi[b])
            continue;
        gap = std::max(gap, bucketLo[b] - previous);
        previous = bucketHi[b];
    }
    return gap;
}

// Whether the bearings bound the region of the fit `best` (covariance c at
// unit variance, variance v, the region d^T C^-1 d <= scale x inflation x v):
// false when the lines barely cross for their error, when the vehicle
// drives at the place and its depth rests on chance, when the region
// reaches an observer with none beyond it, or when it has no far end.
// `typical` is the median distance of the included observers from the fit.
bool bounded(const std::vector<Observer>& obs, const std::vector<double>& observed,
             const std::vector<size_t>& included, const Solve& best, const double c[6], double v, double scale,
             double inflation, double typical, Work& wk)
{
    // Lines that meet at a narrow angle for their error: the observers, seen
    // from the fix, lie within three standard deviations of one direction.
    const double spread = 2 * kPi - largestGap(obs, included, best.x, best.y);
    if (spread < kMinSpread * std::sqrt(v))
        return false;
    // Driving at the fix, its depth rests on how far the bearings turned
    // on the way; a scatter that came out small by chance makes lines that
    // barely cross look sure, and only then is a fix given. Their spread is
    // judged with the error the residuals do not rule out.
    {
        const Observer& first = obs.front();
        const Observer& newest = obs.back();
        const double tx = newest.x - first.x, ty = newest.y - first.y;
        const double fx = best.x - newest.x, fy = best.y - newest.y;
        const double tl = std::hypot(tx, ty), fl = std::hypot(fx, fy);
        if (tl > 0 && fl > 0 && (tx * fx + ty * fy) / (tl * fl) > std::cos(kAlongTrack)
            && spread < kMinSpreadAlong * std::sqrt(v * upperVarianceFactor(effectiveDof(best))))
            return false;
    }
    // A region that reaches an observer holds places behind it, where its
    // bearing points away: unless another observer stands beyond the fix
    // along the region's long axis, the bearings do not bound the fix on
    // that side (the vehicle drives along them, toward the place).
    {
        const double k = scale * inflation * v;
        const double det = c[0] * c[2] - c[1] * c[1];
        // The long axis: the eigenvector of the larger eigenvalue.
        const double axis = 0.5 * std::atan2(2 * c[1], c[0] - c[2]);
        const double ax = std::cos(axis), ay = std::sin(axis);
        double before = 0, beyond = 0; // farthest observer each way along it
        for (const Observer& o : obs) {
            const double along = (o.x - best.x) * ax + (o.y - best.y) * ay;
            before = std::min(before, along);
            beyond = std::max(beyond, along);
        }
        for (const Observer& o : obs) {
            const double dx = o.x - best.x, dy = o.y - best.y;
            if ((c[2] * dx * dx - 2 * c[1] * dx * dy + c[0] * dy * dy) / det > k)
                continue;
            const double along = dx * ax + dy * ay;
            // Bounded beyond the fix: an observer at least half as far out
            // on the other side.
            if ((along < 0 && beyond > -0.5 * along) || (along > 0 && before < -0.5 * along))
                continue;
            return false;
        }
    }
    residualsAt(obs, observed, best.x, best.y, best.d, wk);
    // Bearings that barely cross leave the region open outwards: if a place
    // well beyond the fix, on the way out from the observers, fits the
    // included bearings about as well, the region has no far end. All the
    // places are tried in one pass over the bearings. The nearest is twice
    // as far out as the largest region given: a weak hunt's region is long
    // on its far side, and its ellipse, kept within that bound, holds the
    // transmitter all the same.
    {
        double cx = 0, cy = 0, sq = 0;
        for (const size_t i : included) {
            cx += obs[i].q * obs[i].x;
            cy += obs[i].q * obs[i].y;
            sq += obs[i].q;
        }
        cx /= sq;
        cy /= sq;
        const double ux = best.x - cx, uy = best.y - cy, len = std::hypot(ux, uy);
        if (len > 0) {
            constexpr int kPlaces = 4;
            const double reachBy[kPlaces] = {2.0, 4.0, 10.0, 30.0};
            double px[kPlaces], py[kPlaces];
            double sumR[kPlaces] = {};
            for (int k = 0; k < kPlaces; ++k) {
                const double reach = std::min(kMaxRegionPerDistance * typical * reachBy[k], 5e6);
                px[k] = best.x + ux / len * reach;
                py[k] = best.y + uy / len * reach;
            }
            // A very large hunt is judged on an even sample of its
            // bearings, the difference scaled up to all of them.
            const size_t step = (included.size() + kOpenSample - 1) / kOpenSample;
            std::vector<size_t> sample;
            for (size_t j = 0; j < included.size(); j += step)
                sample.push_back(included[j]);
            const size_t n = sample.size();
            double rssHere = best.rss, sqSample = sq;
            if (step > 1) {
                rssHere = sqSample = 0;
                for (const size_t i : sample) {
                    rssHere += obs[i].q * wk.r[i] * wk.r[i];
                    sqSample += obs[i].q;
                }
            }
            const double upTo = sq / sqSample;
            std::vector<double> r(kPlaces * n);
            for (size_t j = 0; j < n; ++j) {
                const Observer& o = obs[sample[j]];
                for (int k = 0; k < kPlaces; ++k) {
                    double gx, gy;
                    const double e = wrapPi(observed[sample[j]] - azimuthTo(o, px[k], py[k], gx, gy));
                    r[static_cast<size_t>(k) * n + j] = e;
                    sumR[k] += o.q * e;
                }
            }
            for (int k = 0; k < kPlaces; ++k) {
                // With an offset it is fitted anew at each place.
                const double d = best.offset ? sumR[k] / sqSample : 0;
                double rss = 0;
                for (size_t j = 0; j < n; ++j) {
                    const double e = wrapPi(r[static_cast<size_t>(k) * n + j] - d);
                    rss += obs[sample[j]].q * e * e;
                }
                if ((rss - rssHere) * upTo / v <= scale)
                    return false;
            }
        }
    }
    return true;
}

FixResult estimateOn(const std::vector<FixBearing>& bearings, const Plane& plane, const std::vector<Observer>& obs,
                     Warm& warm)
{
    FixResult out;
    const bool wasWarm = warm.valid;
    warm.valid = false;

    std::vector<double> xs, ys;
    const Start start = crossings(obs, xs, ys);
    if (start != Start::Found) {
        out.reason = start == Start::Behind ? kFixBehindObservers : kBearingsNearlyParallel;
        return out;
    }

    std::vector<double> observed(obs.size());
    for (size_t i = 0; i < obs.size(); ++i)
        observed[i] = obs[i].bearing;
    Work wk;
    double x0 = 0, y0 = 0;
    JointStart from;
    bool warmJoint = false;
    // A few bearings are cheap to start afresh, and may have more than one
    // place that fits: only a large hunt starts from the last fix.
    if (wasWarm && obs.size() >= kWarmFrom && plane.forward(warm.plain.latitude, warm.plain.longitude, x0, y0)) {
        warmJoint = warm.joint && plane.forward(warm.jointAt.latitude, warm.jointAt.longitude, from.x, from.y);
        from.d = warm.d;
    } else {
        x0 = median(xs);
        y0 = median(ys);
    }
    Solve plain;
    Solve best = fit(obs, observed, x0, y0, wk, warmJoint ? &from : nullptr, &plain);
    GeoPoint plainAt;
    const bool plainKnown = plain.ok && plane.reverse(plain.x, plain.y, plainAt);
    if (!best.ok) {
        out.reason = kBearingsNearlyParallel;
        return out;
    }

    // A bearing left out because the fix lies behind its observer is a
    // contradiction, not a wild reading, unless the place ahead of it is
    // clearly worse: try the place mirrored through its observer.
    // More such bearings than wild readings explain: no fix.
    if (tooManyReversed(obs, observed, best, wk)) {
        out.reason = kDriveAcross;
        return out;
    }
    // Any bearing the fix lies behind is tried the other way round, while
    // the fix rests on few enough bearings for one to matter.
    std::vector<size_t> against;
    if (best.included < kMirrorUpTo)
        against = contradicting(obs, observed, best, wk, false);
    if (!against.empty()) {
        size_t far = against.front();
        double farthest = -1;
        for (const size_t i : against) {
            const double dist = std::hypot(obs[i].x - best.x, obs[i].y - best.y);
            if (dist > farthest) {
                farthest = dist;
                far = i;
            }
        }
        const Solve other =
            fit(obs, observed, 2 * obs[far].x - best.x, 2 * obs[far].y - best.y, wk);
        const double scale = best.cutScale;
        const double here = robustLoss(obs, observed, best, scale, wk);
        bool resolves = other.ok && other.included >= 2;
        if (resolves) {
            const std::vector<size_t> left = contradicting(obs, observed, other, wk, false);
            resolves = std::find(left.begin(), left.end(), far) == left.end();
        }
        const double there = resolves ? robustLoss(obs, observed, other, scale, wk) : 1e300;
        if (there < here - kModeMargin) {
            best = other;
            if (!contradicting(obs, observed, best, wk, false).empty()) {
                out.reason = kDriveAcross;
                return out;
            }
        } else if (there <= here + kModeMargin) {
            out.reason = kDriveAcross;
            return out;
        }
    }

    // The newest bearing left out though the fix lies ahead of it: the
    // vehicle is nearing the place and its newest line says elsewhere. If a
    // place further along that line fits about as well, the bearings do
    // not tell the two apart.
    if (obs.size() >= 3 && best.included < kMirrorUpTo) {
        residualsAt(obs, observed, best.x, best.y, best.d, wk);
        const Observer& o = obs.back();
        const double a = std::fabs(wk.r.back());
        if (a * o.sq >= kTukey * best.cutScale && a <= kPi / 2) {
            const double dist = std::hypot(best.x - o.x, best.y - o.y);
            const double here = robustLoss(obs, observed, best, best.cutScale, wk);
            for (const double k : {1.0, 2.0, 4.0}) {
                const Solve other = fit(obs, observed, o.x + k * dist * o.dx, o.y + k * dist * o.dy, wk);
                if (!other.ok || other.included < 2 || std::hypot(other.x - best.x, other.y - best.y) < 0.1 * dist)
                    continue;
                if (robustLoss(obs, observed, other, best.cutScale, wk) <= here + kModeMargin) {
                    out.reason = kDriveAcross;
                    return out;
                }
            }
        }
    }

    residualsAt(obs, observed, best.x, best.y, best.d, wk);
    const double cut = kTukey * best.cutScale;
    int behind = 0;
    std::vector<size_t> included; // into obs
    included.reserve(obs.size());
    double nearest = 1e300;
    std::vector<double> distances;
    distances.reserve(obs.size());
    for (size_t i = 0; i < obs.size(); ++i) {
        const int plot = bearings[static_cast<size_t>(obs[i].index)].plot;
        const double a = std::fabs(wk.r[i]);
        if (a * obs[i].sq < cut && a <= kPi / 2) {
            out.used.push_back(plot);
            included.push_back(i);
            const double ex = obs[i].x - best.x, ey = obs[i].y - best.y;
            const double dist = std::sqrt(ex * ex + ey * ey);
            nearest = std::min(nearest, dist);
            distances.push_back(dist);
        } else {
            out.excludedByMethod.push_back(plot);
            if (a > kPi / 2)
                ++behind;
        }
    }
    // The newest bearing left out with the fix behind its observer, nearer
    // than most observers are (or the two newest so): the vehicle has driven
    // past the place they name, along the bearings. A fix made of many
    // bearings (a team's) is not undone by one reading.
    if (obs.size() >= 3 && best.included >= 2 && best.included < kMirrorUpTo) {
        const size_t last = obs.size() - 1;
        bool passed = std::fabs(wk.r[last]) > kPi / 2;
        if (passed && !(std::fabs(wk.r[last - 1]) > kPi / 2)) {
            std::vector<double> spread = distances;
            passed = std::hypot(obs[last].x - best.x, obs[last].y - best.y) < median(spread);
        }
        if (passed) {
            out.used.clear();
            out.reason = kDriveAcross;
            return out;
        }
    }
    if (best.included < 2) {
        out.used.clear();
        out.reason = behind > 0 ? kFixBehindObservers : kFewerThanTwoBearings;
        return out;
    }
    double c[6];
    GeoPoint at;
    if (!invert(best.h, best.offset, c) || !plane.reverse(best.x, best.y, at)) {
        out.used.clear();
        out.reason = kBearingsNearlyParallel;
        return out;
    }
    // The bearings are seen from the ellipsoid: check each included one
    // that the plane puts well to the side with the geodesic itself.
    for (const size_t i : included) {
        if (std::fabs(wk.r[i]) < 1)
            continue;
        const Observer& o = obs[i];
        const FixBearing& b = bearings[static_cast<size_t>(o.index)];
        double az1, az2;
        geodesic().Inverse(b.latitude, b.longitude, at.latitude, at.longitude, az1, az2);
        if (std::fabs(wrapPi(o.bearing - best.d - az1 * kRad)) > kPi / 2) {
            out.used.clear();
            out.reason = kFixBehindObservers;
            return out;
        }
    }

    const double v = sigma2(best);
    double scale = scaleFactor(best);
    // Linearised size against the distance to the nearest observer: a far
    // or weak fix has a bent, one-sided region that the simulation sizes.
    {
        const double mean = (c[0] + c[2]) / 2, root = std::hypot((c[0] - c[2]) / 2, c[1]);
        const double major = std::sqrt(std::max(0.0, scale * v * (mean + root)));
        if (best.included > parameters(best) && best.included <= kMaxCalibrated && major > kCurved * nearest) {
            std::vector<Observer> kept;
            kept.reserve(included.size());
            for (const size_t i : included)
                kept.push_back(obs[i]);
            scale = calibratedScale(kept, best, scale);
        }
    }

    // Plane covariance to east/north metres at the fix.
    double m[4];
    double xx, yy;
    if (!plane.forward(at.latitude, at.longitude, xx, yy, m)) {
        out.used.clear();
        out.reason = kBearingsNearlyParallel;
        return out;
    }
    const double pxx = v * c[0], pxy = v * c[1], pyy = v * c[2];
    // C = M P M^T
    const double t00 = m[0] * pxx + m[1] * pxy, t01 = m[0] * pxy + m[1] * pyy;
    const double t11 = m[2] * pxy + m[3] * pyy;
    const double ee = t00 * m[0] + t01 * m[1];
    const double en = t00 * m[2] + t01 * m[3];
    const double nn = (m[2] * pxx + m[3] * pxy) * m[2] + t11 * m[3];
    // Five bearings or fewer have their allowance measured whole.
    const double inflation = robustInflation(best.included) * leftOutInflation(obs.size(), best.included)
                             * (best.included > static_cast<int>(kFewBearings) ? errorInflation(v) : 1.0);
    const FixEllipse ellipse = ellipseFromCovariance(ee, en, nn, scale * inflation);

    // A region the hunt cannot bound is no fix: larger than a few times the
    // observers' distance, than any vehicle hunt, or reaching a pole (its
    // ring would wrap the globe).
    const double typical = median(distances);
    const double toPole = (90 - std::fabs(at.latitude)) * 111e3;
    if (!(ellipse.semiMajor <= kMaxRegionPerDistance * typical) || !(ellipse.semiMajor <= kMaxRegionM)
        || !(ellipse.semiMajor < 0.9 * toPole)
        || !bounded(obs, observed, included, best, c, v, scale, inflation, typical, wk)) {
        out.used.clear();
        out.reason = kDriveAcross;
        return out;
    }

    out.ok = true;
    out.latitude = at.latitude;
    out.longitude = at.longitude;
    out.ellipse = ellipse;
    out.sigmaDeg = std::sqrt(v) / kRad;
    if (best.offset) {
        out.offsetEstimated = true;
        out.offsetDeg = wrapPi(best.d) / kRad;
        out.offsetSdDeg = std::sqrt(v * c[5]) / kRad;
        out.offsetSignificant = std::fabs(out.offsetDeg) > kOffsetSignificance * out.offsetSdDeg;
    }
    warm.valid = plainKnown;
    warm.plain = plainAt;
    warm.joint = best.offset;
    warm.jointAt = at;
    warm.d = best.d;
    return out;
}

} // namespace

std::vector<GeoPoint> ellipsePolygon(const FixResult& fix, int points)
{
    if (!fix.ok)
        return {};
    return ellipseRing({fix.latitude, fix.longitude}, fix.ellipse.semiMajor, fix.ellipse.semiMinor,
                       fix.ellipse.majorAzimuth, points);
}

namespace {

bool leastSquaresPlane(const std::vector<Observer>& obs, double& x, double& y)
{
    // Minimise the sum of (normal . (c - p))^2 over the lines.
    double a11 = 0, a12 = 0, a22 = 0, b1 = 0, b2 = 0;
    for (const Observer& o : obs) {
        const double nx = -o.dy, ny = o.dx;
        const double k = nx * o.x + ny * o.y;
        a11 += nx * nx;
        a12 += nx * ny;
        a22 += ny * ny;
        b1 += nx * k;
        b2 += ny * k;
    }
    const double det = a11 * a22 - a12 * a12;
    if (!(det > 1e-12))
        return false;
    x = (a22 * b1 - a12 * b2) / det;
    y = (a11 * b2 - a12 * b1) / det;
    return true;
}

} // namespace

bool leastSquaresFix(const std::vector<FixBearing>& bearings, GeoPoint& out)
{
    Setup s;
    double x, y;
    if (!setUp(bearings, s) || s.observers.size() < 2 || !leastSquaresPlane(s.observers, x, y))
        return false;
    return s.plane.reverse(x, y, out);
}

bool crossingMeanFix(const std::vector<FixBearing>& bearings, GeoPoint& out)
{
    Setup s;
    if (!setUp(bearings, s) || s.observers.size() < 2)
        return false;
    std::vector<double> xs, ys;
    if (crossings(s.observers, xs, ys) != Start::Found)
        return false;
    double mx = 0, my = 0;
    for (size_t i = 0; i < xs.size(); ++i) {
        mx += xs[i];
        my += ys[i];
    }
    return s.plane.reverse(mx / static_cast<double>(xs.size()), my / static_cast<double>(ys.size()), out);
}

bool angularMlFix(const std::vector<FixBearing>& bearings, GeoPoint& out)
{
    Setup s;
    double x, y;
    if (!setUp(bearings, s) || s.observers.size() < 2 || !leastSquaresPlane(s.observers, x, y))
        return false;
    std::vector<double> observed(s.observers.size());
    for (size_t i = 0; i < observed.size(); ++i)
        observed[i] = s.observers[i].bearing;
    Work wk;
    const Solve f = irls(s.observers, observed, x, y, 0, false, false, wk, kMaxIterations);
    return f.ok && f.included >= 2 && s.plane.reverse(f.x, f.y, out);
}

} // namespace lumora
