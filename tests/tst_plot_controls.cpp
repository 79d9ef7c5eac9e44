// ADD PLOT, the space bar, the range and plot-timer selectors, timed plots
// and what reaches the hunt files.
#include "support/Drive.h"
#include "support/Fakes.h"
#include "support/TestUtil.h"

#include <QFileInfo>
#include <QtTest>
#include <QSignalSpy>

using namespace lumora;
using namespace lumora::test;

namespace {

int placemarks(const QString& path)
{
    return static_cast<int>(fileBytes(path).count("<Placemark>"));
}

// The coordinate lines of placemark n (1-based): point, line start, line end.
QStringList coordinates(const QString& path, int n)
{
    const QList<QByteArray> lines = fileBytes(path).split('\n');
    int seen = 0;
    for (int i = 0; i < lines.size(); ++i) {
        if (lines[i].startsWith("<Placemark>") && ++seen == n) {
            // Lines are counted from the placemark's first line.
            return {QString::fromLatin1(lines[i + 11]).trimmed(), QString::fromLatin1(lines[i + 15]).trimmed(),
                    QString::fromLatin1(lines[i + 16]).chopped(1)};
        }
    }
    return {};
}


} // namespace

class TestPlotControls : public QObject {
    Q_OBJECT
private slots:
    void firstPlotWritesBothFiles();
    void workedExampleReachesTheFile_data();
    void workedExampleReachesTheFile();
    void generatingStateAndBlink();
    void spaceBarDuringGeneratingTakesNewRow();
    void numberingGoesOnPast99();
    void gateRefusesSilentGps();
    void silentDfGivesZeroLine();
    void rangeCycle();
    void timerCycle();
    void timedPlot();
    void timedPlotSkippedWithoutPosition();
    void timerGoesOnWhenButtonLocked();
    void newVectorColourForAllPlacemarks();
    void positionOffTheGlobeIsRepairedAtStart_data();
    void positionOffTheGlobeIsRepairedAtStart();
    void plotsWhileABoxIsOpen();
    void problemWhileABoxIsOpenIsShownAfterIt();
    void liveFixAfterEveryPlot();
    void unwritableHuntFileIsReportedAndCaughtUp();
    void startupEmptiesCurrentFile();
};

void TestPlotControls::firstPlotWritesBothFiles()
{
    Rig rig;
    rig.clock.timeText = QStringLiteral("5:08:05 PM");
    rig.start();
    Form_Kest_Bearcast& f = rig.f();
    QCOMPARE(fileBytes(f.plotter().CURRENT_FILENAME()).count("\r\n"), 8);
    f.CmdButton_ADD_PLOT_Click();
    const QByteArray doc = fileBytes(f.plotter().CURRENT_FILENAME());
    QCOMPARE(doc.count("\r\n"), 29);
    QCOMPARE(fileBytes(f.plotter().FILENAME_STRING()), doc);
    QVERIFY(doc.contains("<name>5:08:05 PM</name>\r\n"));
    QCOMPARE(int(f.plotter().NUMBER_OF_PLOTS()), 1);
    QCOMPARE(f.hunt().plots().at(0).row.position, QStringLiteral("-119.7417,34.4185,0"));
    // The plot as numbers: where, which way, how long, from what.
    const Plot& p = f.hunt().plots().at(0);
    QCOMPARE(p.number, 1);
    QCOMPARE(p.latitude, 34.4185f);
    QCOMPARE(p.longitude, -119.7417f);
    QCOMPARE(p.bearing, 0);
    QCOMPARE(p.lengthMiles, 5.0);
    QCOMPARE(int(p.kind), int(PlotKind::Bearing));
    QCOMPARE(int(p.positionFrom), int(Origin::Manual));
    QCOMPARE(letter(p.latHemisphere) + letter(p.longHemisphere), QStringLiteral("NW"));
    QCOMPARE(p.time, rig.clock.when);
    QCOMPARE(rig.dialogs.beeps, 1);
    // Bearing 000 from the cells: a line leaning a hair east of north.
    QCOMPARE(coordinates(f.plotter().CURRENT_FILENAME(), 1),
             QStringList({"-119.7417,34.4185,0", "-119.7417,34.4185,0", " -119.7417,34.49084,0"}));
}

void TestPlotControls::workedExampleReachesTheFile_data()
{
    QTest::addColumn<QString>("bearing");
    QTest::addColumn<int>("rangeClicks");
    QTest::addColumn<QString>("end");
    QTest::newRow("045 5 miles") << "045" << 0 << " -119.6797,34.46965,0";
    QTest::newRow("range OFF") << "045" << 4 << " -119.7417,34.4185,0";
    QTest::newRow("090 10 miles") << "090" << 1 << " -119.5663,34.4185,0";
}

void TestPlotControls::workedExampleReachesTheFile()
{
    QFETCH(QString, bearing);
    QFETCH(int, rangeClicks);
    QFETCH(QString, end);
    Rig rig;
    rig.start();
    Form_Kest_Bearcast& f = rig.f();
    setBearing(f, qPrintable(bearing));
    for (int i = 0; i < rangeClicks; ++i)
        f.CmdButton_RANGE_Click();
    f.CmdButton_ADD_PLOT_Click();
    QCOMPARE(coordinates(f.plotter().CURRENT_FILENAME(), 1)[2], end);
    QCOMPARE(coordinates(f.plotter().FILENAME_STRING(), 1)[2], end);
}

void TestPlotControls::generatingStateAndBlink()
{
    Rig rig;
    rig.start();
    Form_Kest_Bearcast& f = rig.f();
    f.CmdButton_ADD_PLOT_Click();
    QCOMPARE(f.controls().CmdButton_ADD_PLOT.caption(), QStringLiteral("GENERATING PLOT 1"));
    QVERIFY(!f.controls().CmdButton_ADD_PLOT.enabled());
    QCOMPARE(f.controls().CmdButton_ADD_PLOT.background(), Paint::buttonFace());
    QVERIFY(f.plotter().blinkTimer().isActive());
    QCOMPARE(f.plotter().blinkTimer().interval(), 3000);
    f.plotter().Timer_BLINK_Timer();
    QCOMPARE(f.controls().CmdButton_ADD_PLOT.caption(), QStringLiteral("ADD PLOT 2"));
    QVERIFY(f.controls().CmdButton_ADD_PLOT.enabled());
    QCOMPARE(f.controls().CmdButton_ADD_PLOT.background(), Paint::value(f.controls().BUTTON_BC));
    QVERIFY(!f.plotter().blinkTimer().isActive());
    QCOMPARE(int(f.plotter().NEXT_PLOT_NUMBER()), 2);
}

void TestPlotControls::spaceBarDuringGeneratingTakesNewRow()
{
    Rig rig;
    rig.start();
    Form_Kest_Bearcast& f = rig.f();
    f.keyDown(Qt::Key_Space);
    f.CmdButton_BRGX1_UP_Click();
    f.keyDown(Qt::Key_Space); // ADD PLOT is disabled; the space bar still plots
    QCOMPARE(int(f.plotter().NUMBER_OF_PLOTS()), 2);
    QCOMPARE(placemarks(f.plotter().CURRENT_FILENAME()), 2);
    QCOMPARE(f.controls().CmdButton_ADD_PLOT.caption(), QStringLiteral("GENERATING PLOT 2"));
    QVERIFY(coordinates(f.plotter().CURRENT_FILENAME(), 1)[2] != coordinates(f.plotter().CURRENT_FILENAME(), 2)[2]);
    f.plotter().Timer_BLINK_Timer();
    QCOMPARE(f.controls().CmdButton_ADD_PLOT.caption(), QStringLiteral("ADD PLOT 3"));
    // Other keys do nothing.
    f.keyDown(Qt::Key_A);
    f.keyDown(Qt::Key_Return);
    QCOMPARE(int(f.plotter().NUMBER_OF_PLOTS()), 2);
}

void TestPlotControls::numberingGoesOnPast99()
{
    Rig rig;
    rig.start();
    Form_Kest_Bearcast& f = rig.f();
    for (int i = 1; i <= 120; ++i) {
        QCOMPARE(f.controls().CmdButton_ADD_PLOT.caption(), QStringLiteral("ADD PLOT %1").arg(i));
        f.CmdButton_ADD_PLOT_Click();
        f.plotter().Timer_BLINK_Timer();
    }
    QCOMPARE(int(f.plotter().NUMBER_OF_PLOTS()), 120);
    QCOMPARE(placemarks(f.plotter().CURRENT_FILENAME()), 120);
    QCOMPARE(placemarks(f.plotter().FILENAME_STRING()), 120);
    QCOMPARE(fileBytes(f.plotter().CURRENT_FILENAME()).count("<name></name>"), 0);
    QCOMPARE(f.controls().CmdButton_ADD_PLOT.caption(), QStringLiteral("ADD PLOT 121"));
}

void TestPlotControls::gateRefusesSilentGps()
{
    Rig rig;
    rig.start();
    Form_Kest_Bearcast& f = rig.f();
    f.CmdButton_POSIT_SOURCE_Click();
    f.CmdButton_ADD_PLOT_Click();
    QCOMPARE(rig.dialogs.beeps, 0);
    QCOMPARE(int(f.plotter().NUMBER_OF_PLOTS()), 0);
    QCOMPARE(f.controls().CmdButton_ADD_PLOT.caption(), QStringLiteral("ADD PLOT 1"));
    QVERIFY(f.controls().CmdButton_ADD_PLOT.enabled());
    rig.port.feed("$GPRMC,1,A,4807.038,N,01131.000,E,5,5,1,,\r\n");
    f.CmdButton_ADD_PLOT_Click();
    QCOMPARE(rig.dialogs.beeps, 1);
    QCOMPARE(f.hunt().plots().at(0).row.position, QStringLiteral("11.51667,48.11733,0"));
    QCOMPARE(int(f.hunt().plots().at(0).positionFrom), int(Origin::Gps));
}

void TestPlotControls::silentDfGivesZeroLine()
{
    Rig rig;
    rig.start();
    Form_Kest_Bearcast& f = rig.f();
    setBearing(f, "045");
    f.CmdButton_DF_SOURCE_Click();
    // The DF unit has said nothing: its bearing is not drawn.
    f.CmdButton_ADD_PLOT_Click();
    const QStringList c = coordinates(f.plotter().CURRENT_FILENAME(), 1);
    QCOMPARE(c[2], QLatin1Char(' ') + c[1]);
    QCOMPARE(f.hunt().plots().at(0).lengthMiles, 0.0);
    QCOMPARE(int(f.hunt().plots().at(0).bearingFrom), int(Origin::Df));
}

void TestPlotControls::rangeCycle()
{
    Rig rig;
    Form_Kest_Bearcast& f = rig.f();
    QCOMPARE(f.controls().CmdButton_RANGE.caption(), QStringLiteral("  DX    5 MI"));
    const QStringList captions{" DX  10 MI", " DX  20 MI", " DX  50 MI", " DX   OFF", " DX   1 MI", " DX   2 MI",
                               " DX   5 MI"};
    const QStringList values{"10", "20", "50", "0", "1", "2", "5"};
    for (int i = 0; i < captions.size(); ++i) {
        f.CmdButton_RANGE_Click();
        QCOMPARE(f.controls().CmdButton_RANGE.caption(), captions[i]);
        QCOMPARE(f.controls().CmdButton_RANGE.value(), values[i]);
    }
    QCOMPARE(int(f.plotter().range()), int(RangeSetting::Mi5));
}

void TestPlotControls::timerCycle()
{
    Rig rig;
    Form_Kest_Bearcast& f = rig.f();
    const QStringList captions{" TMR 1M", " TMR 2M", " TMR 5M", " TMR 10M", " TMR OFF"};
    const QStringList values{"60", "120", "300", "600", "0"};
    for (int i = 0; i < captions.size(); ++i) {
        // A count under way starts again from 0.
        for (int tick = 0; tick < 3 && f.plotter().plotTimer().isActive(); ++tick)
            f.plotter().Timer_PLOT_Timer();
        f.CmdButton_TIMER_Click();
        QCOMPARE(f.controls().CmdButton_TIMER.caption(), captions[i]);
        QCOMPARE(f.controls().CmdButton_TIMER.value(), values[i]);
        QCOMPARE(f.plotter().plotTimer().isActive(), values[i] != QLatin1String("0"));
        QCOMPARE(int(f.plotter().PLOT_TIMER()), 0);
    }
    QCOMPARE(f.plotter().plotTimer().interval(), 10000);
}

void TestPlotControls::timedPlot()
{
    Rig rig;
    rig.start();
    Form_Kest_Bearcast& f = rig.f();
    setBearing(f, "045");
    f.CmdButton_RANGE_Click(); // 10 miles
    f.CmdButton_TIMER_Click(); // 1 minute
    for (int tick = 1; tick <= 5; ++tick) {
        f.plotter().Timer_PLOT_Timer();
        QCOMPARE(int(f.plotter().NUMBER_OF_PLOTS()), 0);
    }
    f.plotter().Timer_PLOT_Timer();
    QCOMPARE(int(f.plotter().NUMBER_OF_PLOTS()), 1);
    QCOMPARE(int(f.plotter().PLOT_TIMER()), 0);
    // A timed plot marks the place only: a line of zero length.
    const QStringList c = coordinates(f.plotter().CURRENT_FILENAME(), 1);
    QCOMPARE(c[2], QLatin1Char(' ') + c[1]);
    QCOMPARE(f.controls().CmdButton_RANGE.value(), QStringLiteral("10"));
    QCOMPARE(f.controls().CmdButton_RANGE.caption(), QStringLiteral(" DX  10 MI"));
}

void TestPlotControls::timedPlotSkippedWithoutPosition()
{
    Rig rig;
    rig.start();
    Form_Kest_Bearcast& f = rig.f();
    f.CmdButton_POSIT_SOURCE_Click();
    f.CmdButton_TIMER_Click();
    // The GPS has no fix: dashes.
    rig.port.feed("$GPRMC,1,V,,,,,,,1,,\r\n");
    QVERIFY(f.controls().cells[LAT_DEGX10].showsGlyph(Face::Dash));
    for (int tick = 0; tick < 6; ++tick)
        f.plotter().Timer_PLOT_Timer();
    QCOMPARE(int(f.plotter().NUMBER_OF_PLOTS()), 0);
    QCOMPARE(int(f.plotter().PLOT_TIMER()), 0);
    rig.port.feed("$GPRMC,1,A,4807.038,N,01131.000,E,5,5,1,,\r\n");
    for (int tick = 0; tick < 5; ++tick)
        f.plotter().Timer_PLOT_Timer();
    QCOMPARE(int(f.plotter().NUMBER_OF_PLOTS()), 0);
    f.plotter().Timer_PLOT_Timer();
    QCOMPARE(int(f.plotter().NUMBER_OF_PLOTS()), 1);
}

void TestPlotControls::timerGoesOnWhenButtonLocked()
{
    Rig rig;
    rig.start();
    Form_Kest_Bearcast& f = rig.f();
    f.CmdButton_POSIT_SOURCE_Click();
    f.CmdButton_TIMER_Click();
    f.CmdButton_TIMER_Click(); // 2 minutes
    f.CmdButton_POSIT_SOURCE_Click();
    QVERIFY(!f.controls().CmdButton_TIMER.enabled());
    QVERIFY(f.plotter().plotTimer().isActive());
    for (int tick = 0; tick < 12; ++tick)
        f.plotter().Timer_PLOT_Timer();
    QCOMPARE(int(f.plotter().NUMBER_OF_PLOTS()), 1);
}

void TestPlotControls::newVectorColourForAllPlacemarks()
{
    Rig rig;
    rig.start();
    Form_Kest_Bearcast& f = rig.f();
    f.CmdButton_ADD_PLOT_Click();
    QVERIFY(fileBytes(f.plotter().CURRENT_FILENAME()).contains("<color>ff0000ff</color><width>3</width>"));
    rig.dialogs.colourAnswers.push_back(16711680);
    f.CmdButton_VECTOR_COLOR_Click();
    QCOMPARE(f.plotter().VECTOR_COLOR(), QStringLiteral("ffff0000"));
    f.keyDown(Qt::Key_Space);
    const QByteArray doc = fileBytes(f.plotter().CURRENT_FILENAME());
    QCOMPARE(doc.count("<color>ffff0000</color><width>3</width>"), 2);
    QCOMPARE(doc.count("ff0000ff"), 0);
}

// Digits past the poles or the date line can only come from a hand-edited
// settings file, and start-up repairs them: the damaged lines take their
// defaults, so the plot lands where the displays say, never off the globe.
void TestPlotControls::positionOffTheGlobeIsRepairedAtStart_data()
{
    QTest::addColumn<QString>("digits"); // the 13 position cells
    QTest::addColumn<QString>("said");   // what the message names
    QTest::newRow("latitude 90") << "9000000000000" << "line 1 ";
    QTest::newRow("latitude 94") << "9425110000000" << "line 1 ";
    QTest::newRow("longitude 190") << "3425111900000" << "line 8 ";
}

void TestPlotControls::positionOffTheGlobeIsRepairedAtStart()
{
    QFETCH(QString, digits);
    QFETCH(QString, said);
    Rig rig;
    const QByteArray settings = settingsWithPosition(digits, "N", "E");
    rig.start(&settings);
    Form_Kest_Bearcast& f = rig.f();
    QCOMPARE(rig.dialogs.messages.size(), 1);
    QVERIFY2(rig.dialogs.messages.first().contains(said), qPrintable(rig.dialogs.messages.first()));
    f.CmdButton_ADD_PLOT_Click();
    QCOMPARE(int(f.plotter().NUMBER_OF_PLOTS()), 1);
    const Plot& p = f.hunt().plots().front();
    QVERIFY(std::fabs(p.latitude) < 90.0f);
    QVERIFY(std::fabs(p.longitude) < 180.0f);
    QCOMPARE(placemarks(f.plotter().CURRENT_FILENAME()), 1);
    QCOMPARE(rig.dialogs.messages.size(), 1);
}

// A message box runs an event loop: the timers and the serial line go on
// behind it. A plot taken then is a plot of its own, with its own line,
// and the button ends in the state its last tick gave it.
void TestPlotControls::plotsWhileABoxIsOpen()
{
    Rig rig;
    rig.start();
    Form_Kest_Bearcast& f = rig.f();
    setBearing(f, "045");
    f.CmdButton_RANGE_Click(); // 10 miles
    f.CmdButton_TIMER_Click(); // 1 minute
    QVERIFY(QFile::remove(f.plotter().CURRENT_FILENAME()));
    QVERIFY(QDir().mkpath(f.plotter().CURRENT_FILENAME()));
    int opened = 0;
    rig.dialogs.whileOpen = [&] {
        if (opened++ > 0)
            return;
        rig.port.feed("@PLOT\r\n"); // the line, behind the box
        f.plotter().Timer_BLINK_Timer();      // and the blink
    };
    for (int tick = 0; tick < 6; ++tick)
        f.plotter().Timer_PLOT_Timer(); // a timed plot; its hunt file fails
    QCOMPARE(int(f.plotter().NUMBER_OF_PLOTS()), 1);
    QTRY_COMPARE(opened, 1);
    QCOMPARE(int(f.plotter().NUMBER_OF_PLOTS()), 2);
    // One box for the one failure, however many plots met it.
    QCOMPARE(rig.dialogs.messages.size(), 1);
    QVERIFY(f.controls().CmdButton_ADD_PLOT.enabled());
    QCOMPARE(f.controls().CmdButton_ADD_PLOT.caption(), QStringLiteral("ADD PLOT 3"));
    // The timed plot is a mark; the plot from the line has its 10-mile line.
    const QStringList timed = coordinates(f.plotter().FILENAME_STRING(), 1);
    QCOMPARE(timed[2], QLatin1Char(' ') + timed[1]);
    const QStringList line = coordinates(f.plotter().FILENAME_STRING(), 2);
    QCOMPARE(line[1], timed[1]);
    QVERIFY(line[2] != QLatin1Char(' ') + line[1]);
    QCOMPARE(f.controls().CmdButton_RANGE.value(), QStringLiteral("10"));
}

// A hunt file that cannot be written while another box is open (the
// start-up warning about the port): its report waits for that box to
// close and is shown then, as the real boxes do.
void TestPlotControls::problemWhileABoxIsOpenIsShownAfterIt()
{
    Rig rig;
    rig.port.openFails = true;
    rig.start();
    Form_Kest_Bearcast& f = rig.f();
    QVERIFY(QFile::remove(f.plotter().CURRENT_FILENAME()));
    QVERIFY(QDir().mkpath(f.plotter().CURRENT_FILENAME()));
    int shownDuringFirst = -1;
    rig.dialogs.whileOpen = [&] {
        if (shownDuringFirst >= 0)
            return;
        f.CmdButton_ADD_PLOT_Click();
        // The report's turn comes inside this box's event loop.
        QCoreApplication::processEvents();
        shownDuringFirst = int(rig.dialogs.messages.size());
        QCOMPARE(rig.dialogs.queue.waiting().size(), 1);
    };
    f.Form_Activate();
    QCOMPARE(shownDuringFirst, 1);
    QCOMPARE(rig.dialogs.messages.size(), 2);
    QCOMPARE(rig.dialogs.messages.first(), QString::fromLatin1(Instruments::kNoPortMessage));
    QVERIFY2(rig.dialogs.messages.last().contains(QStringLiteral("Current_Hunt.kml")),
             qPrintable(rig.dialogs.messages.last()));
    QVERIFY(rig.dialogs.queue.waiting().isEmpty());
}

void TestPlotControls::unwritableHuntFileIsReportedAndCaughtUp()
{
    Rig rig;
    rig.start();
    Form_Kest_Bearcast& f = rig.f();
    // A folder in the way of the fixed-name file: it cannot be replaced,
    // even by root.
    QVERIFY(QFile::remove(f.plotter().CURRENT_FILENAME()));
    QVERIFY(QDir().mkpath(f.plotter().CURRENT_FILENAME()));
    f.CmdButton_ADD_PLOT_Click();
    QTRY_COMPARE(rig.dialogs.messages.size(), 1);
    QVERIFY(rig.dialogs.messages.first().contains(QStringLiteral("Current_Hunt.kml")));
    QCOMPARE(int(f.plotter().NUMBER_OF_PLOTS()), 1);
    QCOMPARE(placemarks(f.plotter().FILENAME_STRING()), 1);

    QVERIFY(QDir(f.plotter().CURRENT_FILENAME()).removeRecursively());
    f.plotter().Timer_BLINK_Timer();
    f.CmdButton_ADD_PLOT_Click();
    QCOMPARE(placemarks(f.plotter().CURRENT_FILENAME()), 2);
    QCOMPARE(rig.dialogs.messages.size(), 1);
}

void TestPlotControls::startupEmptiesCurrentFile()
{
    Rig first;
    first.start();
    first.f().CmdButton_ADD_PLOT_Click();
    const QString dated = first.f().plotter().FILENAME_STRING();

    // A second run in the same folder, later.
    FakeSerialPort port;
    FakeClock clock;
    clock.when = clock.when.addSecs(60);
    FakeDialogs dialogs;
    Form_Kest_Bearcast second(first.folder(), port, clock, dialogs);
    QVERIFY(second.startUp());
    QCOMPARE(placemarks(second.plotter().CURRENT_FILENAME()), 0);
    QCOMPARE(placemarks(dated), 1);
    QVERIFY(second.plotter().FILENAME_STRING() != dated);
}

// Three bearings from three places towards one transmitter: the label and
// the globe's fix file follow every plot.
void TestPlotControls::liveFixAfterEveryPlot()
{
    Rig rig;
    rig.start();
    Form_Kest_Bearcast& f = rig.f();
    const QString folder = rig.folder();
    QVERIFY(fileBytes(folder + QStringLiteral("Live_Hunt.kml")).contains("Current_Fix.kml"));
    QVERIFY(fileBytes(folder + QStringLiteral("Current_Fix.kml")).contains("NO FIX"));
    QVERIFY(QFileInfo::exists(folder + QStringLiteral("Lumora_Fix.png")));

    // From 34 25.11 N 119 44.50 W (the default position), bearing 045.
    setBearing(f, "045");
    QSignalSpy fixes(&f.liveFix(), &LiveFix::fixChanged);
    f.CmdButton_ADD_PLOT_Click();
    // The estimate is worked out off the GUI thread; it comes as a signal.
    QVERIFY(fixes.wait(5000));
    QCOMPARE(f.controls().Label_IDENT.caption(), QStringLiteral("NO FIX: FEWER THAN TWO BEARINGS"));
    // Ten minutes of latitude north of it, bearing 090: the lines cross
    // there, about 10 nautical miles east of the second observer.
    f.CmdButton_LAT_MINX10_UP_Click();
    setBearing(f, "090");
    f.plotter().Timer_BLINK_Timer();
    f.CmdButton_ADD_PLOT_Click();
    QVERIFY(fixes.wait(5000));
    QCOMPARE(fixes.count(), 2);
    const QString label = f.controls().Label_IDENT.caption();
    QVERIFY2(label.startsWith(QStringLiteral("FIX 34 35.")), qPrintable(label));
    QVERIFY2(label.endsWith(QStringLiteral("2 OF 2 BEARINGS")), qPrintable(label));
    QVERIFY(label.size() <= 100);
    QVERIFY(f.liveFix().fix().ok);
    const QByteArray fixFile = fileBytes(folder + QStringLiteral("Current_Fix.kml"));
    QVERIFY(fixFile.contains("<name>FIX</name>"));
    QVERIFY(fixFile.contains("Lumora_Fix.png"));
}

QTEST_GUILESS_MAIN(TestPlotControls)
#include "tst_plot_controls.moc"
