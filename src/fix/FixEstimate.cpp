#include "fix/FixEstimate.h"

#include "common/Geodesy.h"

#include <GeographicLib/Geodesic.hpp>
#include <GeographicLib/Gnomonic.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>

using GeographicLib::Geodesic;
using GeographicLib::Gnomonic;

namespace lumora {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kRad = kPi / 180;
constexpr double kTukey = 4.685;
constexpr double kMadToSigma = 1.4826;
constexpr double kMinScale = 2 * kRad;
constexpr double kMinSigma = 5 * kRad;
constexpr double kChi2_95 = 5.991;
constexpr double kMinCrossing = 10 * kRad;
constexpr int kMaxIterations = 60;
// Above this many bearings the linearised region is already close to the
// true one; the simulation then costs more than it brings.
constexpr int kMaxCalibrated = 60;

const Geodesic& geodesic() { return Geodesic::WGS84(); }

double wrapPi(double a)
{
    a = std::remainder(a, 2 * kPi);
    return a;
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
    bool reverse(double x, double y, GeoPoint& p) const
    {
        projection.Reverse(lat0, lon0, x, y, p.latitude, p.longitude);
        return std::isfinite(p.latitude) && std::isfinite(p.longitude);
    }
    // Plane vector -> east/north metres on the ellipsoid at (lat, lon).
    bool localInverse(double lat, double lon, double m[4]) const
    {
        constexpr double h = 50;
        const Geodesic& g = geodesic();
        double col[2][2];
        for (int k = 0; k < 2; ++k) {
            const double azimuth = k == 0 ? 90 : 0;
            double la1, lo1, la2, lo2, x1, y1, x2, y2;
            g.Direct(lat, lon, azimuth, h, la1, lo1);
            g.Direct(lat, lon, azimuth + 180, h, la2, lo2);
            if (!forward(la1, lo1, x1, y1) || !forward(la2, lo2, x2, y2))
                return false;
            col[k][0] = (x1 - x2) / (2 * h);
            col[k][1] = (y1 - y2) / (2 * h);
        }
        // J = [east column, north column]; m = J^-1
        const double a = col[0][0], b = col[1][0], c = col[0][1], d = col[1][1];
        const double det = a * d - b * c;
        if (!(std::fabs(det) > 1e-12))
            return false;
        m[0] = d / det;
        m[1] = -b / det;
        m[2] = -c / det;
        m[3] = a / det;
        return true;
    }
};

struct Observer {
    int index = 0;            // into the caller's list
    double x = 0, y = 0;      // plane position
    double m[4] = {0, 0, 0, 0}; // plane -> east/north
    double dx = 0, dy = 0;    // unit direction of the bearing line in the plane
    double bearing = 0;       // radians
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
    for (size_t i = 0; i < bearings.size(); ++i) {
        const FixBearing& b = bearings[i];
        if (b.operatorExcluded)
            continue;
        Observer o;
        o.index = static_cast<int>(i);
        o.bearing = b.bearing * kRad;
        if (!s.plane.forward(b.latitude, b.longitude, o.x, o.y) || !s.plane.localInverse(b.latitude, b.longitude, o.m))
            return false;
        // J = m^-1 maps the bearing's east/north direction into the plane
        const double e = std::sin(o.bearing), n = std::cos(o.bearing);
        const double det = o.m[0] * o.m[3] - o.m[1] * o.m[2];
        const double px = (o.m[3] * e - o.m[1] * n) / det;
        const double py = (-o.m[2] * e + o.m[0] * n) / det;
        const double len = std::hypot(px, py);
        o.dx = px / len;
        o.dy = py / len;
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
    const size_t n = obs.size();
    const size_t pairs = n * (n - 1) / 2;
    // Many bearings: a regular sample of the pairs keeps the cost bounded.
    const size_t stride = std::max<size_t>(1, pairs / 40000);
    const double minSin = std::sin(kMinCrossing);
    bool wide = false;
    size_t q = 0;
    for (size_t i = 0; i < n; ++i) {
        for (size_t j = i + 1; j < n; ++j, ++q) {
            if (q % stride != 0)
                continue;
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

struct Solve {
    double x = 0, y = 0;
    double h[3] = {0, 0, 0}; // information of the included bearings (unit variance)
    double rss = 0;          // sum of squared residuals of the included bearings
    int included = 0;
    bool ok = false;
};

// Tukey-weighted Gauss-Newton on the angular residuals. `observed` holds the
// bearing of each observer (radians); weights come back in `w` (0 = out).
Solve irls(const std::vector<Observer>& obs, const std::vector<double>& observed, double x, double y,
           std::vector<double>& w, std::vector<double>& r, std::vector<double>& gx, std::vector<double>& gy,
           std::vector<double>& scratch, int maxIterations)
{
    const size_t n = obs.size();
    w.assign(n, 0);
    r.resize(n);
    gx.resize(n);
    gy.resize(n);
    Solve s;
    for (int it = 0; it < maxIterations; ++it) {
        scratch.resize(n);
        for (size_t i = 0; i < n; ++i) {
            r[i] = wrapPi(observed[i] - azimuthTo(obs[i], x, y, gx[i], gy[i]));
            scratch[i] = std::fabs(r[i]);
        }
        const double scale = std::max(kMadToSigma * median(scratch), kMinScale);
        const double cut = kTukey * scale;
        double h11 = 0, h12 = 0, h22 = 0, b1 = 0, b2 = 0;
        for (size_t i = 0; i < n; ++i) {
            const double a = std::fabs(r[i]);
            double wi = 0;
            if (a < cut && a <= kPi / 2) {
                const double u = r[i] / cut;
                wi = (1 - u * u) * (1 - u * u);
            }
            w[i] = wi;
            h11 += wi * gx[i] * gx[i];
            h12 += wi * gx[i] * gy[i];
            h22 += wi * gy[i] * gy[i];
            b1 += wi * gx[i] * r[i];
            b2 += wi * gy[i] * r[i];
        }
        const double det = h11 * h22 - h12 * h12;
        if (!(det > 1e-30 * (h11 + h22) * (h11 + h22)) || !std::isfinite(det))
            return s;
        double sx = (h22 * b1 - h12 * b2) / det;
        double sy = (h11 * b2 - h12 * b1) / det;
        // Never jump further than the candidate's distance to the nearest
        // included observer: beyond that the linearisation means nothing.
        double reach = 1e300;
        for (size_t i = 0; i < n; ++i)
            if (w[i] > 0)
                reach = std::min(reach, std::hypot(x - obs[i].x, y - obs[i].y));
        const double step = std::hypot(sx, sy);
        if (step > 0.5 * reach) {
            sx *= 0.5 * reach / step;
            sy *= 0.5 * reach / step;
        }
        x += sx;
        y += sy;
        if (std::hypot(sx, sy) < 1e-3)
            break;
    }
    // Final weights and information at the solution.
    s.x = x;
    s.y = y;
    scratch.resize(n);
    for (size_t i = 0; i < n; ++i) {
        r[i] = wrapPi(observed[i] - azimuthTo(obs[i], x, y, gx[i], gy[i]));
        scratch[i] = std::fabs(r[i]);
    }
    const double cut = kTukey * std::max(kMadToSigma * median(scratch), kMinScale);
    for (size_t i = 0; i < n; ++i) {
        const double a = std::fabs(r[i]);
        w[i] = (a < cut && a <= kPi / 2) ? 1 : 0;
        if (w[i] > 0) {
            s.h[0] += gx[i] * gx[i];
            s.h[1] += gx[i] * gy[i];
            s.h[2] += gy[i] * gy[i];
            s.rss += r[i] * r[i];
            ++s.included;
        }
    }
    s.ok = std::isfinite(x) && std::isfinite(y);
    return s;
}

double scaleFactor(int included)
{
    return included > 2 ? 2 * fQuantile2(included - 2, 0.95) : kChi2_95;
}

double sigma2(const Solve& s)
{
    const double v = s.included > 2 ? s.rss / (s.included - 2) : 0;
    return std::max(v, kMinSigma * kMinSigma);
}

// Plane covariance for unit variance: the inverse information.
bool invert(const double h[3], double c[3])
{
    const double det = h[0] * h[2] - h[1] * h[1];
    const double tr = h[0] + h[2];
    // Eigenvalue ratio far below 1e-10: one direction is not seen at all.
    if (!(det > 1e-10 * tr * tr) || !std::isfinite(det))
        return false;
    c[0] = h[2] / det;
    c[1] = -h[1] / det;
    c[2] = h[0] / det;
    return true;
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
    const int runs = n <= 20 ? 400 : 200;
    const double sigma = std::sqrt(sigma2(fit));
    std::vector<double> truth(n), observed(n), w, r, gx, gy, scratch;
    for (size_t i = 0; i < n; ++i) {
        double ax, ay;
        truth[i] = azimuthTo(included[i], fit.x, fit.y, ax, ay);
    }
    Normal normal(0x4c756d6f7261ULL);
    std::vector<double> d2;
    d2.reserve(static_cast<size_t>(runs));
    int failed = 0;
    for (int k = 0; k < runs; ++k) {
        for (size_t i = 0; i < n; ++i)
            observed[i] = truth[i] + sigma * normal();
        const Solve s = irls(included, observed, fit.x, fit.y, w, r, gx, gy, scratch, 12);
        double c[3];
        if (!s.ok || s.included < 2 || !invert(s.h, c)) {
            ++failed;
            continue;
        }
        const double v = sigma2(s);
        const double dx = s.x - fit.x, dy = s.y - fit.y;
        // (d^T C^-1 d) / v, with C^-1 = h
        d2.push_back((s.h[0] * dx * dx + 2 * s.h[1] * dx * dy + s.h[2] * dy * dy) / v);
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

FixResult estimateFix(const std::vector<FixBearing>& bearings)
{
    FixResult out;
    out.total = static_cast<int>(bearings.size());
    for (const FixBearing& b : bearings)
        if (b.operatorExcluded)
            out.excludedByOperator.push_back(b.plot);

    Setup setup;
    if (out.total - static_cast<int>(out.excludedByOperator.size()) < 2) {
        out.reason = kFewerThanTwoBearings;
        return out;
    }
    if (!setUp(bearings, setup)) {
        out.reason = kBearingsNearlyParallel;
        return out;
    }
    const std::vector<Observer>& obs = setup.observers;

    std::vector<double> xs, ys;
    const Start start = crossings(obs, xs, ys);
    if (start != Start::Found) {
        out.reason = start == Start::Behind ? kFixBehindObservers : kBearingsNearlyParallel;
        return out;
    }
    const double x0 = median(xs), y0 = median(ys);

    std::vector<double> observed(obs.size()), w, r, gx, gy, scratch;
    for (size_t i = 0; i < obs.size(); ++i)
        observed[i] = obs[i].bearing;
    Solve fit = irls(obs, observed, x0, y0, w, r, gx, gy, scratch, kMaxIterations);
    if (!fit.ok) {
        out.reason = kBearingsNearlyParallel;
        return out;
    }
    int behind = 0;
    std::vector<Observer> included;
    for (size_t i = 0; i < obs.size(); ++i) {
        const int plot = bearings[static_cast<size_t>(obs[i].index)].plot;
        if (w[i] > 0) {
            out.used.push_back(plot);
            included.push_back(obs[i]);
        } else {
            out.excludedByMethod.push_back(plot);
            if (std::fabs(r[i]) > kPi / 2)
                ++behind;
        }
    }
    if (fit.included < 2) {
        out.reason = behind > 0 ? kFixBehindObservers : kFewerThanTwoBearings;
        return out;
    }
    double c[3];
    GeoPoint at;
    if (!invert(fit.h, c) || !setup.plane.reverse(fit.x, fit.y, at)) {
        out.reason = kBearingsNearlyParallel;
        return out;
    }
    // The bearings are seen from the ellipsoid: check each included one
    // with the geodesic itself, not the plane.
    for (const Observer& o : included) {
        const FixBearing& b = bearings[static_cast<size_t>(o.index)];
        double az1, az2;
        geodesic().Inverse(b.latitude, b.longitude, at.latitude, at.longitude, az1, az2);
        if (std::fabs(wrapPi(o.bearing - az1 * kRad)) > kPi / 2) {
            out.used.clear();
            out.reason = kFixBehindObservers;
            return out;
        }
    }

    const double linear = scaleFactor(fit.included);
    // Two bearings leave nothing to simulate the spread from: nominal 5
    // degrees and the chi-square quantile.
    const double scale =
        fit.included > 2 && fit.included <= kMaxCalibrated ? calibratedScale(included, fit, linear) : linear;
    const double v = sigma2(fit);

    // Plane covariance to east/north metres at the fix.
    double m[4];
    if (!setup.plane.localInverse(at.latitude, at.longitude, m)) {
        out.reason = kBearingsNearlyParallel;
        return out;
    }
    const double pxx = v * c[0], pxy = v * c[1], pyy = v * c[2];
    // C = M P M^T
    const double t00 = m[0] * pxx + m[1] * pxy, t01 = m[0] * pxy + m[1] * pyy;
    const double t10 = m[2] * pxx + m[3] * pxy, t11 = m[2] * pxy + m[3] * pyy;
    const double ee = t00 * m[0] + t01 * m[1];
    const double en = t00 * m[2] + t01 * m[3];
    const double nn = t10 * m[2] + t11 * m[3];
    (void)t10;

    out.ok = true;
    out.latitude = at.latitude;
    out.longitude = at.longitude;
    out.ellipse = ellipseFromCovariance(ee, en, nn, scale);
    return out;
}

std::vector<GeoPoint> ellipsePolygon(const FixResult& fix, int points)
{
    if (!fix.ok)
        return {};
    return ellipseRing({fix.latitude, fix.longitude}, fix.ellipse.semiMajor, fix.ellipse.semiMinor,
                       fix.ellipse.majorAzimuth, points);
}

bool leastSquaresFix(const std::vector<FixBearing>& bearings, GeoPoint& out)
{
    Setup s;
    if (!setUp(bearings, s) || s.observers.size() < 2)
        return false;
    // Minimise the sum of (normal . (c - p))^2 over the lines.
    double a11 = 0, a12 = 0, a22 = 0, b1 = 0, b2 = 0;
    for (const Observer& o : s.observers) {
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
    return s.plane.reverse((a22 * b1 - a12 * b2) / det, (a11 * b2 - a12 * b1) / det, out);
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

} // namespace lumora
