// The fix estimator, its ellipse and its label.
#include "fix/FixEstimate.h"
#include "fix/FixText.h"
#include "fix/LiveFix.h"
#include "plot/Hunt.h"
#include "plot/NumberText.h"
#include "support/TestUtil.h"

#include <GeographicLib/Geodesic.hpp>

#include <QSignalSpy>
#include <QtTest>
#include <algorithm>
#include <array>
#include <cmath>
#include <random>

using namespace lumora;
using GeographicLib::Geodesic;

namespace {

const Geodesic& geod() { return Geodesic::WGS84(); }

double distance(double lat1, double lon1, double lat2, double lon2)
{
    double s, a1, a2;
    geod().Inverse(lat1, lon1, lat2, lon2, s, a1, a2);
    return s;
}

double azimuth(double lat1, double lon1, double lat2, double lon2)
{
    double s, a1, a2;
    geod().Inverse(lat1, lon1, lat2, lon2, s, a1, a2);
    return a1 < 0 ? a1 + 360 : a1;
}

GeoPoint moved(double lat, double lon, double az, double metres)
{
    GeoPoint p;
    geod().Direct(lat, lon, az, metres, p.latitude, p.longitude);
    return p;
}

// Observers at (azimuth from the transmitter, distance) with the exact
// geodesic bearing back to it, plus `offsets` degrees where given.
std::vector<FixBearing> around(const GeoPoint& t, const std::vector<std::pair<double, double>>& places,
                               const std::vector<double>& offsets = {})
{
    std::vector<FixBearing> out;
    int plot = 0;
    for (const auto& [az, metres] : places) {
        const GeoPoint o = moved(t.latitude, t.longitude, az, metres);
        FixBearing b;
        b.plot = ++plot;
        b.latitude = o.latitude;
        b.longitude = o.longitude;
        b.bearing = azimuth(o.latitude, o.longitude, t.latitude, t.longitude);
        if (static_cast<size_t>(plot) <= offsets.size())
            b.bearing = std::fmod(b.bearing + offsets[static_cast<size_t>(plot - 1)] + 720, 360.0);
        out.push_back(b);
    }
    return out;
}

// Ten bearings from a route 9 to 14 km south-west of the transmitter with a
// fixed pattern of small errors (degrees), so the fix is not exact.
const std::vector<double> kNoise = {1.5, -2.0, 0.5, 2.5, -1.0, -2.5, 1.0, 0.0, -0.5, 2.0};

std::vector<std::pair<double, double>> route(int count)
{
    std::vector<std::pair<double, double>> places;
    for (int i = 0; i < count; ++i)
        places.emplace_back(180 + 9.0 * i, 9000 + 500.0 * i);
    return places;
}

} // namespace

Q_DECLARE_METATYPE(std::vector<FixBearing>)
Q_DECLARE_METATYPE(GeoPoint)
Q_DECLARE_METATYPE(std::vector<int>)

class TestFix : public QObject {
    Q_OBJECT
private slots:
    void exactBearingsMeetAtTheTransmitter_data();
    void exactBearingsMeetAtTheTransmitter();
    void fQuantile_data();
    void fQuantile();
    void ellipseFromCovariance_data();
    void ellipseFromCovariance();
    void twoBearingEllipseFollowsTheGeometry();
    void ellipseGrowsWithScatter();
    void ellipsePolygonFollowsTheAxes();
    void wildBearingIsExcludedAndNamed_data();
    void wildBearingIsExcludedAndNamed();
    void regionGrowsWithTheShareLeftOut_data();
    void regionGrowsWithTheShareLeftOut();
    void operatorExclusionIsReportedApart();
    void noFix_data();
    void noFix();
    void sameInputSameOutput();
    void comparisonEstimators();
    void reversedBearingsByTheOdds_data();
    void reversedBearingsByTheOdds();
    void drivingTowardGivesNoFixBehind_data();
    void drivingTowardGivesNoFixBehind();
    void scaleFollowsTheBearings_data();
    void scaleFollowsTheBearings();
    void regionOverAnObserverBoundedBeyond();
    void weakHuntLongOnItsFarSide_data();
    void weakHuntLongOnItsFarSide();
    void fewBearingsAreAllKept_data();
    void fewBearingsAreAllKept();
    void threeBearingRegionHoldsTheTransmitter();
    void offsetAroundTheTransmitter_data();
    void offsetAroundTheTransmitter();
    void qualityWeighsTheBearings();
    void ringStaysSmall();
    void labelSmallRegionAndOffset();
    void liveFixTakesTheNewestInOrder();
    void keptEstimatorMatchesAFreshOne_data();
    void keptEstimatorMatchesAFreshOne();
    void fixPace_data();
    void fixPace();
    void liveFixPacesAFastStream();
    void liveFixFollowsAnotherHunt();
    void liveFixWaitsForTheHuntFiles();

    void coordinateTexts_data();
    void coordinateTexts();
    void label();
    void labelFitsItsWidth();
    void fixFileText();
};

void TestFix::exactBearingsMeetAtTheTransmitter_data()
{
    QTest::addColumn<double>("lat");
    QTest::addColumn<double>("lon");
    QTest::addColumn<double>("range");
    QTest::newRow("California") << 34.49 << -119.69 << 8000.0;
    QTest::newRow("southern hemisphere") << -33.87 << 151.21 << 12000.0;
    QTest::newRow("across 180 degrees") << -17.5 << 180.0 << 15000.0;
    QTest::newRow("east of 180") << 52.0 << -179.95 << 20000.0;
    QTest::newRow("far north") << 78.2 << 15.6 << 10000.0;
    QTest::newRow("far, 80 km") << 40.0 << -105.0 << 80000.0;
}

void TestFix::exactBearingsMeetAtTheTransmitter()
{
    QFETCH(double, lat);
    QFETCH(double, lon);
    QFETCH(double, range);
    const GeoPoint t{lat, lon};
    const auto bearings = around(t, {{200, range}, {260, range * 1.2}, {320, range * 0.8}});
    const FixResult f = estimateFix(bearings);
    QVERIFY2(f.ok, qPrintable(f.reason));
    QVERIFY2(distance(f.latitude, f.longitude, lat, lon) < 1.0,
             qPrintable(QString::number(distance(f.latitude, f.longitude, lat, lon))));
    QCOMPARE(f.used, (std::vector<int>{1, 2, 3}));
    QVERIFY(f.excludedByMethod.empty());
    QCOMPARE(f.total, 3);
    QVERIFY(f.longitude >= -180 && f.longitude <= 180);
    // Three exact bearings: the ellipse leans on the nominal 5-degree unit,
    // a few hundred metres to a few km here, never a world-sized one.
    QVERIFY(f.ellipse.semiMinor > 0);
    QVERIFY(f.ellipse.semiMajor < range);
}

void TestFix::fQuantile_data()
{
    QTest::addColumn<int>("m");
    QTest::addColumn<double>("expected");
    // Tables of the F distribution, 95 %.
    QTest::newRow("F(2,1)") << 1 << 199.5;
    QTest::newRow("F(2,2)") << 2 << 19.0;
    QTest::newRow("F(2,10)") << 10 << 4.1028;
    QTest::newRow("F(2,30)") << 30 << 3.3158;
    QTest::newRow("F(2,120)") << 120 << 3.0718;
}

void TestFix::fQuantile()
{
    QFETCH(int, m);
    QFETCH(double, expected);
    QVERIFY(std::fabs(fQuantile2(m, 0.95) - expected) < 1e-3 * expected);
}

void TestFix::ellipseFromCovariance_data()
{
    QTest::addColumn<double>("ee");
    QTest::addColumn<double>("en");
    QTest::addColumn<double>("nn");
    QTest::addColumn<double>("scale");
    QTest::addColumn<double>("major");
    QTest::addColumn<double>("minor");
    QTest::addColumn<double>("azimuth");
    QTest::newRow("long east-west") << 4.0 << 0.0 << 1.0 << 1.0 << 2.0 << 1.0 << 90.0;
    QTest::newRow("long north-south") << 1.0 << 0.0 << 9.0 << 1.0 << 3.0 << 1.0 << 0.0;
    QTest::newRow("north-east") << 2.5 << 1.5 << 2.5 << 1.0 << 2.0 << 1.0 << 45.0;
    QTest::newRow("north-west") << 2.5 << -1.5 << 2.5 << 1.0 << 2.0 << 1.0 << 135.0;
    // Axis at 30 degrees from north: major variance 100 along (sin30, cos30).
    QTest::newRow("30 degrees, scaled") << (100 * 0.25 + 4 * 0.75) << ((100 - 4) * 0.5 * std::sqrt(0.75))
                                        << (100 * 0.75 + 4 * 0.25) << 5.991 << std::sqrt(5.991 * 100)
                                        << std::sqrt(5.991 * 4) << 30.0;
    QTest::newRow("120 degrees") << (100 * 0.75 + 4 * 0.25) << (-(100 - 4) * 0.5 * std::sqrt(0.75))
                                 << (100 * 0.25 + 4 * 0.75) << 1.0 << 10.0 << 2.0 << 120.0;
}

void TestFix::ellipseFromCovariance()
{
    QFETCH(double, ee);
    QFETCH(double, en);
    QFETCH(double, nn);
    QFETCH(double, scale);
    QFETCH(double, major);
    QFETCH(double, minor);
    QFETCH(double, azimuth);
    const FixEllipse e = lumora::ellipseFromCovariance(ee, en, nn, scale);
    QVERIFY(std::fabs(e.semiMajor - major) < 1e-9 * major);
    QVERIFY(std::fabs(e.semiMinor - minor) < 1e-9 * major);
    QVERIFY2(std::fabs(e.majorAzimuth - azimuth) < 1e-9, qPrintable(QString::number(e.majorAzimuth)));
}

void TestFix::twoBearingEllipseFollowsTheGeometry()
{
    // One observer 10 km south looks north, one 20 km west looks east. A
    // 5-degree error of the first moves the fix east-west by 10 km x 5 deg,
    // of the second north-south by twice that: a north-south ellipse.
    const GeoPoint t{40, -100};
    const FixResult f = estimateFix(around(t, {{180, 10000}, {270, 20000}}));
    QVERIFY2(f.ok, qPrintable(f.reason));
    // Chi-square's 5.991 and the 10 % allowance of two or three bearings.
    const double unit = std::sqrt(5.991 * 1.1) * 5 * M_PI / 180;
    QVERIFY2(std::fabs(f.ellipse.semiMajor / (20000 * unit) - 1) < 0.01, qPrintable(QString::number(f.ellipse.semiMajor)));
    QVERIFY2(std::fabs(f.ellipse.semiMinor / (10000 * unit) - 1) < 0.01, qPrintable(QString::number(f.ellipse.semiMinor)));
    const double az = f.ellipse.majorAzimuth;
    QVERIFY2(std::min(az, 180 - az) < 0.5, qPrintable(QString::number(az)));
}

void TestFix::ellipseGrowsWithScatter()
{
    // The scale comes from the residuals: more scatter, a larger ellipse;
    // exact bearings keep the half-degree floor of whole-degree readings.
    const GeoPoint t{34.5, -119.7};
    std::vector<double> small = kNoise, large = kNoise;
    for (double& d : large)
        d *= 8;
    const FixResult quiet = estimateFix(around(t, route(10), small));
    const FixResult exact = estimateFix(around(t, route(10)));
    const FixResult noisy = estimateFix(around(t, route(10), large));
    QVERIFY(quiet.ok && exact.ok && noisy.ok);
    QVERIFY(noisy.ellipse.semiMajor > 2 * quiet.ellipse.semiMajor);
    QVERIFY(quiet.ellipse.semiMajor > 2 * exact.ellipse.semiMajor);
    QVERIFY2(std::fabs(exact.sigmaDeg - 0.5) < 1e-9, qPrintable(QString::number(exact.sigmaDeg)));
    QVERIFY(distance(noisy.latitude, noisy.longitude, t.latitude, t.longitude) < noisy.ellipse.semiMajor);
}

void TestFix::ellipsePolygonFollowsTheAxes()
{
    FixResult f;
    f.ok = true;
    f.latitude = -17.5;
    f.longitude = 179.99; // the ring crosses 180 degrees
    f.ellipse = {3000, 1000, 60};
    const std::vector<GeoPoint> ring = ellipsePolygon(f, 72);
    QCOMPARE(ring.size(), size_t(72));
    for (size_t k = 0; k < ring.size(); ++k) {
        const double phi = 5.0 * static_cast<double>(k) * M_PI / 180;
        const double expected = 3000 * 1000 / std::hypot(1000 * std::cos(phi), 3000 * std::sin(phi));
        const double s = distance(f.latitude, f.longitude, ring[k].latitude, ring[k].longitude);
        QVERIFY2(std::fabs(s - expected) < 0.01, qPrintable(QStringLiteral("%1: %2").arg(k).arg(s)));
        QVERIFY(ring[k].longitude >= -180 && ring[k].longitude <= 180);
    }
    QVERIFY(std::fabs(azimuth(f.latitude, f.longitude, ring[0].latitude, ring[0].longitude) - 60) < 1e-6);
    QVERIFY(std::fabs(azimuth(f.latitude, f.longitude, ring[18].latitude, ring[18].longitude) - 150) < 1e-6);
    f.ok = false;
    QVERIFY(ellipsePolygon(f).empty());
}

void TestFix::wildBearingIsExcludedAndNamed_data()
{
    QTest::addColumn<int>("wild");
    QTest::addColumn<double>("offset");
    QTest::newRow("plot 4, 40 degrees off") << 4 << 40.0;
    QTest::newRow("plot 1, -70 degrees off") << 1 << -70.0;
    QTest::newRow("plot 10, pointing away") << 10 << 180.0;
    QTest::newRow("plot 7, 110 degrees off") << 7 << 110.0;
}

void TestFix::wildBearingIsExcludedAndNamed()
{
    QFETCH(int, wild);
    QFETCH(double, offset);
    const GeoPoint t{34.5, -119.7};
    std::vector<double> noise = kNoise;
    noise[static_cast<size_t>(wild - 1)] += offset;
    const FixResult f = estimateFix(around(t, route(10), noise));
    QVERIFY2(f.ok, qPrintable(f.reason));
    QCOMPARE(f.excludedByMethod, std::vector<int>{wild});
    QCOMPARE(f.used.size(), size_t(9));
    QVERIFY(std::find(f.used.begin(), f.used.end(), wild) == f.used.end());
    QCOMPARE(f.total, 10);
    // The nine good bearings put it within a few hundred metres.
    const double miss = distance(f.latitude, f.longitude, t.latitude, t.longitude);
    QVERIFY2(miss < 400, qPrintable(QString::number(miss)));
    QVERIFY(miss < f.ellipse.semiMajor);
    QVERIFY(fixLabel(f).endsWith(QLatin1String("9 OF 10 BEARINGS")));
}

void TestFix::operatorExclusionIsReportedApart()
{
    const GeoPoint t{34.5, -119.7};
    std::vector<double> noise = kNoise;
    noise[2] += 50;
    auto bearings = around(t, route(10), noise);
    bearings[2].operatorExcluded = true;
    bearings[5].operatorExcluded = true;
    const FixResult f = estimateFix(bearings);
    QVERIFY2(f.ok, qPrintable(f.reason));
    QCOMPARE(f.excludedByOperator, (std::vector<int>{3, 6}));
    QVERIFY(f.excludedByMethod.empty());
    QCOMPARE(f.used, (std::vector<int>{1, 2, 4, 5, 7, 8, 9, 10}));
    QCOMPARE(f.total, 10);
    QVERIFY(fixLabel(f).endsWith(QLatin1String("8 OF 10 BEARINGS")));
}

void TestFix::noFix_data()
{
    QTest::addColumn<std::vector<FixBearing>>("bearings");
    QTest::addColumn<QString>("reason");
    const auto at = [](int plot, double lat, double lon, double brg, bool excluded = false) {
        FixBearing b;
        b.plot = plot;
        b.latitude = lat;
        b.longitude = lon;
        b.bearing = brg;
        b.operatorExcluded = excluded;
        return b;
    };
    QTest::newRow("none") << std::vector<FixBearing>{} << kFewerThanTwoBearings;
    QTest::newRow("one") << std::vector<FixBearing>{at(1, 34, -119, 45)} << kFewerThanTwoBearings;
    QTest::newRow("one left after the operator")
        << std::vector<FixBearing>{at(1, 34, -119, 45), at(2, 34, -118.9, 315, true)} << kFewerThanTwoBearings;
    QTest::newRow("parallel, north")
        << std::vector<FixBearing>{at(1, 34, -119.0, 0), at(2, 34, -118.9, 0), at(3, 34, -118.8, 1)}
        << kBearingsNearlyParallel;
    QTest::newRow("crossing at 6 degrees")
        << std::vector<FixBearing>{at(1, 34, -119.0, 87), at(2, 34.1, -119.0, 93)} << kBearingsNearlyParallel;
    // Two observers 10 km apart look away from each other: the lines cross
    // behind both.
    QTest::newRow("behind, two")
        << std::vector<FixBearing>{at(1, 34, -119.0, 300), at(2, 34, -118.9, 60)} << kFixBehindObservers;
    QTest::newRow("behind, four")
        << std::vector<FixBearing>{at(1, 34, -119.0, 290), at(2, 34, -118.95, 330), at(3, 34, -118.9, 30),
                                   at(4, 34, -118.85, 70)}
        << kFixBehindObservers;
}

void TestFix::noFix()
{
    QFETCH(std::vector<FixBearing>, bearings);
    QFETCH(QString, reason);
    const FixResult f = estimateFix(bearings);
    QVERIFY(!f.ok);
    QCOMPARE(f.reason, reason);
    QCOMPARE(f.total, static_cast<int>(bearings.size()));
    QCOMPARE(fixLabel(f), QStringLiteral("NO FIX: ") + reason);
}

void TestFix::sameInputSameOutput()
{
    const auto bearings = around({34.5, -119.7}, route(10), kNoise);
    const FixResult a = estimateFix(bearings);
    const FixResult b = estimateFix(bearings);
    QVERIFY(a.ok);
    QCOMPARE(a.latitude, b.latitude);
    QCOMPARE(a.longitude, b.longitude);
    QCOMPARE(a.ellipse.semiMajor, b.ellipse.semiMajor);
    QCOMPARE(a.ellipse.semiMinor, b.ellipse.semiMinor);
    QCOMPARE(a.ellipse.majorAzimuth, b.ellipse.majorAzimuth);
}

void TestFix::comparisonEstimators()
{
    const GeoPoint t{-17.5, 180};
    const auto exact = around(t, {{200, 9000}, {250, 11000}, {300, 10000}, {100, 12000}});
    GeoPoint p;
    QVERIFY(leastSquaresFix(exact, p));
    QVERIFY(distance(p.latitude, p.longitude, t.latitude, t.longitude) < 1);
    QVERIFY(crossingMeanFix(exact, p));
    QVERIFY(distance(p.latitude, p.longitude, t.latitude, t.longitude) < 1);
    // A single line has no answer.
    QVERIFY(!leastSquaresFix({exact[0]}, p));
    QVERIFY(!crossingMeanFix({exact[0]}, p));
}

namespace {

// Seeded hunts: `count` stops, each bearing the true one plus `offset`
// and normal noise of `sigma`, read in whole degrees.
std::vector<FixBearing> seededHunt(const std::vector<GeoPoint>& stops, const GeoPoint& t, double sigma, double offset,
                                   unsigned seed)
{
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0, sigma);
    std::vector<FixBearing> out;
    for (const GeoPoint& o : stops) {
        FixBearing b;
        b.plot = static_cast<int>(out.size()) + 1;
        b.latitude = o.latitude;
        b.longitude = o.longitude;
        b.bearing = std::fmod(std::round(azimuth(o.latitude, o.longitude, t.latitude, t.longitude) + offset
                                         + noise(rng)) + 720,
                              360.0);
        out.push_back(b);
    }
    return out;
}

bool holds(const FixResult& f, const GeoPoint& t)
{
    double s, a1, a2;
    geod().Inverse(f.latitude, f.longitude, t.latitude, t.longitude, s, a1, a2);
    const double phi = (a1 - f.ellipse.majorAzimuth) * M_PI / 180;
    const double u = s * std::cos(phi) / f.ellipse.semiMajor, v = s * std::sin(phi) / f.ellipse.semiMinor;
    return u * u + v * v <= 1;
}

// A straight road of 12 stops over 10 km ending 15 km short of the
// transmitter, `angle` degrees off the line to it.
std::vector<GeoPoint> roadToward(const GeoPoint& t, double angle)
{
    const GeoPoint end = moved(t.latitude, t.longitude, 200, 15000);
    std::vector<GeoPoint> stops;
    for (int i = 0; i < 12; ++i)
        stops.push_back(moved(end.latitude, end.longitude, 20 + angle, -10000 + 10000.0 * i / 11));
    return stops;
}

// Twelve stops on a curved 10 km route 8-15 km south-west of it.
std::vector<GeoPoint> ordinaryRoute(const GeoPoint& t)
{
    std::vector<GeoPoint> stops;
    for (const auto& [az, metres] : route(12))
        stops.push_back(moved(t.latitude, t.longitude, az, metres));
    return stops;
}

} // namespace

void TestFix::reversedBearingsByTheOdds_data()
{
    QTest::addColumn<double>("sigma");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("second");
    QTest::addColumn<bool>("fix");
    // A scattered unit's wild readings land pointing away often enough.
    QTest::newRow("sigma 8, plots 3 and 7") << 8.0 << 3 << 7 << true;
    QTest::newRow("sigma 8, plots 2 and 9") << 8.0 << 2 << 9 << true;
    // The newest among them: the vehicle may have driven past the place.
    QTest::newRow("sigma 8, plots 3 and 12, the newest") << 8.0 << 3 << 12 << false;
    // A sharp unit's narrow window: two wild readings in it are too unlikely.
    QTest::newRow("sigma 2, plots 3 and 7") << 2.0 << 3 << 7 << false;
}

void TestFix::reversedBearingsByTheOdds()
{
    // Two bearings of an ordinary hunt turned round to point straight away
    // from the transmitter: wild readings, unless chance explains them badly.
    QFETCH(double, sigma);
    QFETCH(int, first);
    QFETCH(int, second);
    QFETCH(bool, fix);
    const GeoPoint t{34.5, -119.7};
    auto bearings = seededHunt(ordinaryRoute(t), t, sigma, 0, 5);
    for (const int p : {first, second}) {
        FixBearing& b = bearings[static_cast<size_t>(p - 1)];
        b.bearing = std::fmod(b.bearing + 180, 360.0);
    }
    const FixResult f = estimateFix(bearings);
    QCOMPARE(f.ok, fix);
    if (!fix) {
        QCOMPARE(f.reason, kDriveAcross);
        return;
    }
    QVERIFY(std::find(f.excludedByMethod.begin(), f.excludedByMethod.end(), first) != f.excludedByMethod.end());
    QVERIFY(std::find(f.excludedByMethod.begin(), f.excludedByMethod.end(), second) != f.excludedByMethod.end());
    QVERIFY2(holds(f, t), qPrintable(fixLabel(f)));
}

void TestFix::drivingTowardGivesNoFixBehind_data()
{
    QTest::addColumn<double>("angle");
    QTest::addColumn<unsigned>("seed");
    for (const double angle : {5.0, -5.0, 15.0})
        for (unsigned seed = 1; seed <= 8; ++seed)
            QTest::addRow("%+.0f deg off, seed %u", angle, seed) << angle << seed;
    // Hunts whose lines happen to close a few km ahead, with a region that
    // reaches back over the newest observers.
    for (const unsigned seed : {446u, 838u})
        QTest::addRow("+5 deg off, seed %u, region over the observers", seed) << 5.0 << seed;
    // Lines that close a km or two ahead, beside the road, with scatter that
    // came out small by chance: along the track the spread is too narrow.
    QTest::addRow("+5 deg off, seed 2171, ahead along the road") << 5.0 << 2171u;
    for (const unsigned seed : {67u, 154u})
        QTest::addRow("+15 deg off, seed %u, ahead along the road", seed) << 15.0 << seed;
    // Lines that close beside the newest observer, whose own bearing (left
    // out) passes the fix: a place further along it fits as well.
    for (const unsigned seed : {22u, 99u, 245u})
        QTest::addRow("+15 deg off, seed %u, newest line passes the fix", seed) << 15.0 << seed;
}

void TestFix::drivingTowardGivesNoFixBehind()
{
    // Bearings that barely cross: either no fix, or one that is in front of
    // every observer whose bearing was left out and whose region holds the
    // transmitter. Never a small region behind the newest observers.
    QFETCH(double, angle);
    QFETCH(unsigned, seed);
    const GeoPoint t{34.5, -119.7};
    const auto bearings = seededHunt(roadToward(t, angle), t, 5, 0, seed);
    const FixResult f = estimateFix(bearings);
    if (!f.ok) {
        QVERIFY2(f.reason == kDriveAcross || f.reason == kBearingsNearlyParallel || f.reason == kFixBehindObservers,
                 qPrintable(f.reason));
        QVERIFY(fixLabel(f).size() <= 100);
        return;
    }
    for (const int p : f.excludedByMethod) {
        const FixBearing& b = bearings[static_cast<size_t>(p - 1)];
        const double off = std::remainder(b.bearing - azimuth(b.latitude, b.longitude, f.latitude, f.longitude), 360.0);
        QVERIFY2(std::fabs(off) <= 90, qPrintable(QStringLiteral("plot %1 sees the fix at %2").arg(p).arg(off)));
    }
    for (const FixBearing& b : bearings)
        QVERIFY2(!holds(f, {b.latitude, b.longitude}),
                 qPrintable(QStringLiteral("the region holds observer %1").arg(b.plot)));
    QVERIFY2(holds(f, t), qPrintable(fixLabel(f)));
}

void TestFix::scaleFollowsTheBearings_data()
{
    QTest::addColumn<double>("sigma");
    QTest::newRow("good unit, 2 degrees") << 2.0;
    QTest::newRow("5 degrees") << 5.0;
    QTest::newRow("poor unit, 10 degrees") << 10.0;
}

void TestFix::scaleFollowsTheBearings()
{
    // The region's size follows the bearings' own scatter: the 2-degree
    // unit's region about a fifth of the area of the 5-degree one's (it
    // was the same with a 5-degree floor), and the estimate near sigma.
    QFETCH(double, sigma);
    const GeoPoint t{34.5, -119.7};
    std::vector<double> ratios, sigmas;
    for (unsigned seed = 1; seed <= 24; ++seed) {
        const FixResult f = estimateFix(seededHunt(ordinaryRoute(t), t, sigma, 0, seed));
        if (!f.ok)
            continue;
        sigmas.push_back(f.sigmaDeg);
        // Semi-minor against the bound from the route's geometry: 12 km away
        // times sigma, divided by sqrt(12).
        ratios.push_back(f.ellipse.semiMinor / (12000 * sigma * M_PI / 180 / std::sqrt(12.0)));
    }
    QVERIFY(sigmas.size() >= 18);
    std::sort(sigmas.begin(), sigmas.end());
    std::sort(ratios.begin(), ratios.end());
    const double mid = sigmas[sigmas.size() / 2];
    QVERIFY2(mid > 0.75 * sigma && mid < 1.25 * sigma, qPrintable(QString::number(mid)));
    // The same geometry gives the same region in units of sigma.
    const double r = ratios[ratios.size() / 2];
    QVERIFY2(r > 2 && r < 4.5, qPrintable(QString::number(r)));
}

void TestFix::regionOverAnObserverBoundedBeyond()
{
    // Two observers on opposite sides of the transmitter, nearly on one
    // line, and a third crossing it at 25 degrees: three bearings say
    // little of their error and the region reaches an observer, but the
    // one beyond the fix bounds it on the far side. A fix, of all three.
    const GeoPoint t{34.49, -119.69};
    const auto bearings = around(t, {{225, 14000}, {250, 12700}, {50, 10600}}, {0.4, -0.3, 0.2});
    const FixResult f = estimateFix(bearings);
    QVERIFY2(f.ok, qPrintable(f.reason));
    QCOMPARE(f.used.size(), size_t(3));
    QVERIFY(holds(f, t));
}

void TestFix::regionGrowsWithTheShareLeftOut_data()
{
    QTest::addColumn<std::vector<int>>("wild");
    QTest::addColumn<bool>("grows");
    QTest::newRow("one of ten") << std::vector<int>{4} << false;
    QTest::newRow("three of ten") << std::vector<int>{2, 5, 8} << true;
    QTest::newRow("four of ten") << std::vector<int>{1, 4, 6, 9} << true;
}

void TestFix::regionGrowsWithTheShareLeftOut()
{
    // A hunt with wild readings left out against its good bearings alone:
    // the same fix, and the same region while few are left out. With many
    // left out, some wild ones may have stayed inside the cut and the good
    // ones kept lost their tails to it: a larger region.
    QFETCH(std::vector<int>, wild);
    QFETCH(bool, grows);
    const GeoPoint t{34.5, -119.7};
    std::vector<double> noise = kNoise;
    for (const int p : wild)
        noise[static_cast<size_t>(p - 1)] += p % 2 ? 60 : -60;
    const std::vector<FixBearing> all = around(t, route(10), noise);
    std::vector<FixBearing> good;
    for (const FixBearing& b : all)
        if (std::find(wild.begin(), wild.end(), b.plot) == wild.end())
            good.push_back(b);
    const FixResult f = estimateFix(all);
    const FixResult alone = estimateFix(good);
    QVERIFY2(f.ok && alone.ok, qPrintable(f.reason + alone.reason));
    QCOMPARE(f.excludedByMethod, wild);
    QVERIFY(distance(f.latitude, f.longitude, alone.latitude, alone.longitude) < 0.1 * alone.ellipse.semiMinor);
    const double ratio = f.ellipse.semiMajor / alone.ellipse.semiMajor;
    if (grows)
        QVERIFY2(ratio > 1.1, qPrintable(QString::number(ratio)));
    else
        QVERIFY2(std::fabs(ratio - 1) < 0.05, qPrintable(QString::number(ratio)));
    QVERIFY(holds(f, t));
}

void TestFix::weakHuntLongOnItsFarSide_data()
{
    QTest::addColumn<std::vector<FixBearing>>("bearings");
    QTest::addColumn<GeoPoint>("transmitter");
    // Twelve stops along 10 km of road 8-15 km from the transmitter, a unit
    // of 10 degrees, read in whole degrees: the lines cross at 30-60 degrees
    // and the places that fit reach far out beyond the fix.
    const auto hunt = [](std::initializer_list<std::array<double, 3>> stops) {
        std::vector<FixBearing> out;
        for (const auto& [lat, lon, brg] : stops) {
            FixBearing b;
            b.plot = static_cast<int>(out.size()) + 1;
            b.latitude = lat;
            b.longitude = lon;
            b.bearing = brg;
            out.push_back(b);
        }
        return out;
    };
    QTest::newRow("heading south, looking east")
        << hunt({{40.418999,-100.758667,118}, {40.410999,-100.755669,94}, {40.403168,-100.752998,125}, {40.395168,-100.750504,91}, {40.387165,-100.748169,94}, {40.379166,-100.746170,95}, {40.371166,-100.744164,67}, {40.362999,-100.742500,87}, {40.355000,-100.740997,77}, {40.346832,-100.739670,69}, {40.338665,-100.738503,80}, {40.330502,-100.737503,62}})
        << GeoPoint{40.374193, -100.630967};
    QTest::newRow("heading south-west, looking east")
        << hunt({{31.091000,-115.315666,113}, {31.083666,-115.320000,138}, {31.076334,-115.324501,128}, {31.069166,-115.329170,114}, {31.062166,-115.334000,120}, {31.055166,-115.339165,126}, {31.048334,-115.344330,102}, {31.041666,-115.349831,101}, {31.035000,-115.355331,93}, {31.028500,-115.361168,102}, {31.022167,-115.367165,98}, {31.015833,-115.373337,82}})
        << GeoPoint{31.026555, -115.247964};
}

void TestFix::weakHuntLongOnItsFarSide()
{
    // The region of a weak hunt is long on its far side. Its ellipse, kept
    // within three times the observers' distance, holds the transmitter: a
    // fix, not "drive across".
    QFETCH(std::vector<FixBearing>, bearings);
    QFETCH(GeoPoint, transmitter);
    const FixResult f = estimateFix(bearings);
    QVERIFY2(f.ok, qPrintable(f.reason));
    QVERIFY2(holds(f, transmitter), qPrintable(fixLabel(f)));
    std::vector<double> distances;
    for (const FixBearing& b : bearings)
        distances.push_back(distance(b.latitude, b.longitude, f.latitude, f.longitude));
    std::sort(distances.begin(), distances.end());
    QVERIFY2(f.ellipse.semiMajor <= 3 * distances[distances.size() / 2], qPrintable(fixLabel(f)));
}

// Three of the ordinary route's stops: its start, middle and end.
std::vector<GeoPoint> threeStops(const GeoPoint& t)
{
    const std::vector<GeoPoint> all = ordinaryRoute(t);
    return {all[0], all[5], all[11]};
}

void TestFix::fewBearingsAreAllKept_data()
{
    QTest::addColumn<unsigned>("seed");
    // Hunts where two of the three bearings happen to agree closely.
    for (const unsigned seed : {9u, 25u, 26u})
        QTest::addRow("seed %u", seed) << seed;
}

void TestFix::fewBearingsAreAllKept()
{
    // Three bearings of an ordinary 5-degree unit: two that happen to
    // agree do not make the third look wild.
    QFETCH(unsigned, seed);
    const GeoPoint t{34.5, -119.7};
    const FixResult f = estimateFix(seededHunt(threeStops(t), t, 5, 0, seed));
    QVERIFY2(f.ok, qPrintable(f.reason));
    QCOMPARE(f.used.size(), size_t(3));
    QVERIFY(f.excludedByMethod.empty());
}

void TestFix::threeBearingRegionHoldsTheTransmitter()
{
    // Three bearings say little of their own error; the region, sized with
    // the nominal unit pooled in, still holds the transmitter about 95 %
    // of the time, wherever the three stand round it.
    const GeoPoint t{34.5, -119.7};
    int given = 0, held = 0;
    for (unsigned seed = 1; seed <= 1000; ++seed) {
        std::mt19937 rng(seed + 1000);
        std::uniform_real_distribution<double> uni(0, 1);
        std::vector<GeoPoint> stops;
        for (int i = 0; i < 3; ++i)
            stops.push_back(moved(t.latitude, t.longitude, 360 * uni(rng), 8000 + 7000 * uni(rng)));
        const FixResult f = estimateFix(seededHunt(stops, t, 5, 0, seed));
        if (!f.ok)
            continue;
        ++given;
        held += holds(f, t) ? 1 : 0;
    }
    QVERIFY(given >= 850);
    const double share = 100.0 * held / given;
    QVERIFY2(share >= 93 && share <= 97.5, qPrintable(QString::number(share)));
}

void TestFix::offsetAroundTheTransmitter_data()
{
    QTest::addColumn<double>("offset");
    QTest::addColumn<bool>("significant");
    QTest::newRow("+10 degrees") << 10.0 << true;
    QTest::newRow("-7 degrees") << -7.0 << true;
    QTest::newRow("none") << 0.0 << false;
}

void TestFix::offsetAroundTheTransmitter()
{
    // Sixteen stops circling the transmitter at 5-9 km: the offset turns
    // every line the same way round, which the geometry tells apart.
    QFETCH(double, offset);
    QFETCH(bool, significant);
    const GeoPoint t{-33.9, 151.2};
    std::vector<GeoPoint> stops;
    for (int i = 0; i < 16; ++i)
        stops.push_back(moved(t.latitude, t.longitude, 22.5 * i, 5000 + 250.0 * i));
    const FixResult f = estimateFix(seededHunt(stops, t, 3, offset, 7));
    QVERIFY2(f.ok, qPrintable(f.reason));
    QVERIFY(f.offsetEstimated);
    QVERIFY2(std::fabs(f.offsetDeg - offset) < 3 * f.offsetSdDeg + 0.5,
             qPrintable(QStringLiteral("%1 +- %2").arg(f.offsetDeg).arg(f.offsetSdDeg)));
    QCOMPARE(f.offsetSignificant, significant);
    QVERIFY2(holds(f, t), qPrintable(fixLabel(f)));
    QVERIFY(distance(f.latitude, f.longitude, t.latitude, t.longitude) < 500);
    QCOMPARE(fixLabel(f).contains(QLatin1String("OFFSET ")), significant);
    QCOMPARE(currentFixKml(f, QDateTime(QDate(2024, 12, 9), QTime(17, 8, 5))).contains("Bearing offset "), true);
    // A route on one side only cannot tell an offset from a shift.
    const FixResult side = estimateFix(seededHunt(ordinaryRoute(t), t, 3, offset, 7));
    QVERIFY(!side.offsetEstimated);
}

void TestFix::qualityWeighsTheBearings()
{
    // One bearing 6 degrees off: as quality 9 it pulls the fix, as quality
    // 1 (a sixteenth of the weight) much less.
    const GeoPoint t{34.5, -119.7};
    auto bearings = around(t, route(10), kNoise);
    bearings[4].bearing += 6;
    for (FixBearing& b : bearings)
        b.quality = 9;
    const FixResult strong = estimateFix(bearings);
    bearings[4].quality = 1;
    const FixResult weak = estimateFix(bearings);
    QVERIFY(strong.ok && weak.ok);
    QVERIFY(distance(weak.latitude, weak.longitude, t.latitude, t.longitude)
            < distance(strong.latitude, strong.longitude, t.latitude, t.longitude));
    QCOMPARE(qualityWeight(9), 1.0);
    QCOMPARE(qualityWeight(-1), 1.0);
    QCOMPARE(qualityWeight(5), 0.25);
}

void TestFix::ringStaysSmall()
{
    // Near 180 degrees and near the pole, the ring's neighbours stay close
    // and its longitudes stay within a hemisphere of the fix's.
    for (const GeoPoint& c : {GeoPoint{-17.5, 179.99}, GeoPoint{64.0, -179.9}, GeoPoint{70.0, 20.0}}) {
        const GeoPoint t = c;
        const auto bearings = seededHunt(ordinaryRoute(t), t, 5, 0, 3);
        const FixResult f = estimateFix(bearings);
        QVERIFY2(f.ok, qPrintable(f.reason));
        const std::vector<GeoPoint> ring = ellipsePolygon(f, 72);
        for (size_t k = 0; k < ring.size(); ++k) {
            const GeoPoint& a = ring[k];
            const GeoPoint& b = ring[(k + 1) % ring.size()];
            QVERIFY(distance(a.latitude, a.longitude, b.latitude, b.longitude) < 0.2 * f.ellipse.semiMajor);
            QVERIFY(std::fabs(std::remainder(a.longitude - f.longitude, 360.0)) < 10);
        }
    }
}

void TestFix::labelSmallRegionAndOffset()
{
    FixResult f;
    f.ok = true;
    f.latitude = 34 + 29.4 / 60;
    f.longitude = -(119 + 41.4 / 60);
    f.ellipse = {0.08 * kMetresPerMile, 30, 47};
    f.used = {1, 2, 3};
    f.total = 3;
    QCOMPARE(fixLabel(f), QStringLiteral("FIX 34 29.40 N 119 41.40 W   95 %: 422 x 98 FT   3 OF 3 BEARINGS"));
    f.offsetEstimated = true;
    f.offsetDeg = 9.6;
    f.offsetSdDeg = 1.24;
    QCOMPARE(fixLabel(f), QStringLiteral("FIX 34 29.40 N 119 41.40 W   95 %: 422 x 98 FT   3 OF 3 BEARINGS"));
    f.offsetSignificant = true;
    const GeoPoint from = moved(f.latitude, f.longitude, 227, 2.3 * kMetresPerMile);
    QCOMPARE(fixLabel(f, from), QStringLiteral("FIX 34 29.40 N 119 41.40 W  2.3 MI AT 047  95 %: 422 x 98 FT  3/3 BRG  "
                                               "OFFSET +9.6\u00b11.2\u00b0"));
    f.used.resize(32767);
    f.total = 32767;
    f.ellipse = {500e3, 400e3, 0};
    f.offsetDeg = -29.96;
    QVERIFY(fixLabel(f, GeoPoint{-60, 10}).size() <= 100);
    QVERIFY(fixLabel(f, GeoPoint{-60, 10}).contains(QLatin1String("OFFSET -30.0")));
}

void TestFix::liveFixTakesTheNewestInOrder()
{
    // Three plots in one go: the estimate for the first is under way when
    // the others come; it is dropped, and the one for all three is taken.
    // Without a GPS the way to the fix is measured from the last plot.
    const GeoPoint t{34.5, -119.7};
    Hunt hunt;
    LiveFix live(hunt);
    QSignalSpy fixes(&live, &LiveFix::fixChanged);
    QSignalSpy labels(&live, &LiveFix::labelChanged);
    const auto bearings = around(t, {{200, 9000}, {260, 11000}, {320, 10000}});
    for (const FixBearing& b : bearings) {
        Plot p;
        p.latitude = static_cast<float>(b.latitude);
        p.longitude = static_cast<float>(b.longitude);
        p.bearing = static_cast<int>(std::lround(b.bearing)) % 360;
        p.lengthMiles = 20;
        p.time = QDateTime(QDate(2024, 12, 9), QTime(17, 8, 5));
        hunt.add(p);
        live.update(); // as the session does once the hunt files hold the plot
    }
    QVERIFY(live.busy());
    QVERIFY(fixes.wait(5000));
    QTRY_VERIFY(!live.busy());
    QCOMPARE(fixes.count(), 1);
    QVERIFY2(live.fix().ok, qPrintable(live.fix().reason));
    QCOMPARE(live.fix().total, 3);
    const Plot& last = hunt.plots().back();
    const DistanceBearing way = distanceBearing({last.latitude, last.longitude}, {live.fix().latitude, live.fix().longitude});
    QVERIFY2(live.label().contains(QStringLiteral(" MI AT %1 ").arg(way.bearingDeg, 3, 10, QLatin1Char('0'))),
             qPrintable(live.label()));
    QCOMPARE(labels.count(), 1);
    // A GPS position moves the label's starting point at once.
    live.setOperatorPosition(t.latitude - 0.1, t.longitude);
    QVERIFY2(live.label().contains(QLatin1String(" MI AT 000 ")) || live.label().contains(QLatin1String(" MI AT 359 ")),
             qPrintable(live.label()));
}

namespace {

// A team hunt as it comes in: `stations` vehicles 8-20 km round the
// transmitter, each a bearing per step with 3 degrees of error and every
// seventh one wild; with `drift` the whole team moves 600 m east a step.
std::vector<FixBearing> teamStream(const GeoPoint& t, int stations, int steps, unsigned seed, bool drift)
{
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0, 3);
    std::uniform_real_distribution<double> uni(0, 1);
    std::vector<GeoPoint> at;
    std::vector<double> heading;
    for (int k = 0; k < stations; ++k) {
        // Two stations a quarter round from each other, more all round.
        const double apart = stations == 2 ? 90 : 360.0 / stations;
        at.push_back(moved(t.latitude, t.longitude, apart * k + 30 * uni(rng), 8000 + 12000 * uni(rng)));
        heading.push_back(360 * uni(rng));
    }
    std::vector<FixBearing> out;
    for (int step = 0; step < steps; ++step) {
        for (int k = 0; k < stations; ++k) {
            heading[static_cast<size_t>(k)] += 20 * (uni(rng) - 0.5);
            GeoPoint& o = at[static_cast<size_t>(k)];
            o = moved(o.latitude, o.longitude, heading[static_cast<size_t>(k)], 150);
            if (drift)
                o = moved(o.latitude, o.longitude, 90, 600);
            FixBearing b;
            b.plot = static_cast<int>(out.size()) + 1;
            b.latitude = o.latitude;
            b.longitude = o.longitude;
            const bool wild = out.size() % 7 == 3;
            const double brg = wild ? 360 * uni(rng) : azimuth(o.latitude, o.longitude, t.latitude, t.longitude) + noise(rng);
            b.bearing = std::fmod(std::round(brg) + 720, 360.0);
            b.quality = static_cast<int>(out.size() % 4) + 6;
            out.push_back(b);
        }
    }
    return out;
}

// Two estimates of the same bearings agree within numerical noise.
bool sameFix(const FixResult& kept, const FixResult& fresh, QString& why)
{
    why.clear();
    if (kept.ok != fresh.ok || kept.reason != fresh.reason)
        why = QStringLiteral("%1 against %2").arg(kept.ok ? QStringLiteral("a fix") : kept.reason,
                                                  fresh.ok ? QStringLiteral("a fix") : fresh.reason);
    else if (kept.total != fresh.total || kept.excludedByOperator != fresh.excludedByOperator)
        why = QStringLiteral("other bearings");
    else if (!fresh.ok)
        return true;
    else if (kept.used != fresh.used || kept.excludedByMethod != fresh.excludedByMethod)
        why = QStringLiteral("other bearings used");
    else if (distance(kept.latitude, kept.longitude, fresh.latitude, fresh.longitude)
             > std::max(0.5, 1e-3 * fresh.ellipse.semiMinor))
        why = QStringLiteral("%1 m apart").arg(distance(kept.latitude, kept.longitude, fresh.latitude, fresh.longitude));
    else if (std::fabs(kept.ellipse.semiMajor - fresh.ellipse.semiMajor) > 1e-3 * fresh.ellipse.semiMajor
             || std::fabs(kept.ellipse.semiMinor - fresh.ellipse.semiMinor) > 1e-3 * fresh.ellipse.semiMinor)
        why = QStringLiteral("regions %1 x %2 against %3 x %4")
                  .arg(kept.ellipse.semiMajor)
                  .arg(kept.ellipse.semiMinor)
                  .arg(fresh.ellipse.semiMajor)
                  .arg(fresh.ellipse.semiMinor);
    else if (kept.offsetEstimated != fresh.offsetEstimated || std::fabs(kept.offsetDeg - fresh.offsetDeg) > 0.01)
        why = QStringLiteral("offsets %1 against %2").arg(kept.offsetDeg).arg(fresh.offsetDeg);
    return why.isEmpty();
}

} // namespace

void TestFix::keptEstimatorMatchesAFreshOne_data()
{
    QTest::addColumn<int>("stations");
    QTest::addColumn<bool>("drift");
    QTest::addColumn<bool>("operatorDrops");
    QTest::addColumn<bool>("otherHunt");
    QTest::newRow("four stations") << 4 << false << false << false;
    QTest::newRow("two stations") << 2 << false << false << false;
    QTest::newRow("the team drives 30 km") << 4 << true << false << false;
    QTest::newRow("the operator drops and restores") << 4 << false << true << false;
    QTest::newRow("another hunt") << 3 << false << false << true;
}

void TestFix::keptEstimatorMatchesAFreshOne()
{
    // The live fix keeps its projected observers and starts from the last
    // fix; each of its estimates must be the one made from nothing.
    QFETCH(int, stations);
    QFETCH(bool, drift);
    QFETCH(bool, operatorDrops);
    QFETCH(bool, otherHunt);
    const GeoPoint t{34.5, -119.7};
    const std::vector<FixBearing> all = teamStream(t, stations, 720 / stations, 11, drift);
    FixEstimator kept;
    int fixes = 0, estimates = 0;
    // Small steps at first, where every bearing counts; larger ones later.
    for (size_t n = 2; n <= all.size(); n += n < 100 ? 3 : 23) {
        std::vector<FixBearing> now(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(n));
        if (operatorDrops && n > all.size() / 3 && n < 2 * all.size() / 3)
            for (size_t i = 0; i < now.size(); i += 5)
                now[i].operatorExcluded = true;
        if (otherHunt && n > all.size() / 2)
            now = teamStream(t, stations, static_cast<int>(n) / stations + 1, 12, false);
        const FixResult fresh = estimateFix(now);
        const FixResult k = kept.estimate(now);
        QString why;
        QVERIFY2(sameFix(k, fresh, why), qPrintable(QStringLiteral("at %1 bearings: %2").arg(n).arg(why)));
        fixes += fresh.ok ? 1 : 0;
        ++estimates;
        if (fresh.ok && n > 40)
            QVERIFY2(distance(fresh.latitude, fresh.longitude, t.latitude, t.longitude) < 3000,
                     qPrintable(fixLabel(fresh)));
    }
    QVERIFY2(fixes > estimates / 2, qPrintable(QStringLiteral("%1 fixes of %2").arg(fixes).arg(estimates)));
}

void TestFix::fixPace_data()
{
    QTest::addColumn<double>("took");
    for (const double t : {0.0005, 0.01, 0.04, 0.07, 0.2, 0.5})
        QTest::addRow("%.4f s", t) << t;
}

void TestFix::fixPace()
{
    // An estimate of `took` seconds: the worker rests at least nine times
    // as long (at most a tenth of a core) and at least a fifth of a second,
    // as far as a bearing that came just after the start still gets its fix
    // within 0.9 s.
    QFETCH(double, took);
    const double rest = FixPace::rest(took);
    QVERIFY(rest >= 0);
    if (2 * took <= FixPace::kLatency)
        QVERIFY2(2 * took + rest <= FixPace::kLatency + 1e-9, qPrintable(QString::number(rest)));
    // A tenth of a core whenever that leaves room for a next estimate half
    // as long again within the 0.9 s.
    if (9 * took + 2.5 * took <= FixPace::kLatency)
        QVERIFY2(took / (took + rest) <= 0.1 + 1e-9, qPrintable(QString::number(rest)));
    if (FixPace::kMinRest + 2.5 * took <= FixPace::kLatency)
        QVERIFY2(rest >= FixPace::kMinRest, qPrintable(QString::number(rest)));
    // Dropped only when something newer waits, the oldest bearing it
    // answers came just now, and the next estimate still answers it in time.
    const double next = rest + took;
    if (next < FixPace::kLatency)
        QVERIFY(FixPace::drop(true, 0, took));
    QVERIFY(!FixPace::drop(false, 0, took));
    QVERIFY(!FixPace::drop(true, FixPace::kStaleWithin + 0.01, took));
    QVERIFY(!FixPace::drop(true, FixPace::kLatency - next + 0.01, took));
}

void TestFix::liveFixPacesAFastStream()
{
    // A team's bearings coming in every 15 ms: the fix follows within a
    // second (loaded test machines get twice that), never twice for one
    // state of the hunt, and the last one is the fix of every bearing.
    const GeoPoint t{34.5, -119.7};
    const std::vector<FixBearing> all = teamStream(t, 4, 30, 5, false);
    Hunt hunt;
    LiveFix live(hunt);
    QElapsedTimer clock;
    clock.start();
    std::vector<std::pair<qint64, int>> shown; // ms, bearings
    connect(&live, &LiveFix::fixChanged, this,
            [&] { shown.emplace_back(clock.elapsed(), live.fix().total); });
    std::vector<qint64> added;
    for (const FixBearing& b : all) {
        Plot p;
        p.latitude = static_cast<float>(b.latitude);
        p.longitude = static_cast<float>(b.longitude);
        p.bearing = static_cast<int>(b.bearing) % 360;
        p.lengthMiles = 20;
        p.time = QDateTime(QDate(2024, 12, 9), QTime(17, 8, 5));
        hunt.add(p);
        added.push_back(clock.elapsed());
        live.update();
        QTest::qWait(15);
    }
    QTRY_VERIFY_WITH_TIMEOUT(!live.busy(), 5000);
    QVERIFY(!shown.empty());
    QCOMPARE(shown.back().second, static_cast<int>(all.size()));
    for (size_t k = 1; k < shown.size(); ++k)
        QVERIFY2(shown[k].second > shown[k - 1].second,
                 qPrintable(QStringLiteral("fixes of %1 and then %2 bearings").arg(shown[k - 1].second).arg(shown[k].second)));
    for (size_t i = 0; i < added.size(); ++i) {
        const auto answer = std::find_if(shown.begin(), shown.end(),
                                         [&](const auto& s) { return s.second > static_cast<int>(i); });
        QVERIFY(answer != shown.end());
        QVERIFY2(answer->first - added[i] <= 1600,
                 qPrintable(QStringLiteral("bearing %1 at %2 ms, its fix at %3 ms").arg(i + 1).arg(added[i]).arg(answer->first)));
    }
    QVERIFY(shown.size() >= 2);
    // Paced: a stream of bearings does not rewrite the fix many times a
    // second, which costs the window and the disk more than the estimate.
    const double seconds = double(shown.back().first - shown.front().first) / 1000;
    QVERIFY2(double(shown.size() - 1) <= seconds / FixPace::kMinRest + 1,
             qPrintable(QStringLiteral("%1 fixes in %2 s").arg(shown.size()).arg(seconds)));
}

void TestFix::liveFixFollowsAnotherHunt()
{
    // A hunt taken up in place of the one under way, longer than it: the
    // fix is the new hunt's, not one that keeps the old hunt's first lines.
    const auto plotsAt = [](const GeoPoint& t, const std::vector<std::pair<double, double>>& places, int minute) {
        std::vector<Plot> out;
        for (const FixBearing& b : around(t, places)) {
            Plot p;
            p.number = static_cast<int>(out.size()) + 1;
            p.latitude = static_cast<float>(b.latitude);
            p.longitude = static_cast<float>(b.longitude);
            p.bearing = static_cast<int>(std::lround(b.bearing)) % 360;
            p.lengthMiles = 20;
            p.time = QDateTime(QDate(2024, 12, 9), QTime(17, minute, p.number));
            out.push_back(p);
        }
        return out;
    };
    const GeoPoint first{34.5, -119.7}, second{35.2, -118.9};
    Hunt hunt;
    LiveFix live(hunt);
    hunt.restore(plotsAt(first, {{200, 9000}, {260, 11000}, {320, 10000}}, 8));
    live.update();
    QTRY_VERIFY_WITH_TIMEOUT(!live.busy() && live.fix().total == 3, 5000);
    QVERIFY(distance(live.fix().latitude, live.fix().longitude, first.latitude, first.longitude) < 500);

    const std::vector<Plot> other = plotsAt(second, {{10, 8000}, {70, 12000}, {130, 9000}, {190, 10000}, {250, 11000}}, 30);
    hunt.restore(other);
    live.update();
    QTRY_VERIFY_WITH_TIMEOUT(!live.busy() && live.fix().total == 5, 5000);
    std::vector<FixBearing> expected;
    for (const Plot& p : other)
        expected.push_back({p.number, numberText(p.latitude).toDouble(), numberText(p.longitude).toDouble(),
                            static_cast<double>(p.bearing), false});
    const FixResult fresh = estimateFix(expected);
    QVERIFY2(live.fix().ok, qPrintable(live.fix().reason));
    QCOMPARE(live.fix().used, fresh.used);
    QVERIFY(distance(live.fix().latitude, live.fix().longitude, fresh.latitude, fresh.longitude) < 0.01);
}

void TestFix::liveFixWaitsForTheHuntFiles()
{
    // Other stations' bearings whose files are still being written: the
    // label shows their fix at once, Current_Fix.kml and fixChanged only
    // once the files hold them.
    QTemporaryDir dir;
    const QString folder = dir.path() + QLatin1Char('/');
    const GeoPoint t{34.5, -119.7};
    Hunt hunt;
    LiveFix live(hunt);
    live.start(folder);
    const QByteArray empty = test::fileBytes(folder + kCurrentFixFile);
    QSignalSpy fixes(&live, &LiveFix::fixChanged);
    QSignalSpy labels(&live, &LiveFix::labelChanged);
    live.setUnwrittenFrom(1);
    for (const FixBearing& b : around(t, {{200, 9000}, {260, 11000}, {320, 10000}})) {
        Plot p;
        p.number = hunt.size() + 1;
        p.latitude = static_cast<float>(b.latitude);
        p.longitude = static_cast<float>(b.longitude);
        p.bearing = static_cast<int>(std::lround(b.bearing)) % 360;
        p.lengthMiles = 20;
        p.time = QDateTime(QDate(2024, 12, 9), QTime(17, 8, p.number));
        hunt.add(p);
    }
    live.update();
    QTRY_VERIFY_WITH_TIMEOUT(!live.busy() && live.fix().total == 3, 5000);
    QVERIFY2(live.label().startsWith(QLatin1String("FIX ")), qPrintable(live.label()));
    QVERIFY(labels.count() >= 1);
    QCOMPARE(fixes.count(), 0);
    QCOMPARE(live.announcedPlots(), 0);
    QCOMPARE(test::fileBytes(folder + kCurrentFixFile), empty);
    // The files hold the first two only: still not.
    live.setUnwrittenFrom(3);
    QCOMPARE(fixes.count(), 0);
    live.setUnwrittenFrom(0);
    QCOMPARE(fixes.count(), 1);
    QCOMPARE(live.announcedPlots(), 3);
    QVERIFY(test::fileBytes(folder + kCurrentFixFile) != empty);
    QVERIFY(test::fileBytes(folder + kCurrentFixFile).contains("<Placemark"));
}

void TestFix::coordinateTexts_data()
{
    QTest::addColumn<double>("lat");
    QTest::addColumn<double>("lon");
    QTest::addColumn<QString>("text");
    QTest::newRow("north-west") << (34 + 29.4 / 60) << -(119 + 41.4 / 60) << "34 29.40 N 119 41.40 W";
    QTest::newRow("south-east, padded") << -(5 + 3.0 / 60) << (7 + 0.05 / 60) << "05 03.00 S 007 00.05 E";
    QTest::newRow("minutes carry") << (33 + 59.9996 / 60) << (179 + 59.9999 / 60) << "34 00.00 N 180 00.00 E";
    QTest::newRow("rounded to 0.01 minute") << (12 + 34.567 / 60) << -(0.004 / 60) << "12 34.57 N 000 00.00 W";
}

void TestFix::coordinateTexts()
{
    QFETCH(double, lat);
    QFETCH(double, lon);
    QFETCH(QString, text);
    QCOMPARE(latitudeText(lat) + QLatin1Char(' ') + longitudeText(lon), text);
}

void TestFix::label()
{
    FixResult f;
    f.ok = true;
    f.latitude = 34 + 29.4 / 60;
    f.longitude = -(119 + 41.4 / 60);
    f.ellipse = {0.8 * kMetresPerMile, 0.3 * kMetresPerMile, 47};
    f.used = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12};
    f.excludedByMethod = {11};
    f.total = 12;
    // The operator 2.3 miles south-west of the fix, looking 047 at it.
    const GeoPoint from = moved(f.latitude, f.longitude, 47 + 180, 2.3 * kMetresPerMile);
    QCOMPARE(fixLabel(f, from),
             QStringLiteral("FIX 34 29.40 N 119 41.40 W   2.3 MI AT 047   95 %: 0.8 x 0.3 MI   11 OF 12 BEARINGS"));
    QCOMPARE(fixLabel(f), QStringLiteral("FIX 34 29.40 N 119 41.40 W   95 %: 0.8 x 0.3 MI   11 OF 12 BEARINGS"));
    // Due north reads 000, not 360.
    const GeoPoint south = moved(f.latitude, f.longitude, 180, 1000);
    QVERIFY(fixLabel(f, south).contains(QLatin1String("0.6 MI AT 000")));
}

void TestFix::labelFitsItsWidth()
{
    FixResult f;
    f.ok = true;
    f.latitude = -89.99;
    f.longitude = -179.99;
    f.ellipse = {1e9, 9999.9 * kMetresPerMile, 0};
    f.used.resize(32767);
    f.total = 32767;
    const QString text = fixLabel(f, GeoPoint{89.99, 0.01});
    QVERIFY2(text.size() <= 100, qPrintable(text));
    QVERIFY(text.contains(QLatin1String(">9999 x 9999.9 MI")));
    for (const QString& reason : {kFewerThanTwoBearings, kBearingsNearlyParallel, kFixBehindObservers}) {
        FixResult none;
        none.reason = reason;
        QVERIFY(fixLabel(none).size() <= 100);
    }
}

void TestFix::fixFileText()
{
    FixResult f;
    f.ok = true;
    f.latitude = 34.5;
    f.longitude = -119.7;
    f.ellipse = {kMetresPerMile, 0.5 * kMetresPerMile, 47.4};
    f.used = {1, 2, 5};
    f.excludedByMethod = {3};
    f.excludedByOperator = {4};
    f.total = 5;
    const QDateTime when(QDate(2024, 12, 9), QTime(17, 8, 5));
    const QByteArray kml = currentFixKml(f, when);
    QVERIFY(kml.contains("<description>95 % ellipse 1.0 x 0.5 MI (1609 x 805 M), major axis 047/227 degrees. "
                         "3 of 5 bearings used: plots 1, 2, 5; excluded by the method: 3; "
                         "excluded by the operator: 4. Time 2024-12-09 17:08:05.</description>"));
    QVERIFY(kml.contains("<Point><coordinates>-119.7000000,34.5000000,0</coordinates></Point>"));
    QCOMPARE(kml.count("\r\n"), kml.count('\n'));

    // A team's long hunt: runs of three or more in a row as ranges.
    FixResult team = f;
    team.used.clear();
    for (int p = 1; p <= 144000; ++p)
        if (p != 4 && p != 70000 && p != 70002)
            team.used.push_back(p);
    team.excludedByMethod = {4, 70000, 70002};
    team.excludedByOperator = {};
    team.total = 144000;
    const QByteArray teamKml = currentFixKml(team, when);
    QVERIFY(teamKml.contains("143997 of 144000 bearings used: plots 1-3, 5-69999, 70001, 70003-144000; "
                             "excluded by the method: 4, 70000, 70002; excluded by the operator: none."));
    QVERIFY(teamKml.size() < 10000); // not a megabyte of plot numbers

    FixResult none;
    none.reason = kBearingsNearlyParallel;
    const QByteArray empty = currentFixKml(none, when);
    QVERIFY(empty.contains("<name>NO FIX</name>"));
    QVERIFY(empty.contains("<description>BEARINGS NEARLY PARALLEL (2024-12-09 17:08:05)</description>"));
    QVERIFY(!empty.contains("<Point>") && !empty.contains("<Polygon>") && !empty.contains("<href>"));
}

QTEST_GUILESS_MAIN(TestFix)
#include "tst_fix.moc"
