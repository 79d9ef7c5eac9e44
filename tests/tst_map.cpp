// The map window: projection and viewport rules, geodesic sampling, tiles,
// reading aids, and the view drawn offscreen and clicked as a person would.
#include "map/GeoSampling.h"
#include "map/MapGeometry.h"
#include "map/MapText.h"
#include "map/Mercator.h"
#include "map/TileCache.h"
#include "map/TrackRecorder.h"
#include "support/MapReference.h"
#include "ui/MapView.h"
#include "ui/MapWindow.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QtTest>

#include <algorithm>
#include <cmath>

using namespace lumora;
using namespace lumora::test;

namespace {

constexpr double kPi = 3.14159265358979323846;

MapPlot plot(int number, double lat, double lon, double bearing, double miles, bool excluded = false)
{
    MapPlot p;
    p.number = number;
    p.latitude = lat;
    p.longitude = lon;
    p.bearingDeg = bearing;
    p.lengthMiles = miles;
    p.excluded = excluded;
    return p;
}

bool near(const QColor& a, const QColor& b, int tol = 0)
{
    return std::abs(a.red() - b.red()) <= tol && std::abs(a.green() - b.green()) <= tol
           && std::abs(a.blue() - b.blue()) <= tol;
}

// Whether `colour` appears within `rows` pixels above or below (x, y).
bool colourNear(const QImage& img, QPointF at, const QColor& colour, int rows = 1)
{
    const int x = int(std::floor(at.x()));
    const int y = int(std::floor(at.y()));
    for (int dy = -rows; dy <= rows; ++dy) {
        if (img.valid(x, y + dy) && near(img.pixelColor(x, y + dy), colour))
            return true;
    }
    return false;
}

QImage renderOf(MapView& view)
{
    // Tiles are read on a thread of their own: render until every one
    // asked for has come in.
    QImage img(view.size(), QImage::Format_ARGB32_Premultiplied);
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        view.invalidate();
        img.fill(Qt::black);
        view.render(&img);
        const bool settled = view.tiles().folder().isEmpty()
                             || (view.tiles().scanned() && view.tiles().pending() == 0);
        if (settled || waited.elapsed() > 5000)
            return img;
        QTest::qWait(5);
    }
}

void writeTile(const QString& root, int z, int x, int y, const QColor& colour)
{
    QDir().mkpath(QStringLiteral("%1/%2/%3").arg(root).arg(z).arg(x));
    QImage tile(256, 256, QImage::Format_RGB32);
    tile.fill(colour);
    QVERIFY(tile.save(QStringLiteral("%1/%2/%3/%4.png").arg(root).arg(z).arg(x).arg(y), "PNG"));
}

void writeGarbageTile(const QString& root, int z, int x, int y)
{
    QDir().mkpath(QStringLiteral("%1/%2/%3").arg(root).arg(z).arg(x));
    QFile f(QStringLiteral("%1/%2/%3/%4.png").arg(root).arg(z).arg(x).arg(y));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("\x89PNG\r\n\x1a\n this is not image data at all \x01\x02\x03");
}

// An east-going line of 10 miles from 40 N 75 W, drawn at zoom 12.
constexpr double kLat = 40.0, kLon = -75.0, kMiles = 10.0, kZoom = 12.0;

} // namespace

class TestMap : public QObject {
    Q_OBJECT
private slots:
    void mercatorRoundTrip_data();
    void mercatorRoundTrip();
    void zoomAboutCursorKeepsPointStill_data();
    void zoomAboutCursorKeepsPointStill();
    void fitHoldsEveryPlot_data();
    void fitHoldsEveryPlot();
    void geodesicSampling();
    void ellipseFollowsItsEquation();
    void distanceAndBearing_data();
    void distanceAndBearing();
    void positionText_data();
    void positionText();
    void graticuleAndScaleBar_data();
    void graticuleAndScaleBar();
    void unchangedGeometryIsKept();
    void trackRecorderSkipsAndBounds_data();
    void trackRecorderSkipsAndBounds();
    void grownTrackThinsAsIfAnew_data();
    void grownTrackThinsAsIfAnew();
    void motionKeepsPlotsAndBase();
    void lineDrawnWhereMercatorPutsIt();
    void excludedLineIsGreyAndDashed();
    void denseHuntDrawsEveryLine();
    void clickOnLineEmitsItsNumber_data();
    void clickOnLineEmitsItsNumber();
    void teamAndReferenceLinesSelect_data();
    void teamAndReferenceLinesSelect();
    void plotNumbersOverTheTrack();
    void addedPlotsDrawnOverTheKeptPicture();
    void tileBatchKeepsTheDrawnLines();
    void dragPansAndClicksNothing();
    void wheelShowsAFrameAtOnceThenSettles();
    void homeFollowsVehicle();
    void viewGrowsWithHuntUntilMoved();
    void plotsWithinTheViewLeaveItStill();
    void fitLeavesOutAnAbsurdEllipse_data();
    void fitLeavesOutAnAbsurdEllipse();
    void overlaysReadOnDarkImagery();
    void ellipseOutlineOverLines();
    void tileLevelAndCover();
    void tileCacheIsBounded();
    void tilesDrawnUnderLines();
    void windowCloseHides();
    void firstPlaceStaysOnScreen_data();
    void firstPlaceStaysOnScreen();
    void lowScreenMakesRoomForTheMap_data();
    void lowScreenMakesRoomForTheMap();
    void windowGeometryRoundTrips();
};

// ---- projection and viewport ----

void TestMap::mercatorRoundTrip_data()
{
    QTest::addColumn<double>("lat");
    QTest::addColumn<double>("lon");
    QTest::newRow("origin") << 0.0 << 0.0;
    QTest::newRow("west edge") << 0.0 << -180.0;
    QTest::newRow("east edge") << 0.0 << 180.0;
    QTest::newRow("pennsylvania") << 40.0 << -75.0;
    QTest::newRow("south west") << -33.8688 << 151.2093;
    QTest::newRow("arctic") << 78.2232 << 15.6267;
    QTest::newRow("mercator limit") << kMercatorMaxLatitude << -179.999;
    QTest::newRow("tiny") << 1e-7 << -1e-7;
}

void TestMap::mercatorRoundTrip()
{
    QFETCH(double, lat);
    QFETCH(double, lon);
    const QPointF w = worldFromGeo(lat, lon);
    QVERIFY(std::fabs(w.x() - refWorldX(lon)) < 1e-9);
    QVERIFY(std::fabs(w.y() - refWorldY(lat)) < 1e-9);
    const GeoPoint back = geoFromWorld(w);
    QVERIFY2(std::fabs(back.latitude - lat) < 1e-9, qPrintable(QString::number(back.latitude, 'g', 15)));
    QVERIFY(std::fabs(back.longitude - lon) < 1e-9);
    // At zoom 19 a nanodegree is far under a pixel; the viewport keeps it too.
    const Viewport vp(w, 19.0, QSizeF(913, 500));
    const QPointF screen = vp.toScreen(w);
    QVERIFY(std::fabs(screen.x() - 456.5) < 1e-6 && std::fabs(screen.y() - 250) < 1e-6);
    const QPointF again = vp.toWorld(vp.toScreen(worldFromGeo(lat + 0.001, lon)));
    QVERIFY(std::fabs(geoFromWorld(again).latitude - std::min(lat + 0.001, kMercatorMaxLatitude)) < 1e-9);
}

void TestMap::zoomAboutCursorKeepsPointStill_data()
{
    QTest::addColumn<QPoint>("cursor");
    QTest::addColumn<QList<int>>("notches");
    QTest::newRow("centre in") << QPoint(456, 250) << QList<int>{1, 1, 2, 3};
    QTest::newRow("corner in and out") << QPoint(20, 30) << QList<int>{2, -1, 3, -4, 1};
    QTest::newRow("right edge out") << QPoint(900, 480) << QList<int>{-2, -2, 1, -1};
}

void TestMap::zoomAboutCursorKeepsPointStill()
{
    QFETCH(QPoint, cursor);
    QFETCH(QList<int>, notches);
    MapView view;
    view.resize(913, 500);
    view.setViewport(Viewport(refCentre(kLat, kLon), 10.0, QSizeF(913, 500)));
    const GeoPoint under = geoFromWorld(view.viewport().toWorld(cursor));
    double lastZoom = view.viewport().zoom();
    for (int n : notches) {
        QWheelEvent wheel(QPointF(cursor), view.mapToGlobal(QPointF(cursor)), QPoint(), QPoint(0, 120 * n),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&view, &wheel);
        const Viewport& vp = view.viewport();
        QVERIFY(n > 0 ? vp.zoom() > lastZoom : vp.zoom() < lastZoom);
        lastZoom = vp.zoom();
        const QPointF now = refScreen(under.latitude, under.longitude, vp.centre(), vp.zoom(), view.size());
        QVERIFY2(QLineF(now, QPointF(cursor)).length() < 0.5,
                 qPrintable(QStringLiteral("moved to %1,%2 at zoom %3").arg(now.x()).arg(now.y()).arg(vp.zoom())));
    }
}

void TestMap::fitHoldsEveryPlot_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QString>("how");
    for (const char* name : {"first scene", "F key", "double-click"}) {
        const QString how = QString::fromLatin1(name);
        QTest::newRow(qPrintable(how + " wide")) << QSize(913, 500) << how;
        QTest::newRow(qPrintable(how + " tall")) << QSize(300, 700) << how;
    }
}

void TestMap::fitHoldsEveryPlot()
{
    QFETCH(QSize, size);
    QFETCH(QString, how);
    MapScene scene;
    scene.plots = {plot(1, 40.0, -75.0, 45, 12), plot(2, 40.3, -75.4, 120, 25),
                   plot(3, 39.8, -74.6, 300, 30, true), plot(4, 40.1, -75.1, 0, 0),
                   plot(5, 40.6, -74.9, 200, 8)};
    scene.track = {{40.0, -75.0}, {40.05, -75.02}, {40.1, -75.1}};
    MapView view;
    view.resize(size);
    if (how == QLatin1String("first scene")) {
        view.setScene(scene);
    } else {
        view.setScene(scene);
        view.setViewport(Viewport(refCentre(10, 10), 3, QSizeF(size))); // far away
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        if (how == QLatin1String("F key"))
            QTest::keyClick(&view, Qt::Key_F);
        else
            QTest::mouseDClick(&view, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    }
    const Viewport& vp = view.viewport();
    QVERIFY(vp.zoom() > 6); // fitted, not just recentred
    const QRect inside = view.rect();
    for (const MapPlot& p : scene.plots) {
        const GeoPoint end = direct(p.latitude, p.longitude, p.bearingDeg, p.lengthMiles * 1609.344);
        for (const GeoPoint& g : {GeoPoint{p.latitude, p.longitude}, end}) {
            const QPointF s = refScreen(g.latitude, g.longitude, vp.centre(), vp.zoom(), view.size());
            QVERIFY2(inside.contains(s.toPoint()),
                     qPrintable(QStringLiteral("plot %1 at %2,%3").arg(p.number).arg(s.x()).arg(s.y())));
        }
    }
    // Fitted tightly: zooming in one more level would lose something.
    Viewport closer = vp;
    closer.setZoom(vp.zoom() + 1);
    bool anyOutside = false;
    for (const MapPlot& p : scene.plots) {
        const GeoPoint end = direct(p.latitude, p.longitude, p.bearingDeg, p.lengthMiles * 1609.344);
        for (const GeoPoint& g : {GeoPoint{p.latitude, p.longitude}, end})
            anyOutside = anyOutside || !inside.contains(closer.toScreen(worldFromGeo(g)).toPoint());
    }
    QVERIFY(anyOutside);
}

// ---- geodesics and reading aids ----

void TestMap::geodesicSampling()
{
    const auto& geod = GeographicLib::Geodesic::WGS84();
    struct Case { double lat, lon, bearing, miles; };
    for (const Case c : {Case{40, -75, 90, 10}, Case{-12.5, 130.2, 225, 150}, Case{60, 179.9, 80, 40},
                         Case{0, 0, 0, 0.01}}) {
        const auto pts = bearingLinePoints(c.lat, c.lon, c.bearing, c.miles);
        const double metres = c.miles * 1609.344;
        QVERIFY(pts.size() >= 2);
        QVERIFY(int(pts.size()) >= int(metres / 5000)); // smooth: no straight chord over 5 km
        QCOMPARE(pts.front().latitude, c.lat);
        QCOMPARE(pts.front().longitude, c.lon);
        const GeoPoint end = direct(c.lat, c.lon, c.bearing, metres);
        double s = 0, a1 = 0, a2 = 0;
        geod.Inverse(pts.back().latitude, pts.back().longitude, end.latitude, end.longitude, s, a1, a2);
        QVERIFY2(s < 0.01, qPrintable(QString::number(s)));
        // Every sample lies on the geodesic: its distance from the observer
        // plus the rest equals the whole.
        for (const GeoPoint& g : pts) {
            double s1 = 0, s2 = 0;
            geod.Inverse(c.lat, c.lon, g.latitude, g.longitude, s1);
            geod.Inverse(g.latitude, g.longitude, end.latitude, end.longitude, s2);
            QVERIFY(std::fabs(s1 + s2 - metres) < 0.01);
        }
        // Longitudes run on without a jump at the antimeridian.
        for (size_t i = 1; i < pts.size(); ++i)
            QVERIFY(std::fabs(pts[i].longitude - pts[i - 1].longitude) < 1.0);
    }
    QCOMPARE(bearingLinePoints(40, -75, 90, 0).size(), size_t(1));
}

void TestMap::ellipseFollowsItsEquation()
{
    const auto& geod = GeographicLib::Geodesic::WGS84();
    const double a = 3000, b = 1200, azimuth = 30;
    const auto pts = ellipsePoints(40, -75, a, b, azimuth);
    QCOMPARE(int(pts.size()), 72);
    for (int i = 0; i < 72; ++i) {
        double s = 0, azi1 = 0, azi2 = 0;
        geod.Inverse(40, -75, pts[size_t(i)].latitude, pts[size_t(i)].longitude, s, azi1, azi2);
        const double theta = (azi1 - azimuth) * kPi / 180.0;
        const double expected = a * b / std::hypot(b * std::cos(theta), a * std::sin(theta));
        QVERIFY2(std::fabs(s - expected) < 0.01, qPrintable(QStringLiteral("point %1: %2 vs %3").arg(i).arg(s).arg(expected)));
    }
    double s0 = 0, s18 = 0;
    geod.Inverse(40, -75, pts[0].latitude, pts[0].longitude, s0);
    geod.Inverse(40, -75, pts[18].latitude, pts[18].longitude, s18);
    QVERIFY(std::fabs(s0 - a) < 0.01);  // along the major axis
    QVERIFY(std::fabs(s18 - b) < 0.01); // a quarter turn on: the minor axis
}

void TestMap::distanceAndBearing_data()
{
    QTest::addColumn<double>("lat1");
    QTest::addColumn<double>("lon1");
    QTest::addColumn<double>("lat2");
    QTest::addColumn<double>("lon2");
    QTest::addColumn<QString>("text");
    // One degree of latitude at 40 N is 111,035 m.
    QTest::newRow("north") << 40.0 << -75.0 << 41.0 << -75.0 << "69.0 mi 000";
    QTest::newRow("south") << 41.0 << -75.0 << 40.0 << -75.0 << "69.0 mi 180";
    QTest::newRow("east, short") << 40.0 << -75.0 << 40.0 << -74.99 << "0.5 mi 090";
    QTest::newRow("almost north, west of it") << 40.0 << -75.0 << 41.0 << -75.001 << "69.0 mi 000";
    QTest::newRow("same point") << 40.0 << -75.0 << 40.0 << -75.0 << "0.0 mi 000";
    QTest::newRow("south west") << 40.0 << -75.0 << 39.9 << -75.13 << "9.8 mi 225";
}

void TestMap::distanceAndBearing()
{
    QFETCH(double, lat1);
    QFETCH(double, lon1);
    QFETCH(double, lat2);
    QFETCH(double, lon2);
    QFETCH(QString, text);
    QCOMPARE(distanceBearingText({lat1, lon1}, {lat2, lon2}), text);
}

void TestMap::positionText_data()
{
    QTest::addColumn<double>("lat");
    QTest::addColumn<double>("lon");
    QTest::addColumn<QString>("text");
    QTest::newRow("north west") << 40.5 << -75.25 << "40 30.00 N 075 15.00 W";
    QTest::newRow("south east") << -33.8688 << 151.2093 << "33 52.13 S 151 12.56 E";
    QTest::newRow("small") << 0.0125 << 0.5 << "00 00.75 N 000 30.00 E";
    QTest::newRow("minutes carry") << 40.99999 << -75.999999 << "41 00.00 N 076 00.00 W";
    QTest::newRow("single-digit minutes") << 8.1 << -5.05 << "08 06.00 N 005 03.00 W";
}

void TestMap::positionText()
{
    QFETCH(double, lat);
    QFETCH(double, lon);
    QFETCH(QString, text);
    QCOMPARE(lumora::positionText(lat, lon), text);
}

void TestMap::graticuleAndScaleBar_data()
{
    QTest::addColumn<double>("pxPerDegree");
    QTest::addColumn<double>("stepMinutes");
    QTest::addColumn<double>("metresPerPx");
    QTest::addColumn<QString>("bar");
    // 110 px between lines at least; bars of at most 150 px.
    QTest::newRow("whole world") << 2.0 << 1800.0 << 50000.0 << "2000 mi";
    QTest::newRow("state") << 120.0 << 60.0 << 700.0 << "50 mi";
    QTest::newRow("county") << 1000.0 << 10.0 << 90.0 << "5 mi";
    QTest::newRow("town") << 6000.0 << 2.0 << 16.0 << "1 mi";
    QTest::newRow("street") << 70000.0 << 0.1 << 2.0 << "0.1 mi";
    QTest::newRow("yard") << 150000.0 << 0.1 << 0.3 << "0.02 mi";
}

void TestMap::graticuleAndScaleBar()
{
    QFETCH(double, pxPerDegree);
    QFETCH(double, stepMinutes);
    QFETCH(double, metresPerPx);
    QFETCH(QString, bar);
    const double step = graticuleStepDeg(pxPerDegree, 110);
    QVERIFY2(std::fabs(step * 60 - stepMinutes) < 1e-9, qPrintable(QString::number(step * 60)));
    const double miles = scaleBarMiles(metresPerPx, 150);
    QCOMPARE(scaleBarText(miles), bar);
    QVERIFY(miles * 1609.344 / metresPerPx <= 150.0 + 1e-9);
    QVERIFY(miles * 1609.344 / metresPerPx > 150.0 / 2.5); // the next in the series would not fit

    QCOMPARE(graticuleLabel(41.25, true, 15.0 / 60), QStringLiteral("41°15'N"));
    QCOMPARE(graticuleLabel(-81.5, false, 30.0 / 60), QStringLiteral("81°30'W"));
    QCOMPARE(graticuleLabel(-81.0, false, 1.0), QStringLiteral("81°W"));
    QCOMPARE(graticuleLabel(0.0, true, 1.0), QStringLiteral("0°"));
    QCOMPARE(graticuleLabel(40 + 12.3 / 60, true, 0.1 / 60), QStringLiteral("40°12.3'N"));
    QCOMPARE(graticuleLabel(-(33 + 59.96 / 60), true, 0.1 / 60), QStringLiteral("34°S"));
}

void TestMap::unchangedGeometryIsKept()
{
    MapScene scene;
    for (int i = 0; i < 50; ++i)
        scene.plots.push_back(plot(i + 1, 40 + i * 0.01, -75, i * 7.0, 5));
    for (int i = 0; i < 100; ++i)
        scene.track.push_back({40 + i * 1e-4, -75 + i * 1e-4});
    MapGeometry geo;
    geo.setScene(scene);
    QCOMPARE(geo.lastReprojected(), 50);
    QCOMPARE(geo.track().size(), qsizetype(100));

    scene.plots[7].excluded = true;
    scene.track.push_back({40.02, -74.98});
    geo.setScene(scene);
    QCOMPARE(geo.lastReprojected(), 1);
    QCOMPARE(geo.track().size(), qsizetype(101));
    QVERIFY(QLineF(geo.track().back(), worldFromGeo(40.02, -74.98)).length() < 1e-12);

    // A new run: the track starts again and is projected afresh.
    scene.track = {{10, 10}, {10.1, 10.1}};
    geo.setScene(scene);
    QCOMPARE(geo.track().size(), qsizetype(2));
    QVERIFY(QLineF(geo.track().front(), worldFromGeo(10, 10)).length() < 1e-12);
    QVERIFY(geo.huntBounds()->contains(worldFromGeo(10.05, 10.05)));

    // Thinning keeps both ends and never leaves a gap as wide as the tolerance.
    QPolygonF dense;
    for (int i = 0; i <= 1000; ++i)
        dense << QPointF(i * 0.01, std::sin(i * 0.01));
    const QPolygonF thin = thinPolyline(dense, 0.5);
    QVERIFY(thin.size() < 40 && thin.size() > 15);
    QCOMPARE(thin.front(), dense.front());
    QCOMPARE(thin.back(), dense.back());
}

// Positions a receiver reports in turn from 40 N 75 W: `step` metres apart
// going north, or a drive that wanders (spacing from step to step + 55 m,
// turning all the time, now and then straight for a while).
std::vector<MapTrackPoint> drive(int count, double stepM, bool wander)
{
    std::vector<MapTrackPoint> out;
    double lat = 40, lon = -75, heading = 0;
    for (int i = 0; i < count; ++i) {
        out.push_back({lat, lon});
        const double metres = wander ? stepM + (i * 37 % 56) : stepM;
        if (wander && (i / 300) % 2 == 0)
            heading += 0.05 * std::sin(i * 0.013);
        lat += metres * std::cos(heading) / 111035.0;
        lon += metres * std::sin(heading) / 85390.0;
    }
    return out;
}

void TestMap::trackRecorderSkipsAndBounds_data()
{
    QTest::addColumn<int>("fixes");
    QTest::addColumn<double>("stepM");
    QTest::addColumn<bool>("wander");
    QTest::addColumn<int>("maxPoints");
    QTest::addColumn<int>("kept");     // points in the track at the end; 0: whatever it takes
    QTest::addColumn<int>("rewrites"); // times the older points were thinned
    QTest::newRow("standing still") << 3600 << 0.0 << false << 100 << 1 << 0;
    QTest::newRow("GPS jitter under the step") << 500 << 1.0 << false << 100 << 100 << 0; // every 5th is 5 m on
    QTest::newRow("driving, under the limit") << 80 << 12.0 << false << 100 << 80 << 0;
    QTest::newRow("at the limit") << 100 << 12.0 << false << 100 << 100 << 0;
    QTest::newRow("straight past the limit") << 101 << 12.0 << false << 100 << 2 << 1;
    QTest::newRow("wandering past the limit") << 400 << 5.0 << true << 100 << 0 << -1;
    QTest::newRow("a day at 1 Hz, wandering") << 86400 << 5.0 << true << 20000 << 0 << -1;
}

void TestMap::trackRecorderSkipsAndBounds()
{
    QFETCH(int, fixes);
    QFETCH(double, stepM);
    QFETCH(bool, wander);
    QFETCH(int, maxPoints);
    QFETCH(int, kept);
    QFETCH(int, rewrites);
    TrackRecorder rec(5.0, size_t(maxPoints));
    int rewritten = 0;
    const auto fixesAt = drive(fixes, stepM, wander);
    for (const MapTrackPoint& p : fixesAt) {
        rewritten += rec.add(p.latitude, p.longitude) == TrackRecorder::Change::Rewritten;
        QVERIFY(rec.points().size() <= size_t(maxPoints));
    }
    const auto& pts = rec.points();
    if (kept > 0)
        QCOMPARE(int(pts.size()), kept);
    if (rewrites >= 0)
        QCOMPARE(rewritten, rewrites);
    else
        QVERIFY(rewritten > 0);
    // The track starts where the first fix was and ends at the last kept one.
    QCOMPARE(pts.front().latitude, fixesAt.front().latitude);
    if (stepM >= 5.0)
        QCOMPARE(pts.back().latitude, fixesAt.back().latitude);
    if (rewritten == 0) {
        for (size_t i = 1; i < pts.size(); ++i)
            QVERIFY(nearbyDistanceM(pts[i - 1], pts[i]) >= 5.0 - 1e-9);
    } else {
        // Thinned, the track still runs where the vehicle went: every fix
        // lies near one of its segments.
        double worst = 0;
        size_t seg = 0;
        for (const MapTrackPoint& f : fixesAt) {
            double best = 1e300;
            // The segments are in driving order: look a little ahead of the last match.
            for (size_t j = seg; j + 1 < pts.size() && j < seg + 50; ++j) {
                const double d = deviationM(f, pts[j], pts[j + 1]);
                if (d < best) {
                    best = d;
                    seg = j;
                }
            }
            worst = std::max(worst, best);
        }
        QVERIFY2(worst < 40.0, qPrintable(QStringLiteral("%1 m off the drive").arg(worst)));
    }
    // Nonsense positions are not kept.
    const size_t before = pts.size();
    QCOMPARE(rec.add(std::nan(""), 0), TrackRecorder::Change::None);
    QCOMPARE(rec.add(91, 0), TrackRecorder::Change::None);
    QCOMPARE(rec.points().size(), before);
}

void TestMap::grownTrackThinsAsIfAnew_data()
{
    QTest::addColumn<int>("first"); // points before the track grows
    QTest::addColumn<int>("added"); // points it grows by, one fix at a time
    QTest::addColumn<double>("zoom");
    QTest::newRow("from empty") << 0 << 40 << 14.0;
    QTest::newRow("from one point") << 1 << 40 << 14.0;
    QTest::newRow("from two points") << 2 << 40 << 14.0;
    QTest::newRow("long, zoomed out") << 500 << 300 << 8.0;
    QTest::newRow("long, zoomed in") << 500 << 300 << 17.0;
}

void TestMap::grownTrackThinsAsIfAnew()
{
    QFETCH(int, first);
    QFETCH(int, added);
    QFETCH(double, zoom);
    // A wandering drive: spacing from 5 to 60 m, turning.
    std::vector<MapTrackPoint> all;
    double lat = 40, lon = -75;
    for (int i = 0; i < first + added; ++i) {
        const double metres = 5 + (i * 37 % 56);
        const double heading = i * 0.21;
        lat += metres * std::cos(heading) / 111035.0;
        lon += metres * std::sin(heading) / 85390.0;
        all.push_back({lat, lon});
    }
    MapGeometry grown;
    std::vector<MapTrackPoint> track(all.begin(), all.begin() + first);
    grown.setMotion(track, std::nullopt);
    (void)grown.trackForZoom(zoom); // cached, then kept up as the track grows
    for (int i = first; i < first + added; ++i) {
        track.push_back(all[size_t(i)]);
        grown.setMotion(track, MapVehicle{track.back().latitude, track.back().longitude, 0, false});
        if (i % 7 == 0 || i + 1 == first + added) {
            MapGeometry fresh;
            fresh.setMotion(track, std::nullopt);
            QCOMPARE(grown.trackForZoom(zoom), fresh.trackForZoom(zoom));
            QCOMPARE(grown.track(), fresh.track());
        }
    }
    QVERIFY(grown.vehicle());
    QVERIFY(QLineF(*grown.vehicle(), worldFromGeo(all.back().latitude, all.back().longitude)).length() < 1e-12);
    QCOMPARE(grown.scene().track.size(), all.size());

    // A shorter track (thinned, or a new run) is projected again.
    const std::vector<MapTrackPoint> shorter(all.begin(), all.begin() + (first + added) / 2);
    grown.setMotion(shorter, std::nullopt);
    MapGeometry fresh;
    fresh.setMotion(shorter, std::nullopt);
    QCOMPARE(grown.track(), fresh.track());
    QCOMPARE(grown.trackForZoom(zoom), fresh.trackForZoom(zoom));
    QVERIFY(!grown.vehicle());
}

void TestMap::motionKeepsPlotsAndBase()
{
    MapScene scene;
    for (int i = 0; i < 20; ++i)
        scene.plots.push_back(plot(i + 1, kLat + i * 0.002, kLon, 90, kMiles));
    MapView view;
    view.resize(913, 500);
    view.setScene(scene);
    const QPointF centre = refCentre(kLat + 0.01, kLon + 0.08);
    view.setViewport(Viewport(centre, kZoom, QSizeF(913, 500)));
    QCOMPARE(view.projected().lastReprojected(), 20);
    const QPolygonF firstLine = view.projected().plots().front().line;

    // The vehicle drives east under the lines; each fix adds to the track.
    std::vector<MapTrackPoint> track;
    for (int i = 0; i < 30; ++i) {
        track.push_back({kLat - 0.01, kLon + i * 0.003});
        view.setMotion(track, MapVehicle{kLat - 0.01, kLon + i * 0.003, 90, true});
        QCOMPARE(view.projected().lastReprojected(), 0);
        QVERIFY(!view.projected().lastChangedStill());
    }
    QCOMPARE(view.projected().plots().front().line, firstLine);
    QCOMPARE(view.scene().plots.size(), size_t(20));
    QCOMPARE(view.scene().track.size(), size_t(30));

    const QImage img = view.grab().toImage();
    // The track is drawn where Mercator puts it, and the vehicle at its end.
    const QPointF mid = refScreen(kLat - 0.01, kLon + 10 * 0.003 + 0.0015, centre, kZoom, view.size());
    QVERIFY(colourNear(img, mid, MapView::trackColour(), 1));
    const QPointF at = refScreen(kLat - 0.01, kLon + 29 * 0.003, centre, kZoom, view.size());
    QVERIFY(colourNear(img, at, MapView::vehicleColour(), 2));
    // The plots are still drawn.
    const QPointF onLine = refScreen(kLat, kLon + 0.05, centre, kZoom, view.size());
    QVERIFY(colourNear(img, onLine, QColor(255, 0, 0), 1));
}

// ---- the view drawn offscreen ----

void TestMap::lineDrawnWhereMercatorPutsIt()
{
    MapScene scene;
    scene.vectorColour = QColor(255, 0, 0);
    scene.plots = {plot(7, kLat, kLon, 90, kMiles)};
    MapFix fix;
    fix.latitude = 40.02;
    fix.longitude = -74.95;
    fix.semiMajorM = 800;
    fix.semiMinorM = 300;
    fix.majorAzimuthDeg = 60;
    scene.fix = fix;
    MapView view;
    view.resize(913, 500);
    view.setScene(scene);
    // Centred a little east of the observer so the whole line shows.
    const QPointF centre = refCentre(kLat + 0.01, kLon + 0.08);
    view.setViewport(Viewport(centre, kZoom, QSizeF(913, 500)));
    const QImage img = renderOf(view);

    const GeoPoint end = direct(kLat, kLon, 90, kMiles * 1609.344);
    const QPointF a = refScreen(kLat, kLon, centre, kZoom, view.size());
    const QPointF b = refScreen(end.latitude, end.longitude, centre, kZoom, view.size());
    QVERIFY(b.x() - a.x() > 500); // the test sees a long line, not a dot
    for (int i = 1; i < 20; ++i) {
        const double t = i / 20.0;
        const GeoPoint g = direct(kLat, kLon, 90, t * kMiles * 1609.344);
        const QPointF s = refScreen(g.latitude, g.longitude, centre, kZoom, view.size());
        QVERIFY2(colourNear(img, s, scene.vectorColour),
                 qPrintable(QStringLiteral("no line at %1,%2").arg(s.x()).arg(s.y())));
        // ... and nothing of it 12 px above or below.
        QVERIFY(!colourNear(img, s + QPointF(0, 12), scene.vectorColour, 2));
        QVERIFY(!colourNear(img, s - QPointF(0, 12), scene.vectorColour, 2));
    }
    // Past the far end the line stops.
    QVERIFY(!colourNear(img, b + QPointF(8, 0), scene.vectorColour, 3));

    const QPointF f = refScreen(fix.latitude, fix.longitude, centre, kZoom, view.size());
    QCOMPARE(img.pixelColor(f.toPoint()), MapView::fixColour());
    // The ellipse's end on the major axis is drawn in the fix colour too.
    const GeoPoint tip = direct(fix.latitude, fix.longitude, fix.majorAzimuthDeg, fix.semiMajorM);
    QVERIFY(colourNear(img, refScreen(tip.latitude, tip.longitude, centre, kZoom, view.size()),
                       MapView::fixColour(), 2));

    // The same scene in another colour draws in that colour.
    scene.vectorColour = QColor(0, 160, 0);
    view.setScene(scene);
    const QImage green = renderOf(view);
    const QPointF mid = (a + b) / 2;
    QVERIFY(colourNear(green, mid, QColor(0, 160, 0)));
    QVERIFY(!colourNear(green, mid, QColor(255, 0, 0), 3));
}

void TestMap::excludedLineIsGreyAndDashed()
{
    MapScene scene;
    scene.plots = {plot(3, kLat, kLon, 90, kMiles, true)};
    MapView view;
    view.resize(913, 500);
    view.setScene(scene);
    const QPointF centre = refCentre(kLat + 0.01, kLon + 0.08);
    view.setViewport(Viewport(centre, kZoom, QSizeF(913, 500)));
    const QImage img = renderOf(view);
    int grey = 0, gaps = 0;
    const GeoPoint end = direct(kLat, kLon, 90, kMiles * 1609.344);
    const QPointF a = refScreen(kLat, kLon, centre, kZoom, view.size());
    const QPointF b = refScreen(end.latitude, end.longitude, centre, kZoom, view.size());
    for (int x = int(a.x()) + 10; x < int(b.x()) - 10; ++x) {
        const double y = a.y() + (b.y() - a.y()) * (x - a.x()) / (b.x() - a.x());
        QVERIFY(!colourNear(img, QPointF(x, y), scene.vectorColour, 3));
        if (colourNear(img, QPointF(x, y), MapView::excludedColour()))
            ++grey;
        else
            ++gaps;
    }
    QVERIFY2(grey > 150, qPrintable(QString::number(grey)));
    QVERIFY2(gaps > 50, qPrintable(QString::number(gaps))); // dashed, not solid
}

// A thousand lines go on Qt's fast path: every one of them still shows,
// red where it counts, grey and broken where the operator dropped it.
void TestMap::denseHuntDrawsEveryLine()
{
    // Eastward lines of 20 miles from one meridian, 0.002 degrees apart:
    // some 130 on the screen, thousands of segments.
    MapScene scene;
    for (int i = 0; i < 1000; ++i)
        scene.plots.push_back(plot(i + 1, kLat + i * 0.002, kLon, 90, 20, i == 40));
    MapView view;
    view.resize(913, 500);
    view.setScene(scene);
    const QPointF centre = refCentre(kLat + 0.1, kLon + 0.2);
    view.setViewport(Viewport(centre, 11, QSizeF(913, 500)));
    const QImage img = renderOf(view);
    const auto strongest = [&img](QPointF at, auto score) {
        int best = -1000;
        for (int dy = -1; dy <= 1; ++dy)
            if (img.valid(int(at.x()), int(at.y()) + dy))
                best = std::max(best, score(img.pixelColor(int(at.x()), int(at.y()) + dy)));
        return best;
    };
    const auto red = [](const QColor& c) { return c.red() - std::max(c.green(), c.blue()); };
    const auto grey = [](const QColor& c) { return 100 - std::abs(c.red() - 128) - std::abs(c.blue() - 128); };
    int redLines = 0, checked = 0;
    for (int i = 5; i < 100; i += 7) {
        const MapPlot& p = scene.plots[size_t(i)];
        if (p.excluded)
            continue;
        const GeoPoint g = direct(p.latitude, p.longitude, 90, 0.5 * 20 * 1609.344);
        ++checked;
        const QPointF at = refScreen(g.latitude, g.longitude, centre, 11, view.size());
        if (strongest(at, red) > 120)
            ++redLines;
        else
            qWarning("no red line at %.1f,%.1f: %s", at.x(), at.y(), qPrintable(img.pixelColor(at.toPoint()).name()));
    }
    QCOMPARE(redLines, checked);
    // Plot 41, dropped: grey along its length, with gaps.
    const MapPlot& dropped = scene.plots[40];
    int greyHits = 0, gaps = 0;
    for (int k = 10; k < 90; ++k) {
        const GeoPoint g = direct(dropped.latitude, dropped.longitude, 90, k / 100.0 * 20 * 1609.344);
        if (strongest(refScreen(g.latitude, g.longitude, centre, 11, view.size()), grey) > 40)
            ++greyHits;
        else
            ++gaps;
    }
    QVERIFY2(greyHits > 30 && gaps > 5, qPrintable(QStringLiteral("%1 %2").arg(greyHits).arg(gaps)));
}

void TestMap::clickOnLineEmitsItsNumber_data()
{
    QTest::addColumn<double>("offsetPx"); // from line 7 towards line 8, which lies 30 px south
    QTest::addColumn<int>("expected");    // -1: nothing
    QTest::newRow("on 7") << 0.0 << 7;
    QTest::newRow("3 px off 7") << 3.0 << 7;
    QTest::newRow("nearer 8") << 27.0 << 8;
    QTest::newRow("on 8") << 30.0 << 8;
    QTest::newRow("between") << 15.0 << -1;
    QTest::newRow("far") << -60.0 << -1;
}

void TestMap::clickOnLineEmitsItsNumber()
{
    QFETCH(double, offsetPx);
    QFETCH(int, expected);
    const QPointF centre = refCentre(kLat + 0.01, kLon + 0.08);
    const double metresPerPx = 2 * kPi * 6378137.0 * std::cos(kLat * kPi / 180) / (256 * std::pow(2, kZoom));
    const GeoPoint south = direct(kLat, kLon, 180, 30 * metresPerPx);
    MapScene scene;
    scene.plots = {plot(7, kLat, kLon, 90, kMiles), plot(8, south.latitude, south.longitude, 90, kMiles, true),
                   plot(9, kLat + 0.005, kLon + 0.05, 0, 0)};
    MapView view;
    view.resize(913, 500);
    view.setScene(scene);
    view.setViewport(Viewport(centre, kZoom, QSizeF(913, 500)));
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QSignalSpy spy(&view, &MapView::selectionChanged);
    QSignalSpy toggles(&view, &MapView::exclusionToggled);
    const GeoPoint g = direct(kLat, kLon, 90, 0.4 * kMiles * 1609.344);
    const QPointF on = refScreen(g.latitude, g.longitude, centre, kZoom, view.size());
    const QPoint at = (on + QPointF(0, offsetPx)).toPoint();
    QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, at);
    QCOMPARE(view.selectedPlot(), expected);
    if (expected < 0) {
        QCOMPARE(spy.count(), 0);
    } else {
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toInt(), expected);
    }
    // A click only selects: the fix is never asked to change.
    QCOMPARE(toggles.count(), 0);
    // A click on the mark (no line) selects nothing.
    QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier,
                      refScreen(kLat + 0.005, kLon + 0.05, centre, kZoom, view.size()).toPoint());
    QCOMPARE(view.selectedPlot(), -1);
    QCOMPARE(toggles.count(), 0);
}

// Another station's line is selected as ours is, named by its identity, and
// dropped or restored as ours; an earlier hunt's line only shows in the
// readout.
void TestMap::teamAndReferenceLinesSelect_data()
{
    QTest::addColumn<bool>("reference");
    QTest::newRow("team station's line") << false;
    QTest::newRow("earlier hunt's line") << true;
}

void TestMap::teamAndReferenceLinesSelect()
{
    QFETCH(bool, reference);
    const QPointF centre = refCentre(kLat + 0.01, kLon + 0.08);
    MapScene scene;
    MapPlot line = plot(7, kLat, kLon, 90, kMiles);
    if (reference) {
        MapReference ref;
        ref.name = QStringLiteral("120926_170805");
        ref.plots = {line};
        scene.references = {ref};
        scene.plots = {plot(1, kLat + 0.03, kLon, 90, kMiles)}; // ours, elsewhere
    } else {
        line.colour = QColor(0, 160, 0);
        line.label = QStringLiteral("VAN2-7");
        scene.plots = {line};
    }
    MapView view;
    view.resize(913, 500);
    view.setScene(scene);
    view.setViewport(Viewport(centre, kZoom, QSizeF(913, 500)));
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QSignalSpy toggles(&view, &MapView::exclusionToggled);
    const GeoPoint g = direct(kLat, kLon, 90, 0.4 * kMiles * 1609.344);
    const QPoint on = refScreen(g.latitude, g.longitude, centre, kZoom, view.size()).toPoint();
    // Highlighted where it is drawn: a yellow glow either side of the line.
    const QPoint beside = on + QPoint(0, -3);
    const auto glows = [&view, beside] {
        const QColor c = view.grab().toImage().pixelColor(beside);
        return c.red() > 200 && c.green() > 170 && c.blue() < 150;
    };
    QVERIFY(!glows());
    QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, on);
    QVERIFY(glows());
    if (reference) {
        QCOMPARE(view.selectedPlot(), -1);
        QVERIFY(view.selectedReference().has_value());
        QCOMPARE(view.selectedReference()->reference, size_t(0));
        QCOMPARE(view.selectedReference()->plot, size_t(0));
        // Not a bearing of this hunt: Delete and the menu leave the fix alone.
        QTest::keyClick(&view, Qt::Key_Delete);
        QCOMPARE(toggles.count(), 0);
        std::unique_ptr<QMenu> menu(view.contextMenuAt(on));
        QVERIFY(!menu->findChild<QAction*>(QStringLiteral("toggleBearing")));
        QVERIFY(selectedReferenceText(QStringLiteral("120926_170805"), line)
                    .startsWith(QStringLiteral("120926_170805  #7")));
        // Escape, or a click on nothing, lets it go.
        QTest::keyClick(&view, Qt::Key_Escape);
        QVERIFY(!view.selectedReference());
        return;
    }
    QCOMPARE(view.selectedPlot(), 7);
    QVERIFY(!view.selectedReference());
    QVERIFY(selectedPlotText(line).startsWith(QStringLiteral("VAN2-7  ")));
    QTest::keyClick(&view, Qt::Key_Delete);
    QCOMPARE(toggles.count(), 1);
    QCOMPARE(toggles.at(0).at(0).toInt(), 7);
    std::unique_ptr<QMenu> menu(view.contextMenuAt(on));
    QAction* toggle = menu->findChild<QAction*>(QStringLiteral("toggleBearing"));
    QVERIFY(toggle);
    QCOMPARE(toggle->text(), QStringLiteral("Drop bearing VAN2-7 from the fix"));
    toggle->trigger();
    QCOMPARE(toggles.count(), 2);
    QCOMPARE(toggles.at(1).at(0).toInt(), 7);
}

// The numbers stay readable where the track runs under them: every pixel of
// a number (in the line's colour) is there with the track as without it.
void TestMap::plotNumbersOverTheTrack()
{
    const QPointF centre = refCentre(kLat, kLon);
    MapScene scene;
    scene.vectorColour = QColor(255, 0, 0);
    scene.plots = {plot(7, kLat, kLon, 90, kMiles)}; // its number west of the observer
    MapView view;
    view.resize(600, 400);
    view.setScene(scene);
    view.setViewport(Viewport(centre, kZoom, QSizeF(600, 400)));
    const QImage bare = renderOf(view);
    // A track along the observer's parallel, under the number.
    std::vector<MapTrackPoint> track;
    for (int i = 0; i <= 20; ++i)
        track.push_back({kLat, kLon - 0.02 + i * 0.001});
    view.setMotion(track, std::nullopt);
    const QImage withTrack = renderOf(view);
    const QPointF observer = refScreen(kLat, kLon, centre, kZoom, view.size());
    // The track does run there.
    QVERIFY(colourNear(withTrack, observer + QPointF(-40, 0), MapView::trackColour(), 1));
    int numberPixels = 0, kept = 0;
    for (int y = int(observer.y()) - 8; y <= int(observer.y()) + 8; ++y)
        for (int x = int(observer.x()) - 24; x <= int(observer.x()) - 4; ++x) {
            if (!near(bare.pixelColor(x, y), QColor(255, 0, 0), 40))
                continue;
            ++numberPixels;
            kept += bare.pixel(x, y) == withTrack.pixel(x, y);
        }
    QVERIFY2(numberPixels >= 4, qPrintable(QString::number(numberPixels)));
    QCOMPARE(kept, numberPixels);
}

// A team's hunt grows many plots a second and reaches a hundred thousand:
// its lines are drawn a slice per turn of the event loop, so no frame waits
// for all of them, and the plots added are drawn over the picture kept,
// the same as the whole drawn anew.
void TestMap::addedPlotsDrawnOverTheKeptPicture()
{
    MapScene scene;
    for (int i = 0; i < 6000; ++i)
        scene.plots.push_back(plot(i + 1, kLat + 0.001 * (i % 60), kLon + 0.001 * (i / 60), (i * 7) % 360, 1));
    scene.fix = MapFix{kLat + 0.02, kLon + 0.02, 800, 400, 30};
    MapView view;
    view.resize(600, 400);
    view.setScene(scene);
    view.setViewport(Viewport(refCentre(kLat + 0.05, kLon + 0.05), kZoom, QSizeF(600, 400)));
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.grab();
    QVERIFY(view.keepsPicture());
    QVERIFY(view.drawingLines()); // the first slice only
    QTRY_VERIFY(!view.drawingLines());

    // Forty more, north of the others, the first six thousand as they
    // were; and the fix moved.
    for (int i = 6000; i < 6040; ++i)
        scene.plots.push_back(plot(i + 1, kLat + 0.085 + 0.0004 * (i - 6000), kLon + 0.03, 90, 1));
    scene.plotsUnchanged = 6000;
    scene.fix = MapFix{kLat + 0.03, kLon + 0.03, 900, 300, 60};
    view.setScene(scene);
    QCOMPARE(view.projected().lastReprojected(), 40);
    const QImage added = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
    QVERIFY(!view.drawingLines());

    // The whole drawn anew, slice by slice.
    view.invalidate();
    view.grab();
    QVERIFY(view.drawingLines());
    QTRY_VERIFY(!view.drawingLines());
    const QImage fresh = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(added.size(), fresh.size());
    int differ = 0;
    for (int y = 0; y < fresh.height(); ++y)
        for (int x = 0; x < fresh.width(); ++x) {
            const QRgb a = added.pixel(x, y), b = fresh.pixel(x, y);
            differ += std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                std::abs(qBlue(a) - qBlue(b))}) > 2;
        }
    QVERIFY2(differ == 0, qPrintable(QStringLiteral("%1 pixels differ").arg(differ)));
    // The new lines are there: a point amid them, in the vector colour.
    const GeoPoint on = direct(kLat + 0.085 + 0.0004 * 20, kLon + 0.03, 90, 0.5 * 1609.344);
    const QPointF at = refScreen(on.latitude, on.longitude, view.viewport(), view.size());
    const QColor there = added.pixelColor(at.toPoint());
    QVERIFY2(there.red() > 200 && there.green() < 80 && there.blue() < 80, qPrintable(there.name()));
}

// Tiles arriving redraw the ground under the lines: the lines drawn once
// for the view are shown again, not drawn anew.
void TestMap::tileBatchKeepsTheDrawnLines()
{
    QTemporaryDir dir;
    const QString root = dir.path() + QStringLiteral("/tiles");
    MapScene scene;
    scene.plots = {plot(7, kLat, kLon, 90, kMiles)};
    MapView view;
    view.resize(600, 400);
    view.setScene(scene);
    const QPointF centre = refCentre(kLat, kLon + 0.05);
    view.setViewport(Viewport(centre, kZoom, QSizeF(600, 400)));
    // One tile of the level there from the start, the rest copied in later.
    const std::vector<TileKey> keys = tilesCovering(view.viewport().visibleWorld(), int(kZoom));
    QVERIFY(keys.size() > 1);
    writeTile(root, keys.front().z, keys.front().x, keys.front().y, QColor(10, 200, 30));
    view.setTileFolder(root);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.grab();
    const GeoPoint g = direct(kLat, kLon, 90, 0.3 * kMiles * 1609.344);
    const QPointF on = refScreen(g.latitude, g.longitude, centre, kZoom, view.size());
    // Where the line is not: the tiles' colour once they are there.
    const QPointF off = on + QPointF(0, 60);
    QTRY_VERIFY(view.tiles().state(keys.back()) == TileCache::State::Missing);
    view.invalidate();
    view.grab(); // the view knows which of its tiles are missing
    for (const TileKey& key : keys)
        writeTile(root, key.z, key.x, key.y, QColor(10, 200, 30));
    view.recheckTiles();
    // Every tile in: tiles come off their thread in batches, and none of
    // the bare ground is left.
    const auto bareGround = [&view] {
        const QImage img = view.grab().toImage();
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (img.pixelColor(x, y) == QColor(236, 233, 226))
                    return true;
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(colourNear(view.grab().toImage(), off, QColor(10, 200, 30), 0) && !bareGround(), 5000);
    const QImage shown = view.grab().toImage();
    QVERIFY(colourNear(shown, on, QColor(255, 0, 0), 1));
    // The same as the whole map drawn from scratch, but for the rounding of
    // the lines' edges laid over the tiles rather than drawn on them.
    const QImage fresh = renderOf(view).convertToFormat(QImage::Format_RGB32);
    const QImage kept = shown.convertToFormat(QImage::Format_RGB32);
    QCOMPARE(kept.size(), fresh.size());
    int worst = 0;
    for (int y = 0; y < fresh.height(); ++y)
        for (int x = 0; x < fresh.width(); ++x) {
            const QRgb a = kept.pixel(x, y), b = fresh.pixel(x, y);
            worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                              std::abs(qBlue(a) - qBlue(b))});
        }
    QVERIFY2(worst <= 2, qPrintable(QString::number(worst)));
}

void TestMap::dragPansAndClicksNothing()
{
    MapScene scene;
    scene.plots = {plot(7, kLat, kLon, 90, kMiles)};
    MapView view;
    view.resize(913, 500);
    view.setScene(scene);
    const QPointF centre = refCentre(kLat + 0.01, kLon + 0.08);
    view.setViewport(Viewport(centre, kZoom, QSizeF(913, 500)));
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QSignalSpy spy(&view, &MapView::selectionChanged);
    const GeoPoint g = direct(kLat, kLon, 90, 0.4 * kMiles * 1609.344);
    const QPoint from = refScreen(g.latitude, g.longitude, centre, kZoom, view.size()).toPoint();
    const GeoPoint grabbed = geoFromWorld(view.viewport().toWorld(from));
    QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(&view, from + QPoint(20, 10));
    QTest::mouseMove(&view, from + QPoint(60, 40));
    QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, from + QPoint(60, 40));
    QCOMPARE(spy.count(), 0);
    // The point grabbed moved with the pointer.
    const Viewport& vp = view.viewport();
    const QPointF now = refScreen(grabbed.latitude, grabbed.longitude, vp.centre(), vp.zoom(), view.size());
    QVERIFY2(QLineF(now, QPointF(from + QPoint(60, 40))).length() < 0.5,
             qPrintable(QStringLiteral("%1,%2").arg(now.x()).arg(now.y())));
}

// A wheel step answers at once with the map already drawn, scaled about
// the pointer; once the wheel rests the map is drawn anew at the new zoom.
void TestMap::wheelShowsAFrameAtOnceThenSettles()
{
    MapScene scene;
    scene.plots = {plot(7, kLat, kLon, 90, kMiles)};
    MapView view;
    view.resize(600, 400);
    view.setScene(scene);
    view.setViewport(Viewport(refCentre(kLat, kLon + 0.05), kZoom, QSizeF(600, 400)));
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.grab(); // the map drawn once
    const GeoPoint g = direct(kLat, kLon, 90, 0.3 * kMiles * 1609.344);
    QWheelEvent wheel(QPointF(150, 300), view.mapToGlobal(QPointF(150, 300)), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&view, &wheel);
    const Viewport& vp = view.viewport();
    const QPointF on = refScreen(g.latitude, g.longitude, vp.centre(), vp.zoom(), view.size());
    // The first frame: the line already where the new zoom puts it.
    QVERIFY(colourNear(view.grab().toImage(), on, scene.vectorColour, 2));
    // Settled: the same as a map drawn from scratch at that view.
    QTest::qWait(MapView::kSettleMs + 100);
    const QImage settled = view.grab().toImage();
    const QImage fresh = renderOf(view);
    QCOMPARE(settled.convertToFormat(QImage::Format_RGB32), fresh.convertToFormat(QImage::Format_RGB32));
}

void TestMap::homeFollowsVehicle()
{
    MapScene scene;
    scene.plots = {plot(1, kLat, kLon, 90, kMiles)};
    scene.vehicle = MapVehicle{40.05, -74.9, 45, true};
    MapView view;
    view.resize(600, 400);
    view.setScene(scene);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QTest::keyClick(&view, Qt::Key_Home);
    QVERIFY(view.isFollowing());
    for (int i = 1; i <= 3; ++i) {
        scene.vehicle->latitude += 0.01;
        scene.track.push_back({scene.vehicle->latitude, scene.vehicle->longitude});
        view.setScene(scene);
        const Viewport& vp = view.viewport();
        const QPointF s = refScreen(scene.vehicle->latitude, scene.vehicle->longitude, vp.centre(), vp.zoom(), view.size());
        QVERIFY(QLineF(s, QPointF(300, 200)).length() < 0.5);
    }
    // The vehicle arrow is drawn where it stands.
    const QImage img = view.grab().toImage();
    QVERIFY(colourNear(img, QPointF(300, 200), MapView::vehicleColour(), 2));
    // A drag ends following: the next fix of the vehicle no longer recentres.
    QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
    QTest::mouseMove(&view, QPoint(140, 100));
    QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, QPoint(140, 100));
    QVERIFY(!view.isFollowing());
    const QPointF before = view.viewport().centre();
    scene.vehicle->latitude += 0.01;
    view.setScene(scene);
    QCOMPARE(view.viewport().centre(), before);
}

void TestMap::viewGrowsWithHuntUntilMoved()
{
    // The first GPS fix alone, then plots further and further out.
    MapView view;
    view.resize(600, 400);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.setMotion({{kLat, kLon}}, MapVehicle{kLat, kLon, 0, false});
    const auto shows = [&view](double lat, double lon) {
        const Viewport& vp = view.viewport();
        return QRectF(0, 0, 600, 400).contains(refScreen(lat, lon, vp.centre(), vp.zoom(), view.size()));
    };
    QVERIFY(shows(kLat, kLon));
    MapScene scene;
    scene.track = {{kLat, kLon}};
    scene.vehicle = MapVehicle{kLat, kLon, 0, false};
    for (int i = 1; i <= 4; ++i) {
        const double lat = kLat + 0.05 * i * i;
        scene.plots.push_back(plot(i, lat, kLon, 90, 5));
        view.setScene(scene);
        const GeoPoint end = direct(lat, kLon, 90, 5 * 1609.344);
        QVERIFY2(shows(lat, kLon) && shows(end.latitude, end.longitude) && shows(kLat, kLon),
                 qPrintable(QStringLiteral("plot %1 outside the view").arg(i)));
    }
    // A fix or an exclusion does not move the view under the pointer.
    const QPointF centre = view.viewport().centre();
    scene.plots[1].excluded = true;
    scene.fix = MapFix{kLat + 0.3, kLon + 0.2, 900, 400, 10};
    view.setScene(scene);
    QCOMPARE(view.viewport().centre(), centre);
    // Once the operator drags, a new plot leaves the view where it is.
    QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
    QTest::mouseMove(&view, QPoint(160, 120));
    QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, QPoint(160, 120));
    const Viewport moved = view.viewport();
    scene.plots.push_back(plot(5, kLat + 2, kLon, 90, 5));
    view.setScene(scene);
    QCOMPARE(view.viewport().centre(), moved.centre());
    QCOMPARE(view.viewport().zoom(), moved.zoom());
    // F fits again, and goes on fitting.
    QTest::keyClick(&view, Qt::Key_F);
    QVERIFY(shows(kLat + 2, kLon));
    scene.plots.push_back(plot(6, kLat - 1, kLon, 90, 5));
    view.setScene(scene);
    QVERIFY(shows(kLat - 1, kLon) && shows(kLat + 2, kLon));
}

void TestMap::plotsWithinTheViewLeaveItStill()
{
    // A team's plots come many a second, each with a new fix: while they
    // fall inside the fitted view it stays where it is (every move redraws
    // every line); one that reaches the edge moves it.
    MapView view;
    view.resize(600, 400);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    MapScene scene;
    scene.plots = {plot(1, kLat, kLon, 45, 10), plot(2, kLat, kLon + 0.3, 315, 10)};
    view.setScene(scene);
    const Viewport fitted = view.viewport();
    for (int i = 3; i <= 40; ++i) {
        scene.plots.push_back(plot(i, kLat + 0.001 * i, kLon + 0.005 * i, 30 + i, 3));
        scene.fix = MapFix{kLat + 0.05 + 0.0005 * i, kLon + 0.15, 2000.0 + 50 * i, 800, 10};
        view.setScene(scene);
        QCOMPARE(view.viewport().centre(), fitted.centre());
        QCOMPARE(view.viewport().zoom(), fitted.zoom());
    }
    const auto shows = [&view](double lat, double lon) {
        const Viewport& vp = view.viewport();
        return QRectF(0, 0, 600, 400).contains(refScreen(lat, lon, vp.centre(), vp.zoom(), view.size()));
    };
    scene.plots.push_back(plot(41, kLat - 0.4, kLon, 90, 10));
    view.setScene(scene);
    QVERIFY(view.viewport().zoom() < fitted.zoom());
    QVERIFY(shows(kLat - 0.4, kLon) && shows(kLat, kLon + 0.3));
}

// ---- fitting and reading ----

void TestMap::fitLeavesOutAnAbsurdEllipse_data()
{
    QTest::addColumn<double>("semiMajorM");
    QTest::addColumn<bool>("inFit");
    QTest::newRow("of the hunt's scale") << 8000.0 << true;
    QTest::newRow("an early, absurd one") << 3.0e6 << false;
}

void TestMap::fitLeavesOutAnAbsurdEllipse()
{
    QFETCH(double, semiMajorM);
    QFETCH(bool, inFit);
    MapScene scene;
    scene.plots = {plot(1, kLat, kLon, 45, 10), plot(2, kLat, kLon + 0.2, 315, 10)};
    scene.track = {{kLat, kLon}, {kLat, kLon + 0.2}};
    scene.fix = MapFix{kLat + 0.08, kLon + 0.1, semiMajorM, 2000, 90};
    MapView view;
    view.resize(800, 500);
    view.setScene(scene);
    QTest::keyClick(&view, Qt::Key_F);
    const Viewport& vp = view.viewport();
    const auto shown = [&](double lat, double lon) {
        return view.rect().contains(refScreen(lat, lon, vp.centre(), vp.zoom(), view.size()).toPoint());
    };
    // The lines, the track and the fix point always.
    QVERIFY(shown(kLat, kLon) && shown(kLat, kLon + 0.2) && shown(kLat + 0.08, kLon + 0.1));
    const GeoPoint east = direct(kLat + 0.08, kLon + 0.1, 90, semiMajorM * 0.98);
    QCOMPARE(shown(east.latitude, east.longitude), inFit);
    // Never out to the whole world.
    QVERIFY(vp.zoom() > 8);
}

// On black imagery every overlay keeps a light halo: scale bar, north
// arrow, grid labels and plot numbers.
void TestMap::overlaysReadOnDarkImagery()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const int z = 12, n = 1 << z;
    const int tx = int(std::floor(refWorldX(kLon) / 256 * n)), ty = int(std::floor(refWorldY(kLat) / 256 * n));
    for (int dx = -3; dx <= 3; ++dx)
        for (int dy = -2; dy <= 2; ++dy)
            writeTile(dir.path(), z, tx + dx, ty + dy, QColor(0, 0, 0));
    MapScene scene;
    scene.plots = {plot(7, kLat, kLon, 90, 3)};
    MapView view;
    view.resize(600, 400);
    view.setScene(scene);
    view.setTileFolder(dir.path());
    view.setViewport(Viewport(QPointF((tx + 0.5) * 256.0 / n, (ty + 0.5) * 256.0 / n), z, QSizeF(600, 400)));
    const QImage img = renderOf(view);
    const auto light = [&img](const QRect& r) {
        int count = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                count += qGray(img.pixel(x, y)) > 200;
        return count;
    };
    QVERIFY(light(QRect(4, 364, 170, 34)) > 40);  // the scale bar and its text
    QVERIFY(light(QRect(560, 4, 36, 50)) > 30);   // the north arrow and its N
    QVERIFY(light(QRect(0, 0, 600, 14)) > 30);    // the grid labels along the top
    // The scale bar and the north arrow sit clear of the grid labels.
    QVERIFY(!QRectF(4, 364, 176, 34).intersects(QRectF(0, 0, 600, 14)));
}

void TestMap::ellipseOutlineOverLines()
{
    MapScene scene;
    // A line straight through the fix, and an ellipse of 1 km round it.
    scene.plots = {plot(1, kLat, kLon - 0.05, 90, 6)};
    scene.fix = MapFix{kLat, kLon, 1000, 1000, 0};
    MapView view;
    view.resize(600, 400);
    view.setScene(scene);
    view.setViewport(Viewport(refCentre(kLat, kLon), 13, QSizeF(600, 400)));
    const QImage img = renderOf(view);
    // Where the line meets the ellipse's west side, the outline is on top.
    const GeoPoint west = direct(kLat, kLon, 270, 1000);
    const QPointF at = refScreen(west.latitude, west.longitude, refCentre(kLat, kLon), 13, view.size());
    // On the line's own row: drawn under the line it would be red there.
    const int y = int(std::floor(at.y()));
    const auto onRow = [&](int row) {
        QString seen;
        for (int dx = -2; dx <= 2; ++dx) {
            const QColor c = img.pixelColor(int(std::floor(at.x())) + dx, row);
            if (near(c, MapView::fixColour(), 40))
                return QString();
            seen += c.name() + QLatin1Char(' ');
        }
        return seen;
    };
    QVERIFY2(onRow(y - 8).isEmpty(), qPrintable(onRow(y - 8)));
    bool over = false;
    for (int dx = -1; dx <= 1; ++dx)
        over = over || near(img.pixelColor(int(std::floor(at.x())) + dx, y), MapView::fixColour(), 40);
    QVERIFY2(over, qPrintable(onRow(y)));
}

// ---- tiles ----

void TestMap::tileLevelAndCover()
{
    const std::vector<int> levels{3, 8, 12, 13};
    QCOMPARE(chooseTileLevel(12.2, levels), 12);
    QCOMPARE(chooseTileLevel(12.5, levels), 13); // a tie: the finer one
    QCOMPARE(chooseTileLevel(11.3, levels), 12); // nearest of 8 and 12
    QCOMPARE(chooseTileLevel(9.9, levels), 8);   // 12 is too fine at zoom 10
    QCOMPARE(chooseTileLevel(1.0, levels), -1);
    QCOMPARE(chooseTileLevel(19.0, levels), 13);
    QCOMPARE(chooseTileLevel(5.0, {}), -1);

    // Zoom 12 exactly, centred on a tile corner: the 913 x 500 view needs
    // 2 tiles each side across (456 px) and 1 each side down (250 px).
    const QPointF corner(1000 * 256.0 / 4096, 1500 * 256.0 / 4096);
    const Viewport vp(corner, 12, QSizeF(913, 500));
    const auto keys = tilesCovering(vp.visibleWorld(), 12);
    QCOMPARE(int(keys.size()), 4 * 2);
    QCOMPARE(keys.front().x, 998);
    QCOMPARE(keys.front().y, 1499);
    QCOMPARE(keys.back().x, 1001);
    QCOMPARE(keys.back().y, 1500);
    for (const TileKey& k : keys)
        QVERIFY(vp.visibleWorld().intersects(tileWorldRect(k)));
    // Edges of the world are clipped; too many tiles are refused.
    QCOMPARE(int(tilesCovering(QRectF(-10, -10, 20, 20), 1).size()), 1);
    QVERIFY(tilesCovering(QRectF(0, 0, 256, 256), 10).empty());
}

void TestMap::tileCacheIsBounded()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    for (int x = 0; x < 8; ++x)
        writeTile(dir.path(), 3, x, 2, QColor(x * 30, 0, 0));
    // Room for four decoded 256-pixel tiles.
    const qint64 tileBytes = 256 * 256 * 4;
    TileCache cache(4 * tileBytes);
    cache.setFolder(dir.path());
    QTRY_VERIFY(cache.scanned());
    QCOMPARE(cache.levels(), std::vector<int>{3});
    const auto fetch = [&cache](const TileKey& key) -> const QImage* {
        if (const QImage* image = cache.tile(key))
            return image;
        for (int i = 0; i < 500 && cache.state(key) == TileCache::State::Pending; ++i)
            QTest::qWait(5);
        return cache.held(key);
    };
    for (int x = 0; x < 8; ++x) {
        const QImage* image = fetch({3, x, 2});
        QVERIFY(image);
        QCOMPARE(image->pixelColor(10, 10), QColor(x * 30, 0, 0));
    }
    QCOMPARE(cache.size(), 4);
    QCOMPARE(cache.bytes(), 4 * tileBytes);
    QCOMPARE(cache.diskReads(), 8);
    QVERIFY(fetch({3, 7, 2})); // still held
    QCOMPARE(cache.diskReads(), 8);
    QVERIFY(fetch({3, 0, 2})); // evicted long ago: read again
    QCOMPARE(cache.diskReads(), 9);
    QVERIFY(!fetch({3, 0, 5})); // missing: remembered as missing
    QCOMPARE(cache.state({3, 0, 5}), TileCache::State::Missing);
    QVERIFY(!fetch({3, 0, 5}));
    QCOMPARE(cache.diskReads(), 10);
    QCOMPARE(cache.size(), 4);
    QVERIFY(cache.bytes() <= cache.budget());
}

void TestMap::tilesDrawnUnderLines()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString root = dir.path() + QStringLiteral("/tiles");
    const int z = 12;
    const int n = 1 << z;
    const int tx = int(std::floor(refWorldX(kLon) / 256 * n));
    const int ty = int(std::floor(refWorldY(kLat) / 256 * n));
    const QColor green(60, 200, 60), blue(60, 90, 230);
    writeTile(root, z, tx, ty, green);
    writeTile(root, z, tx + 1, ty, blue);
    writeGarbageTile(root, z, tx - 1, ty);
    // (tx, ty - 1) is missing.

    MapScene scene;
    scene.plots = {plot(1, kLat, kLon, 90, kMiles)};
    MapView view;
    view.resize(913, 500);
    view.setScene(scene);
    view.setTileFolder(root);
    // The view centred on the middle of the green tile, at the tiles' own zoom.
    const QPointF centre((tx + 0.5) * 256.0 / n, (ty + 0.5) * 256.0 / n);
    view.setViewport(Viewport(centre, z, QSizeF(913, 500)));
    const QImage img = renderOf(view);

    const auto tileCentre = [&](int x, int y) {
        return QPoint(int(456.5 + (x - tx) * 256), int(250 + (y - ty) * 256));
    };
    const QPoint g = tileCentre(tx, ty) + QPoint(60, 60);
    QCOMPARE(img.pixelColor(g), green);
    QCOMPARE(img.pixelColor(tileCentre(tx + 1, ty) + QPoint(0, 60)), blue);
    // Tile edges land on the pixels Mercator gives them.
    QCOMPARE(img.pixelColor(456 - 128, 250 + 60), green);
    QCOMPARE(img.pixelColor(456 + 128 + 1, 250 + 60), blue);
    // Broken and missing tiles leave the plain background.
    QCOMPARE(img.pixelColor(tileCentre(tx - 1, ty) + QPoint(0, 60)), MapView::backgroundColour());
    QCOMPARE(img.pixelColor(tileCentre(tx, ty) + QPoint(60, -168)), MapView::backgroundColour());

    // The line is drawn over the tiles, in the vector colour.
    const QPointF a = refScreen(kLat, kLon, centre, z, view.size());
    for (int dx : {20, 100, 200, 300}) {
        const GeoPoint p = geoFromWorld(view.viewport().toWorld(a + QPointF(dx, 0)));
        const QPointF s = refScreen(kLat, p.longitude, centre, z, view.size());
        QVERIFY2(colourNear(img, s, scene.vectorColour),
                 qPrintable(QStringLiteral("%1,%2").arg(s.x()).arg(s.y())));
    }
}

// ---- the window ----

void TestMap::windowCloseHides()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    MapWindow window(dir.path());
    QCOMPARE(window.windowTitle(), QStringLiteral("Lumora Map"));
    QVERIFY(window.isWindow());
    QVERIFY(!window.hasSavedPlace());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // 913 x 500, but no wider than the (800-pixel) test screen, frame included.
    QTRY_VERIFY(window.screen()->availableGeometry().contains(window.frameGeometry()));
    QCOMPARE(window.height(), 500);
    QCOMPARE(window.width(), std::min(913, window.screen()->availableGeometry().width()
                                               - (window.frameGeometry().width() - window.width())));
    QVERIFY(window.findChild<MapView*>());
    QVERIFY(window.close() == false); // the close is refused ...
    QVERIFY(!window.isVisible());     // ... and the window hidden instead
    QVERIFY(QFile::exists(dir.filePath(QStringLiteral("Map.ini")))); // hiding saved its place
    window.show();
    QVERIFY(window.isVisible());
}

void TestMap::firstPlaceStaysOnScreen_data()
{
    QTest::addColumn<QRect>("mainFrame");
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QRect>("expected"); // client area; frame margins 1, 20, 1, 1
    const QRect screen(0, 0, 1280, 1024);
    // Room below: just under the main window's frame, left edges aligned.
    QTest::newRow("room below") << QRect(100, 50, 915, 154) << screen << QRect(101, 224, 913, 500);
    // Main window in the middle of a 1024-line screen: the larger free band, above it.
    QTest::newRow("larger band above") << QRect(184, 455, 915, 154) << screen << QRect(185, 20, 913, 434);
    // Somewhat higher, the band below is the larger: the map gets shorter there.
    QTest::newRow("shorter below") << QRect(184, 380, 915, 154) << screen << QRect(185, 554, 913, 469);
    // Main window at the bottom: the map goes above it.
    QTest::newRow("above") << QRect(184, 860, 915, 154) << screen << QRect(185, 359, 913, 500);
    // Neither band holds 240 lines: the map keeps 240 and goes up over the main window.
    QTest::newRow("over the main window") << QRect(184, 200, 915, 154) << QRect(0, 0, 1280, 600)
                                          << QRect(185, 359, 913, 240);
    // Main window off to the right: the map is pulled back onto the screen.
    QTest::newRow("pulled left") << QRect(600, 50, 915, 154) << screen << QRect(366, 224, 913, 500);
    // A screen narrower than the map.
    QTest::newRow("narrow screen") << QRect(0, 0, 802, 154) << QRect(0, 0, 800, 800) << QRect(1, 174, 798, 500);
    // A second screen to the right of the first.
    QTest::newRow("second screen") << QRect(1380, 50, 915, 154) << QRect(1280, 0, 1920, 1080)
                                   << QRect(1381, 224, 913, 500);
}

void TestMap::firstPlaceStaysOnScreen()
{
    QFETCH(QRect, mainFrame);
    QFETCH(QRect, available);
    QFETCH(QRect, expected);
    const QMargins margins(1, 20, 1, 1);
    const QRect client = placeBelowOnScreen(mainFrame, margins, QSize(913, 500), available);
    QCOMPARE(client, expected);
    QVERIFY(available.contains(client.marginsAdded(margins)));
}

void TestMap::lowScreenMakesRoomForTheMap_data()
{
    QTest::addColumn<QRect>("available");
    QTest::addColumn<bool>("moved");
    QTest::addColumn<QPoint>("mainAt"); // the main window's frame, when moved
    // Centred on a 768-line screen, the main window leaves about 300 lines
    // above and below: it goes to the top, and the map below gets them all.
    QTest::newRow("1024x768") << QRect(0, 0, 1024, 768) << true << QPoint(54, 0);
    QTest::newRow("1366x768") << QRect(0, 0, 1366, 768) << true << QPoint(225, 0);
    QTest::newRow("1440x900") << QRect(0, 0, 1440, 900) << true << QPoint(262, 0);
    QTest::newRow("panel at the top") << QRect(0, 32, 1024, 736) << true << QPoint(54, 32);
    QTest::newRow("second screen") << QRect(1920, 0, 1366, 768) << true << QPoint(2145, 0);
    // A 1200-line screen leaves room enough round the centred window.
    QTest::newRow("1600x1200") << QRect(0, 0, 1600, 1200) << false << QPoint();
}

void TestMap::lowScreenMakesRoomForTheMap()
{
    QFETCH(QRect, available);
    QFETCH(bool, moved);
    QFETCH(QPoint, mainAt);
    const QSize mainFrame(915, 154);
    const QMargins margins(1, 20, 1, 1);
    const auto at = mainPlaceForMap(mainFrame, 500 + 21, available);
    QCOMPARE(bool(at), moved);
    if (!moved)
        return;
    QCOMPARE(*at, mainAt);
    // Then the map below it has its whole first height, on the screen.
    const QRect client = placeBelowOnScreen(QRect(*at, mainFrame), margins, QSize(913, 500), available);
    QCOMPARE(client.size(), QSize(913, 500));
    QCOMPARE(client.top(), at->y() + mainFrame.height() + margins.top());
    QVERIFY(available.contains(client.marginsAdded(margins)));
}

void TestMap::windowGeometryRoundTrips()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QWidget main;
    main.setGeometry(40, 30, 500, 200);
    {
        MapWindow first(dir.path());
        first.placeBelow(&main);
        QCOMPARE(first.frameGeometry().top(), main.frameGeometry().bottom() + 1);
        // The offscreen screen is narrower than the map: it is kept on it.
        QVERIFY2(main.screen()->availableGeometry().contains(first.frameGeometry()),
                 qPrintable(QStringLiteral("%1 %2 %3 %4 in %5 %6 %7 %8")
                                .arg(first.frameGeometry().x()).arg(first.frameGeometry().y())
                                .arg(first.frameGeometry().width()).arg(first.frameGeometry().height())
                                .arg(main.screen()->availableGeometry().x()).arg(main.screen()->availableGeometry().y())
                                .arg(main.screen()->availableGeometry().width()).arg(main.screen()->availableGeometry().height())));
        first.setGeometry(60, 90, 700, 420);
        first.save();
    }
    const auto place = readMapPlace(dir.filePath(QStringLiteral("Map.ini")));
    QVERIFY(place);
    QCOMPARE(*place, QRect(60, 90, 700, 420));
    MapWindow second(dir.path());
    QVERIFY(second.hasSavedPlace());
    QCOMPARE(second.geometry(), QRect(60, 90, 700, 420));
    second.placeBelow(&main); // a saved place wins over the first-start place
    QCOMPARE(second.geometry(), QRect(60, 90, 700, 420));

    // A file with nonsense in it is not a place.
    {
        QFile f(dir.filePath(QStringLiteral("Map.ini")));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("[Window]\nx=abc\ny=5\nwidth=3\nheight=400\n");
    }
    MapWindow third(dir.path());
    QVERIFY(!third.hasSavedPlace());
    QCOMPARE(third.size(), QSize(913, 500));
}

QTEST_MAIN(TestMap)
#include "tst_map.moc"
