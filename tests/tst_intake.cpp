// The serial intake and framing, the RMC parser and the DF parser, driven
// through the application object on a fake port.
#include "serial/Nmea.h"
#include "support/Drive.h"
#include "support/Fakes.h"
#include "support/NmeaStream.h"
#include "support/Observe.h"
#include "support/TestUtil.h"

#include <QtTest>

using namespace lumora;
using namespace lumora::test;

namespace {

bool facesShowValues(const Form_Kest_Bearcast& f, int first, int last)
{
    for (int i = first; i <= last; ++i) {
        const DigitCell& c = f.controls().cells[static_cast<size_t>(i)];
        const int d = digitInRange(c.readValue(), 9);
        if (d < 0 || c.face() != digitGlyph(d))
            return false;
    }
    return true;
}

bool allShow(const Form_Kest_Bearcast& f, int first, int last, Face glyph)
{
    for (int i = first; i <= last; ++i)
        if (!f.controls().cells[static_cast<size_t>(i)].showsGlyph(glyph))
            return false;
    return true;
}

// The plot's point for the position 34 25.11 N 119 44.50 W: the settings'
// default, and the fix most tests feed.
const QString kHomePoint = QStringLiteral("-119.7417,34.4185,0");

// A started rig with both sources on their instruments.
struct Live : Rig {
    // The bearing stepped to `bearing` by hand before the sources switch.
    Live(bool gps = true, bool df = true, const QByteArray& settings = QByteArray(), const char* bearing = "000")
    {
        start(settings.isEmpty() ? nullptr : &settings);
        setBearing(f(), bearing);
        if (gps)
            f().CmdButton_POSIT_SOURCE_Click();
        if (df)
            f().CmdButton_DF_SOURCE_Click();
    }
};

} // namespace

class TestIntake : public QObject {
    Q_OBJECT
private slots:
    void framing_data();
    void framing();
    void reportMarkerWithin100Characters_data();
    void reportMarkerWithin100Characters();
    void readPatterns_data();
    void readPatterns();
    void cutOffKeepsTheNextOne();
    void plotRequest();

    void rmcPositions_data();
    void rmcPositions();
    void invalidFixShowsDashes_data();
    void invalidFixShowsDashes();
    void manualSourceKeepsDisplay();
    void rejectedSentencesChangeNothing_data();
    void rejectedSentencesChangeNothing();
    void otherTalkers_data();
    void otherTalkers();

    void dfBearings_data();
    void dfBearings();
    void dfReportText_data();
    void dfReportText();
    void dfReportsThatAreNoBearing_data();
    void dfReportsThatAreNoBearing();
    void plotCarriesQualityAndPreciseObserver_data();
    void plotCarriesQualityAndPreciseObserver();
    void dfWithoutFixOrSpeed();
    void dfManualSourceIgnoresReports();
};

using Frames = std::vector<Frame>;
Q_DECLARE_METATYPE(Frames)

namespace {
Frame rmcFrame(const QByteArray& s) { return {Frame::Rmc, QString::fromLatin1(s)}; }
Frame dfFrame(const QByteArray& s) { return {Frame::Df, QString::fromLatin1(s)}; }
Frame plotFrame() { return {Frame::Plot, QString()}; }
} // namespace

// Successive reads through the framing routine: every frame taken, in
// order, and what is left in the buffer after the last read.
void TestIntake::framing_data()
{
    QTest::addColumn<QList<QByteArray>>("reads");
    QTest::addColumn<Frames>("frames");
    QTest::addColumn<QString>("leftover");

    const QByteArray body = nmea("GPRMC,120000,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W");
    const QByteArray fix = body + "\r\n";
    const QByteArray other = nmea("GNRMC,1,A,4807.038,N,01131.000,E,5,5,1,,");
    QTest::newRow("sentence split across reads") << QList<QByteArray>{fix.left(30), fix.mid(30)}
                                                 << Frames{rmcFrame(body)} << "\n";
    QTest::newRow("first half only") << QList<QByteArray>{fix.left(30)} << Frames{}
                                     << QString::fromLatin1(fix.left(30));
    QTest::newRow("leading garbage") << QList<QByteArray>{"xx%1" + body + "\r"} << Frames{rmcFrame(body)} << "";
    QTest::newRow("DF report") << QList<QByteArray>{"%123\r"} << Frames{dfFrame("123")} << "";
    QTest::newRow("DF short report") << QList<QByteArray>{"%7\r$"} << Frames{dfFrame("7")} << "$";
    QTest::newRow("DF report with its quality") << QList<QByteArray>{"%045/7\r\n"} << Frames{dfFrame("045/7")}
                                                << "\n";
    QTest::newRow("DF garbage is framed whole") << QList<QByteArray>{"%xyz\r%\r%9999\r"}
                                                << Frames{dfFrame("xyz"), dfFrame(""), dfFrame("9999")} << "";
    QTest::newRow("DF before GPS, in one read") << QList<QByteArray>{"%045\r" + body + "\r"}
                                                << Frames{dfFrame("045"), rmcFrame(body)} << "";
    QTest::newRow("GPS, DF, plot in one read") << QList<QByteArray>{body + "\r%045\r@PLOT\r"}
                                               << Frames{rmcFrame(body), dfFrame("045"), plotFrame()} << "";
    QTest::newRow("plot, DF, GPS in one read") << QList<QByteArray>{"@PLOT\r\n%045\r\n" + other + "\r\n"}
                                               << Frames{plotFrame(), dfFrame("045"), rmcFrame(other)} << "\n";
    QTest::newRow("return before the marker only") << QList<QByteArray>{"\r$GPRMC,1"} << Frames{} << "$GPRMC,1";
    QTest::newRow("two DF reports") << QList<QByteArray>{"%010\r%020\r"} << Frames{dfFrame("010"), dfFrame("020")}
                                    << "";
    QTest::newRow("two sentences in one read") << QList<QByteArray>{body + "\r" + other + "\r"}
                                               << Frames{rmcFrame(body), rmcFrame(other)} << "";
    QTest::newRow("other sentences are skipped")
        << QList<QByteArray>{nmea("GPGGA,1,4807.038,N,01131.000,E,1,08,0.9,545.4,M,,,,") + "\r\n" + other + "\r\n"}
        << Frames{rmcFrame(other)} << "\n";
    QTest::newRow("cut-off report, then a good one") << QList<QByteArray>{"%12%045\r"} << Frames{dfFrame("045")}
                                                     << "";
    QTest::newRow("cut-off report across reads") << QList<QByteArray>{"%0", "%045\r"} << Frames{dfFrame("045")}
                                                 << "";
    QTest::newRow("run-on sentence, then a good one")
        << QList<QByteArray>{"$GPRMC,1,A,4807.038,N,011" + other + "\r"} << Frames{rmcFrame(other)} << "";
    QTest::newRow("sentence cut by a report") << QList<QByteArray>{"$GPRMC,1,A,48%300\r"} << Frames{dfFrame("300")}
                                              << "";
    QTest::newRow("lower-case marker") << QList<QByteArray>{"$gprmc,1,A\r"} << Frames{} << "";
    QTest::newRow("any two-letter talker") << QList<QByteArray>{"$INRMC,1\r$GQRMC,2\r$GIRMC,3\r"}
                                           << Frames{rmcFrame("$INRMC,1"), rmcFrame("$GQRMC,2"), rmcFrame("$GIRMC,3")}
                                           << "";
    QTest::newRow("not a talker") << QList<QByteArray>{"$G1RMC,1\r$GPRMCX\r$gPRMC,1\r"} << Frames{} << "";
    QTest::newRow("plot request split") << QList<QByteArray>{"@PL", "OT", "\r"} << Frames{plotFrame()} << "";
    QTest::newRow("line feed stays in front") << QList<QByteArray>{fix, "%1"} << Frames{rmcFrame(body)} << "\n%1";
    // A marker more than 100 characters before its return would have been
    // trimmed away had the characters come one by one.
    QTest::newRow("marker too far before its return") << QList<QByteArray>{"%045" + QByteArray(97, 'x') + "\r"}
                                                      << Frames{} << "";
    QTest::newRow("marker just near enough") << QList<QByteArray>{"%045" + QByteArray(96, 'x') + "\r"}
                                             << Frames{dfFrame(QByteArray("045" + QByteArray(96, 'x')))} << "";
}

void TestIntake::framing()
{
    QFETCH(QList<QByteArray>, reads);
    QFETCH(Frames, frames);
    QFETCH(QString, leftover);

    QString buffer;
    Frames taken;
    for (const QByteArray& r : reads) {
        buffer += QString::fromLatin1(r);
        for (const Frame& f : takeFrames(buffer))
            taken.push_back(f);
        QVERIFY(buffer.size() <= kInbuffLimit);
    }
    QCOMPARE(taken.size(), frames.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        QCOMPARE(int(taken[i].kind), int(frames[i].kind));
        QCOMPARE(taken[i].text, frames[i].text);
    }
    QCOMPARE(buffer, leftover);
}

// The line keeps its last 100 characters: a unit is taken only when its
// marker stands within 100 characters of its carriage return, however the
// characters are split into reads. A DF report is digits alone, so the
// distance shows on a plot request; reports show the trim of noise.
void TestIntake::reportMarkerWithin100Characters_data()
{
    QTest::addColumn<QList<QByteArray>>("reads");
    QTest::addColumn<QString>("bearing"); // "010" when no report is taken
    QTest::addColumn<int>("plots");

    const QByteArray near = "@PLOT" + QByteArray(95, 'x') + "\r";
    const QByteArray far = "@PLOT" + QByteArray(96, 'x') + "\r";
    auto oneByOne = [](const QByteArray& bytes) {
        QList<QByteArray> reads;
        for (char c : bytes)
            reads << QByteArray(1, c);
        return reads;
    };
    QTest::newRow("within 100, one read") << QList<QByteArray>{near} << "010" << 1;
    QTest::newRow("beyond 100, one read") << QList<QByteArray>{far} << "010" << 0;
    QTest::newRow("within 100, one by one") << oneByOne(near) << "010" << 1;
    QTest::newRow("beyond 100, one by one") << oneByOne(far) << "010" << 0;
    QTest::newRow("within 100, return read alone") << QList<QByteArray>{near.chopped(1), "\r"} << "010" << 1;
    QTest::newRow("beyond 100, return read alone") << QList<QByteArray>{far.chopped(1), "\r"} << "010" << 0;
    // Long noise trimmed away in front of a report that survives the trim.
    QTest::newRow("report after 140 characters of noise")
        << QList<QByteArray>{QByteArray(140, 'x') + "%01", "2\r" + QByteArray(120, 'y')} << "012" << 0;
    QTest::newRow("report buried under 120 characters")
        << QList<QByteArray>{"%045" + QByteArray(120, 'y'), "\r"} << "010" << 0;
}

void TestIntake::reportMarkerWithin100Characters()
{
    QFETCH(QList<QByteArray>, reads);
    QFETCH(QString, bearing);
    QFETCH(int, plots);
    Live rig;
    Form_Kest_Bearcast& f = rig.f();
    rig.port.feed(nmea("GPRMC,1,A,3425.110,N,11944.500,W,30,0,1,,") + "\r\n%010\r");
    QCOMPARE(bearingDigits(f), QStringLiteral("010"));

    for (const QByteArray& r : reads)
        rig.port.feed(r);
    QCOMPARE(bearingDigits(f), bearing);
    QVERIFY(facesShowValues(f, BRGX100, BRGX1));
    QCOMPARE(f.hunt().size(), plots);
    // Nothing framed out of what the trim left behind.
    rig.port.feed("\r");
    QCOMPARE(bearingDigits(f), bearing);
    QCOMPARE(f.hunt().size(), plots);
}

// The same stream in reads of every size gives the same displays and the
// same plots: a USB receiver hands over a second of output at once, and a
// busy event loop a backlog of several seconds.
void TestIntake::readPatterns_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::newRow("1 character") << "1";
    QTest::newRow("64 characters") << "64";
    QTest::newRow("one second per read") << "second";
    QTest::newRow("five seconds per read") << "5 seconds";
    QTest::newRow("the whole stream at once") << "all";
}

void TestIntake::readPatterns()
{
    QFETCH(QString, pattern);
    std::mt19937 rng(8);
    const Stream stream = makeStream(130, true, rng);
    QCOMPARE(stream.plots, 2);

    std::vector<QByteArray> reads;
    auto cutAt = [&](const std::vector<qsizetype>& ends) {
        qsizetype from = 0;
        for (qsizetype end : ends) {
            reads.push_back(stream.bytes.mid(from, end - from));
            from = end;
        }
    };
    if (pattern == QLatin1String("second")) {
        cutAt(stream.secondEnds);
    } else if (pattern == QLatin1String("5 seconds")) {
        std::vector<qsizetype> ends;
        for (size_t i = 4; i < stream.secondEnds.size(); i += 5)
            ends.push_back(stream.secondEnds[i]);
        ends.push_back(stream.bytes.size());
        cutAt(ends);
    } else if (pattern == QLatin1String("all")) {
        reads.push_back(stream.bytes);
    } else {
        const int n = pattern.toInt();
        for (qsizetype i = 0; i < stream.bytes.size(); i += n)
            reads.push_back(stream.bytes.mid(i, n));
    }
    QVERIFY(reads.front().size() >= 1);

    Live rig;
    Form_Kest_Bearcast& f = rig.f();
    for (const QByteArray& r : reads)
        rig.port.feed(r);
    QCOMPARE(latDigits(f), stream.lastLat);
    QCOMPARE(longDigits(f), stream.lastLong);
    QCOMPARE(bearingDigits(f), stream.lastBearing);
    QVERIFY(facesShowValues(f, LAT_DEGX10, BRGX1));
    QCOMPARE(int(f.plotter().NUMBER_OF_PLOTS()), stream.plots);

    // The hunt file is the same as that of a one-character-at-a-time run.
    static QByteArray reference;
    const QByteArray hunt = fileBytes(f.plotter().CURRENT_FILENAME());
    if (pattern == QLatin1String("1"))
        reference = hunt;
    QVERIFY(!reference.isEmpty());
    QCOMPARE(hunt, reference);
    QCOMPARE(hunt.count("<Placemark>"), stream.plots);
}

// A sentence or report cut off on the line is dropped alone; the complete
// one that follows it is taken.
void TestIntake::cutOffKeepsTheNextOne()
{
    Live rig;
    Form_Kest_Bearcast& f = rig.f();
    rig.port.feed("$GPRMC,1,A,4807.038,N,011" + nmea("GPRMC,2,A,3425.110,S,11944.500,W,10,100,1,,") + "\r\n");
    QCOMPARE(latDigits(f), QStringLiteral("342511"));
    QCOMPARE(longDigits(f), QStringLiteral("1194450"));
    QCOMPARE(f.controls().CmdButton_LAT_HEMI.value(), QStringLiteral("S"));
    rig.port.feed("$GPRMC,1,A,48" + nmea("GPRMC,2,A,3525.110,N,11944.500,W,10,100,1,,") + "\r\n");
    QCOMPARE(latDigits(f), QStringLiteral("352511"));
    rig.port.feed("%12%045\r\n");
    QCOMPARE(bearingDigits(f), QStringLiteral("145"));
    // Taken as a whole report: the bearing lasts ten ticks.
    QCOMPARE(ticksUntilDashed(f, BRGX100, BRGX1), 10);
}

void TestIntake::plotRequest()
{
    Rig rig;
    rig.start();
    rig.port.feed("@PL");
    QCOMPARE(int(rig.f().plotter().NUMBER_OF_PLOTS()), 0);
    rig.port.feed("OT");
    QCOMPARE(int(rig.f().plotter().NUMBER_OF_PLOTS()), 0);
    rig.port.feed("\r");
    QCOMPARE(int(rig.f().plotter().NUMBER_OF_PLOTS()), 1);
    // No plot is lost: a request during the generating state takes the
    // next number, as the space bar does.
    QVERIFY(!rig.f().controls().CmdButton_ADD_PLOT.enabled());
    rig.port.feed("@PLOT\r\n@PLOT\r\n");
    QCOMPARE(int(rig.f().plotter().NUMBER_OF_PLOTS()), 3);
    QCOMPARE(rig.f().controls().CmdButton_ADD_PLOT.caption(), QStringLiteral("GENERATING PLOT 3"));
    rig.f().plotter().Timer_BLINK_Timer();
    QCOMPARE(rig.f().controls().CmdButton_ADD_PLOT.caption(), QStringLiteral("ADD PLOT 4"));
    QCOMPARE(fileBytes(rig.f().plotter().CURRENT_FILENAME()).count("<Placemark>"), 3);
}

void TestIntake::rmcPositions_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("lat");
    QTest::addColumn<QString>("lon");
    QTest::addColumn<QString>("hemispheres");
    QTest::addColumn<int>("speed");
    QTest::addColumn<int>("course");
    QTest::addColumn<QString>("point"); // where a plot taken then stands

    QTest::newRow("Munich") << QByteArray("GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W")
                            << "480704" << "0113100" << "NE" << 22 << 84 << "11.51667,48.11733,0";
    QTest::newRow("117 degrees") << QByteArray("GPRMC,1,A,3425.110,S,11744.500,W,5,10,1,,")
                                 << "342511" << "1174450" << "SW" << 5 << 10 << "-117.7417,-34.4185,0";
    QTest::newRow("100 degrees") << QByteArray("GPRMC,1,A,3425.110,N,10000.000,W,5,10,1,,")
                                 << "342511" << "1000000" << "NW" << 5 << 10 << "-100,34.4185,0";
    QTest::newRow("zero") << QByteArray("GPRMC,1,A,0000.000,N,00000.000,E,,,1,,")
                          << "000000" << "0000000" << "NE" << 0 << 0 << "0,0,0";
    QTest::newRow("179 59.99") << QByteArray("GPRMC,1,A,8959.990,s,17959.990,w,1,359.9,1,,")
                               << "895999" << "1795999" << "SW" << 1 << 359 << "-179.9998,-89.99983,0";
    QTest::newRow("lower-case status and letters") << QByteArray("GPRMC,1,a,4807.038,n,01131.000,e,1,1,1,,")
                                                   << "480704" << "0113100" << "NE" << 1 << 1 << "11.51667,48.11733,0";
    QTest::newRow("halves to even") << QByteArray("GPRMC,1,A,1016.125,N,01016.375,E,1,1,1,,")
                                    << "101612" << "0101638" << "NE" << 1 << 1 << "10.273,10.26867,0";
    QTest::newRow("minutes 7.5") << QByteArray("GPRMC,1,A,1007.5,N,01016.45,E,1,1,1,,")
                                 << "100750" << "0101645" << "NE" << 1 << 1 << "10.27417,10.125,0";
    QTest::newRow("minutes round to 60 carry") << QByteArray("GPRMC,1,A,1059.996,N,01959.999,E,1,1,1,,")
                                               << "110000" << "0200000" << "NE" << 1 << 1 << "20,11,0";
    QTest::newRow("no checksum") << QByteArray("GPRMC,1,A,3425.110,N,11944.500,W,40,270,1,,")
                                 << "342511" << "1194450" << "NW" << 40 << 270 << "-119.7417,34.4185,0";
}

void TestIntake::rmcPositions()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, lat);
    QFETCH(QString, lon);
    QFETCH(QString, hemispheres);
    QFETCH(int, speed);
    QFETCH(int, course);
    QFETCH(QString, point);

    for (const bool withChecksum : {true, false}) {
        // Old digits that the hundreds steps would lower (tens 9).
        Live rig(true, true, settingsWithPosition(QStringLiteral("3425111994450")));
        Form_Kest_Bearcast& f = rig.f();
        rig.port.feed((withChecksum ? nmea(body) : "$" + body) + "\r\n");
        QCOMPARE(latDigits(f), lat);
        QCOMPARE(longDigits(f), lon);
        QVERIFY(facesShowValues(f, LAT_DEGX10, LONG_MINX001));
        QCOMPARE(f.controls().CmdButton_LAT_HEMI.value() + f.controls().CmdButton_LONG_HEMI.value(), hemispheres);
        QCOMPARE(f.controls().CmdButton_LAT_HEMI.caption() + f.controls().CmdButton_LONG_HEMI.caption(), hemispheres);
        // The plot is taken where the fix put the operator.
        const QStringList plot = addPlot(f);
        QCOMPARE(plot.value(0), point);

        // A report dead ahead shows the course, or S P D when too slow
        // for the direction finder.
        rig.port.feed("%000\r");
        if (speed >= 3) {
            QCOMPARE(bearingDigits(f), QString::number(course).rightJustified(3, QLatin1Char('0')));
            QVERIFY(facesShowValues(f, BRGX100, BRGX1));
        } else {
            QVERIFY(faces(f, BRGX100, BRGX1) == std::vector<Face>({Face::S, Face::P, Face::D}));
            // Below 3 knots the course reaches no display.
            QCOMPARE(int(f.instruments().COURSE()), course);
        }
        // No display shows the knots themselves.
        QCOMPARE(int(f.instruments().SPEED()), speed);

        // The position stands for nine more ticks and is dashed on the tenth.
        QCOMPARE(ticksUntilDashed(f, LAT_DEGX10, LONG_MINX001), 10);
    }
}

// No fix, or a position the cells cannot hold: dashes over the values.
void TestIntake::invalidFixShowsDashes_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("manual");
    QTest::newRow("status V") << QByteArray("GPRMC,1,V,4807.038,N,01131.000,E,5,5,1,,") << false;
    QTest::newRow("status V, manual source") << QByteArray("GPRMC,1,V,,,,,,,1,,") << true;
    QTest::newRow("empty status") << QByteArray("GPRMC,1,,4807.038,N,01131.000,E,5,5,1,,") << false;
    QTest::newRow("V cut short") << QByteArray("GPRMC,1,V") << false;
    QTest::newRow("latitude 90") << QByteArray("GPRMC,1,A,9000.000,N,01131.000,E,5,5,1,,") << false;
    QTest::newRow("longitude 180") << QByteArray("GPRMC,1,A,4807.038,N,18000.000,E,5,5,1,,") << false;
    QTest::newRow("minutes 60") << QByteArray("GPRMC,1,A,4860.000,N,01131.000,E,5,5,1,,") << false;
    QTest::newRow("89 59.999 carries to 90") << QByteArray("GPRMC,1,A,8959.999,N,01131.000,E,5,5,1,,") << false;
}

void TestIntake::invalidFixShowsDashes()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, manual);
    Live rig(!manual, true);
    Form_Kest_Bearcast& f = rig.f();
    rig.port.feed(nmea("GPRMC,1,A,3425.110,N,11944.500,W,33,45,1,,") + "\r\n%000\r");
    QCOMPARE(bearingDigits(f), QStringLiteral("045"));
    const QString lat = latDigits(f), lon = longDigits(f);
    const QString hemis = f.controls().CmdButton_LAT_HEMI.value() + f.controls().CmdButton_LONG_HEMI.value();

    rig.port.feed(nmea(body) + "\r\n");
    QVERIFY(allShow(f, LAT_DEGX10, LONG_MINX001, Face::Dash));
    QCOMPARE(latDigits(f), lat);
    QCOMPARE(longDigits(f), lon);
    QCOMPARE(f.controls().CmdButton_LAT_HEMI.value() + f.controls().CmdButton_LONG_HEMI.value(), hemis);
    // The GPS counts as lost at once: a report finds no fix to add to, and
    // a plot has no GPS position to stand on (a hand-entered one is kept).
    rig.port.feed("%000\r");
    QVERIFY(allShow(f, BRGX100, BRGX1, Face::Dash));
    QCOMPARE(bearingDigits(f), QStringLiteral("045"));
    const QStringList plot = addPlot(f);
    QCOMPARE(plot.value(0), manual ? kHomePoint : QString());
    QCOMPARE(int(f.plotter().NUMBER_OF_PLOTS()), manual ? 1 : 0);
    // Speed and course are left as they were until the next tick clears
    // them; with the GPS lost no display can show that.
    QCOMPARE(int(f.instruments().SPEED()), 33);
    QCOMPARE(int(f.instruments().COURSE()), 45);
}

void TestIntake::manualSourceKeepsDisplay()
{
    Live rig(false, false);
    Form_Kest_Bearcast& f = rig.f();
    // The manual position still needs an open port to hear the GPS: the
    // bearing source opens it.
    f.CmdButton_DF_SOURCE_Click();
    const QString lat = latDigits(f);
    rig.port.feed(nmea("GPRMC,1,A,4807.038,N,01131.000,E,022.4,084.4,1,,") + "\r\n");
    QCOMPARE(latDigits(f), lat);
    QCOMPARE(f.controls().cells[LAT_DEGX10].face(), Face::Three);
    QCOMPARE(f.controls().CmdButton_LONG_HEMI.value(), QStringLiteral("W"));
    // No display shows the knots themselves.
    QCOMPARE(int(f.instruments().SPEED()), 22);

    // The fix is heard all the same: reports add to its course for nine
    // more ticks, and find no fix after the tenth. The hand-entered
    // position is never dashed.
    const auto shown = faces(f, LAT_DEGX10, LONG_MINX001);
    for (int tick = 1; tick <= 9; ++tick)
        f.instruments().Timer_TIMEOUT_Timer();
    rig.port.feed("%000\r");
    QCOMPARE(bearingDigits(f), QStringLiteral("084"));
    QVERIFY(facesShowValues(f, BRGX100, BRGX1));
    f.instruments().Timer_TIMEOUT_Timer();
    rig.port.feed("%000\r");
    QVERIFY(allShow(f, BRGX100, BRGX1, Face::Dash));
    QVERIFY(faces(f, LAT_DEGX10, LONG_MINX001) == shown);
    QCOMPARE(latDigits(f), lat);
    QCOMPARE(addPlot(f).value(0), kHomePoint);
}

// Sentences that are garbled, cut short or fail their checksum are as if
// they had not arrived.
void TestIntake::rejectedSentencesChangeNothing_data()
{
    QTest::addColumn<QByteArray>("line");
    const QByteArray good = nmea("GPRMC,1,A,4807.038,N,01131.000,E,5,5,1,,");
    QByteArray wrongSum = good;
    wrongSum[wrongSum.size() - 1] = wrongSum.endsWith('0') ? '1' : '0';
    QTest::newRow("wrong checksum") << wrongSum + "\r\n";
    QTest::newRow("checksum not hex") << QByteArray("$GPRMC,1,A,4807.038,N,01131.000,E,5,5,1,,*ZZ\r\n");
    QTest::newRow("checksum cut") << QByteArray("$GPRMC,1,A,4807.038,N,01131.000,E,5,5,1,,*4\r\n");
    QTest::newRow("bad checksum on V") << QByteArray("$GPRMC,1,V,,,,,,,1,,*00\r\n");
    QTest::newRow("cut after course") << QByteArray("$GPRMC,1,A,4807.038,N,01131.000,E,5,5\r\n");
    QTest::newRow("cut in longitude") << QByteArray("$GPRMC,1,A,4807.038,N,0113\r\n");
    QTest::newRow("no comma at all") << QByteArray("$GPRMC\r\n");
    QTest::newRow("empty hemisphere") << QByteArray("$GPRMC,1,A,4807.038,,01131.000,E,5,5,1,,\r\n");
    QTest::newRow("hemisphere X") << QByteArray("$GPRMC,1,A,4807.038,X,01131.000,E,5,5,1,,\r\n");
    QTest::newRow("empty latitude") << QByteArray("$GPRMC,1,A,,N,01131.000,E,5,5,1,,\r\n");
    QTest::newRow("empty longitude") << QByteArray("$GPRMC,1,A,4807.038,N,,E,5,5,1,,\r\n");
    QTest::newRow("other sentence") << QByteArray("$GPGGA,1,4807.038,N,01131.000,E,1,08,0.9,545.4,M,,,,\r\n");
    QTest::newRow("cut off, no sentence after it") << QByteArray("$GPRMC,1,A,4807.038,N,011$GPGGA,2,A\r\n");
    QTest::newRow("lower-case marker") << QByteArray("$gprmc,1,A,4807.038,N,01131.000,E,5,5,1,,\r\n");
}

void TestIntake::rejectedSentencesChangeNothing()
{
    QFETCH(QByteArray, line);
    Live rig;
    Form_Kest_Bearcast& f = rig.f();
    rig.port.feed(nmea("GPRMC,1,A,3425.110,N,11944.500,W,33,45,1,,") + "\r\n");
    rig.f().instruments().Timer_TIMEOUT_Timer();
    const QString lat = latDigits(f), lon = longDigits(f);

    rig.port.feed(line);
    QCOMPARE(latDigits(f), lat);
    QCOMPARE(longDigits(f), lon);
    QVERIFY(facesShowValues(f, LAT_DEGX10, LONG_MINX001));
    QCOMPARE(f.controls().CmdButton_LAT_HEMI.value(), QStringLiteral("N"));
    // The course stays that of the good fix; the knots reach no display.
    rig.port.feed("%000\r");
    QCOMPARE(bearingDigits(f), QStringLiteral("045"));
    QCOMPARE(int(f.instruments().SPEED()), 33);
    // A plot stands on the good fix.
    QCOMPARE(addPlot(f).value(0), kHomePoint);
    // The rejected line did not restart the time-out: one tick has gone.
    QCOMPARE(ticksUntilDashed(f, LAT_DEGX10, LONG_MINX001), 9);
}

void TestIntake::otherTalkers_data()
{
    QTest::addColumn<QByteArray>("talker");
    QTest::addColumn<bool>("taken");
    for (const char* t : {"GP", "GN", "GL", "GA", "GB", "BD", "GQ", "GI", "IN", "XX"})
        QTest::newRow(t) << QByteArray(t) << true;
    QTest::newRow("lower case") << QByteArray("gp") << false;
    QTest::newRow("digit") << QByteArray("G1") << false;
    QTest::newRow("one letter") << QByteArray("G") << false;
}

void TestIntake::otherTalkers()
{
    QFETCH(QByteArray, talker);
    QFETCH(bool, taken);
    Live rig;
    Form_Kest_Bearcast& f = rig.f();
    rig.port.feed(nmea(talker + "RMC,1,A,4807.038,N,01131.000,E,5,5,1,,") + "\r\n");
    QCOMPARE(latDigits(f) == QStringLiteral("480704"), taken);
    // A plot needs a live GPS; without one the display is dashed at the
    // first tick.
    QCOMPARE(addPlot(f).value(0), taken ? QStringLiteral("11.51667,48.11733,0") : QString());
    QCOMPARE(ticksUntilDashed(f, LAT_DEGX10, LONG_MINX001), taken ? 10 : 1);
}

void TestIntake::dfBearings_data()
{
    QTest::addColumn<int>("course");
    QTest::addColumn<QByteArray>("report");
    QTest::addColumn<QString>("oldBearing");
    QTest::addColumn<QString>("bearing");
    QTest::newRow("350 + 020") << 350 << QByteArray("%020") << "000" << "010";
    QTest::newRow("300 + 000") << 300 << QByteArray("%000") << "000" << "300";
    QTest::newRow("0 + 359") << 0 << QByteArray("%359") << "000" << "359";
    QTest::newRow("200 + 100 over 8") << 200 << QByteArray("%100") << "289" << "300";
    QTest::newRow("45 + 45") << 45 << QByteArray("%045") << "123" << "090";
    QTest::newRow("one digit") << 100 << QByteArray("%8") << "000" << "108";
    QTest::newRow("12 then return") << 10 << QByteArray("%12") << "000" << "022";
    QTest::newRow("quality figure") << 45 << QByteArray("%045/7") << "123" << "090";
    QTest::newRow("quality 0") << 0 << QByteArray("%359/0") << "000" << "359";
    QTest::newRow("sum above 720") << 359 << QByteArray("%999") << "000" << "278";
}

void TestIntake::dfBearings()
{
    QFETCH(int, course);
    QFETCH(QByteArray, report);
    QFETCH(QString, oldBearing);
    QFETCH(QString, bearing);

    Live rig(true, true, QByteArray(), qPrintable(oldBearing));
    Form_Kest_Bearcast& f = rig.f();
    rig.port.feed(nmea("GPRMC,1,A,3425.110,N,11944.500,W,10," + QByteArray::number(course) + ",1,,") + "\r\n");
    rig.port.feed(report + "\r\n");
    QCOMPARE(bearingDigits(f), bearing);
    QVERIFY(facesShowValues(f, BRGX100, BRGX1));

    // The plot draws the line the operator would have drawn with the same
    // bearing stepped in by hand at the same place.
    Rig byHand;
    byHand.start();
    setBearing(byHand.f(), qPrintable(bearing));
    const QStringList expected = addPlot(byHand.f());
    QCOMPARE(expected.size(), 3);
    QCOMPARE(addPlot(f), expected);

    QCOMPARE(ticksUntilDashed(f, BRGX100, BRGX1), 10);
}

void TestIntake::dfReportText_data()
{
    QTest::addColumn<QString>("text"); // between "%" and the carriage return
    QTest::addColumn<int>("relative"); // -1: no bearing
    QTest::addColumn<int>("quality");  // -1: none
    QTest::newRow("three digits") << "045" << 45 << -1;
    QTest::newRow("one digit") << "7" << 7 << -1;
    QTest::newRow("two digits") << "12" << 12 << -1;
    QTest::newRow("359") << "359" << 359 << -1;
    QTest::newRow("999") << "999" << 999 << -1;
    QTest::newRow("quality 7") << "045/7" << 45 << 7;
    QTest::newRow("quality 0") << "0/0" << 0 << 0;
    QTest::newRow("quality 9") << "359/9" << 359 << 9;
    QTest::newRow("letters") << "xyz" << -1 << -1;
    QTest::newRow("empty") << "" << -1 << -1;
    QTest::newRow("four digits") << "9999" << -1 << -1;
    QTest::newRow("minus") << "-45" << -1 << -1;
    QTest::newRow("plus") << "+45" << -1 << -1;
    QTest::newRow("decimal") << "7.5" << -1 << -1;
    QTest::newRow("digits then letters") << "045xyz" << -1 << -1;
    QTest::newRow("leading blank") << " 45" << -1 << -1;
    QTest::newRow("trailing blank") << "45 " << -1 << -1;
    QTest::newRow("slash alone") << "045/" << -1 << -1;
    QTest::newRow("two quality digits") << "045/77" << -1 << -1;
    QTest::newRow("quality not a digit") << "045/x" << -1 << -1;
    QTest::newRow("no bearing before the slash") << "/7" << -1 << -1;
    QTest::newRow("two slashes") << "045/7/1" << -1 << -1;
    QTest::newRow("full-width digits") << QString::fromUtf8("\xef\xbc\x94\xef\xbc\x95") << -1 << -1;
}

void TestIntake::dfReportText()
{
    QFETCH(QString, text);
    QFETCH(int, relative);
    QFETCH(int, quality);
    const std::optional<DfReport> r = parseDfReport(text);
    QCOMPARE(r.has_value(), relative >= 0);
    if (!r)
        return;
    QCOMPARE(r->relative, relative);
    QCOMPARE(r->quality.value_or(-1), quality);
}

// A report that is not a bearing is noise: the display keeps the last
// bearing and its heartbeat runs on as if nothing had come.
void TestIntake::dfReportsThatAreNoBearing_data()
{
    QTest::addColumn<QByteArray>("report");
    QTest::newRow("letters") << QByteArray("%xyz\r");
    QTest::newRow("marker alone") << QByteArray("%\r");
    QTest::newRow("noise with a marker") << QByteArray("\x01\xfe%\x7f\r");
    QTest::newRow("four digits") << QByteArray("%9999\r");
    QTest::newRow("negative") << QByteArray("%-45\r");
    QTest::newRow("digits then letters") << QByteArray("%045xyz\r");
    QTest::newRow("decimal") << QByteArray("%7.5\r");
    QTest::newRow("slash alone") << QByteArray("%045/\r");
    QTest::newRow("two quality digits") << QByteArray("%045/77\r");
}

void TestIntake::dfReportsThatAreNoBearing()
{
    QFETCH(QByteArray, report);
    Live rig;
    Form_Kest_Bearcast& f = rig.f();
    rig.port.feed(nmea("GPRMC,1,A,3425.110,N,11944.500,W,10,45,1,,") + "\r\n%010\r\n");
    QCOMPARE(bearingDigits(f), QStringLiteral("055"));
    for (int i = 0; i < 4; ++i) {
        rig.port.feed(nmea("GPRMC,1,A,3425.110,N,11944.500,W,10,45,1,,") + "\r\n");
        f.instruments().Timer_TIMEOUT_Timer();
    }
    QSignalSpy shown(&f.instruments(), &Instruments::dfBearing);
    rig.port.feed(report + nmea("GPRMC,1,A,3425.110,N,11944.500,W,10,45,1,,") + "\r\n");
    QCOMPARE(shown.count(), 0);
    QCOMPARE(bearingDigits(f), QStringLiteral("055"));
    QVERIFY(facesShowValues(f, BRGX100, BRGX1));
    // Six seconds of the last real report's ten are left.
    QCOMPARE(ticksUntilDashed(f, BRGX100, BRGX1), 6);
}

// A plot from the instruments carries the DF unit's quality figure and the
// receiver's position at full precision; a manual source gives neither.
void TestIntake::plotCarriesQualityAndPreciseObserver_data()
{
    QTest::addColumn<bool>("gps");
    QTest::addColumn<bool>("df");
    QTest::addColumn<QByteArray>("report");
    QTest::addColumn<int>("quality"); // -1: none
    QTest::newRow("both instruments, quality") << true << true << QByteArray("%045/7") << 7;
    QTest::newRow("both instruments, no quality") << true << true << QByteArray("%045") << -1;
    QTest::newRow("manual position") << false << true << QByteArray("%045/3") << 3;
    QTest::newRow("manual bearing") << true << false << QByteArray("%045/3") << -1;
}

void TestIntake::plotCarriesQualityAndPreciseObserver()
{
    QFETCH(bool, gps);
    QFETCH(bool, df);
    QFETCH(QByteArray, report);
    QFETCH(int, quality);
    Live rig(gps, df);
    Form_Kest_Bearcast& f = rig.f();
    rig.port.feed(nmea("GPRMC,1,A,3425.12345,S,11944.49876,E,10,45,1,,") + "\r\n" + report + "\r\n");
    QVERIFY(!addPlot(f).isEmpty());
    const Plot& p = f.hunt().plots().back();
    QCOMPARE(p.quality.value_or(-1), quality);
    QCOMPARE(p.preciseObserver.has_value(), gps);
    if (gps) {
        QCOMPARE(p.preciseObserver->latitude, -(34 + 25.12345 / 60));
        QCOMPARE(p.preciseObserver->longitude, 119 + 44.49876 / 60);
        QCOMPARE(latDigits(f), QStringLiteral("342512"));
    }
}

void TestIntake::dfWithoutFixOrSpeed()
{
    Live rig;
    Form_Kest_Bearcast& f = rig.f();
    // No fix yet: dashes, values kept.
    rig.port.feed("%045\r");
    QVERIFY(allShow(f, BRGX100, BRGX1, Face::Dash));
    QCOMPARE(bearingDigits(f), QStringLiteral("000"));
    // Nor does the report count as live once a fix comes: the plot's line
    // has no length.
    rig.port.feed(nmea("GPRMC,1,A,3425.110,N,11944.500,W,30,90,1,,") + "\r\n");
    QStringList plot = addPlot(f);
    QCOMPARE(plot, QStringList({kHomePoint, kHomePoint, kHomePoint}));

    // 2 knots: S P D, no line either, and dashes again at the next tick.
    rig.port.feed(nmea("GPRMC,1,A,3425.110,N,11944.500,W,2.9,90,1,,") + "\r\n%045\r");
    QCOMPARE(f.controls().cells[BRGX100].face(), Face::S);
    QCOMPARE(f.controls().cells[BRGX10].face(), Face::P);
    QCOMPARE(f.controls().cells[BRGX1].face(), Face::D);
    plot = addPlot(f);
    QCOMPARE(plot, QStringList({kHomePoint, kHomePoint, kHomePoint}));
    f.instruments().Timer_TIMEOUT_Timer();
    QVERIFY(allShow(f, BRGX100, BRGX1, Face::Dash));

    // 3 knots is enough.
    rig.port.feed(nmea("GPRMC,1,A,3425.110,N,11944.500,W,3,90,1,,") + "\r\n%045\r");
    QCOMPARE(bearingDigits(f), QStringLiteral("135"));
    QVERIFY(facesShowValues(f, BRGX100, BRGX1));
    plot = addPlot(f);
    QCOMPARE(plot.size(), 3);
    QVERIFY(plot[2] != kHomePoint);
}

void TestIntake::dfManualSourceIgnoresReports()
{
    Live rig(true, false);
    Form_Kest_Bearcast& f = rig.f();
    rig.port.feed(nmea("GPRMC,1,A,3425.110,N,11944.500,W,30,90,1,,") + "\r\n");
    rig.port.feed("%045\r");
    QCOMPARE(bearingDigits(f), QStringLiteral("000"));
    QCOMPARE(f.controls().cells[BRGX100].face(), Face::InitialZero);
    // The report is heard though not shown: switched to the direction
    // finder now, the display keeps its digits and lasts out the report's
    // ten ticks.
    f.CmdButton_DF_SOURCE_Click();
    QCOMPARE(bearingDigits(f), QStringLiteral("000"));
    QCOMPARE(f.controls().cells[BRGX100].face(), Face::InitialZero);
    QCOMPARE(ticksUntilDashed(f, BRGX100, BRGX1), 10);
}

QTEST_GUILESS_MAIN(TestIntake)
#include "tst_intake.moc"
