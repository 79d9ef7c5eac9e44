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
#include "ui/Widgets.h"
#include "map/MapText.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <cmath>
#include <cstring>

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
            waitForFix(); // plots some seconds apart, as on the road
        }
    }
    // The estimate is worked out off the GUI thread.
    void waitForFix() const { QTRY_VERIFY_WITH_TIMEOUT(!f().liveFix().busy(), 10000); }
};

} // namespace

class TestMapWindow : public QObject {
    Q_OBJECT
private slots:
    void feedFollowsHuntFixAndColour();
    void clickSelectsDeleteToggles();
    void contextMenuAndDoubleClick();
    void secondClickStepsToNextLine();
    void spaceInEveryWindowTakesAPlot_data();
    void spaceInEveryWindowTakesAPlot();
    void optionsWindowBuiltWhenFirstShown();
    void glyphsDecodedAsQtReadsThem();
    void gpsLostLeavesVehicleStale();
    void fullPrecisionTrack();
    void closedMapDrawsTheSameWhenShownAgain();
    void ownerDrivesOneUpdatePerPlot();
    void menuAndLabelHints();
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

void TestMapWindow::clickSelectsDeleteToggles()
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
    const QColor there = view.grab().toImage().pixelColor(at);
    QVERIFY2(there.red() > 200 && there.green() < 90 && there.blue() < 90, qPrintable(there.name()));

    // A click selects the line: highlighted, its details in the readout, the fix untouched.
    QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, at);
    QCOMPARE(view.selectedPlot(), 2);
    QVERIFY(!rig.f().liveFix().isExcluded(2));
    QCOMPARE(rig.labelText(), label0);
    QVERIFY(fileBytes(fixFile).contains("excluded by the operator: none."));
    // Beside the line, the highlight: yellow where the ground was pale.
    const QColor beside = view.grab().toImage().pixelColor(at + QPoint(0, 3));
    QVERIFY2(beside.red() > 200 && beside.green() > 170 && beside.blue() < 130, qPrintable(beside.name()));

    // Delete drops it: the label and Current_Fix.kml follow at once.
    QTest::keyClick(&view, Qt::Key_Delete);
    rig.waitForFix();
    QVERIFY(rig.f().liveFix().isExcluded(2));
    QVERIFY(!rig.f().liveFix().isExcluded(1) && !rig.f().liveFix().isExcluded(3));
    const FixResult& fix1 = rig.f().liveFix().fix();
    QVERIFY(fix1.ok);
    QVERIFY(fix1.latitude != fix0.latitude || fix1.longitude != fix0.longitude);
    QCOMPARE(fix1.excludedByOperator, std::vector<int>{2});
    const QString label1 = rig.labelText();
    QVERIFY2(label1.endsWith(QStringLiteral("2 OF 3 BEARINGS")), qPrintable(label1));
    QCOMPARE(rig.label()->text(), label1);
    QVERIFY(fileBytes(fixFile).contains("excluded by the operator: 2."));
    QVERIFY(view.scene().plots[1].excluded);
    QCOMPARE(view.scene().fix->latitude, fix1.latitude);
    QCOMPARE(rig.f().hunt().size(), 3); // the plot stays in the hunt file
    QCOMPARE(view.selectedPlot(), 2);   // and stays selected

    // Further clicks on it change nothing; Delete again brings it back.
    QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, at);
    QVERIFY(rig.f().liveFix().isExcluded(2));
    QTest::keyClick(&view, Qt::Key_Delete);
    rig.waitForFix();
    QVERIFY(!rig.f().liveFix().isExcluded(2));
    QCOMPARE(rig.f().liveFix().fix().latitude, fix0.latitude);
    QCOMPARE(rig.labelText(), label0);
    QVERIFY(fileBytes(fixFile).contains("excluded by the operator: none."));

    // A click on empty ground clears the selection; Delete then does nothing.
    QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, QPoint(5, view.height() / 2));
    QCOMPARE(view.selectedPlot(), -1);
    QTest::keyClick(&view, Qt::Key_Delete);
    QVERIFY(fileBytes(fixFile).contains("excluded by the operator: none."));
}

void TestMapWindow::contextMenuAndDoubleClick()
{
    MapRig rig;
    rig.takeThreePlots();
    const QString fixFile = rig.folder() + QStringLiteral("Current_Fix.kml");
    rig.map->show();
    QVERIFY(QTest::qWaitForWindowExposed(rig.map.get()));
    MapView& view = rig.map->view();
    const MapPlot p3 = rig.feed->scene().plots[2];
    const GeoPoint g = direct(p3.latitude, p3.longitude, 135, 0.2 * 20 * 1609.344);
    const QPoint at = refScreen(g.latitude, g.longitude, view.viewport(), view.size()).toPoint();

    // A double-click on a line fits the view and drops nothing.
    view.setViewport(Viewport(view.viewport().centre(), view.viewport().zoom() - 1, view.size()));
    const QPoint at2 = refScreen(g.latitude, g.longitude, view.viewport(), view.size()).toPoint();
    QTest::mouseDClick(&view, Qt::LeftButton, Qt::NoModifier, at2);
    QVERIFY(!rig.f().liveFix().isExcluded(3));
    QVERIFY(fileBytes(fixFile).contains("excluded by the operator: none."));
    QCOMPARE(view.viewport().centre(), Viewport(view.viewport()).centre());
    const QPoint fitted = refScreen(g.latitude, g.longitude, view.viewport(), view.size()).toPoint();
    QCOMPARE(fitted, at);

    // The line's context menu offers to drop it, and then to restore it.
    std::unique_ptr<QMenu> menu(view.contextMenuAt(at));
    QAction* toggle = menu->findChild<QAction*>(QStringLiteral("toggleBearing"));
    QVERIFY(toggle);
    QCOMPARE(toggle->text(), QStringLiteral("Drop bearing 3 from the fix"));
    QCOMPARE(view.selectedPlot(), 3);
    toggle->trigger();
    rig.waitForFix();
    QVERIFY(rig.f().liveFix().isExcluded(3));
    QVERIFY(fileBytes(fixFile).contains("excluded by the operator: 3."));
    menu.reset(view.contextMenuAt(at));
    toggle = menu->findChild<QAction*>(QStringLiteral("toggleBearing"));
    QCOMPARE(toggle->text(), QStringLiteral("Restore bearing 3 to the fix"));
    toggle->trigger();
    rig.waitForFix();
    QVERIFY(fileBytes(fixFile).contains("excluded by the operator: none."));
    // Off the lines it has no such entry.
    menu.reset(view.contextMenuAt(QPoint(5, 5)));
    QVERIFY(!menu->findChild<QAction*>(QStringLiteral("toggleBearing")));
}

void TestMapWindow::secondClickStepsToNextLine()
{
    MapRig rig;
    rig.takeThreePlots();
    rig.map->show();
    QVERIFY(QTest::qWaitForWindowExposed(rig.map.get()));
    MapView& view = rig.map->view();
    // Where lines 1 (045) and 2 (090) meet: walk along line 2 to the
    // place nearest line 1.
    const MapPlot p1 = rig.feed->scene().plots[0], p2 = rig.feed->scene().plots[1];
    QPoint crossing;
    double best = 1e9;
    for (int i = 0; i <= 400; ++i) {
        const GeoPoint g = direct(p2.latitude, p2.longitude, 90, i / 400.0 * 20 * 1609.344);
        const QPointF s = refScreen(g.latitude, g.longitude, view.viewport(), view.size());
        const auto hits = view.projected().hitTestAll(view.viewport(), s, 1.0);
        if (std::find(hits.begin(), hits.end(), 1) != hits.end()) {
            const QPointF a = refScreen(p1.latitude, p1.longitude, view.viewport(), view.size());
            if (QLineF(a, s).length() < best) {
                best = QLineF(a, s).length();
                crossing = s.toPoint();
            }
        }
    }
    QVERIFY(best < 1e9);
    const std::vector<int> there = view.projected().hitTestAll(view.viewport(), crossing, MapView::kClickTolerancePx);
    QVERIFY(there.size() >= 2);
    QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, crossing);
    const int first = view.selectedPlot();
    QVERIFY(first == 1 || first == 2);
    QTest::qWait(QApplication::doubleClickInterval() + 50); // two clicks, not a double-click
    QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, crossing);
    const int second = view.selectedPlot();
    QVERIFY(second != first && (second == 1 || second == 2));
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, crossing + QPoint(1, 0));
    QVERIFY(view.selectedPlot() != second);
    // None of it touched the fix.
    QVERIFY(!rig.f().liveFix().isExcluded(1) && !rig.f().liveFix().isExcluded(2));
}

void TestMapWindow::spaceInEveryWindowTakesAPlot_data()
{
    QTest::addColumn<QString>("window");
    QTest::newRow("map") << "map";
    QTest::newRow("options") << "options";
}

void TestMapWindow::spaceInEveryWindowTakesAPlot()
{
    QFETCH(QString, window);
    MapRig rig;
    rig.main->show();
    rig.map->show();
    QVERIFY(QTest::qWaitForWindowExposed(rig.map.get()));
    QWidget* target = &rig.map->view();
    if (window == QStringLiteral("options")) {
        rig.f().CmdButton_SHOW_OPTIONS_Click();
        target = rig.options->findChild<QPushButton*>(QStringLiteral("CmdButton_COMM_PORT"));
        QVERIFY(target);
    }
    const auto send = [target](QEvent::Type type, unsigned long at, bool repeat = false) {
        QKeyEvent e(type, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), repeat);
        e.setTimestamp(at);
        QApplication::sendEvent(target, &e);
    };
    // One strike, one plot.
    send(QEvent::KeyPress, 1000);
    send(QEvent::KeyRelease, 1100);
    QCOMPARE(int(rig.f().plotter().NUMBER_OF_PLOTS()), 1);
    // Held for two seconds, as X11 delivers it: still one plot, even while ADD PLOT is busy.
    unsigned long t = 5000;
    send(QEvent::KeyPress, t);
    for (int i = 0; i < 30; ++i) {
        t += 66;
        send(QEvent::KeyRelease, t);
        send(QEvent::KeyPress, t);
    }
    send(QEvent::KeyRelease, t + 40);
    QCOMPARE(int(rig.f().plotter().NUMBER_OF_PLOTS()), 2);
    // The button with the focus was not pressed by it.
    QCOMPARE(int(rig.f().instruments().port().portNumber()), 1);
    // The map's own keys still work there.
    if (window == QStringLiteral("map")) {
        QTest::keyClick(&rig.map->view(), Qt::Key_N);
        QVERIFY(rig.map->view().isNight());
    }
}

void TestMapWindow::gpsLostLeavesVehicleStale()
{
    MapRig rig;
    rig.f().CmdButton_POSIT_SOURCE_Click();
    rig.map->show();
    QVERIFY(QTest::qWaitForWindowExposed(rig.map.get()));
    rig.port.feed(line("GPRMC,090000,A,3450.000,N,11944.500,W,30,90,070326,,"));
    QVERIFY(rig.feed->scene().vehicle && !rig.feed->scene().vehicle->stale);
    // Seconds pass with nothing from the receiver: after the time-out the
    // position shows dashes, and the map says the vehicle is stale.
    int ticks = 0;
    while (rig.f().instruments().GPS_TIMEOUT() > 0 && ticks < 30) {
        rig.f().instruments().Timer_TIMEOUT_Timer();
        rig.feed->tick();
        ++ticks;
    }
    QVERIFY(rig.feed->scene().vehicle->stale);
    QCOMPARE(rig.feed->scene().vehicle->staleSeconds, ticks);
    rig.f().instruments().Timer_TIMEOUT_Timer();
    rig.feed->tick();
    QCOMPARE(rig.map->view().scene().vehicle->staleSeconds, ticks + 1);
    MapView& view = rig.map->view();
    const MapVehicle v = *view.scene().vehicle;
    const QPointF at = refScreen(v.latitude, v.longitude, view.viewport(), view.size());
    QCOMPARE(view.grab().toImage().pixelColor(at.toPoint()), view.palette().stale);
    QVERIFY(fromVehicleText(v, {34.9, -119.7}).startsWith(QStringLiteral("GPS LOST %1 s ago").arg(ticks + 1)));
    // A new position makes it live again.
    rig.port.feed(line("GPRMC,090100,A,3450.100,N,11944.500,W,30,90,070326,,"));
    QVERIFY(!rig.feed->scene().vehicle->stale);
    QCOMPARE(view.grab().toImage().pixelColor(refScreen(34 + 50.1 / 60, v.longitude, view.viewport(), view.size()).toPoint()),
             MapView::vehicleColour());
}

void TestMapWindow::fullPrecisionTrack()
{
    MapRig rig;
    // A receiver with more digits than the displays' 0.01' grid.
    const double lat0 = 34.8333337, lon0 = -119.7416671;
    for (int i = 0; i < 5; ++i)
        rig.feed->receiverPosition(lat0 + i * 1.03e-4, lon0, 0.0);
    const MapScene& scene = rig.feed->scene();
    QCOMPARE(scene.track.size(), size_t(5));
    for (int i = 0; i < 5; ++i)
        QCOMPARE(scene.track[size_t(i)].latitude, lat0 + i * 1.03e-4);
    QCOMPARE(scene.vehicle->latitude, lat0 + 4 * 1.03e-4);
    QCOMPARE(rig.map->view().scene().track.size(), size_t(5));
}

// A closed map lets its pictures go; shown again, it draws the same map
// (lines, numbers, track and vehicle) as before it was closed.
void TestMapWindow::closedMapDrawsTheSameWhenShownAgain()
{
    MapRig rig;
    rig.takeThreePlots();
    rig.feed->receiverPosition(34.7, -119.6, 0.0);
    rig.map->show();
    QVERIFY(QTest::qWaitForWindowExposed(rig.map.get()));
    const QImage before = rig.map->view().picture();
    QVERIFY(!before.isNull());
    rig.map->hide();
    QVERIFY(!rig.map->view().isVisible());
    rig.map->show();
    QVERIFY(QTest::qWaitForWindowExposed(rig.map.get()));
    const QImage after = rig.map->view().picture();
    QCOMPARE(after.size(), before.size());
    QCOMPARE(after, before);
}

// The session orders a plot's work: one map update per plot, with the
// plot and the fix that came of it together.
void TestMapWindow::ownerDrivesOneUpdatePerPlot()
{
    MapRig rig;
    QSignalSpy changed(rig.feed.get(), &MapFeed::sceneChanged);
    rig.takeThreePlots();
    QCOMPARE(changed.count(), 3);
    QCOMPARE(rig.feed->scene().plots.size(), size_t(3));
    QVERIFY(rig.feed->scene().fix);
    QCOMPARE(rig.feed->scene().fix->latitude, rig.f().liveFix().fix().latitude);
    QCOMPARE(rig.feed->scene().vehicle->latitude, double(rig.f().hunt().plots().back().latitude));
    QCOMPARE(rig.map->view().scene().plots.size(), size_t(3));
}

void TestMapWindow::menuAndLabelHints()
{
    MapRig rig;
    // The label says it opens the map.
    QCOMPARE(rig.label()->cursor().shape(), Qt::PointingHandCursor);
    QVERIFY(rig.label()->toolTip().contains(QStringLiteral("map")));
    // The menu bar: View with fit, follow, night, tiles and picture; Hunt.
    QStringList titles;
    for (QAction* a : rig.map->menuBar()->actions())
        titles << a->text().remove(QLatin1Char('&'));
    QCOMPARE(titles, (QStringList{QStringLiteral("View"), QStringLiteral("Hunt")}));
    QCOMPARE(rig.map->menu(QStringLiteral("View")), rig.map->menu(QStringLiteral("&View")));
    QMenu* added = rig.map->menu(QStringLiteral("Journal")); // another part's menu goes at the end
    QCOMPARE(rig.map->menuBar()->actions().size(), 3);
    QCOMPARE(rig.map->menuBar()->actions().last()->menu(), added);
    for (const char* name : {"fitHunt", "followVehicle", "nightPalette", "showTiles", "savePicture", "toggleSelected"})
        QVERIFY2(rig.map->findChild<QAction*>(QLatin1String(name)), name);

    // The night palette and the tiles choice are kept in Map.ini.
    rig.map->show();
    QVERIFY(QTest::qWaitForWindowExposed(rig.map.get()));
    rig.map->findChild<QAction*>(QStringLiteral("nightPalette"))->trigger();
    QVERIFY(rig.map->view().isNight());
    rig.map->findChild<QAction*>(QStringLiteral("showTiles"))->trigger();
    QVERIFY(!rig.map->view().tilesShown());
    rig.map->save();
    const MapIniValues ini = readMapIni(rig.folder() + QStringLiteral("Map.ini"));
    QVERIFY(ini.night);
    QVERIFY(!ini.tiles);
    {
        MapWindow again(rig.folder());
        QVERIFY(again.view().isNight());
        QVERIFY(!again.view().tilesShown());
        QVERIFY(again.findChild<QAction*>(QStringLiteral("nightPalette"))->isChecked());
    }
    // The night palette draws on a dark ground.
    const QImage night = rig.map->view().grab().toImage();
    QVERIFY(qGray(night.pixel(night.width() / 2, night.height() / 2)) < 80);

    // The view saved as a picture in the data folder.
    QString error;
    const QString path = rig.map->savePicture(&error);
    QVERIFY2(!path.isEmpty(), qPrintable(error));
    QVERIFY(path.startsWith(rig.folder()));
    QImage saved(path);
    QCOMPARE(saved.size(), rig.map->view().size() * rig.map->view().devicePixelRatio());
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
    const QRect place(70, 60, 720, 410);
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

    // North along 119 44.500 W, 0.0173' (32 m) a second, heading 000 at 40
    // knots, with more digits than the displays' 0.01' grid: the track
    // and the vehicle keep them.
    const auto rmc = [](int second, double latMinutes, int speed, int course) {
        const QByteArray lat = "34" + QByteArray::number(latMinutes, 'f', 4).rightJustified(7, '0');
        return line("GPRMC,0900" + QByteArray::number(second).rightJustified(2, '0') + ",A," + lat
                    + ",N,11944.500,W," + QByteArray::number(speed) + "," + QByteArray::number(course) + ",070326,,");
    };
    for (int s = 0; s < 10; ++s) {
        const double minutes = 50.0 + 0.0173 * s;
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
    rig.port.feed(rmc(10, 50.1557, 0, 0));
    rig.port.feed(rmc(11, 50.1557, 0, 0));
    QCOMPARE(rig.feed->scene().track.size(), size_t(10));
    QVERIFY(!rig.feed->scene().vehicle->hasCourse);
    // A turn east moves the arrow round.
    rig.port.feed(rmc(12, 50.1757, 30, 90));
    QCOMPARE(rig.feed->scene().track.size(), size_t(11));
    QCOMPARE(rig.map->view().scene().vehicle->courseDeg, 90.0);
    // The arrow is drawn where the map puts the vehicle.
    MapView& view = rig.map->view();
    QTest::keyClick(&view, Qt::Key_Home); // follow the vehicle: it is centred
    rig.port.feed(rmc(13, 50.1957, 30, 90));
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
    QTRY_COMPARE(feed.scene().plots.size(), size_t(1)); // with its fix, worked out off this thread
    QVERIFY(map.view().viewport().zoom() != 12.0);
}

// The options window is not built at start; SHOW OPTIONS builds it, as it
// would have been, and Space there takes a plot as in the main window.
void TestMapWindow::optionsWindowBuiltWhenFirstShown()
{
    // As the program starts: the settings read first, the window built in
    // their colours, the files once it shows.
    Rig rig;
    QVERIFY(rig.f().startUp(Form_Kest_Bearcast::FixFiles::Later));
    MainWindow main(rig.f());
    buildOptionsWhenShown(rig.f(), main);
    installKeyDiscard(rig.f(), main);
    for (QPushButton* b : main.findChildren<QPushButton*>())
        QCOMPARE(b->palette().color(QPalette::Button), QColor(174, 174, 0));
    QCOMPARE(main.palette().color(QPalette::Window), QColor(130, 130, 0));
    rig.f().finishStartUp();
    QCOMPARE(main.windowTitle(), QStringLiteral("Lumora 030726_090503"));
    const auto optionsWindows = [] {
        QList<QWidget*> found;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("Form_Kest_Bearcast_Options"))
                found << w;
        return found;
    };
    QVERIFY(optionsWindows().isEmpty());
    QVERIFY(!main.optionsWindow());
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    auto* show = main.findChild<QPushButton*>(QStringLiteral("CmdButton_SHOW_OPTIONS"));
    QVERIFY(show);
    QTest::mouseClick(show, Qt::LeftButton);
    QCOMPARE(optionsWindows().size(), 1);
    QWidget* options = optionsWindows().front();
    QCOMPARE(main.optionsWindow(), options);
    QVERIFY(options->isVisible());
    QCOMPARE(options->size(), QSize(403, 182));
    auto* port = options->findChild<QPushButton*>(QStringLiteral("CmdButton_COMM_PORT"));
    QVERIFY(port);
    QCOMPARE(port->text(), rig.f().options().CmdButton_COMM_PORT.caption());
    QCOMPARE(port->geometry(), QRect(8, 24, 137, 65));

    // HIDE OPTIONS and SHOW OPTIONS again: the same window.
    rig.f().cmdbutton_EXIT_Click();
    QVERIFY(!options->isVisible());
    QTest::mouseClick(show, Qt::LeftButton);
    QCOMPARE(optionsWindows().size(), 1);
    QVERIFY(options->isVisible());

    setBearing(rig.f(), "090");
    QTest::keyClick(options, Qt::Key_Space);
    QCOMPARE(rig.f().hunt().size(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(!rig.f().liveFix().busy(), 10000);
}

// The glyphs are decoded by hand at start: pixel for pixel what Qt's own
// reader makes of them; anything else is left to that reader.
void TestMapWindow::glyphsDecodedAsQtReadsThem()
{
    const QStringList glyphs = QDir(QStringLiteral(":/glyphs")).entryList();
    QVERIFY(glyphs.size() >= 15);
    for (const QString& name : glyphs) {
        const QString path = QStringLiteral(":/glyphs/") + name;
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QImage mine = decodeMonoBmp(f.readAll());
        const QImage qt(path);
        QVERIFY2(!mine.isNull(), qPrintable(name));
        QCOMPARE(mine.size(), qt.size());
        for (int y = 0; y < qt.height(); ++y)
            for (int x = 0; x < qt.width(); ++x)
                QVERIFY2(mine.pixel(x, y) == qt.pixel(x, y),
                         qPrintable(QStringLiteral("%1 %2,%3").arg(name).arg(x).arg(y)));
        QCOMPARE(glyphImage(path).pixel(3, 3), qt.pixel(3, 3));
    }
    // A top-down bitmap (negative height), and damaged ones.
    QFile f(QStringLiteral(":/glyphs/ONE.bmp"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray one = f.readAll();
    QByteArray topDown = one;
    const qint32 minus = -32;
    std::memcpy(topDown.data() + 22, &minus, 4);
    const QImage up = decodeMonoBmp(one), down = decodeMonoBmp(topDown);
    QVERIFY(!up.isNull());
    QCOMPARE(down, up.mirrored(false, true));
    QVERIFY(decodeMonoBmp(one.left(100)).isNull());
    QVERIFY(decodeMonoBmp(QByteArray("BM")).isNull());
    QByteArray colour = one;
    colour[28] = 24; // not one bit a pixel
    QVERIFY(decodeMonoBmp(colour).isNull());
}

QTEST_MAIN(TestMapWindow)
#include "tst_map_window.moc"
