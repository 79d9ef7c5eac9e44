// Bearing geometry, coordinate text and the hunt file's document.
#include "display/Controls.h"
#include "plot/Geometry.h"
#include "plot/KmlDocument.h"
#include "plot/NumberText.h"
#include "common/ColourText.h"

#include <QtTest>
#include <cmath>

using namespace lumora;

namespace {

// Builds the shared worked-example input. Each of the 13 cells gets one character of the digit
// string: cells 0 to 5 feed latitude and cells 6 to 12 feed longitude, the split
// valuesReadByLeadingNumber relies on. North and West are set, so only longitude comes out
// negative: 34 + 25.11/60 = 34.4185 and 119 + 44.50/60 ≈ 119.7417.
PositionInput defaultPosition()
{
    PositionInput in;
    const char* digits = "3425111194450";
    for (int i = 0; i < 13; ++i)
        in.digits[static_cast<size_t>(i)] = QString(QLatin1Char(digits[i]));
    in.latHemisphere = LatHemisphere::North;
    in.longHemisphere = LongHemisphere::West;
    return in;
}

// Turns the first three characters of b into the three bearing cells, so b must hold at least
// three characters; "045" gives "0", "4" and "5".
std::array<QString, 3> bearingDigits(const char* b)
{
    return {QString(QLatin1Char(b[0])), QString(QLatin1Char(b[1])), QString(QLatin1Char(b[2]))};
}

} // namespace

// Each _data slot feeds its same-named test once per row through QFETCH, and the KML cases compare
// whole byte arrays with their CRLF line ends included.
class TestGeometryKml : public QObject {
    Q_OBJECT
private slots:
    void workedExamplePosition();
    void workedExampleOffsets_data();
    void workedExampleOffsets();
    void rangeZeroGivesNoLine();
    void hemispheresAreCaseSensitive_data();
    void hemispheresAreCaseSensitive();
    void valuesReadByLeadingNumber();
    void poleGivesNoFiniteEnd();

    void coordinateText_data();
    void coordinateText();

    void vectorColour_data();
    void vectorColour();

    void emptyDocument();
    void onePlotDocument();
    void documentLineCount();
    void textIsEscapedForXml();
};

// The float comparisons pin the exact single-precision results, while numberText checks the same
// values as they are written out, at seven significant digits.
void TestGeometryKml::workedExamplePosition()
{
    const Position p = computePosition(defaultPosition());
    QCOMPARE(p.latitude, 34.41849899f);
    QCOMPARE(p.longitude, -119.74166870f);
    QCOMPARE(numberText(p.latitude), QStringLiteral("34.4185"));
    QCOMPARE(numberText(p.longitude), QStringLiteral("-119.7417"));
}

// In these rows the longitude step equals the latitude step divided by the cosine of the start
// latitude. At 34.4185° (cosine ≈ 0.8249), 0.07233796 north becomes 0.08769143 east. At bearing
// 045 each is multiplied by cos 45° ≈ 0.7071, giving 0.05114948 and 0.06200864. The tiny longitude
// in the 000 row comes from float rounding.
void TestGeometryKml::workedExampleOffsets_data()
{
    QTest::addColumn<QString>("bearing");
    QTest::addColumn<QString>("range");
    QTest::addColumn<QString>("dlat");
    QTest::addColumn<QString>("dlon");
    QTest::addColumn<QString>("end"); // end point as written, "" to skip
    QTest::newRow("045") << "045" << "5" << "0.05114948" << "0.06200864" << "-119.6797,34.46965";
    QTest::newRow("000") << "000" << "5" << "0.07233796" << "0.000004062463" << "";
    QTest::newRow("090") << "090" << "5" << "0" << "0.08769143" << "";
    // With range 0 the end point is the start point itself: -119.7417,34.4185.
    QTest::newRow("range 0") << "045" << "0" << "0" << "0" << "-119.7417,34.4185";
    QTest::newRow("range 0 due east") << "090" << "0" << "0" << "0" << "";
}

void TestGeometryKml::workedExampleOffsets()
{
    QFETCH(QString, bearing);
    QFETCH(QString, range);
    QFETCH(QString, dlat);
    QFETCH(QString, dlon);
    QFETCH(QString, end);

    const Position p = computePosition(defaultPosition());
    // qPrintable's temporary buffer lives until the end of the full expression, which covers
    // bearingDigits reading its three characters.
    const Offsets o = computeEndpoint(bearingDigits(qPrintable(bearing)), range, p.latitude);
    QCOMPARE(numberText(o.deltaLatitude), dlat);
    QCOMPARE(numberText(o.deltaLongitude), dlon);
    // Only rows with an end string check the summed point, written longitude first and then
    // latitude, as in the KML coordinates. For 045, -119.7417 + 0.0620 = -119.6797 and 34.4185 +
    // 0.0511 = 34.46965.
    if (!end.isEmpty()) {
        const float lon = o.deltaLongitude + p.longitude;
        const float lat = o.deltaLatitude + p.latitude;
        QCOMPARE(numberText(lon) + QLatin1Char(',') + numberText(lat), end);
    }
}

// A zero range gives exactly zero offsets, so the two ends of the line coincide at the start
// point.
void TestGeometryKml::rangeZeroGivesNoLine()
{
    const Offsets o = computeEndpoint(bearingDigits("045"), QStringLiteral("0"), 34.4185f);
    QCOMPARE(o.deltaLatitude, 0.0f);
    QCOMPARE(o.deltaLongitude, 0.0f);
}

// Only the capital letters change the sign: "S" makes latitude negative and "W" makes longitude
// negative, while lowercase or empty values leave both positive.
void TestGeometryKml::hemispheresAreCaseSensitive_data()
{
    QTest::addColumn<QString>("lat");
    QTest::addColumn<QString>("lon");
    QTest::addColumn<bool>("south");
    QTest::addColumn<bool>("west");
    QTest::newRow("N W") << "N" << "W" << false << true;
    QTest::newRow("S E") << "S" << "E" << true << false;
    QTest::newRow("s w") << "s" << "w" << false << false;
    QTest::newRow("empty") << "" << "" << false << false;
}

void TestGeometryKml::hemispheresAreCaseSensitive()
{
    QFETCH(QString, lat);
    QFETCH(QString, lon);
    QFETCH(bool, south);
    QFETCH(bool, west);
    // The buttons' values as the plot reads them.
    MainControls c;
    c.CmdButton_LAT_HEMI.setValue(lat);
    c.CmdButton_LONG_HEMI.setValue(lon);
    PositionInput in = defaultPosition();
    // The hemispheres come from the control buttons rather than being set directly, so each row
    // covers the buttons' text-to-enum mapping together with computePosition.
    in.latHemisphere = c.latHemisphere();
    in.longHemisphere = c.longHemisphere();
    const Position p = computePosition(in);
    QCOMPARE(p.latitude < 0, south);
    QCOMPARE(p.longitude < 0, west);
    // The magnitude stays 34.4185 in every row; the hemisphere only flips the sign.
    QCOMPARE(std::fabs(p.latitude), 34.41849899f);
}

// Cell values are data: a cell behind a dash still counts, a value that is
// no number counts 0.
void TestGeometryKml::valuesReadByLeadingNumber()
{
    PositionInput in = defaultPosition();
    in.digits[0] = QString();   // tens of latitude degrees
    in.digits[6] = QStringLiteral("-"); // hundreds of longitude degrees
    // An empty tens cell drops the 30 from 34.4185, and a dash in the hundreds cell drops 100 from
    // 119.74167, because each of those cells reads as 0.
    const Position p = computePosition(in);
    QCOMPARE(numberText(p.latitude), QStringLiteral("4.4185"));
    QCOMPARE(numberText(p.longitude), QStringLiteral("-19.74167"));
}

void TestGeometryKml::poleGivesNoFiniteEnd()
{
    // At latitude 90 the east offset is not finite, while just below it, at 89.99983, it is finite
    // but larger than 1000.
    const Offsets east = computeEndpoint(bearingDigits("090"), QStringLiteral("5"), 90.0f);
    QVERIFY(!std::isfinite(east.deltaLongitude));
    // 89 59.99 is the last latitude the cells hold: huge but finite.
    const Offsets near = computeEndpoint(bearingDigits("090"), QStringLiteral("5"), 89.99983f);
    QVERIFY(std::isfinite(near.deltaLongitude));
    QVERIFY(near.deltaLongitude > 1000.0f);
}

// numberText keeps seven significant digits and drops trailing zeros, including the decimal point
// when nothing follows it. It prints negative zero as "0" and never uses exponent notation, so
// 4.062463e-06 is written out in full and 12345678 rounds to 12345680.
void TestGeometryKml::coordinateText_data()
{
    QTest::addColumn<float>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("seven digits") << 34.41849899f << "34.4185";
    QTest::newRow("negative") << -119.7416687f << "-119.7417";
    QTest::newRow("trailing zeros dropped") << 12.5f << "12.5";
    QTest::newRow("whole") << 120.0f << "120";
    QTest::newRow("zero") << 0.0f << "0";
    QTest::newRow("negative zero") << -0.0f << "0";
    QTest::newRow("half") << 0.5f << "0.5";
    QTest::newRow("small negative") << -0.000012f << "-0.000012";
    QTest::newRow("tiny") << 4.062463e-06f << "0.000004062463";
    // Rounding 9.9999999f to seven digits carries into a new leading digit, and the trailing zeros
    // are then dropped, giving "10".
    QTest::newRow("rounds up a digit") << 9.9999999f << "10";
    QTest::newRow("large") << 12345678.0f << "12345680";
    QTest::newRow("179.9999") << 179.9999f << "179.9999";
}

void TestGeometryKml::coordinateText()
{
    QFETCH(float, value);
    QFETCH(QString, text);
    QCOMPARE(lumora::numberText(value), text);
}

// vectorColourText writes "ff" followed by the value in lowercase hex, padded to six digits but
// never cut. So 255 gives "ff" + "0000ff", and 0x12345678 gives ten characters. KML reads colours
// as aabbggrr, so the low byte is red.
void TestGeometryKml::vectorColour_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("red") << 255 << "ff0000ff";
    QTest::newRow("pure blue") << 16711680 << "ffff0000";
    QTest::newRow("black") << 0 << "ff000000";
    QTest::newRow("r0 g128 b255") << (0 + 256 * 128 + 65536 * 255) << "ffff8000";
    QTest::newRow("wider than six digits") << 0x12345678 << "ff12345678";
}

void TestGeometryKml::vectorColour()
{
    QFETCH(int, value);
    QFETCH(QString, text);
    QCOMPARE(vectorColourText(value), text);
}

// The header spans six CRLF-ended lines and the footer two, which is why the empty document holds
// eight.
static const char kHeader[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
    "<kml xmlns=\"http://www.opengis.net/kml/2.2\"\r\n"
    "xmlns:gx=\"http://www.google.com/kml/ext/2.2\"\r\n"
    "xmlns:kml=\"http://www.opengis.net/kml/2.2\"\r\n"
    "xmlns:atom=\"http://www.w3.org/2005/Atom\">\r\n"
    "<Document>\r\n";
static const char kFooter[] = "</Document>\r\n</kml>\r\n";

void TestGeometryKml::emptyDocument()
{
    QCOMPARE(emptyKmlDocument(), QByteArray(kHeader) + kFooter);
    QCOMPARE(emptyKmlDocument().count("\r\n"), 8);
}

void TestGeometryKml::onePlotDocument()
{
    // Row 0 of the table is never written out. A count of 1 emits only row 1, whose fields are the
    // start point, the end point with its leading space kept, and the placemark name.
    std::vector<PlotRow> table(2);
    table[1] = {QStringLiteral("-119.7417,34.4185,0"), QStringLiteral(" -119.6797,34.46965,0"),
                QStringLiteral("5:08:05 PM")};
    const QByteArray expected = QByteArray(kHeader)
        + "<Placemark>\r\n"
          "<name>5:08:05 PM</name>\r\n"
          "<Style>\r\n"
          "<IconStyle><Icon>\r\n"
          "<href>http://maps.google.com/mapfiles/kml/shapes/target.png</href>\r\n"
          "</Icon></IconStyle>\r\n"
          "<LabelStyle><color>ff00ffff</color></LabelStyle>\r\n"
          "<LineStyle><color>ff0000ff</color><width>3</width></LineStyle>\r\n"
          "</Style>\r\n"
          "<MultiGeometry>\r\n"
          "<Point><coordinates>\r\n"
          "-119.7417,34.4185,0\r\n"
          "</coordinates></Point>\r\n"
          "<LineString>\r\n"
          "<coordinates>\r\n"
          "-119.7417,34.4185,0\r\n"
          " -119.6797,34.46965,0\r\n"
          "</coordinates>\r\n"
          "</LineString>\r\n"
          "</MultiGeometry>\r\n"
          "</Placemark>\r\n"
        + kFooter;
    // The colour argument fills only the LineStyle colour, while the label colour stays ff00ffff.
    const QByteArray doc = kmlDocument(table, 1, QStringLiteral("ff0000ff"));
    QCOMPARE(doc, expected);
    // One placemark adds 21 lines to the 8 of header and footer, 29 in all. Equal CRLF and LF
    // counts show there is no bare line feed.
    QCOMPARE(doc.count("\r\n"), 29);
    QCOMPARE(doc.count('\n'), 29);
}

void TestGeometryKml::documentLineCount()
{
    // 101 rows give 100 plot rows after the unused row 0, so the document has 8 + 100 × 21 = 2108
    // lines.
    std::vector<PlotRow> table(101);
    for (size_t i = 1; i < table.size(); ++i)
        table[i] = {QStringLiteral("1,2,0"), QStringLiteral(" 1,2,0"), QStringLiteral("12:00:00")};
    QCOMPARE(kmlDocument(table, 100, QStringLiteral("ff0000ff")).count("\r\n"), 2108);
    // A count beyond the table never reads past it.
    QCOMPARE(kmlDocument(table, 150, QStringLiteral("ff0000ff")).count("<Placemark>"), 100);
}

void TestGeometryKml::textIsEscapedForXml()
{
    std::vector<PlotRow> table(2);
    // Markup characters become entities, and the non-ASCII U+5348 becomes the decimal reference
    // &#21320;, since 0x5348 = 21320.
    table[1] = {QStringLiteral("1,2,0"), QStringLiteral(" 1,2,0"), QStringLiteral("17:08:05 <a&b> \u5348")};
    const QByteArray doc = kmlDocument(table, 1, QStringLiteral("ff0000ff"));
    QVERIFY(doc.contains("<name>17:08:05 &lt;a&amp;b&gt; &#21320;</name>\r\n"));
}

QTEST_GUILESS_MAIN(TestGeometryKml)
#include "tst_geometry_kml.moc"
