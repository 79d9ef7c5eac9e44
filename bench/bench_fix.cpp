// Monte Carlo figures for the fix: how far the fix, plain least squares and
// the mean of the crossings land from the transmitter on the same simulated
// hunts, how often the 95 % ellipse holds it, and the time of one update.
#include "fix/FixEstimate.h"

#include <GeographicLib/Geodesic.hpp>

#include <QElapsedTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <vector>

using namespace lumora;
using GeographicLib::Geodesic;

namespace {

constexpr int kHunts = 2000;
constexpr int kBearings = 12;
constexpr double kSigma = 5;
constexpr double kInf = std::numeric_limits<double>::infinity();

const Geodesic& geod() { return Geodesic::WGS84(); }

// As the display holds it: 0.01 minute, then single precision.
double displayed(double degrees)
{
    return static_cast<float>(std::round(degrees * 6000.0) / 6000.0);
}

struct Hunt {
    GeoPoint transmitter;
    std::vector<FixBearing> bearings;
};

// A route of `count` stops over 10 km, straight or gently curved, every stop
// 8 to 15 km from the transmitter.
Hunt makeHunt(std::mt19937_64& rng, int count, double outlierShare, double routeKm = 10)
{
    std::uniform_real_distribution<double> uni(0, 1);
    std::normal_distribution<double> noise(0, kSigma);
    Hunt h;
    for (;;) {
        h.transmitter = {30 + 15 * uni(rng), -125 + 50 * uni(rng)};
        double lat, lon;
        geod().Direct(h.transmitter.latitude, h.transmitter.longitude, 360 * uni(rng), 8000 + 7000 * uni(rng), lat,
                      lon);
        double heading = 360 * uni(rng);
        const double turn = (uni(rng) - 0.5) * 60; // total change of heading, degrees
        const double step = routeKm * 1000 / (count - 1);
        std::vector<GeoPoint> stops;
        bool inside = true;
        for (int i = 0; i < count && inside; ++i) {
            double s, a1, a2;
            geod().Inverse(lat, lon, h.transmitter.latitude, h.transmitter.longitude, s, a1, a2);
            inside = s >= 8000 && s <= 15000;
            stops.push_back({lat, lon});
            geod().Direct(lat, lon, heading, step, lat, lon);
            heading += turn / (count - 1);
        }
        if (!inside)
            continue;
        h.bearings.clear();
        for (int i = 0; i < count; ++i) {
            FixBearing b;
            b.plot = i + 1;
            b.latitude = displayed(stops[static_cast<size_t>(i)].latitude);
            b.longitude = displayed(stops[static_cast<size_t>(i)].longitude);
            double s, a1, a2;
            geod().Inverse(stops[static_cast<size_t>(i)].latitude, stops[static_cast<size_t>(i)].longitude,
                           h.transmitter.latitude, h.transmitter.longitude, s, a1, a2);
            double brg = uni(rng) < outlierShare ? 360 * uni(rng) : a1 + noise(rng);
            brg = std::fmod(std::round(brg), 360.0);
            if (brg < 0)
                brg += 360;
            b.bearing = brg;
            h.bearings.push_back(b);
        }
        return h;
    }
}

double miss(const GeoPoint& a, const GeoPoint& b)
{
    double s, a1, a2;
    geod().Inverse(a.latitude, a.longitude, b.latitude, b.longitude, s, a1, a2);
    return s;
}

bool covers(const FixResult& f, const GeoPoint& t)
{
    if (!f.ok)
        return false;
    double s, a1, a2;
    geod().Inverse(f.latitude, f.longitude, t.latitude, t.longitude, s, a1, a2);
    const double phi = (a1 - f.ellipse.majorAzimuth) * M_PI / 180;
    const double u = s * std::cos(phi) / f.ellipse.semiMajor, v = s * std::sin(phi) / f.ellipse.semiMinor;
    return u * u + v * v <= 1;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? kInf : v[v.size() / 2];
}

// Miss of an ideal unbiased estimator: a draw from the Cramer-Rao bound at
// the transmitter (bearing variance sigma^2 plus the rounding's 1/12).
double boundMiss(const Hunt& h, std::mt19937_64& rng)
{
    const double var = (kSigma * kSigma + 1.0 / 12) * (M_PI / 180) * (M_PI / 180);
    double i11 = 0, i12 = 0, i22 = 0;
    for (const FixBearing& b : h.bearings) {
        double s, a1, a2, m12;
        geod().Inverse(b.latitude, b.longitude, h.transmitter.latitude, h.transmitter.longitude, s, a1, a2, m12);
        const double r = a2 * M_PI / 180;
        const double ge = std::cos(r) / m12, gn = -std::sin(r) / m12;
        i11 += ge * ge;
        i12 += ge * gn;
        i22 += gn * gn;
    }
    const double det = i11 * i22 - i12 * i12;
    const double c11 = var * i22 / det, c12 = -var * i12 / det, c22 = var * i11 / det;
    std::normal_distribution<double> z(0, 1);
    const double l11 = std::sqrt(c11), l21 = c12 / l11, l22 = std::sqrt(std::max(0.0, c22 - l21 * l21));
    const double z1 = z(rng), z2 = z(rng);
    return std::hypot(l11 * z1, l21 * z1 + l22 * z2);
}

struct Row {
    double fix, leastSquares, crossingMean, bound, coverage;
    int noFix;
};

Row run(double outlierShare, uint64_t seed, int count = kBearings, int hunts = kHunts)
{
    std::mt19937_64 rng(seed);
    std::vector<double> mf, ml, mc, mb;
    int covered = 0, none = 0;
    for (int k = 0; k < hunts; ++k) {
        const Hunt h = makeHunt(rng, count, outlierShare);
        mb.push_back(boundMiss(h, rng));
        const FixResult f = estimateFix(h.bearings);
        GeoPoint p;
        mf.push_back(f.ok ? miss({f.latitude, f.longitude}, h.transmitter) : kInf);
        none += f.ok ? 0 : 1;
        ml.push_back(leastSquaresFix(h.bearings, p) ? miss(p, h.transmitter) : kInf);
        mc.push_back(crossingMeanFix(h.bearings, p) ? miss(p, h.transmitter) : kInf);
        covered += covers(f, h.transmitter) ? 1 : 0;
    }
    return {median(mf), median(ml), median(mc), median(mb), 100.0 * covered / hunts, none};
}

double timeUpdate(int count)
{
    std::mt19937_64 rng(7);
    const Hunt h = makeHunt(rng, count, 0.0);
    std::vector<double> times;
    for (int k = 0; k < 25; ++k) {
        QElapsedTimer t;
        t.start();
        const FixResult f = estimateFix(h.bearings);
        times.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
        if (!f.ok)
            std::printf("  (no fix at %d bearings: %s)\n", count, qPrintable(f.reason));
    }
    return median(times);
}

} // namespace

void print(const char* name, const Row& r, const char* goal)
{
    std::printf("%-16s %8.0f %8.0f %8.0f %8.0f %7.2f %7.2f %9s %7.1f%% %6d\n", name, r.fix, r.leastSquares,
                r.crossingMean, r.bound, r.fix / r.leastSquares, r.fix / r.crossingMean, goal, r.coverage, r.noFix);
}

int main()
{
    std::printf("Fix Monte Carlo: %d hunts of %d bearings, sigma %.0f deg, whole degrees, 10 km route 8-15 km from\n"
                "the transmitter (%s build). Median miss in metres; bound = Cramer-Rao (ideal unbiased estimator).\n",
                kHunts, kBearings, kSigma, LUMORA_BUILD_TYPE);
    std::printf("%-16s %8s %8s %8s %8s %7s %7s %9s %8s %6s\n", "hunt", "fix", "LS", "cross", "bound", "fix/LS",
                "fix/crs", "goal", "95% cov", "nofix");
    print("clean", run(0.0, 20241209), "0.6/0.6");
    print("10 % random", run(0.1, 20241210), "0.25/0.6");
    print("clean, 40 brg", run(0.0, 20241211, 40, 500), "-");
    print("clean, 100 brg", run(0.0, 20241212, 100, 300), "-");
    std::printf("coverage goal 93-97 %%\n");
    for (const int n : {12, 60, 100, 1000})
        std::printf("one update, %4d bearings: %8.3f ms (goal %s)\n", n, timeUpdate(n),
                    n == 100 ? "<= 1" : n == 1000 ? "<= 20" : "-");
    return 0;
}
