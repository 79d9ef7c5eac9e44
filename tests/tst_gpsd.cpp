// The position from gpsd: its JSON reports, the client's bounds and
// reconnection, the heading and turn rules for DF bearings, the busy-port
// message, and the choice kept in Lumora.ini. A local socket plays gpsd
// here; tst_gpsd_daemon runs the real one.
#include "app/Preferences.h"
#include "gpsd/GpsdJson.h"
#include "gpsd/PortHolder.h"
#include "position/Motion.h"
#include "support/Drive.h"
#include "support/FakeGpsd.h"
#include "support/Fakes.h"
#include "support/Observe.h"
#include "support/TestUtil.h"
#include "ui/MapWindow.h"
#include "ui/PositionMenu.h"

#include <QAction>

#include <QSignalSpy>
#include <QtTest>

#include <sys/stat.h>
#include <sys/types.h>

using namespace lumora;
using namespace lumora::test;

namespace {

// Walks the cells from first to last inclusive and requires each to show the glyph that digitGlyph
// gives for its own value passed through digitInRange with 9, so a dash or letter anywhere in the
// range fails it; an empty range (first past last) counts as true.
bool showsDigits(const Form_Kest_Bearcast& f, int first, int last)
{
    for (int i = first; i <= last; ++i) {
        const DigitCell& c = f.controls().cells[static_cast<size_t>(i)];
        if (c.face() != digitGlyph(digitInRange(c.readValue(), 9)))
            return false;
    }
    return true;
}

// True only when the three bearing cells, hundreds to ones, read S, P, D; bearingRules uses it for
// rows that expect "SPD".
bool spd(const Form_Kest_Bearcast& f)
{
    return f.controls().cells[BRGX100].showsGlyph(Face::S) && f.controls().cells[BRGX10].showsGlyph(Face::P)
        && f.controls().cells[BRGX1].showsGlyph(Face::D);
}

// An application object whose position comes from a local stand-in for
// gpsd, both sources on their instruments.
struct GpsdRig : Rig {
    // Constructed before the constructor body runs, so its port is known when the form is pointed
    // at it.
    FakeGpsd gpsd;
    // The gpsd address is set through the command-line path before start(), so start-up already
    // finds gpsd chosen; the two clicks that follow need the started form.
    explicit GpsdRig(bool instruments = true)
    {
        f().setGpsdFromCommandLine(GpsdServer{QStringLiteral("127.0.0.1"), gpsd.port()});
        start();
        if (instruments) {
            f().CmdButton_POSIT_SOURCE_Click();
            f().CmdButton_DF_SOURCE_Click();
        }
    }
    // Drives the instruments' timeout timer by hand, one call per tick, so timeouts are reached
    // without waiting on real time.
    void tick(int n = 1)
    {
        for (int i = 0; i < n; ++i)
            f().instruments().Timer_TIMEOUT_Timer();
    }
};

} // namespace

// QtTest runs each foo_data slot to fill rows and then runs foo once per row; the remaining slots
// drive the whole application object, the busy-port scan and the preferences file.
class TestGpsd : public QObject {
    Q_OBJECT
private slots:
    void reports_data();
    void reports();
    void lines_data();
    void lines();
    void servers_data();
    void servers();
    void turnRates_data();
    void turnRates();

    void positionOnTheDisplays();
    void noFixAndSilence();
    void bearingRules_data();
    void bearingRules();
    void turnOnTheSerialLine();
    void serialLineCarriesTheDfUnitAlone();
    void hostileDaemon();
    void daemonGoneAndBack();

    void holderScan();
    void busyPortNamesGpsd();

    void preferencesRoundTrip();
    void preferencesBound();
    void choiceRemembered();
    void positionMenu();
};

// --- gpsd's reports -----------------------------------------------------------------

void TestGpsd::reports_data()
{
    // One row per JSON line; kind is carried as an int so QCOMPARE can show it, and the position
    // fields matter only for valid Position rows.
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("kind");       // GpsdReport::Kind
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("position"); // DDMMmm N DDDMMmm W
    QTest::addColumn<int>("speed");      // knots
    QTest::addColumn<int>("course");
    QTest::addColumn<double>("heading");

    // Kept whole so the "cut short" row can reuse its first 60 bytes; each line is trimmed so the
    // parser sees it without surrounding whitespace.
    const QByteArray fix = tpv(34.418723333, -119.742796667, 2.572, 130.0);
    // 34.418723333 gives 34 degrees and 0.418723333 × 60 = 25.12 minutes, hence 342512;
    // 119.742796667 gives 44.568 minutes, rounded to 4457; 2.572 m/s × 1.9438 = 4.9996 knots,
    // rounded to 5.
    QTest::newRow("TPV 3D") << fix.trimmed() << int(GpsdReport::Position) << true << "342512 N 1194457 W" << 5 << 130 << 0.0;
    // Mode 2 counts as a fix; 0.1173 × 60 = 7.038 minutes gives 0704 south, and track 359.9 comes
    // out as 359, not rounded up to 360.
    QTest::newRow("TPV 2D south east") << tpv(-48.1173, 11.516667, 0, 359.9, "2026-12-12T12:00:00Z", 2).trimmed()
                                       << int(GpsdReport::Position) << true << "480704 S 0113100 E" << 0 << 359 << 0.0;
    // 1.03 m/s × 1.9438 = 2.002 knots, rounded to 2; the next row's 1.543 m/s gives 2.9993,
    // rounded to 3.
    QTest::newRow("2 knots is 1.03 m/s") << tpv(1, 1, 1.03, 10).trimmed() << int(GpsdReport::Position) << true
                                         << "010000 N 0010000 E" << 2 << 10 << 0.0;
    QTest::newRow("3 knots from RMC") << tpv(1, 1, 1.543, 10).trimmed() << int(GpsdReport::Position) << true
                                      << "010000 N 0010000 E" << 3 << 10 << 0.0;
    // 0.99999999 × 60 = 59.9999994 minutes rounds to 60.00, which must carry into the degrees: 11
    // degrees 00.00, not 10 degrees 60.00.
    QTest::newRow("minutes carry") << tpv(10.99999999, 20, 0, 0).trimmed() << int(GpsdReport::Position) << true
                                   << "110000 N 0200000 E" << 0 << 0 << 0.0;
    // Missing speed and track leave both at zero while the position stays valid.
    QTest::newRow("no speed or track")
        << QByteArray(R"({"class":"TPV","mode":3,"lat":1.5,"lon":2.25})") << int(GpsdReport::Position) << true
        << "013000 N 0021500 E" << 0 << 0 << 0.0;
    // A TPV with mode 1 or 0 is still a Position report, but an invalid one.
    QTest::newRow("mode 1: no fix") << QByteArray(R"({"class":"TPV","mode":1,"time":"2026-12-12T12:00:00Z"})")
                                    << int(GpsdReport::Position) << false << "" << 0 << 0 << 0.0;
    QTest::newRow("mode 0") << QByteArray(R"({"class":"TPV","mode":0})") << int(GpsdReport::Position) << false << ""
                            << 0 << 0 << 0.0;
    // A latitude of 90 or a longitude of magnitude 180 is refused as a fix, as are the absurd
    // magnitudes below.
    QTest::newRow("latitude 90") << tpv(90, 10, 0, 0).trimmed() << int(GpsdReport::Position) << false << "" << 0 << 0
                                 << 0.0;
    QTest::newRow("longitude 180") << tpv(10, -180, 0, 0).trimmed() << int(GpsdReport::Position) << false << "" << 0
                                   << 0 << 0.0;
    QTest::newRow("latitude 1e56") << QByteArray(R"({"class":"TPV","mode":2,"lat":1.1e56,"lon":179.29})")
                                   << int(GpsdReport::Position) << false << "" << 0 << 0 << 0.0;
    QTest::newRow("longitude -1e300") << QByteArray(R"({"class":"TPV","mode":2,"lat":1,"lon":-1e300})")
                                      << int(GpsdReport::Position) << false << "" << 0 << 0 << 0.0;
    // A fix without a numeric latitude, or a TPV without a mode, yields Nothing rather than an
    // invalid Position.
    QTest::newRow("fix without latitude") << QByteArray(R"({"class":"TPV","mode":3,"lon":2.25})")
                                          << int(GpsdReport::Nothing) << false << "" << 0 << 0 << 0.0;
    QTest::newRow("latitude as text") << QByteArray(R"({"class":"TPV","mode":3,"lat":"1.5","lon":2.25})")
                                      << int(GpsdReport::Nothing) << false << "" << 0 << 0 << 0.0;
    QTest::newRow("TPV without mode") << QByteArray(R"({"class":"TPV","lat":1.5,"lon":2.25})")
                                      << int(GpsdReport::Nothing) << false << "" << 0 << 0 << 0.0;
    // ATT yields a Heading report carrying its heading; 360 is refused, so accepted headings stay
    // below 360.
    QTest::newRow("ATT heading") << att(45.5).trimmed() << int(GpsdReport::Heading) << false << "" << 0 << 0 << 45.5;
    QTest::newRow("ATT without heading") << QByteArray(R"({"class":"ATT","pitch":1.0})") << int(GpsdReport::Nothing)
                                         << false << "" << 0 << 0 << 0.0;
    QTest::newRow("ATT heading 360") << att(360).trimmed() << int(GpsdReport::Nothing) << false << "" << 0 << 0 << 0.0;
    // Classes other than TPV and ATT, text that is not JSON, a JSON array and a truncated object
    // all yield Nothing.
    QTest::newRow("VERSION") << QByteArray(R"({"class":"VERSION","release":"3.22","proto_major":3})")
                             << int(GpsdReport::Nothing) << false << "" << 0 << 0 << 0.0;
    QTest::newRow("SKY") << QByteArray(R"({"class":"SKY","satellites":[]})") << int(GpsdReport::Nothing) << false << ""
                         << 0 << 0 << 0.0;
    QTest::newRow("garbage") << QByteArray("\x01\xff{{{ not json") << int(GpsdReport::Nothing) << false << "" << 0 << 0
                             << 0.0;
    QTest::newRow("array") << QByteArray("[1,2,3]") << int(GpsdReport::Nothing) << false << "" << 0 << 0 << 0.0;
    QTest::newRow("cut short") << fix.left(60) << int(GpsdReport::Nothing) << false << "" << 0 << 0 << 0.0;
    // Speed and track of 1e300 come out as 32767 each instead of overflowing.
    QTest::newRow("huge speed") << tpv(1, 1, 1e300, 1e300).trimmed() << int(GpsdReport::Position) << true
                                << "010000 N 0010000 E" << 32767 << 32767 << 0.0;
}

// Heading is checked only for Heading rows; for Position rows, feed and validity are always
// checked, the digits only when valid.
void TestGpsd::reports()
{
    QFETCH(QByteArray, line);
    QFETCH(int, kind);
    QFETCH(bool, valid);
    QFETCH(QString, position);
    QFETCH(int, speed);
    QFETCH(int, course);
    QFETCH(double, heading);
    // The current UTC time is passed as the arrival time of the line.
    const GpsdReport r = parseGpsdLine(line, QDateTime::currentDateTimeUtc());
    QCOMPARE(int(r.kind), kind);
    if (r.kind == GpsdReport::Heading)
        QCOMPARE(r.heading.heading, heading);
    if (r.kind != GpsdReport::Position)
        return;
    QCOMPARE(r.position.feed, PositionFeed::Gpsd);
    QCOMPARE(r.position.valid, valid);
    if (!valid)
        return;
    // Rebuilds the display form: degrees zero-padded to 2 (latitude) or 3 (longitude) digits, then
    // minutes in hundredths padded to 4, then the hemisphere letter.
    const QString shown = QStringLiteral("%1%2 %3 %4%5 %6")
                              .arg(r.position.lat.degrees, 2, 10, QLatin1Char('0'))
                              .arg(r.position.lat.hundredths, 4, 10, QLatin1Char('0'))
                              .arg(r.position.north ? QLatin1Char('N') : QLatin1Char('S'))
                              .arg(r.position.lon.degrees, 3, 10, QLatin1Char('0'))
                              .arg(r.position.lon.hundredths, 4, 10, QLatin1Char('0'))
                              .arg(r.position.east ? QLatin1Char('E') : QLatin1Char('W'));
    QCOMPARE(shown, position);
    QCOMPARE(int(r.position.speed), speed);
    QCOMPARE(int(r.position.course), course);
}

// Needed so a QtTest column can hold std::vector<QByteArray>.
Q_DECLARE_METATYPE(std::vector<QByteArray>)

// Lines out of the socket's pieces: the same whatever the pieces, and a
// line beyond the limit dropped whole without the buffer growing.
void TestGpsd::lines_data()
{
    using Lines = std::vector<QByteArray>;
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<Lines>("lines");
    QTest::addColumn<int>("pending");
    // The largest line length the splitter keeps.
    const qsizetype limit = GpsdLines::kLineLimit;
    QTest::newRow("two lines") << QByteArray("{\"a\":1}\n{\"b\":2}\n") << Lines{"{\"a\":1}", "{\"b\":2}"} << 0;
    QTest::newRow("CR LF") << QByteArray("one\r\ntwo\r\n") << Lines{"one", "two"} << 0;
    // "tw" has no line end yet, so its 2 bytes stay pending.
    QTest::newRow("unfinished") << QByteArray("one\ntw") << Lines{"one"} << 2;
    // Empty lines are yielded as empty lines, not skipped.
    QTest::newRow("empty lines") << QByteArray("\n\none\n") << Lines{"", "", "one"} << 0;
    // A line of exactly kLineLimit bytes is kept; one byte more and the whole line is dropped,
    // while the line after it still comes through.
    QTest::newRow("at the limit") << QByteArray(limit, 'x') + "\nnext\n" << Lines{QByteArray(limit, 'x'), "next"} << 0;
    QTest::newRow("over the limit") << QByteArray(limit + 1, 'x') + "\nnext\n" << Lines{"next"} << 0;
    // An oversized line with no end leaves nothing pending, so the buffer is discarded rather than
    // kept growing.
    QTest::newRow("far over, unfinished") << QByteArray(5 * limit, 'x') << Lines{} << 0;
    // "tail" belongs to the oversized line and is dropped with it; only the following "{}" comes
    // through.
    QTest::newRow("far over, then a line") << QByteArray(5 * limit, 'x') + "tail\n{}\n" << Lines{"{}"} << 0;
}

void TestGpsd::lines()
{
    QFETCH(QByteArray, stream);
    QFETCH(std::vector<QByteArray>, lines);
    QFETCH(int, pending);
    // The same stream is fed whole, then in 1-, 7- and 4096-byte pieces; the lines and the pending
    // count must be identical in every case.
    for (const qsizetype piece : {stream.size(), qsizetype(1), qsizetype(7), qsizetype(4096)}) {
        GpsdLines splitter;
        std::vector<QByteArray> got;
        for (qsizetype at = 0; at < stream.size(); at += piece) {
            for (const QByteArray& l : splitter.take(stream.mid(at, piece)))
                got.push_back(l);
            // The bound must hold after every piece, not only at the end.
            QVERIFY(splitter.pending() <= GpsdLines::kLineLimit);
        }
        QCOMPARE(got, lines);
        QCOMPARE(int(splitter.pending()), pending);
    }
}

void TestGpsd::servers_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("server"); // empty: refused
    // Empty text means localhost on 2947, and a missing host or port takes those same defaults.
    QTest::newRow("default") << "" << "localhost:2947";
    QTest::newRow("host") << "gps.local" << "gps.local:2947";
    QTest::newRow("host and port") << "10.0.0.2:3000" << "10.0.0.2:3000";
    QTest::newRow("port only") << ":2950" << "localhost:2950";
    QTest::newRow("bracketed v6") << "[::1]:2948" << "[::1]:2948";
    // A bare IPv6 address gains brackets in text() so its port can be told apart.
    QTest::newRow("bare v6") << "::1" << "[::1]:2947";
    // Port 0, a port above 65535, a non-numeric port and an unclosed bracket are all refused.
    QTest::newRow("port 0") << "host:0" << "";
    QTest::newRow("port too big") << "host:65536" << "";
    QTest::newRow("port not a number") << "host:gps" << "";
    QTest::newRow("unclosed bracket") << "[::1:2947" << "";
}

void TestGpsd::servers()
{
    QFETCH(QString, text);
    QFETCH(QString, server);
    const std::optional<GpsdServer> s = parseGpsdServer(text);
    // A refused server compares as an empty string.
    QCOMPARE(s ? s->text() : QString(), server);
}

void TestGpsd::turnRates_data()
{
    QTest::addColumn<QList<double>>("directions");
    QTest::addColumn<QList<double>>("times"); // receiver seconds; negative: none
    QTest::addColumn<double>("rate");         // -1: unknown
    QTest::newRow("steady") << QList<double>{90, 90} << QList<double>{0, 1} << 0.0;
    QTest::newRow("10 deg in 1 s") << QList<double>{90, 100} << QList<double>{0, 1} << 10.0;
    // 355 to 5 is +10 degrees across north, not −350; over 2 s that is 5 deg/s.
    QTest::newRow("across north") << QList<double>{355, 5} << QList<double>{0, 2} << 5.0;
    QTest::newRow("one sample") << QList<double>{90} << QList<double>{0} << -1.0;
    // Samples 6 s apart are too far apart to give a rate.
    QTest::newRow("too far apart") << QList<double>{90, 180} << QList<double>{0, 6} << -1.0;
    // The sample 0.1 s after the previous one falls in the same cycle; the rate stays 10.
    QTest::newRow("same cycle is skipped") << QList<double>{90, 100, 101} << QList<double>{0, 1, 1.1} << 10.0;
    // The receiver clock wraps at midnight: 86399 to 1 is 2 s, and 6 degrees over 2 s is 3 deg/s.
    QTest::newRow("past midnight") << QList<double>{90, 96} << QList<double>{86399, 1} << 3.0;
    // Without receiver times, both samples share one arrival, so no rate can be formed.
    QTest::newRow("no receiver time, same arrival") << QList<double>{90, 180} << QList<double>{-1, -1} << -1.0;
}

void TestGpsd::turnRates()
{
    QFETCH(QList<double>, directions);
    QFETCH(QList<double>, times);
    QFETCH(double, rate);
    MotionHistory h;
    // All samples share this arrival, so only the receiver times set them apart.
    const QDateTime arrival = QDateTime::currentDateTimeUtc();
    for (qsizetype i = 0; i < directions.size(); ++i) {
        MotionSample s;
        s.direction = directions[i];
        // A negative time in the table means receiverTime is left unset.
        if (times[i] >= 0)
            s.receiverTime = times[i];
        s.received = arrival;
        h.add(s);
    }
    const std::optional<double> r = h.turnRateAt(arrival);
    // −1 in the table means no rate is expected.
    QCOMPARE(r.has_value(), rate >= 0);
    if (r)
        QVERIFY2(std::fabs(*r - rate) < 1e-9, qPrintable(QString::number(*r)));
}

// --- through the application object ------------------------------------------------

void TestGpsd::positionOnTheDisplays()
{
    GpsdRig rig;
    Form_Kest_Bearcast& f = rig.f();
    // Waits until the client has sent its watch request, so the report sent next is not lost.
    QVERIFY(rig.gpsd.waitForWatch());
    QSignalSpy readings(&f.instruments(), &Instruments::positionReading);
    // 10 m/s is 19.4 knots, shown as 19; course 84.4 is shown as 84.
    rig.gpsd.send(tpv(48.1173, 11.516667, 10, 84.4));
    QCOMPARE(latDigits(f), QStringLiteral("480704"));
    QCOMPARE(longDigits(f), QStringLiteral("0113100"));
    QCOMPARE(f.controls().CmdButton_LAT_HEMI.caption(), QStringLiteral("N"));
    QCOMPARE(f.controls().CmdButton_LONG_HEMI.caption(), QStringLiteral("E"));
    QVERIFY(showsDigits(f, LAT_DEGX10, LONG_MINX001));
    QCOMPARE(int(f.instruments().SPEED()), 19);
    QCOMPARE(int(f.instruments().COURSE()), 84);
    QCOMPARE(readings.count(), 1);
    // The reading keeps the unrounded degrees in precise, beside the rounded display.
    const auto r = readings.at(0).at(0).value<PositionReading>();
    QCOMPARE(r.precise.latitude, 48.1173);
    QCOMPARE(r.precise.longitude, 11.516667);
    QVERIFY(r.receiverTime.has_value());

    // The plot takes the display's position, and the receiver's beside it.
    QCOMPARE(addPlot(f).value(0), QStringLiteral("11.51667,48.11733,0"));
    QCOMPARE(f.hunt().plots().back().preciseObserver->latitude, 48.1173);
    // No serial port was needed for the position.
    QVERIFY(f.instruments().port().isOpen()); // the DF unit's
    f.CmdButton_DF_SOURCE_Click();
    QVERIFY(!f.instruments().port().isOpen());
}

void TestGpsd::noFixAndSilence()
{
    GpsdRig rig;
    Form_Kest_Bearcast& f = rig.f();
    QVERIFY(rig.gpsd.waitForWatch());
    rig.gpsd.send(tpv(33.206, -119.741667, 10, 90));
    // 0.206 × 60 = 12.36 minutes, shown as 331236.
    QCOMPARE(latDigits(f), QStringLiteral("331236"));
    // Silence: dashes on the tenth tick, as with RMC.
    QCOMPARE(ticksUntilDashed(f, LAT_DEGX10, LONG_MINX001), 10);
    // Once the displays are dashed, speed is zeroed too.
    QCOMPARE(int(f.instruments().SPEED()), 0);
    rig.gpsd.send(tpv(33.206, -119.741667, 10, 90));
    QVERIFY(showsDigits(f, LAT_DEGX10, LONG_MINX001));
    // A second receiver of gpsd's without a fix leaves the first one's alone.
    rig.gpsd.send(R"({"class":"TPV","device":"/dev/ttyUSB1","mode":1})" "\n");
    QVERIFY(showsDigits(f, LAT_DEGX10, LONG_MINX001));
    // GPS_TIMEOUT stays at the 10 that the last fix set.
    QCOMPARE(int(f.instruments().GPS_TIMEOUT()), 10);
    // No fix: dashes at once, the digits kept behind them.
    rig.gpsd.send(R"({"class":"TPV","device":"/dev/ttyACM0","mode":1})" "\n");
    QVERIFY(dashed(f, LAT_DEGX10, LONG_MINX001));
    QCOMPARE(latDigits(f), QStringLiteral("331236"));
    // A no-fix report clears the timeout at once, with no silence needed.
    QCOMPARE(int(f.instruments().GPS_TIMEOUT()), 0);
    // With no valid position, addPlot yields nothing.
    QVERIFY(addPlot(f).isEmpty());
    QVERIFY(rig.dialogs.messages.isEmpty());
}

void TestGpsd::bearingRules_data()
{
    QTest::addColumn<QList<QByteArray>>("reports"); // to gpsd's client, in order; "wait" pauses 0.6 s
    QTest::addColumn<QString>("bearing");           // digits, "SPD", or "---"
    QTest::addColumn<bool>("turning");

    const char* t0 = "2026-12-12T12:00:00.000Z";
    const char* t1 = "2026-12-12T12:00:01.000Z";
    // The DF line "%010" fed later adds 10 to the direction: course 90 gives bearing 100.
    QTest::newRow("course while moving") << QList<QByteArray>{tpv(34, -119, 5, 90)} << "100" << false;
    // 1.03 m/s is 2 knots, too slow for the course, so the cells read SPD.
    QTest::newRow("2 knots: too slow") << QList<QByteArray>{tpv(34, -119, 1.03, 90)} << "SPD" << false;
    // Standing, the ATT heading is used: 45.5 + 10 = 55.5, shown as 055; in the next row heading
    // 200 beats course 90, giving 210.
    QTest::newRow("heading while standing") << QList<QByteArray>{tpv(34, -119, 0, 0), att(45.5)} << "055" << false;
    QTest::newRow("heading before course") << QList<QByteArray>{tpv(34, -119, 5, 90), att(200)} << "210" << false;
    // A heading with no position fix gives no bearing.
    QTest::newRow("no fix, heading or not") << QList<QByteArray>{att(45)} << "---" << false;
    // 90 to 100 over the two reports one second apart is 10 deg/s, counted as turning; 2.5 deg/s
    // is not, giving 92.5 + 10 = 102.
    QTest::newRow("turning 10 deg/s") << QList<QByteArray>{tpv(34, -119, 5, 90, t0), tpv(34, -119, 5, 100, t1)}
                                      << "---" << true;
    QTest::newRow("turning 2.5 deg/s") << QList<QByteArray>{tpv(34, -119, 5, 90, t0), tpv(34, -119, 5, 92.5, t1)}
                                       << "102" << false;
    // Two headings 0.6 s apart: a 10-degree swing counts as turning, a 1-degree change does not
    // and gives 11 + 10 = 21.
    QTest::newRow("heading swinging")
        << QList<QByteArray>{tpv(34, -119, 0, 0), att(10), QByteArray("wait"), att(20)} << "---" << true;
    QTest::newRow("heading steady")
        << QList<QByteArray>{tpv(34, -119, 0, 0), att(10), QByteArray("wait"), att(11)} << "021" << false;
}

void TestGpsd::bearingRules()
{
    QFETCH(QList<QByteArray>, reports);
    QFETCH(QString, bearing);
    QFETCH(bool, turning);
    GpsdRig rig;
    Form_Kest_Bearcast& f = rig.f();
    QVERIFY(rig.gpsd.waitForWatch());
    for (const QByteArray& r : reports) {
        // Pauses between reports so the heading samples arrive 0.6 s apart.
        if (r == "wait")
            QTest::qWait(600);
        else
            rig.gpsd.send(r);
    }
    // The DF unit's reading comes last, after every position and heading report.
    rig.port.feed("%010\r\n");
    if (bearing == QLatin1String("SPD"))
        QVERIFY(spd(f));
    else if (bearing == QLatin1String("---"))
        QVERIFY(dashed(f, BRGX100, BRGX1));
    else {
        QCOMPARE(bearingDigits(f), bearing);
        QVERIFY(showsDigits(f, BRGX100, BRGX1));
    }
    // A bearing that is not taken draws no line; the operator reads why.
    QCOMPARE(f.instruments().DF_TIMEOUT() > 0, bearing.front().isDigit());
    QCOMPARE(f.controls().Label_IDENT.caption().startsWith(QLatin1String("TURNING")), turning);
}

// The turn gate holds on the serial line too, by the receiver's times.
void TestGpsd::turnOnTheSerialLine()
{
    Rig rig;
    rig.start();
    Form_Kest_Bearcast& f = rig.f();
    f.CmdButton_POSIT_SOURCE_Click();
    f.CmdButton_DF_SOURCE_Click();
    const QString before = f.controls().Label_IDENT.caption();
    // Course 90 and then 130 at receiver times one second apart: 40 deg/s. The DF reading is fed
    // after the second sentence.
    rig.port.feed(nmea("GPRMC,120000.00,A,3425.110,N,11944.500,W,10,90,121226,,") + "\r\n");
    rig.port.feed(nmea("GPRMC,120001.00,A,3425.110,N,11944.500,W,10,130,121226,,") + "\r\n%010\r\n");
    QVERIFY(dashed(f, BRGX100, BRGX1));
    QCOMPARE(f.controls().Label_IDENT.caption(), QStringLiteral("TURNING 40 DEG/S: NO BEARING"));
    // A refused bearing sets no DF timeout.
    QCOMPARE(int(f.instruments().DF_TIMEOUT()), 0);
    // Straight again: the bearing comes, and the label is the fix's again.
    rig.port.feed(nmea("GPRMC,120002.00,A,3425.110,N,11944.500,W,10,131,121226,,") + "\r\n%010\r\n");
    QCOMPARE(bearingDigits(f), QStringLiteral("141"));
    QCOMPARE(f.controls().Label_IDENT.caption(), before);
    // A unit that falls silent during a turn takes the reason away with
    // its heartbeat.
    rig.port.feed(nmea("GPRMC,120003.00,A,3425.110,N,11944.500,W,10,171,121226,,") + "\r\n%010\r\n");
    QCOMPARE(f.controls().Label_IDENT.caption(), QStringLiteral("TURNING 40 DEG/S: NO BEARING"));
    // Nine ticks keep the turning reason; the tenth removes it with the DF unit's timeout.
    for (int i = 0; i < 9; ++i)
        f.instruments().Timer_TIMEOUT_Timer();
    QVERIFY(f.controls().Label_IDENT.caption().startsWith(QLatin1String("TURNING")));
    f.instruments().Timer_TIMEOUT_Timer();
    QCOMPARE(f.controls().Label_IDENT.caption(), before);
}

void TestGpsd::serialLineCarriesTheDfUnitAlone()
{
    // Sources are left off, so each button can be clicked by hand.
    GpsdRig rig(false);
    Form_Kest_Bearcast& f = rig.f();
    QVERIFY(rig.gpsd.waitForWatch());
    // GPS POS needs no serial port when gpsd gives the position: it works
    // while the port is busy, and the DF unit's button says why it cannot.
    rig.port.openFails = true;
    f.CmdButton_COMM_PORT_Click();
    f.CmdButton_COMM_PORT_Click(); // on to port 3, busy too
    // Neither port could be opened, so no port is valid.
    QVERIFY(!f.instruments().PORT_VALID());
    f.CmdButton_POSIT_SOURCE_Click();
    // GPS POS takes no port when gpsd supplies the position, so it neither fails nor shows a
    // message.
    QCOMPARE(f.controls().CmdButton_POSIT_SOURCE.caption(), QStringLiteral("GPS POS"));
    QVERIFY(rig.dialogs.messages.isEmpty());
    f.CmdButton_DF_SOURCE_Click();
    // The DF source needs the port; it refuses with the message and stays on manual bearing.
    QCOMPARE(rig.dialogs.messages, QStringList{QStringLiteral("COM port not available")});
    QCOMPARE(f.controls().CmdButton_DF_SOURCE.caption(), QStringLiteral("MAN BRG"));

    rig.port.openFails = false;
    // Ports open again; the click reopens one, then both sources are turned on.
    f.CmdButton_COMM_PORT_Click();
    f.CmdButton_POSIT_SOURCE_Click();
    f.CmdButton_DF_SOURCE_Click();
    rig.gpsd.send(tpv(48.1173, 11.516667, 10, 84.4));
    // RMC on the serial line is not the position now.
    rig.port.feed(nmea("GPRMC,1,A,3425.110,N,11944.500,W,30,200,1,,") + "\r\n%010\r\n");
    QCOMPARE(latDigits(f), QStringLiteral("480704"));
    QCOMPARE(bearingDigits(f), QStringLiteral("094"));
    QCOMPARE(int(f.instruments().COURSE()), 84);
}

void TestGpsd::hostileDaemon()
{
    GpsdRig rig;
    Form_Kest_Bearcast& f = rig.f();
    QVERIFY(rig.gpsd.waitForWatch());
    QElapsedTimer took;
    took.start();
    // Binary bytes, a cut-off object, an array, an empty object and an empty line, all in one
    // write.
    rig.gpsd.send("\x00\x01garbage\xff\n{\"class\":\"TPV\",\"mode\":3,\"lat\":\n[]\n{}\n\n");
    // Four megabytes without a line end, then a report on the same line.
    const QByteArray flood(1024 * 1024, 'x');
    for (int i = 0; i < 4; ++i)
        rig.gpsd.send(flood);
    rig.gpsd.send(tpv(10, 10, 10, 10));
    QVERIFY(latDigits(f) != QStringLiteral("100000"));
    // The next line is read again.
    rig.gpsd.send(tpv(48.1173, 11.516667, 10, 84.4));
    // QTRY keeps the event loop running until the next line has been read.
    QTRY_COMPARE(latDigits(f), QStringLiteral("480704"));
    QVERIFY(took.elapsed() < 20000);
    QVERIFY(rig.dialogs.messages.isEmpty());

    // A daemon that stops talking is dashed after ten seconds and the
    // connection is made anew after fifteen.
    const int connections = rig.gpsd.connections;
    // Ten ticks dash the displays, and kSilentTicks − 10 more bring the count since the last data
    // to kSilentTicks, which triggers a new connection.
    QCOMPARE(ticksUntilDashed(f, LAT_DEGX10, LONG_MINX001), 10);
    rig.tick(GpsdClient::kSilentTicks - 10);
    QTRY_COMPARE(rig.gpsd.connections, connections + 1);
}

void TestGpsd::daemonGoneAndBack()
{
    GpsdRig rig;
    Form_Kest_Bearcast& f = rig.f();
    QVERIFY(rig.gpsd.waitForWatch());
    rig.gpsd.send(tpv(48.1173, 11.516667, 10, 84.4));
    QCOMPARE(latDigits(f), QStringLiteral("480704"));
    const quint16 port = rig.gpsd.port();
    rig.gpsd.stop();
    // Lets the client see the connection close before ticking.
    QTest::qWait(50);
    QCOMPARE(ticksUntilDashed(f, LAT_DEGX10, LONG_MINX001), 10);
    // Three more ticks with gpsd gone: no dialog, and the client is not connected.
    rig.tick(3);
    QVERIFY(rig.dialogs.messages.isEmpty());
    QVERIFY(!f.instruments().gpsd().isConnected());

    // Back on its port: data again without a click, within a tick or two.
    QVERIFY(rig.gpsd.listen(port));
    // Up to five ticks, 100 ms apart, until the client sends its watch request, with no click
    // needed.
    for (int i = 0; i < 5 && !rig.gpsd.requests.contains("?WATCH"); ++i) {
        rig.tick();
        QTest::qWait(100);
    }
    QVERIFY(rig.gpsd.waitForWatch());
    rig.gpsd.send(tpv(33.206, -119.741667, 10, 90));
    QCOMPARE(latDigits(f), QStringLiteral("331236"));
    QVERIFY(showsDigits(f, LAT_DEGX10, LONG_MINX001));
    QVERIFY(rig.dialogs.messages.isEmpty());
}

// --- a port that gpsd holds ---------------------------------------------------------

void TestGpsd::holderScan()
{
    // A temporary folder stands in for the process tree: one folder per process with a comm file
    // and fd links.
    QTemporaryDir proc;
    const QString device = proc.path() + QStringLiteral("/ttyUSB0");
    // The device file is created so the fd links point at a file that exists.
    QFile(device).open(QIODevice::WriteOnly);
    // Writes the comm name and links fd/0, fd/1 … to the given paths, in order.
    auto process = [&](const char* pid, const char* comm, const QStringList& links) {
        const QString dir = proc.path() + QLatin1Char('/') + QLatin1String(pid);
        QDir().mkpath(dir + QStringLiteral("/fd"));
        QFile c(dir + QStringLiteral("/comm"));
        c.open(QIODevice::WriteOnly);
        c.write(QByteArray(comm) + "\n");
        for (qsizetype i = 0; i < links.size(); ++i)
            QFile::link(links[i], dir + QStringLiteral("/fd/%1").arg(i));
    };
    // A folder whose name is not a number is not a process, even if its comm says gpsd and it
    // holds the device.
    process("self", "gpsd", {device}); // not a process number
    process("10", "bash", {device});
    process("20", "gpsd", {QStringLiteral("/dev/null")});
    // bash holding the device, and gpsd holding only /dev/null, are not holders.
    QCOMPARE(gpsdHolding(device, proc.path()).kind, GpsdHold::None);
    // gpsd's second descriptor is the device, so process 30 is reported as holding it.
    process("30", "gpsd", {QStringLiteral("/dev/null"), device});
    const GpsdHold held = gpsdHolding(device, proc.path());
    QCOMPARE(held.kind, GpsdHold::Holds);
    QCOMPARE(held.pid, 30);
    // An empty device name is never held.
    QCOMPARE(gpsdHolding(QString(), proc.path()).kind, GpsdHold::None);

    // A gpsd whose descriptors we cannot see may be the holder.
    QTemporaryDir other;
    // A gpsd with an empty fd folder gives Running: it may hold the port, but that cannot be
    // confirmed.
    QDir().mkpath(other.path() + QStringLiteral("/40/fd"));
    QFile c(other.path() + QStringLiteral("/40/comm"));
    c.open(QIODevice::WriteOnly);
    c.write("gpsd\n");
    c.close();
    QCOMPARE(gpsdHolding(device, other.path()).kind, GpsdHold::Running);

    // The reason comes first, then a blank line, then the device and the holding process; the text
    // also names --gpsd and the gpsdctl command that releases the device.
    const QString text = busyPortMessage(QStringLiteral("COM port not available"), QStringLiteral("/dev/ttyUSB0"), held);
    QVERIFY(text.startsWith(QLatin1String("COM port not available\n\n/dev/ttyUSB0 is held by gpsd (process 30).")));
    QVERIFY(text.contains(QLatin1String("--gpsd")));
    QVERIFY(text.contains(QLatin1String("gpsdctl remove /dev/ttyUSB0")));
    // A default GpsdHold leaves the reason unchanged.
    QCOMPARE(busyPortMessage(QStringLiteral("COM port not available"), QStringLiteral("/dev/ttyUSB0"), {}),
             QStringLiteral("COM port not available"));
    // With gpsd chosen already, the port wanted is the DF unit's.
    const QString chosen =
        busyPortMessage(QStringLiteral("COM port not available"), QStringLiteral("/dev/ttyUSB0"), held, true);
    QVERIFY(chosen.contains(QLatin1String("COMM PORT")));
    QVERIFY(!chosen.contains(QLatin1String("--gpsd")));
}

void TestGpsd::busyPortNamesGpsd()
{
    Rig rig;
    rig.port.openFails = true;
    QString asked;
    // Set before start so the scan at start-up uses it; it answers for any device with process
    // 777.
    rig.f().instruments().setHolderScan([&asked](const QString& device) {
        asked = device;
        return GpsdHold{GpsdHold::Holds, 777};
    });
    rig.start();
    // Activation tries the port, which fails, giving exactly one message naming the holder.
    rig.f().Form_Activate();
    QCOMPARE(rig.dialogs.messages.size(), 1);
    QVERIFY(rig.dialogs.messages[0].startsWith(QLatin1String("COM port not available\n\n")));
    QVERIFY(rig.dialogs.messages[0].contains(QLatin1String("held by gpsd (process 777)")));
    // Asking for the serial position then adds a second message that suggests --gpsd.
    rig.f().CmdButton_POSIT_SOURCE_Click();
    QCOMPARE(rig.dialogs.messages.size(), 2);
    QVERIFY(rig.dialogs.messages[1].contains(QLatin1String("--gpsd")));
    // The options window's caption is the Parts' own.
    QCOMPARE(rig.f().options().CmdButton_COMM_PORT.caption(), QStringLiteral("COM PORT 1 : BUSY"));
}

// --- Lumora.ini ---------------------------------------------------------------------

void TestGpsd::preferencesRoundTrip()
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/Lumora.ini");
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The file holds a comment, spaces around '=', a blank line, a line without '=' and a key
    // given twice.
    f.write("# kept by a newer Lumora\nfuture_key = some value\nposition_source=serial\n\nno equals sign\n"
            "gpsd=old:1\ngpsd=gps.local:2948\n");
    f.close();
    Preferences p = Preferences::load(path);
    // Spaces around the key and value are trimmed.
    QCOMPARE(p.value(QStringLiteral("gpsd")), QStringLiteral("gps.local:2948")); // the last one wins
    QCOMPARE(p.value(QStringLiteral("future_key")), QStringLiteral("some value"));
    p.setValue(QStringLiteral("position_source"), QStringLiteral("gpsd"));
    // A newline in a value would break the line format; it is saved as a space.
    p.setValue(QStringLiteral("station"), QStringLiteral("two\nlines"));
    QString reason;
    QVERIFY2(p.save(path, &reason), qPrintable(reason));
    const Preferences again = Preferences::load(path);
    QCOMPARE(again, p);
    QCOMPARE(again.value(QStringLiteral("future_key")), QStringLiteral("some value"));
    QCOMPARE(again.value(QStringLiteral("station")), QStringLiteral("two lines"));
    // Comments, blank lines and lines without '=' are not written back; each key keeps its first
    // place with its last value, and new keys follow.
    QCOMPARE(fileBytes(path), QByteArray("future_key=some value\nposition_source=gpsd\ngpsd=gps.local:2948\n"
                                         "station=two lines\n"));
}

void TestGpsd::preferencesBound()
{
    QTemporaryDir dir;
    // A file far beyond the bound: what lies past it is not read, and the
    // line the bound cuts is not a value.
    const QString big = dir.path() + QStringLiteral("/big.ini");
    // Padding brings the content to within 20 bytes of kByteLimit, so the station line that
    // follows crosses it.
    QByteArray bytes = "gpsd=first:1\n";
    while (bytes.size() < Preferences::kByteLimit - 20)
        bytes += "# padding padding padding\n";
    // The bound cuts through this line, so neither station nor the tak line after it is read.
    bytes += "station=cut-by-the-bound-" + QByteArray(100, 'x') + "\ntak=beyond:1\n";
    bytes += QByteArray(1024 * 1024, '#');
    QFile f(big);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();
    const Preferences p = Preferences::load(big);
    QCOMPARE(p.value(QStringLiteral("gpsd")), QStringLiteral("first:1"));
    QVERIFY(!p.contains(QStringLiteral("station")));
    QVERIFY(!p.contains(QStringLiteral("tak")));

    // A pipe in its place is not waited on; a folder is no file.
    const QString fifo = dir.path() + QStringLiteral("/fifo.ini");
    // A named pipe with no writer; opening it to read could block.
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QString reason;
    QElapsedTimer t;
    t.start();
    // load must not wait on the pipe; it returns within 2 s and gives the reason.
    QVERIFY(!Preferences::load(fifo, &reason).contains(QStringLiteral("gpsd")));
    QVERIFY(t.elapsed() < 2000);
    QCOMPARE(reason, QStringLiteral("not a regular file"));
    // A folder and a missing file both load as empty Preferences.
    QVERIFY(Preferences::load(dir.path()) == Preferences());
    QVERIFY(Preferences::load(dir.path() + QStringLiteral("/missing.ini")) == Preferences());
}

// `--gpsd` is remembered beside the other keys; the next start without it
// takes gpsd again, and the serial line once the operator chooses it.
void TestGpsd::choiceRemembered()
{
    FakeGpsd gpsd;
    QTemporaryDir dir;
    // The trailing slash matters: file names are appended to it directly.
    const QString folder = dir.path() + QStringLiteral("/Vantor/");
    QDir().mkpath(folder);
    QFile f(folder + QStringLiteral("Lumora.ini"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("station=VAN2\n");
    f.close();
    {
        FakeSerialPort port;
        FakeClock clock;
        FakeDialogs dialogs;
        Form_Kest_Bearcast form(folder, port, clock, dialogs);
        form.setGpsdFromCommandLine(GpsdServer{QStringLiteral("127.0.0.1"), gpsd.port()});
        QVERIFY(form.startUp());
        QCOMPARE(form.positionFeed(), PositionFeed::Gpsd);
        QVERIFY(gpsd.waitForWatch());
    }
    const Preferences p = Preferences::load(folder + QStringLiteral("Lumora.ini"));
    QCOMPARE(p.value(QStringLiteral("station")), QStringLiteral("VAN2"));
    QCOMPARE(p.value(QStringLiteral("position_source")), QStringLiteral("gpsd"));
    // The command-line server is written as host:port.
    QCOMPARE(p.value(QStringLiteral("gpsd")), QStringLiteral("127.0.0.1:%1").arg(gpsd.port()));

    // Drops the first client so that waitForWatch sees the second form's connection.
    gpsd.dropClient();
    FakeSerialPort port;
    FakeClock clock;
    FakeDialogs dialogs;
    Form_Kest_Bearcast form(folder, port, clock, dialogs);
    // No command-line server this time; the choice and address come from Lumora.ini.
    QVERIFY(form.startUp());
    QCOMPARE(form.positionFeed(), PositionFeed::Gpsd);
    QVERIFY(gpsd.waitForWatch());
    // Choosing serial stops gpsd being wanted and writes serial to the file.
    form.choosePositionFeed(PositionFeed::Serial);
    QVERIFY(!form.instruments().gpsd().wanted());
    QCOMPARE(Preferences::load(folder + QStringLiteral("Lumora.ini")).value(QStringLiteral("position_source")),
             QStringLiteral("serial"));
    // The serial line is the position again.
    form.CmdButton_POSIT_SOURCE_Click();
    // 4807.038 is 48 degrees 07.038 minutes, shown as 480704.
    port.feed(nmea("GPRMC,1,A,4807.038,N,01131.000,E,5,5,1,,") + "\r\n");
    QCOMPARE(digits(form, LAT_DEGX10, LAT_MINX001), QStringLiteral("480704"));
}

// The map window's Position menu shows the choice and makes it.
void TestGpsd::positionMenu()
{
    FakeGpsd gpsd;
    Rig rig;
    // The file names the gpsd address but no position_source.
    QDir().mkpath(rig.folder());
    QFile ini(rig.folder() + QStringLiteral("Lumora.ini"));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write(QStringLiteral("gpsd=127.0.0.1:%1\n").arg(gpsd.port()).toLatin1());
    ini.close();
    MapWindow map(rig.folder());
    // The menu is built before start, over the map window and the form.
    PositionMenu menu(map, rig.f());
    QVERIFY(rig.start());
    Form_Kest_Bearcast& f = rig.f();
    // With no position_source saved, serial is the choice shown.
    QVERIFY(menu.serialAction()->isChecked());
    QCOMPARE(menu.gpsdAction()->text(),
             QStringLiteral("gpsd at 127.0.0.1:%1 (DF unit on the serial line)").arg(gpsd.port()));

    // Triggering the action switches the feed, moves the check mark and saves gpsd.
    menu.gpsdAction()->trigger();
    QCOMPARE(f.positionFeed(), PositionFeed::Gpsd);
    QVERIFY(menu.gpsdAction()->isChecked() && !menu.serialAction()->isChecked());
    QVERIFY(gpsd.waitForWatch());
    QCOMPARE(Preferences::load(f.preferencesPath()).value(QStringLiteral("position_source")), QStringLiteral("gpsd"));
    // Position source on, so gpsd's fix reaches the displays.
    f.CmdButton_POSIT_SOURCE_Click();
    gpsd.send(tpv(48.1173, 11.516667, 10, 84.4));
    QCOMPARE(digits(f, LAT_DEGX10, LAT_MINX001), QStringLiteral("480704"));

    menu.serialAction()->trigger();
    QCOMPARE(f.positionFeed(), PositionFeed::Serial);
    QVERIFY(menu.serialAction()->isChecked());
    QCOMPARE(Preferences::load(f.preferencesPath()).value(QStringLiteral("position_source")), QStringLiteral("serial"));
    // gpsd's fixes are not the position now; the displays time out.
    gpsd.send(tpv(33.206, -119.741667, 10, 90));
    QCOMPARE(digits(f, LAT_DEGX10, LAT_MINX001), QStringLiteral("480704"));
}

// Creates the application and runs every private slot of TestGpsd.
QTEST_MAIN(TestGpsd)
#include "tst_gpsd.moc"
