// The map window inside the program: what the feed gathers from the hunt,
// the live fix, the options and the GPS, a click on a line that drops the
// bearing from the fix, the fix label that opens the map, and Map.ini.
#include "app/MapFeed.h"
#include "support/Drive.h"
#include "support/Fakes.h"
#include "support/MapReference.h"
#include "support/NmeaStream.h"
#include "support/TestUtil.h"
#include "ui/MainWindow.h"
#include "ui/MapView.h"
#include "ui/MapWindow.h"

#include <QLabel>
#include <QSignalSpy>
#include <QtTest>

#include <cmath>

using namespace lumora;
using namespace lumora::test;

namespace {


int lineCount(const QByteArray& bytes) { return int(bytes.count('\n')); }

// The program's windows on fakes, wired as main() wires them.
struct MapRig : Rig {
    std::unique_ptr<MainWindow> main;
    std::unique_ptr<OptionsWindow> options;
    std::unique_ptr<MapFeed> feed;
    std::unique_ptr<MapWindow> map;

    MapRig()
    {
        main = std::make_unique<MainWindow>(f());
        options = std::make_unique<OptionsWindow>(f(), *main);
        installKeyDiscard(f(), *main, *options);
        feed = std::make_unique<MapFeed>(f());
        map = std::make_unique<MapWindow>(folder());
        map->showFeed(*feed);
        map->openOnClickOf(label());
        start();
    }
    ~MapRig()
    {
        map.reset();
        feed.reset();
        options.reset();
        main.reset();
    }
    QLabel* label() const { return main->findChild<QLabel*>(QStringLiteral("Label_IDENT")); }
    QString labelText() const { return f().controls().Label_IDENT.caption(); }
    const Form_Kest_Bearcast& f() const { return *form; }
    Form_Kest_Bearcast& f() { return *form; }

    // Three 20-mile bearings from 34 25.11, 34 35.11 and 34 45.11 N at
    // 119 44.50 W, bearing 045, 090 and 135: they meet about 10 miles east
    // of the second observer.
    void takeThreePlots()
    {
        for (int guard = 0; guard < 10 && f().controls().CmdButton_RANGE.value() != QStringLiteral("20"); ++guard)
            f().CmdButton_RANGE_Click();
        const char* bearings[] = {"045", "090", "135"};
        for (int i = 0; i < 3; ++i) {
            if (i > 0) {
                f().CmdButton_LAT_MINX10_UP_Click();
                f().plotter().Timer_BLINK_Timer();
            }
            setBearing(f(), bearings[i]);
            f().CmdButton_ADD_PLOT_Click();
        }
        waitForFix();
    }
    // The estimate is worked out off the GUI thread.
    void waitForFix() const { QTRY_VERIFY_WITH_TIMEOUT(!f().liveFix().busy(), 10000); }
};

} // namespace

class TestMapWindow : public QObject {
    Q_OBJECT
private slots:
    void feedFollowsHuntFixAndColour();
    void clickOnLineTogglesExclusion();
    void fixLabelClickShowsMap();
    void placeKeptInMapIni();
    void gpsThroughPortExtendsTrackAndMovesVehicle();
    void opensAtTheDisplayedPosition_data();
    void opensAtTheDisplayedPosition();
};

void TestMapWindow::feedFollowsHuntFixAndColour()
{
    MapRig rig;
    QVERIFY(rig.feed->scene().plots.empty());
    QVERIFY(!rig.feed->scene().fix);
    QVERIFY(!rig.feed->scene().vehicle);
    QSignalSpy changed(rig.feed.get(), &MapFeed::sceneChanged);
    rig.takeThreePlots();
    QVERIFY(changed.count() >= 3);

    const MapScene& scene = rig.feed->scene();
    const auto& plots = rig.f().hunt().plots();
    QCOMPARE(plots.size(), size_t(3));
    QCOMPARE(scene.plots.size(), size_t(3));
    const int bearings[] = {45, 90, 135};
    for (size_t i = 0; i < 3; ++i) {
        QCOMPARE(scene.plots[i].number, int(i) + 1);
        QCOMPARE(scene.plots[i].latitude, double(plots[i].latitude));
        QCOMPARE(scene.plots[i].longitude, double(plots[i].longitude));
        QCOMPARE(scene.plots[i].bearingDeg, double(bearings[i]));
        QCOMPARE(scene.plots[i].lengthMiles, 20.0);
        QVERIFY(!scene.plots[i].excluded);
    }
    QVERIFY(std::fabs(scene.plots[1].latitude - (34 + 35.11 / 60)) < 1e-4);
    // The fix and its ellipse as the live fix has them.
    const FixResult& fix = rig.f().liveFix().fix();
    QVERIFY(fix.ok);
    QVERIFY(scene.fix);
    QCOMPARE(scene.fix->latitude, fix.latitude);
    QCOMPARE(scene.fix->longitude, fix.longitude);
    QCOMPARE(scene.fix->semiMajorM, fix.ellipse.semiMajor);
    QCOMPARE(scene.fix->semiMinorM, fix.ellipse.semiMinor);
    QCOMPARE(scene.fix->majorAzimuthDeg, fix.ellipse.majorAzimuth);
    // No GPS: the vehicle stands where the last plot was taken.
    QVERIFY(scene.vehicle);
    QCOMPARE(scene.vehicle->latitude, double(plots[2].latitude));
    QVERIFY(!scene.vehicle->hasCourse);
    // The map has it all.
    QCOMPARE(rig.map->view().scene().plots.size(), size_t(3));
    QVERIFY(rig.map->view().scene().fix);

    // The default vector colour is red; a new one reaches the map at once.
    QCOMPARE(scene.vectorColour, QColor(255, 0, 0));
    rig.dialogs.colourAnswers = {65280}; // green
    rig.f().CmdButton_VECTOR_COLOR_Click();
    QCOMPARE(rig.feed->scene().vectorColour, QColor(0, 255, 0));
    QCOMPARE(rig.map->view().scene().vectorColour, QColor(0, 255, 0));
}

void TestMapWindow::clickOnLineTogglesExclusion()
{
    MapRig rig;
    rig.takeThreePlots();
    const QString label0 = rig.labelText();
    QVERIFY2(label0.endsWith(QStringLiteral("3 OF 3 BEARINGS")), qPrintable(label0));
    const FixResult fix0 = rig.f().liveFix().fix();
    const QString fixFile = rig.folder() + QStringLiteral("Current_Fix.kml");
    QVERIFY(fileBytes(fixFile).contains("excluded by the operator: none."));

    rig.map->show();
    QVERIFY(QTest::qWaitForWindowExposed(rig.map.get()));
    MapView& view = rig.map->view();
    // A quarter of the way along plot 2's line, where the others are miles off.
    const MapPlot p2 = rig.feed->scene().plots[1];
    const GeoPoint g = direct(p2.latitude, p2.longitude, 90, 0.25 * 20 * 1609.344);
    const QPoint at = refScreen(g.latitude, g.longitude, view.viewport(), view.size()).toPoint();
    QVERIFY2(view.rect().adjusted(10, 10, -10, -10).contains(at),
             qPrintable(QStringLiteral("%1,%2").arg(at.x()).arg(at.y())));
    // What the map drew there is the line.
    QVERIFY(view.grab().toImage().pixelColor(at) == rig.feed->scene().vectorColour);

    QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, at);
    rig.waitForFix();
    QVERIFY(rig.f().liveFix().isExcluded(2));
    QVERIFY(!rig.f().liveFix().isExcluded(1) && !rig.f().liveFix().isExcluded(3));
    const FixResult& fix1 = rig.f().liveFix().fix();
    QVERIFY(fix1.ok);
    QVERIFY(fix1.latitude != fix0.latitude || fix1.longitude != fix0.longitude);
    QCOMPARE(fix1.excludedByOperator, std::vector<int>{2});
    const QString label1 = rig.labelText();
    QVERIFY(label1 != label0);
    QVERIFY2(label1.endsWith(QStringLiteral("2 OF 3 BEARINGS")), qPrintable(label1));
    QCOMPARE(rig.label()->text(), label1);
    QVERIFY(fileBytes(fixFile).contains("excluded by the operator: 2."));
    // The map shows the line excluded and the new fix.
    QVERIFY(view.scene().plots[1].excluded);
    QCOMPARE(view.scene().fix->latitude, fix1.latitude);
    // The plot stays in the hunt file.
    QCOMPARE(rig.f().hunt().size(), 3);

    // The same line clicked again counts once more.
    QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, at);
    rig.waitForFix();
    QVERIFY(!rig.f().liveFix().isExcluded(2));
    QCOMPARE(rig.f().liveFix().fix().latitude, fix0.latitude);
    QCOMPARE(rig.f().liveFix().fix().longitude, fix0.longitude);
    QCOMPARE(rig.labelText(), label0);
    QVERIFY(fileBytes(fixFile).contains("excluded by the operator: none."));
    QVERIFY(!view.scene().plots[1].excluded);
}

void TestMapWindow::fixLabelClickShowsMap()
{
    MapRig rig;
    rig.main->show();
    QVERIFY(QTest::qWaitForWindowExposed(rig.main.get()));
    QVERIFY(!rig.map->isVisible());
    // The main window keeps its size and the label its place.
    QCOMPARE(rig.main->size(), QSize(913, 133));
    QCOMPARE(rig.label()->geometry(), QRect(8, 112, 897, 17));

    // A right click does nothing; a left click opens the map.
    QTest::mouseClick(rig.label(), Qt::RightButton);
    QVERIFY(!rig.map->isVisible());
    QTest::mouseClick(rig.label(), Qt::LeftButton);
    QVERIFY(rig.map->isVisible());
    QVERIFY(QTest::qWaitForWindowExposed(rig.map.get()));
    QCOMPARE(rig.map->windowTitle(), QStringLiteral("Lumora Map"));

    // Closed by its frame it hides, and the label brings it back.
    QVERIFY(!rig.map->close());
    QVERIFY(!rig.map->isVisible());
    QTest::mouseClick(rig.label(), Qt::LeftButton);
    QVERIFY(rig.map->isVisible());
    // The map does not keep the program running once the main window closes.
    QVERIFY(!rig.map->testAttribute(Qt::WA_QuitOnClose));
}

void TestMapWindow::placeKeptInMapIni()
{
    QString folder;
    const QRect place(70, 200, 720, 410);
    {
        MapRig rig;
        folder = rig.folder();
        rig.main->show();
        rig.map->placeBelow(rig.main.get());
        rig.map->show();
        QVERIFY(QTest::qWaitForWindowExposed(rig.map.get()));
        rig.map->setGeometry(place);
        QVERIFY(!rig.map->close()); // hidden, and its place written
        // Shut-down through the main window: the settings file is written.
        QVERIFY(rig.f().closeRequest());
        const QByteArray settings = fileBytes(folder + QStringLiteral("Vantor.ini"));
        QCOMPARE(lineCount(settings), 20);
        QVERIFY(!settings.contains("Window") && !settings.contains("width"));
        const auto saved = readMapPlace(folder + QStringLiteral("Map.ini"));
        QVERIFY(saved);
        QCOMPARE(*saved, place);
        // The next run opens it where it was.
        MapWindow again(folder);
        QVERIFY(again.hasSavedPlace());
        QCOMPARE(again.geometry(), place);
        again.placeBelow(rig.main.get());
        QCOMPARE(again.geometry(), place);
        QCOMPARE(lineCount(fileBytes(folder + QStringLiteral("Vantor.ini"))), 20);
    }
    // The tiles are looked for in the data folder, and the data folder is ~/Vantor.
    QCOMPARE(QDir::cleanPath(Form_Kest_Bearcast::dataFolderPath()), QDir::home().filePath(QStringLiteral("Vantor")));
}

void TestMapWindow::gpsThroughPortExtendsTrackAndMovesVehicle()
{
    MapRig rig;
    rig.f().CmdButton_POSIT_SOURCE_Click(); // the GPS; the port opens
    QVERIFY(rig.port.isOpen());
    rig.takeThreePlots();
    rig.map->show();
    QVERIFY(QTest::qWaitForWindowExposed(rig.map.get()));
    QSignalSpy still(rig.feed.get(), &MapFeed::sceneChanged);
    QSignalSpy moved(rig.feed.get(), &MapFeed::moved);

    // North along 119 44.500 W, 0.02' (37 m) a second, heading 000 at 40 knots.
    const auto rmc = [](int second, double latMinutes, int speed, int course) {
        const QByteArray lat = "34" + QByteArray::number(latMinutes, 'f', 3).rightJustified(6, '0');
        return line("GPRMC,0900" + QByteArray::number(second).rightJustified(2, '0') + ",A," + lat
                    + ",N,11944.500,W," + QByteArray::number(speed) + "," + QByteArray::number(course) + ",070326,,");
    };
    for (int s = 0; s < 10; ++s) {
        const double minutes = 50.0 + 0.02 * s;
        rig.port.feed(rmc(s, minutes, 40, 0));
        const MapScene& scene = rig.feed->scene();
        QCOMPARE(scene.track.size(), size_t(s + 1));
        QVERIFY(std::fabs(scene.track.back().latitude - (34 + minutes / 60)) < 1e-9);
        QVERIFY(scene.vehicle && scene.vehicle->hasCourse);
        QVERIFY(std::fabs(scene.vehicle->latitude - (34 + minutes / 60)) < 1e-9);
        QCOMPARE(scene.vehicle->longitude, -(119 + 44.5 / 60));
        QCOMPARE(scene.vehicle->courseDeg, 0.0);
        // The map took the new point without projecting the plots again.
        QCOMPARE(rig.map->view().scene().track.size(), size_t(s + 1));
        QCOMPARE(rig.map->view().projected().lastReprojected(), 0);
    }
    QCOMPARE(moved.count(), 10);
    QCOMPARE(still.count(), 0);

    // Stopped: the vehicle turns to a dot, the track does not grow.
    rig.port.feed(rmc(10, 50.18, 0, 0));
    rig.port.feed(rmc(11, 50.18, 0, 0));
    QCOMPARE(rig.feed->scene().track.size(), size_t(10));
    QVERIFY(!rig.feed->scene().vehicle->hasCourse);
    // A turn east moves the arrow round.
    rig.port.feed(rmc(12, 50.20, 30, 90));
    QCOMPARE(rig.feed->scene().track.size(), size_t(11));
    QCOMPARE(rig.map->view().scene().vehicle->courseDeg, 90.0);
    // The arrow is drawn where the map puts the vehicle.
    MapView& view = rig.map->view();
    QTest::keyClick(&view, Qt::Key_Home); // follow the vehicle: it is centred
    rig.port.feed(rmc(13, 50.22, 30, 90));
    const MapVehicle v = *view.scene().vehicle;
    const QPointF at = refScreen(v.latitude, v.longitude, view.viewport(), view.size());
    QVERIFY(QLineF(at, QPointF(view.width() / 2.0, view.height() / 2.0)).length() < 1.0);
    const QImage img = view.grab().toImage();
    QCOMPARE(img.pixelColor(at.toPoint()), MapView::vehicleColour());
    // A sentence without a fix changes nothing on the map.
    rig.port.feed(line("GPRMC,090014,V,3450.240,N,11944.500,W,30,90,070326,,"));
    QCOMPARE(rig.feed->scene().track.size(), size_t(12));
}

void TestMapWindow::opensAtTheDisplayedPosition_data()
{
    QTest::addColumn<QString>("digits"); // the thirteen position digits in the settings
    QTest::addColumn<QString>("hemispheres");
    QTest::addColumn<double>("latitude");
    QTest::addColumn<double>("longitude");
    QTest::newRow("default") << "3425111194450" << "NW" << 34.4185 << -119.741667;
    QTest::newRow("south east") << "3352001511230" << "SE" << -33.8666667 << 151.2050;
}

// Before any plot or GPS fix the map shows where the displays say the
// operator is, at a regional scale, not the whole world.
void TestMapWindow::opensAtTheDisplayedPosition()
{
    QFETCH(QString, digits);
    QFETCH(QString, hemispheres);
    QFETCH(double, latitude);
    QFETCH(double, longitude);
    Rig rig;
    const QByteArray settings = settingsWithPosition(digits, qPrintable(hemispheres.left(1)),
                                                     qPrintable(hemispheres.mid(1)));
    QVERIFY(rig.start(&settings));
    MapFeed feed(rig.f());
    MapWindow map(rig.folder());
    map.resize(913, 500);
    map.showFeed(feed);
    QVERIFY(!feed.scene().vehicle);
    feed.showDisplayedPosition();
    QVERIFY(feed.scene().vehicle);
    QVERIFY(std::fabs(feed.scene().vehicle->latitude - latitude) < 1e-4);
    QVERIFY(std::fabs(feed.scene().vehicle->longitude - longitude) < 1e-4);
    const Viewport& vp = map.view().viewport();
    QCOMPARE(vp.zoom(), 12.0);
    const QPointF at = refScreen(latitude, longitude, vp, map.view().size());
    QVERIFY2(std::fabs(at.x() - map.view().width() / 2.0) < 1.0 && std::fabs(at.y() - map.view().height() / 2.0) < 1.0,
             qPrintable(QStringLiteral("%1,%2").arg(at.x()).arg(at.y())));

    // The first plot takes over: the map then fits the hunt.
    rig.f().CmdButton_ADD_PLOT_Click();
    QCOMPARE(feed.scene().plots.size(), size_t(1));
    QVERIFY(map.view().viewport().zoom() != 12.0);
}

QTEST_MAIN(TestMapWindow)
#include "tst_map_window.moc"
