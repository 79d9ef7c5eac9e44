// The serial intake and framing, the RMC parser and the DF parser, driven
// through the application object on a fake port.
#include "serial/Nmea.h"
#include "support/Fakes.h"
#include "support/TestUtil.h"

#include <QtTest>

using namespace lumora;
using namespace lumora::test;

namespace {

QString digits(const Form_Kest_Bearcast& f, int first, int last)
{
    QString s;
    for (int i = first; i <= last; ++i)
        s += f.cells[static_cast<size_t>(i)].readValue();
    return s;
}

QString latDigits(const Form_Kest_Bearcast& f) { return digits(f, LAT_DEGX10, LAT_MINX001); }
QString longDigits(const Form_Kest_Bearcast& f) { return digits(f, LONG_DEGX100, LONG_MINX001); }
QString bearingDigits(const Form_Kest_Bearcast& f) { return digits(f, BRGX100, BRGX1); }

bool facesShowValues(const Form_Kest_Bearcast& f, int first, int last)
{
    for (int i = first; i <= last; ++i) {
        const DigitCell& c = f.cells[static_cast<size_t>(i)];
        const int d = digitInRange(c.readValue(), 9);
        if (d < 0 || c.face() != digitGlyph(d))
            return false;
    }
    return true;
}

bool allShow(const Form_Kest_Bearcast& f, int first, int last, Face glyph)
{
    for (int i = first; i <= last; ++i)
        if (!f.cells[static_cast<size_t>(i)].showsGlyph(glyph))
            return false;
    return true;
}

// A started rig with both sources on their instruments.
struct Live : Rig {
    Live(bool gps = true, bool df = true)
    {
        start();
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
    void bufferKeepsLast100();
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
    void dfWithoutFixOrSpeed();
    void dfManualSourceIgnoresReports();
};

// Successive reads, and what has been framed after the last of them.
void TestIntake::framing_data()
{
    QTest::addColumn<QList<QByteArray>>("reads");
    QTest::addColumn<int>("fixes");         // RMC sentences parsed
    QTest::addColumn<QString>("agrello");   // last DF text framed
    QTest::addColumn<int>("dfTimeout");
    QTest::addColumn<QString>("leftover");  // INBUFF after the last read

    const QByteArray fix = nmea("GPRMC,120000,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W") + "\r\n";
    const QByteArray fixNoLf = fix.left(fix.size() - 1);
    QTest::newRow("sentence in two reads") << QList<QByteArray>{fix.left(30), fix.mid(30)} << 1 << "" << 0 << "\n";
    QTest::newRow("first half only") << QList<QByteArray>{fix.left(30)} << 0 << "" << 0 << QString::fromLatin1(fix.left(30));
    QTest::newRow("garbage in front") << QList<QByteArray>{"xx%1" + fixNoLf} << 1 << "" << 0 << "";
    QTest::newRow("DF report") << QList<QByteArray>{"%123\r"} << 0 << "123" << 10 << "";
    QTest::newRow("DF short report") << QList<QByteArray>{"%7\r$"} << 0 << "7\r$" << 10 << "$";
    QTest::newRow("DF before GPS is lost") << QList<QByteArray>{"%045\r" + fixNoLf} << 1 << "" << 0 << "";
    QTest::newRow("GPS, DF, plot in one read")
        << QList<QByteArray>{fixNoLf + "%045\r@PLOT\r"} << 1 << "045" << 10 << "";
    QTest::newRow("return before marker only") << QList<QByteArray>{"\r$GPRMC,1"} << 0 << "" << 0 << "\r$GPRMC,1";
    QTest::newRow("two DF reports") << QList<QByteArray>{"%010\r%020\r"} << 0 << "010" << 10 << "%020\r";
    QTest::newRow("second DF next event") << QList<QByteArray>{"%010\r%020\r", ""} << 0 << "020" << 10 << "";
    const QByteArray shortFix = nmea("GPRMC,1,A,4807.038,N,01131.000,E,5,5,1,,") + "\r";
    QTest::newRow("two fixes in one read") << QList<QByteArray>{shortFix + shortFix} << 1 << "" << 0
                                           << QString::fromLatin1(shortFix);
    QTest::newRow("second fix next event") << QList<QByteArray>{shortFix + shortFix, ""} << 2 << "" << 0 << "";
    QTest::newRow("cut-off DF report dropped") << QList<QByteArray>{"%0", "%045\r"} << 0 << "" << 0 << "";
    QTest::newRow("DF after a cut-off one") << QList<QByteArray>{"%0%045\r", "%046\r"} << 0 << "046" << 10 << "";
    QTest::newRow("line feed stays in front") << QList<QByteArray>{fix, "%1"} << 1 << "" << 0 << "\n%1";
}

void TestIntake::framing()
{
    QFETCH(QList<QByteArray>, reads);
    QFETCH(int, fixes);
    QFETCH(QString, agrello);
    QFETCH(int, dfTimeout);
    QFETCH(QString, leftover);

    Live rig(true, false);
    Form_Kest_Bearcast& f = rig.f();
    int parsed = 0;
    for (const QByteArray& r : reads) {
        const int before = f.GPS_TIMEOUT;
        f.GPS_TIMEOUT = 0;
        rig.port.feed(r);
        if (f.GPS_TIMEOUT == 10)
            ++parsed;
        else
            f.GPS_TIMEOUT = static_cast<int16_t>(before);
    }
    QCOMPARE(parsed, fixes);
    QCOMPARE(f.AGRELLO_STRING, agrello);
    QCOMPARE(int(f.DF_TIMEOUT), dfTimeout);
    QCOMPARE(f.INBUFF, leftover);
}

void TestIntake::bufferKeepsLast100()
{
    Live rig;
    const QByteArray noise(150, 'x');
    rig.port.feed(noise.left(140) + "%01");
    QCOMPARE(rig.f().INBUFF.size(), 100);
    QVERIFY(rig.f().INBUFF.endsWith(QStringLiteral("xx%01")));
    // A report cut by the trim is never recognised.
    rig.port.feed("2\r" + QByteArray(120, 'y'));
    QCOMPARE(rig.f().INBUFF, QString(100, QLatin1Char('y')));
}

void TestIntake::plotRequest()
{
    Rig rig;
    rig.start();
    rig.port.feed("@PL");
    QCOMPARE(int(rig.f().NUMBER_OF_PLOTS), 0);
    rig.port.feed("OT");
    QCOMPARE(int(rig.f().NUMBER_OF_PLOTS), 0);
    rig.port.feed("\r");
    QCOMPARE(int(rig.f().NUMBER_OF_PLOTS), 1);
    // While ADD PLOT is disabled by its generating state, a request from
    // the line does nothing, as a press of a disabled button would.
    rig.port.feed("@PLOT\r");
    QCOMPARE(int(rig.f().NUMBER_OF_PLOTS), 1);
    rig.f().Timer_BLINK_Timer();
    rig.port.feed("@PLOT\r");
    QCOMPARE(int(rig.f().NUMBER_OF_PLOTS), 2);
}

void TestIntake::rmcPositions_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("lat");
    QTest::addColumn<QString>("lon");
    QTest::addColumn<QString>("hemispheres");
    QTest::addColumn<int>("speed");
    QTest::addColumn<int>("course");

    QTest::newRow("Munich") << QByteArray("GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W")
                            << "480704" << "0113100" << "NE" << 22 << 84;
    QTest::newRow("117 degrees") << QByteArray("GPRMC,1,A,3425.110,S,11744.500,W,5,10,1,,")
                                 << "342511" << "1174450" << "SW" << 5 << 10;
    QTest::newRow("100 degrees") << QByteArray("GPRMC,1,A,3425.110,N,10000.000,W,5,10,1,,")
                                 << "342511" << "1000000" << "NW" << 5 << 10;
    QTest::newRow("zero") << QByteArray("GPRMC,1,A,0000.000,N,00000.000,E,,,1,,")
                          << "000000" << "0000000" << "NE" << 0 << 0;
    QTest::newRow("179 59.99") << QByteArray("GPRMC,1,A,8959.990,s,17959.990,w,1,359.9,1,,")
                               << "895999" << "1795999" << "SW" << 1 << 359;
    QTest::newRow("lower-case status and letters") << QByteArray("GPRMC,1,a,4807.038,n,01131.000,e,1,1,1,,")
                                                   << "480704" << "0113100" << "NE" << 1 << 1;
    QTest::newRow("halves to even") << QByteArray("GPRMC,1,A,1016.125,N,01016.375,E,1,1,1,,")
                                    << "101612" << "0101638" << "NE" << 1 << 1;
    QTest::newRow("minutes 7.5") << QByteArray("GPRMC,1,A,1007.5,N,01016.45,E,1,1,1,,")
                                 << "100750" << "0101645" << "NE" << 1 << 1;
    QTest::newRow("minutes round to 60 carry") << QByteArray("GPRMC,1,A,1059.996,N,01959.999,E,1,1,1,,")
                                               << "110000" << "0200000" << "NE" << 1 << 1;
    QTest::newRow("no checksum") << QByteArray("GPRMC,1,A,3425.110,N,11944.500,W,40,270,1,,")
                                 << "342511" << "1194450" << "NW" << 40 << 270;
}

void TestIntake::rmcPositions()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, lat);
    QFETCH(QString, lon);
    QFETCH(QString, hemispheres);
    QFETCH(int, speed);
    QFETCH(int, course);

    for (const bool withChecksum : {true, false}) {
        Live rig;
        Form_Kest_Bearcast& f = rig.f();
        // Old digits that the hundreds steps would lower.
        f.cells[LONG_DEGX10].writeValue(QStringLiteral("9"));
        rig.port.feed((withChecksum ? nmea(body) : "$" + body) + "\r\n");
        QCOMPARE(latDigits(f), lat);
        QCOMPARE(longDigits(f), lon);
        QVERIFY(facesShowValues(f, LAT_DEGX10, LONG_MINX001));
        QCOMPARE(f.CmdButton_LAT_HEMI.value() + f.CmdButton_LONG_HEMI.value(), hemispheres);
        QCOMPARE(f.CmdButton_LAT_HEMI.caption() + f.CmdButton_LONG_HEMI.caption(), hemispheres);
        QCOMPARE(int(f.SPEED), speed);
        QCOMPARE(int(f.COURSE), course);
        QCOMPARE(int(f.GPS_TIMEOUT), 10);
        QCOMPARE(f.GPRMC_STRING.toLatin1(), withChecksum ? nmea(body) : "$" + body);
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
    Live rig(!manual, false);
    Form_Kest_Bearcast& f = rig.f();
    rig.port.feed(nmea("GPRMC,1,A,3425.110,N,11944.500,W,33,45,1,,") + "\r\n");
    QCOMPARE(int(f.GPS_TIMEOUT), 10);
    const QString lat = latDigits(f), lon = longDigits(f);
    const QString hemis = f.CmdButton_LAT_HEMI.value() + f.CmdButton_LONG_HEMI.value();

    rig.port.feed(nmea(body) + "\r\n");
    QVERIFY(allShow(f, LAT_DEGX10, LONG_MINX001, Face::Dash));
    QCOMPARE(latDigits(f), lat);
    QCOMPARE(longDigits(f), lon);
    QCOMPARE(f.CmdButton_LAT_HEMI.value() + f.CmdButton_LONG_HEMI.value(), hemis);
    QCOMPARE(int(f.GPS_TIMEOUT), 0);
    QVERIFY(f.GPRMC_STRING.isEmpty());
    QCOMPARE(int(f.SPEED), 33);
    QCOMPARE(int(f.COURSE), 45);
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
    QCOMPARE(f.cells[LAT_DEGX10].face(), Face::Three);
    QCOMPARE(f.CmdButton_LONG_HEMI.value(), QStringLiteral("W"));
    QCOMPARE(int(f.GPS_TIMEOUT), 10);
    QCOMPARE(int(f.SPEED), 22);
    QCOMPARE(int(f.COURSE), 84);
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
    QTest::newRow("cut off, then the next sentence")
        << QByteArray("$GPRMC,1,A,4807.038,N,011$GPRMC,2,A,4807.038,N,01131.000,E,5,5,1,,\r\n");
    QTest::newRow("cut in the latitude, then the next sentence")
        << QByteArray("$GPRMC,1,A,48$GPRMC,2,A,4807.038,N,01131.000,E,5,5,1,,\r\n");
    QTest::newRow("lower-case marker") << QByteArray("$gprmc,1,A,4807.038,N,01131.000,E,5,5,1,,\r\n");
}

void TestIntake::rejectedSentencesChangeNothing()
{
    QFETCH(QByteArray, line);
    Live rig;
    Form_Kest_Bearcast& f = rig.f();
    rig.port.feed(nmea("GPRMC,1,A,3425.110,N,11944.500,W,33,45,1,,") + "\r\n");
    rig.f().Timer_TIMEOUT_Timer();
    const QString lat = latDigits(f), lon = longDigits(f);
    const QString gprmc = f.GPRMC_STRING;

    rig.port.feed(line);
    QCOMPARE(latDigits(f), lat);
    QCOMPARE(longDigits(f), lon);
    QVERIFY(facesShowValues(f, LAT_DEGX10, LONG_MINX001));
    QCOMPARE(f.CmdButton_LAT_HEMI.value(), QStringLiteral("N"));
    QCOMPARE(int(f.GPS_TIMEOUT), 9);
    QCOMPARE(int(f.SPEED), 33);
    QCOMPARE(f.GPRMC_STRING, gprmc);
}

void TestIntake::otherTalkers_data()
{
    QTest::addColumn<QByteArray>("talker");
    QTest::addColumn<bool>("taken");
    for (const char* t : {"GP", "GN", "GL", "GA", "GB", "BD"})
        QTest::newRow(t) << QByteArray(t) << true;
    QTest::newRow("XX") << QByteArray("XX") << false;
}

void TestIntake::otherTalkers()
{
    QFETCH(QByteArray, talker);
    QFETCH(bool, taken);
    Live rig;
    rig.port.feed(nmea(talker + "RMC,1,A,4807.038,N,01131.000,E,5,5,1,,") + "\r\n");
    QCOMPARE(latDigits(rig.f()) == QStringLiteral("480704"), taken);
    QCOMPARE(int(rig.f().GPS_TIMEOUT), taken ? 10 : 0);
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
    QTest::newRow("45 + 45") << 45 << QByteArray("%045xyz") << "123" << "090";
    QTest::newRow("7.5 rounds to 8") << 100 << QByteArray("%7.5") << "000" << "108";
    QTest::newRow("12 then return") << 10 << QByteArray("%12") << "000" << "022";
    QTest::newRow("no number reads 0") << 123 << QByteArray("%abc") << "000" << "123";
    QTest::newRow("negative relative") << 10 << QByteArray("%-20") << "000" << "350";
    QTest::newRow("sum above 720") << 359 << QByteArray("%999") << "000" << "278";
}

void TestIntake::dfBearings()
{
    QFETCH(int, course);
    QFETCH(QByteArray, report);
    QFETCH(QString, oldBearing);
    QFETCH(QString, bearing);

    Live rig;
    Form_Kest_Bearcast& f = rig.f();
    rig.port.feed(nmea("GPRMC,1,A,3425.110,N,11944.500,W,10," + QByteArray::number(course) + ",1,,") + "\r\n");
    QCOMPARE(int(f.COURSE), course);
    for (int i = 0; i < 3; ++i)
        f.cells[BRGX100 + i].writeValue(oldBearing.mid(i, 1));
    rig.port.feed(report + "\r\n");
    QCOMPARE(bearingDigits(f), bearing);
    QVERIFY(facesShowValues(f, BRGX100, BRGX1));
    QCOMPARE(int(f.BEARING), bearing.toInt());
    QCOMPARE(int(f.DF_TIMEOUT), 10);
}

void TestIntake::dfWithoutFixOrSpeed()
{
    Live rig;
    Form_Kest_Bearcast& f = rig.f();
    // No fix yet: dashes, values kept.
    rig.port.feed("%045\r");
    QVERIFY(allShow(f, BRGX100, BRGX1, Face::Dash));
    QCOMPARE(bearingDigits(f), QStringLiteral("000"));
    QCOMPARE(int(f.DF_TIMEOUT), 0);

    // 2 knots: S P D, and dashes again at the next tick.
    rig.port.feed(nmea("GPRMC,1,A,3425.110,N,11944.500,W,2.9,90,1,,") + "\r\n%045\r");
    QCOMPARE(f.cells[BRGX100].face(), Face::S);
    QCOMPARE(f.cells[BRGX10].face(), Face::P);
    QCOMPARE(f.cells[BRGX1].face(), Face::D);
    QCOMPARE(int(f.DF_TIMEOUT), 0);
    f.Timer_TIMEOUT_Timer();
    QVERIFY(allShow(f, BRGX100, BRGX1, Face::Dash));

    // 3 knots is enough.
    rig.port.feed(nmea("GPRMC,1,A,3425.110,N,11944.500,W,3,90,1,,") + "\r\n%045\r");
    QCOMPARE(bearingDigits(f), QStringLiteral("135"));
    QVERIFY(facesShowValues(f, BRGX100, BRGX1));
}

void TestIntake::dfManualSourceIgnoresReports()
{
    Live rig(true, false);
    Form_Kest_Bearcast& f = rig.f();
    rig.port.feed(nmea("GPRMC,1,A,3425.110,N,11944.500,W,30,90,1,,") + "\r\n");
    rig.port.feed("%045\r");
    QCOMPARE(bearingDigits(f), QStringLiteral("000"));
    QCOMPARE(f.cells[BRGX100].face(), Face::InitialZero);
    QCOMPARE(int(f.DF_TIMEOUT), 10);
    QCOMPARE(f.AGRELLO_STRING, QStringLiteral("045"));
}

QTEST_GUILESS_MAIN(TestIntake)
#include "tst_intake.moc"
