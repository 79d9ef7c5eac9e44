// Source switching with its save twins and step-group locks, the
// heartbeat time-outs, and the choice of serial port.
#include "support/Drive.h"
#include "support/Fakes.h"
#include "support/Observe.h"

#include <QtTest>

using namespace lumora;
using namespace lumora::test;

namespace {

// Builds an RMC sentence with status A from a latitude and a longitude that each carry their
// hemisphere after a comma. For example, fix("3425.110,S", "11944.500,W") gives
// "$GPRMC,1,A,3425.110,S,11944.500,W,30,90,1,,\r\n". Speed and course default to 30 and 90.
QByteArray fix(const QByteArray& lat, const QByteArray& lon, int speed = 30, int course = 90)
{
    return "$GPRMC,1,A," + lat + "," + lon + "," + QByteArray::number(speed) + "," + QByteArray::number(course)
        + ",1,,\r\n";
}

// Enabled state and colour of a button group.
bool groupIs(Form_Kest_Bearcast& f, bool position, bool locked)
{
    // Collects one group's buttons. The position group is both hemisphere buttons plus the up and
    // down buttons of every digit index from LAT_DEGX10 through LONG_MINX001. The bearing group is
    // the up and down buttons of BRGX100 through BRGX1. Both loops count on each group's indices
    // being contiguous.
    std::vector<const Element*> group;
    if (position) {
        group = {&f.controls().CmdButton_LAT_HEMI, &f.controls().CmdButton_LONG_HEMI};
        for (int i = LAT_DEGX10; i <= LONG_MINX001; ++i) {
            group.push_back(&f.controls().upButtons[static_cast<size_t>(i)]);
            group.push_back(&f.controls().dnButtons[static_cast<size_t>(i)]);
        }
    } else {
        for (int i = BRGX100; i <= BRGX1; ++i) {
            group.push_back(&f.controls().upButtons[static_cast<size_t>(i)]);
            group.push_back(&f.controls().dnButtons[static_cast<size_t>(i)]);
        }
    }
    // A locked group must be disabled and light grey, and an unlocked one enabled and in the
    // button colour BUTTON_BC. The first button that breaks either rule makes the result false.
    const Paint colour = Paint::value(locked ? kLightGrey : f.controls().BUTTON_BC);
    for (const Element* b : group)
        if (b->enabled() == locked || b->background() != colour)
            return false;
    return true;
}

} // namespace

// Each slot builds its own Rig and drives the form through its click and timer handlers directly,
// then reads the port and dialogs back from the rig.
class TestSources : public QObject {
    Q_OBJECT
private slots:
    void switchingPositionSavesAndRestores();
    void switchingBearingSavesAndRestores();
    void portOpenExactlyWhileAnInstrumentIsOn();
    void timerButtonFollowsSources();
    void refusedWithoutValidPort();
    void portThatFailsToOpenKeepsManual();
    void portVanishingLeavesSourcesToTimeOut();
    void noReopeningForManualSources();
    void gpsTimesOutOnTenthTick();
    void dfTimesOut();
    void manualBearingNeverBlanks();

    // A data-driven pair: portSelection_data supplies the rows that portSelection reads with
    // QFETCH.
    void portSelection_data();
    void portSelection();
    void portPressReturnsToManual();
    void eightPressesComeBack();
};

void TestSources::switchingPositionSavesAndRestores()
{
    Rig rig;
    // The lines are the thirteen position digits, the two hemispheres, the display, button, legend
    // and vector colours, and the port number. Here the latitude digits read 480704 and the
    // longitude digits 0113100, as the checks after the return to manual confirm.
    QByteArray settings = "4\r\n8\r\n0\r\n7\r\n0\r\n4\r\n0\r\n1\r\n1\r\n3\r\n1\r\n0\r\n0\r\nN\r\nE\r\n"
                          "33410\r\n44718\r\n49344\r\n255\r\n1\r\n";
    QVERIFY(rig.start(&settings));
    Form_Kest_Bearcast& f = rig.f();
    const QString lat = digits(f, LAT_DEGX10, LAT_MINX001);
    QCOMPARE(lat, QStringLiteral("480704"));
    // Snapshot of every position digit's face, compared after the return to manual so that the
    // faces, not only the values, are shown to be restored.
    const auto before = faces(f, LAT_DEGX10, LONG_MINX001);

    // Switching to GPS copies the manual position into the save twins (the hemisphere into
    // CmdButton_LAT_HEMI_TEMP, each digit into saveCells). It locks the position group and leaves
    // the bearing group usable.
    f.CmdButton_POSIT_SOURCE_Click();
    QCOMPARE(f.controls().CmdButton_POSIT_SOURCE.caption(), QStringLiteral("GPS POS"));
    QCOMPARE(f.controls().CmdButton_POSIT_SOURCE.value(), QStringLiteral("GPS"));
    QVERIFY(groupIs(f, true, true));
    QVERIFY(groupIs(f, false, false));
    QCOMPARE(f.controls().CmdButton_LAT_HEMI_TEMP.value(), QStringLiteral("N"));
    QCOMPARE(f.controls().saveCells[LAT_DEGX10].readValue(), QStringLiteral("4"));

    // No receiver yet: dashes at the first tick.
    f.instruments().Timer_TIMEOUT_Timer();
    QVERIFY(dashed(f, LAT_DEGX10, LONG_MINX001));
    // The sentence overwrites the displayed digits: 34 degrees 25.110 minutes south shows as
    // 342511, and the hemisphere button's value becomes S.
    rig.port.feed(fix("3425.110,S", "11944.500,W"));
    QCOMPARE(digits(f, LAT_DEGX10, LAT_MINX001), QStringLiteral("342511"));
    QCOMPARE(f.controls().CmdButton_LAT_HEMI.value(), QStringLiteral("S"));

    // Back on manual the save twins are copied back: the 480704 latitude, the 0113100 longitude, N
    // and E, and the original faces. The position group is unlocked again.
    f.CmdButton_POSIT_SOURCE_Click();
    QCOMPARE(f.controls().CmdButton_POSIT_SOURCE.caption(), QStringLiteral("MAN POS"));
    QCOMPARE(digits(f, LAT_DEGX10, LAT_MINX001), lat);
    QCOMPARE(digits(f, LONG_DEGX100, LONG_MINX001), QStringLiteral("0113100"));
    QVERIFY(faces(f, LAT_DEGX10, LONG_MINX001) == before);
    QCOMPARE(f.controls().CmdButton_LAT_HEMI.caption(), QStringLiteral("N"));
    QCOMPARE(f.controls().CmdButton_LONG_HEMI.value(), QStringLiteral("E"));
    QVERIFY(groupIs(f, true, false));
    // Stepping starts from the restored digits.
    f.CmdButton_LAT_MINX001_UP_Click();
    QCOMPARE(digits(f, LAT_DEGX10, LAT_MINX001), QStringLiteral("480705"));
}

void TestSources::switchingBearingSavesAndRestores()
{
    Rig rig;
    rig.start();
    Form_Kest_Bearcast& f = rig.f();
    // Starting from 000, the tens step up gives 010. The units step down then wraps 0 to 9 without
    // borrowing from the tens, giving 019.
    f.CmdButton_BRGX10_UP_Click();
    f.CmdButton_BRGX1_DN_Click();
    QCOMPARE(digits(f, BRGX100, BRGX1), QStringLiteral("019"));
    // On the DF only the bearing group is locked; the position group stays free.
    f.CmdButton_DF_SOURCE_Click();
    QCOMPARE(f.controls().CmdButton_DF_SOURCE.caption(), QStringLiteral("DF BRG"));
    QVERIFY(groupIs(f, false, true));
    QVERIFY(groupIs(f, true, false));
    // The bearing shown is the sentence's course plus the reading after %, so 200 + 100 = 300. The
    // same sum gives 180 + 0 and 10 + 20 in the time-out tests.
    rig.port.feed(fix("3425.110,N", "11944.500,W", 30, 200) + "%100\r");
    QCOMPARE(digits(f, BRGX100, BRGX1), QStringLiteral("300"));
    // Back on manual, 019 returns together with its faces, and the hundreds digit keeps its
    // initial-zero face rather than a plain zero.
    f.CmdButton_DF_SOURCE_Click();
    QCOMPARE(f.controls().CmdButton_DF_SOURCE.caption(), QStringLiteral("MAN BRG"));
    QCOMPARE(f.controls().CmdButton_DF_SOURCE.value(), QStringLiteral("MAN"));
    QCOMPARE(digits(f, BRGX100, BRGX1), QStringLiteral("019"));
    QCOMPARE(f.controls().cells[BRGX1].face(), Face::Nine);
    QCOMPARE(f.controls().cells[BRGX100].face(), Face::InitialZero);
    QVERIFY(groupIs(f, false, false));
}

// The port opens with the first source switched to an instrument and closes only when the last one
// returns to manual. Switching one source back while the other still uses the port leaves it open.
void TestSources::portOpenExactlyWhileAnInstrumentIsOn()
{
    Rig rig;
    rig.start();
    Form_Kest_Bearcast& f = rig.f();
    QVERIFY(!rig.port.isOpen());
    f.CmdButton_DF_SOURCE_Click();
    QVERIFY(rig.port.isOpen());
    f.CmdButton_POSIT_SOURCE_Click();
    QVERIFY(rig.port.isOpen());
    f.CmdButton_DF_SOURCE_Click();
    QVERIFY(rig.port.isOpen());
    f.CmdButton_POSIT_SOURCE_Click();
    QVERIFY(!rig.port.isOpen());
}

void TestSources::timerButtonFollowsSources()
{
    Rig rig;
    rig.start();
    Form_Kest_Bearcast& f = rig.f();
    // At start both sources are manual and the timer button is locked.
    QVERIFY(!f.controls().CmdButton_TIMER.enabled());
    f.CmdButton_POSIT_SOURCE_Click();
    QVERIFY(f.controls().CmdButton_TIMER.enabled());
    QCOMPARE(f.controls().CmdButton_TIMER.background(), Paint::value(f.controls().BUTTON_BC));
    f.CmdButton_DF_SOURCE_Click();
    QVERIFY(f.controls().CmdButton_TIMER.enabled());
    // The bearing back to manual locks the timer button, though the
    // position stays on the GPS.
    f.CmdButton_DF_SOURCE_Click();
    QVERIFY(!f.controls().CmdButton_TIMER.enabled());
    QCOMPARE(f.controls().CmdButton_TIMER.background(), Paint::value(kLightGrey));
    // Position to manual and then back to GPS: the switch to an instrument enables the timer
    // button again.
    f.CmdButton_POSIT_SOURCE_Click();
    f.CmdButton_POSIT_SOURCE_Click();
    QVERIFY(f.controls().CmdButton_TIMER.enabled());
}

void TestSources::refusedWithoutValidPort()
{
    Rig rig;
    // Set before start-up, so the start-up probe itself fails and PORT_VALID is false before any
    // click.
    rig.port.openFails = true;
    rig.start();
    Form_Kest_Bearcast& f = rig.f();
    QVERIFY(!f.instruments().PORT_VALID());
    // Read after start-up so that the count leaves out the probe. A refused click must add no open
    // attempt.
    const int attempts = rig.port.openAttempts;
    f.CmdButton_POSIT_SOURCE_Click();
    f.CmdButton_DF_SOURCE_Click();
    // Each refused switch shows the same message once and leaves its source on MAN with its group
    // unlocked.
    QCOMPARE(rig.dialogs.messages, QStringList({"COM port not available", "COM port not available"}));
    QCOMPARE(f.controls().CmdButton_POSIT_SOURCE.value(), QStringLiteral("MAN"));
    QCOMPARE(f.controls().CmdButton_DF_SOURCE.value(), QStringLiteral("MAN"));
    QCOMPARE(rig.port.openAttempts, attempts);
    QVERIFY(groupIs(f, true, false));
}

// Free at the probe, busy by the time a source wants it.
void TestSources::portThatFailsToOpenKeepsManual()
{
    Rig rig;
    rig.start();
    Form_Kest_Bearcast& f = rig.f();
    QVERIFY(f.instruments().PORT_VALID());
    // The start-up probe has already passed; only the open that the click asks for fails.
    rig.port.openFails = true;
    f.CmdButton_POSIT_SOURCE_Click();
    // The failed open shows the message, marks the port invalid and leaves the source manual with
    // the timer locked. It also repaints the port button as busy in the button-shadow colour.
    QCOMPARE(rig.dialogs.messages, QStringList({"COM port not available"}));
    QVERIFY(!f.instruments().PORT_VALID());
    QCOMPARE(f.controls().CmdButton_POSIT_SOURCE.caption(), QStringLiteral("MAN POS"));
    QVERIFY(groupIs(f, true, false));
    QVERIFY(!f.controls().CmdButton_TIMER.enabled());
    QCOMPARE(f.options().CmdButton_COMM_PORT.caption(), QStringLiteral("COM PORT 1 : BUSY"));
    QCOMPARE(f.options().CmdButton_COMM_PORT.background(), Paint::buttonShadow());
}

namespace {
// Texts captured by keepWarnings; the test clears it before installing the handler.
QStringList warnings;
// Message handler that keeps only QtWarningMsg texts. While it is installed, no message of any
// type is printed.
void keepWarnings(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type == QtWarningMsg)
        warnings << text;
}
} // namespace

// A USB receiver pulled out and plugged back in: the displays time out as
// for a silent instrument, the port is tried once a second without a box,
// and data flows again without a click once the device is back.
void TestSources::portVanishingLeavesSourcesToTimeOut()
{
    Rig rig;
    rig.start();
    Form_Kest_Bearcast& f = rig.f();
    // Both sources are on an instrument, so both displays are expected to time out.
    f.CmdButton_POSIT_SOURCE_Click();
    f.CmdButton_DF_SOURCE_Click();
    rig.port.feed(fix("3425.110,N", "11944.500,W"));
    QCOMPARE(digits(f, LAT_DEGX10, LAT_MINX001), QStringLiteral("342511"));

    warnings.clear();
    // The previous handler is kept and put back once the port is open again, so later messages
    // print as usual.
    const QtMessageHandler old = qInstallMessageHandler(keepWarnings);
    // From here every open fails. Closing the port and emitting failed imitates the device
    // vanishing under an open port.
    rig.port.openFails = true;
    rig.port.close();
    emit rig.port.failed(QStringLiteral("Input/output error"));
    // Each of the ten ticks makes exactly one reopening attempt. After the tenth, both displays
    // are dashed while both sources stay on their instruments.
    const int attempts = rig.port.openAttempts;
    for (int i = 0; i < 10; ++i)
        f.instruments().Timer_TIMEOUT_Timer();
    QCOMPARE(rig.port.openAttempts, attempts + 10);
    QVERIFY(dashed(f, LAT_DEGX10, LONG_MINX001));
    QVERIFY(dashed(f, BRGX100, BRGX1));
    QCOMPARE(f.controls().CmdButton_POSIT_SOURCE.value(), QStringLiteral("GPS"));
    QCOMPARE(f.controls().CmdButton_DF_SOURCE.value(), QStringLiteral("DF"));
    // Lets any queued dialog be delivered before checking that none was shown.
    QCoreApplication::processEvents();
    QVERIFY(rig.dialogs.messages.isEmpty());
    // The failure and the reason the reopening fails, each logged once.
    QCOMPARE(warnings.size(), 2);
    QVERIFY(warnings[0].contains(QStringLiteral("Input/output error")));
    QVERIFY(warnings[1].contains(QStringLiteral("busy")));

    // The first tick after the device is back reopens the port, and the next sentence updates the
    // display with no click.
    rig.port.openFails = false;
    f.instruments().Timer_TIMEOUT_Timer();
    qInstallMessageHandler(old);
    QVERIFY(rig.port.isOpen());
    rig.port.feed(fix("3525.110,N", "11944.500,W"));
    QCOMPARE(digits(f, LAT_DEGX10, LAT_MINX001), QStringLiteral("352511"));
    QVERIFY(!dashed(f, LAT_DEGX10, LONG_MINX001));
    // Once open, the tick leaves the port alone.
    const int opens = rig.port.opens;
    f.instruments().Timer_TIMEOUT_Timer();
    QCOMPARE(rig.port.opens, opens);
}

// With both sources manual nobody wants the port: no reopening.
void TestSources::noReopeningForManualSources()
{
    Rig rig;
    rig.start();
    Form_Kest_Bearcast& f = rig.f();
    // With the position on GPS the port drops. Returning to manual leaves no source that wants it,
    // so the ticks make no attempt.
    f.CmdButton_POSIT_SOURCE_Click();
    rig.port.close();
    emit rig.port.failed(QStringLiteral("gone"));
    f.CmdButton_POSIT_SOURCE_Click(); // back to manual
    const int attempts = rig.port.openAttempts;
    for (int i = 0; i < 3; ++i)
        f.instruments().Timer_TIMEOUT_Timer();
    QCOMPARE(rig.port.openAttempts, attempts);
    QVERIFY(!rig.port.isOpen());
}

void TestSources::gpsTimesOutOnTenthTick()
{
    Rig rig;
    rig.start();
    Form_Kest_Bearcast& f = rig.f();
    f.CmdButton_POSIT_SOURCE_Click();
    // The direction finder shows the course a fix leaves behind.
    f.CmdButton_DF_SOURCE_Click();
    // A single sentence: ticks one to nine keep the position, and the tenth dashes it.
    rig.port.feed(fix("3425.110,N", "11944.500,W", 25, 180));
    for (int tick = 1; tick <= 9; ++tick) {
        f.instruments().Timer_TIMEOUT_Timer();
        QVERIFY(!dashed(f, LAT_DEGX10, LONG_MINX001));
        QCOMPARE(digits(f, LAT_DEGX10, LAT_MINX001), QStringLiteral("342511"));
        // A reading on every tick keeps the bearing alive, showing the course 180 plus 0.
        rig.port.feed("%000\r");
        QCOMPARE(digits(f, BRGX100, BRGX1), QStringLiteral("180"));
        // The knots reach no display.
        QCOMPARE(int(f.instruments().SPEED()), 25);
    }
    // The plot text is longitude, latitude and 0 in decimal degrees, with west negative. 44.500 /
    // 60 = 0.7417 gives -119.7417, and 25.110 / 60 = 0.4185 gives 34.4185.
    QCOMPARE(addPlot(f).value(0), QStringLiteral("-119.7417,34.4185,0"));
    f.instruments().Timer_TIMEOUT_Timer();
    QVERIFY(dashed(f, LAT_DEGX10, LONG_MINX001));
    // The lost fix leaves nothing to plot from nor to add a report to.
    QVERIFY(addPlot(f).isEmpty());
    // The count stays at the one plot taken before the time-out.
    QCOMPARE(int(f.plotter().NUMBER_OF_PLOTS()), 1);
    // With the course cleared, a reading no longer makes a bearing, so the bearing dashes as well.
    rig.port.feed("%000\r");
    QVERIFY(dashed(f, BRGX100, BRGX1));
    // Speed and course are cleared; with the GPS lost no display shows them,
    // and the next fix sets both afresh.
    QCOMPARE(int(f.instruments().SPEED()), 0);
    QCOMPARE(int(f.instruments().COURSE()), 0);
    // The stored digits still read 342511 while the faces show dashes.
    QCOMPARE(digits(f, LAT_DEGX10, LAT_MINX001), QStringLiteral("342511"));
    rig.port.feed(fix("3425.110,N", "11944.500,W", 25, 180));
    // A new sentence brings real faces back.
    QCOMPARE(f.controls().cells[LAT_DEGX10].face(), Face::Three);
}

void TestSources::dfTimesOut()
{
    Rig rig;
    rig.start();
    Form_Kest_Bearcast& f = rig.f();
    f.CmdButton_POSIT_SOURCE_Click();
    f.CmdButton_DF_SOURCE_Click();
    // A course of 10 plus a reading of 20 shows as 030.
    rig.port.feed(fix("3425.110,N", "11944.500,W", 30, 10) + "%020\r");
    QCOMPARE(digits(f, BRGX100, BRGX1), QStringLiteral("030"));
    // A sentence on each tick keeps the GPS fresh while no reading arrives. The bearing holds for
    // nine ticks and dashes on the tenth, and the position is unaffected.
    for (int tick = 1; tick <= 9; ++tick) {
        rig.port.feed(fix("3425.110,N", "11944.500,W", 30, 10));
        f.instruments().Timer_TIMEOUT_Timer();
        QVERIFY(!dashed(f, BRGX100, BRGX1));
    }
    f.instruments().Timer_TIMEOUT_Timer();
    QVERIFY(dashed(f, BRGX100, BRGX1));
    QVERIFY(!dashed(f, LAT_DEGX10, LONG_MINX001));
}

void TestSources::manualBearingNeverBlanks()
{
    Rig rig;
    rig.start();
    Form_Kest_Bearcast& f = rig.f();
    // Twelve ticks, more than the ten that blank an instrument, leave a manual bearing's
    // initial-zero face in place.
    for (int i = 0; i < 12; ++i)
        f.instruments().Timer_TIMEOUT_Timer();
    QCOMPARE(f.controls().cells[BRGX100].face(), Face::InitialZero);
}

// Start on a port, press, and the next port is tried.
void TestSources::portSelection_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<bool>("busy");
    QTest::addColumn<int>("next");
    QTest::addColumn<QString>("caption");
    // The first row shows the wrap from port 8 to port 1. The busy row shows the probe result
    // following the new number.
    QTest::newRow("8 to 1 free") << 8 << false << 1 << "COM PORT 1 : FREE";
    QTest::newRow("2 to 3 busy") << 2 << true << 3 << "COM PORT 3 : BUSY";
    QTest::newRow("5 to 6 free") << 5 << false << 6 << "COM PORT 6 : FREE";
}

void TestSources::portSelection()
{
    QFETCH(int, start);
    QFETCH(bool, busy);
    QFETCH(int, next);
    QFETCH(QString, caption);

    Rig rig;
    // The same settings as the defaults except for the last line, which is the starting port from
    // the row.
    QByteArray settings = "3\r\n4\r\n2\r\n5\r\n1\r\n1\r\n1\r\n1\r\n9\r\n4\r\n4\r\n5\r\n0\r\nN\r\nW\r\n"
                          "33410\r\n44718\r\n49344\r\n255\r\n"
        + QByteArray::number(start) + "\r\n";
    QVERIFY(rig.start(&settings));
    Form_Kest_Bearcast& f = rig.f();
    QCOMPARE(f.options().CmdButton_COMM_PORT.caption(), QStringLiteral("COM PORT %1 : FREE").arg(start));
    // Decides whether the probe of the next port succeeds.
    rig.port.openFails = busy;
    // One press moves to the next port and probes it, then updates the caption, PORT_VALID and the
    // button colour. The port is not left open, and a busy port shows no dialog here.
    f.CmdButton_COMM_PORT_Click();
    QCOMPARE(int(f.instruments().port().portNumber()), next);
    QCOMPARE(f.options().CmdButton_COMM_PORT.caption(), caption);
    QCOMPARE(f.instruments().PORT_VALID(), !busy);
    QCOMPARE(f.options().CmdButton_COMM_PORT.background(),
             busy ? Paint::buttonShadow() : f.options().Picture_BUTTON_BACKGROUND_COLOR.background());
    QVERIFY(!rig.port.isOpen());
    QVERIFY(rig.dialogs.messages.isEmpty());

    // The next press goes on from the new number and may find it free.
    rig.port.openFails = false;
    f.CmdButton_COMM_PORT_Click();
    // next % 8 + 1 keeps the number in 1 to 8: after 1 it gives 2, after 3 it gives 4, and after 6
    // it gives 7.
    QCOMPARE(int(f.instruments().port().portNumber()), next % 8 + 1);
    QVERIFY(f.instruments().PORT_VALID());
    QCOMPARE(f.options().CmdButton_COMM_PORT.background(), f.options().Picture_BUTTON_BACKGROUND_COLOR.background());
    // Shut-down keeps the number.
    QVERIFY(f.closeRequest());
    QFile file(f.settingsPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Numbers are written between spaces, so for the row that reached port 1 the file must end
    // with " 2 \r\n".
    QVERIFY(file.readAll().endsWith(" " + QByteArray::number(next % 8 + 1) + " \r\n"));
}

void TestSources::portPressReturnsToManual()
{
    Rig rig;
    rig.start();
    Form_Kest_Bearcast& f = rig.f();
    f.CmdButton_POSIT_SOURCE_Click();
    rig.port.feed(fix("4807.038,N", "01131.000,E"));
    QCOMPARE(digits(f, LAT_DEGX10, LAT_MINX001), QStringLiteral("480704"));
    f.CmdButton_BRGX1_UP_Click();
    // A press of the port button while the position is on GPS closes the port. It returns the
    // position to manual with the saved 342511 and W and unlocks the group. The bearing, stepped
    // from 000 to 001 by hand, stays as it was.
    f.CmdButton_COMM_PORT_Click();
    QVERIFY(!rig.port.isOpen());
    QCOMPARE(f.controls().CmdButton_POSIT_SOURCE.caption(), QStringLiteral("MAN POS"));
    QCOMPARE(digits(f, LAT_DEGX10, LAT_MINX001), QStringLiteral("342511"));
    QCOMPARE(f.controls().CmdButton_LONG_HEMI.value(), QStringLiteral("W"));
    QVERIFY(groupIs(f, true, false));
    QVERIFY(!f.controls().CmdButton_TIMER.enabled());
    // The bearing, on manual all along, is untouched.
    QCOMPARE(digits(f, BRGX100, BRGX1), QStringLiteral("001"));
    QCOMPARE(f.controls().CmdButton_DF_SOURCE.caption(), QStringLiteral("MAN BRG"));
}

void TestSources::eightPressesComeBack()
{
    Rig rig;
    rig.start();
    // Eight presses from port 1 go round all eight ports and back to 1.
    for (int i = 0; i < 8; ++i)
        rig.f().CmdButton_COMM_PORT_Click();
    QCOMPARE(int(rig.f().instruments().port().portNumber()), 1);
    QCOMPARE(rig.f().options().CmdButton_COMM_PORT.caption(), QStringLiteral("COM PORT 1 : FREE"));
}

QTEST_GUILESS_MAIN(TestSources)
#include "tst_sources.moc"
