// Digit cells and the stepping rules of the position and bearing digits.
#include "common/Element.h"
#include "display/Stepping.h"

#include <QtTest>

using namespace lumora;

namespace {

// Joins the three bearing cells' values left to right, so the cells "2", "5", "9" read as "259"; a
// cell holding an empty or longer value makes the result shorter or longer than three characters.
QString bearing(const Cells& c)
{
    return c[BRGX100].readValue() + c[BRGX10].readValue() + c[BRGX1].readValue();
}

// Same joining for the three longitude-degree cells, so "0", "8", "9" read as "089".
QString longDegrees(const Cells& c)
{
    return c[LONG_DEGX100].readValue() + c[LONG_DEGX10].readValue() + c[LONG_DEGX1].readValue();
}

// Every cell's face agrees with its value (when the value is a digit).
bool facesMatchValues(const Cells& c)
{
    // A cell is checked only when its value is a single digit 0–9 and its face is a glyph; initial
    // faces and non-digit values pass unchecked.
    for (int i = 0; i < CELL_COUNT; ++i) {
        const int d = digitInRange(c[i].readValue(), 9);
        if (d >= 0 && isGlyph(c[i].face()) && c[i].face() != digitGlyph(d))
            return false;
    }
    return true;
}

} // namespace

// Each slot builds its own Cells or DigitCell, so no state carries from one test to the next.
class TestDigits : public QObject {
    Q_OBJECT
private slots:
    void initialCells();
    void valueAndFaceAreIndependent();
    void showValue_data();
    void showValue();
    void copyFaceKeepsIdentity();

    void wrapAndLimits_data();
    void wrapAndLimits();
    void upResultTable_data();
    void upResultTable();
    void everyDigitByWritingItsPredecessor();
    void stepFromDashShowsDigit();

    void hemisphereToggle_data();
    void hemisphereToggle();
};

void TestDigits::initialCells()
{
    Cells c;
    initCells(c);
    // One character per cell in CellId order, so the string's length has to match CELL_COUNT.
    const char* values = "3439751193755000";
    for (int i = 0; i < CELL_COUNT; ++i) {
        QCOMPARE(c[i].readValue(), QString(QLatin1Char(values[i])));
        // Cells before BRGX100 start as InitialDash and the bearing cells start as InitialZero.
        QCOMPARE(c[i].face(), i < BRGX100 ? Face::InitialDash : Face::InitialZero);
        // An initial image is not a glyph, though it looks like one.
        QVERIFY(!c[i].showsGlyph(Face::Dash));
        QVERIFY(!c[i].showsGlyph(Face::Zero));
    }
    // The save cells start with an InitialZero face and an empty value.
    Cells twins;
    initSaveCells(twins);
    for (const DigitCell& t : twins) {
        QCOMPARE(t.face(), Face::InitialZero);
        QVERIFY(t.readValue().isEmpty());
    }
}

void TestDigits::valueAndFaceAreIndependent()
{
    DigitCell cell(9, Face::InitialDash, QStringLiteral("2"));
    cell.showGlyph(Face::Two);
    int changes = 0;
    QObject::connect(&cell, &DigitCell::changed, [&changes] { ++changes; });
    // Writing a value changes neither the face nor anything that emits changed; only showGlyph
    // emits.
    cell.writeValue(QStringLiteral("7"));
    QCOMPARE(cell.face(), Face::Two);
    QCOMPARE(changes, 0);
    cell.showGlyph(Face::Dash);
    QCOMPARE(cell.readValue(), QStringLiteral("7"));
    QVERIFY(cell.showsGlyph(Face::Dash));
    QCOMPARE(changes, 1);
    // showValue rebuilds the face from the stored value, so the "7" written earlier becomes
    // Face::Seven.
    cell.showValue();
    QCOMPARE(cell.face(), Face::Seven);
}

void TestDigits::showValue_data()
{
    // top is the highest digit the cell accepts, for example 5 for minute tens and 9 for a plain
    // digit.
    QTest::addColumn<int>("top");
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("face"); // -1: unchanged
    QTest::newRow("in range") << 8 << "8" << 8;
    QTest::newRow("above range") << 8 << "9" << -1;
    QTest::newRow("minutes tens 6") << 5 << "6" << -1;
    QTest::newRow("empty") << 9 << "" << -1;
    QTest::newRow("two characters") << 9 << "05" << -1;
    QTest::newRow("leading space") << 9 << " 5" << -1;
    QTest::newRow("letter") << 9 << "A" << -1;
    QTest::newRow("zero") << 3 << "0" << 0;
}

void TestDigits::showValue()
{
    QFETCH(int, top);
    QFETCH(QString, value);
    QFETCH(int, face);
    // The face changes only when the value is a single character from 0 to top; otherwise it stays
    // InitialDash, and the value is never altered.
    DigitCell cell(top, Face::InitialDash, value);
    cell.showValue();
    QCOMPARE(cell.face(), face < 0 ? Face::InitialDash : digitGlyph(face));
    QCOMPARE(cell.readValue(), value);
}

void TestDigits::copyFaceKeepsIdentity()
{
    DigitCell dashed(9, Face::InitialDash, QStringLiteral("4"));
    dashed.showGlyph(Face::Dash);
    DigitCell target(9, Face::InitialZero, QStringLiteral("1"));
    // copy brings over both the Dash glyph and the value "4".
    DigitCell::copy(dashed, target);
    QVERIFY(target.showsGlyph(Face::Dash));
    QCOMPARE(target.readValue(), QStringLiteral("4"));

    const DigitCell fresh(9, Face::InitialDash, QStringLiteral("4"));
    // Copying an initial face gives an initial face, not the glyph it resembles, so
    // showsGlyph(Dash) stays false.
    DigitCell::copy(fresh, target);
    QCOMPARE(target.face(), Face::InitialDash);
    QVERIFY(!target.showsGlyph(Face::Dash));
}

// Values before a step, the step, and the values of the cells it may touch
// after it.
void TestDigits::wrapAndLimits_data()
{
    // cell is a CellId stored as int; a three-character before or after names the whole
    // three-digit group starting at that cell's hundreds.
    QTest::addColumn<int>("cell");
    QTest::addColumn<bool>("up");
    QTest::addColumn<QString>("before"); // the cell's value, or the three-digit group
    QTest::addColumn<QString>("after");

    // Single cells: value before and after.
    QTest::newRow("lat tens 8 up") << int(LAT_DEGX10) << true << "8" << "0";
    // Latitude tens runs 0–8 and wraps both ways; 9 is out of range and is left alone in both
    // directions.
    QTest::newRow("lat tens 0 down") << int(LAT_DEGX10) << false << "0" << "8";
    QTest::newRow("lat tens 9 up") << int(LAT_DEGX10) << true << "9" << "9";
    QTest::newRow("lat tens 9 down") << int(LAT_DEGX10) << false << "9" << "9";
    QTest::newRow("lat minutes 9 up") << int(LAT_MINX1) << true << "9" << "0";
    QTest::newRow("lat minutes 0 down") << int(LAT_MINX1) << false << "0" << "9";
    QTest::newRow("minute tens 5 up") << int(LAT_MINX10) << true << "5" << "0";
    QTest::newRow("minute tens 0 down") << int(LONG_MINX10) << false << "0" << "5";
    QTest::newRow("minute tens 6 up") << int(LONG_MINX10) << true << "6" << "6";
    QTest::newRow("hundredths empty up") << int(LAT_MINX001) << true << "" << "";
    QTest::newRow("degrees 05 down") << int(LONG_DEGX1) << false << "05" << "05";

    // Three-digit groups (bearing or longitude degrees).
    QTest::newRow("bearing 259 hundreds up") << int(BRGX100) << true << "259" << "359";
    // Stepping hundreds to 3 lowers the tens from 7 to 5, keeping the bearing at 359 at most.
    QTest::newRow("bearing 279 hundreds up") << int(BRGX100) << true << "279" << "359";
    QTest::newRow("bearing 079 hundreds down") << int(BRGX100) << false << "079" << "359";
    // Hundreds wrap from 3 to 0; the tens and units stay as they were.
    QTest::newRow("bearing 379 hundreds up") << int(BRGX100) << true << "379" << "079";
    QTest::newRow("bearing 359 hundreds up") << int(BRGX100) << true << "359" << "059";
    QTest::newRow("bearing 159 hundreds down") << int(BRGX100) << false << "159" << "059";
    QTest::newRow("bearing 7x hundreds up") << int(BRGX100) << true << "789" << "759";
    QTest::newRow("bearing 7x hundreds down") << int(BRGX100) << false << "739" << "739";
    QTest::newRow("bearing 35x tens up") << int(BRGX10) << true << "354" << "304";
    QTest::newRow("bearing 25x tens up") << int(BRGX10) << true << "254" << "264";
    QTest::newRow("bearing 30x tens down") << int(BRGX10) << false << "304" << "354";
    QTest::newRow("bearing 20x tens down") << int(BRGX10) << false << "204" << "294";
    QTest::newRow("bearing 37x tens up") << int(BRGX10) << true << "374" << "384";
    QTest::newRow("bearing 39x tens up") << int(BRGX10) << true << "394" << "304";
    QTest::newRow("bearing units 9 up") << int(BRGX1) << true << "359" << "350";
    // Longitude hundreds run 0–1, so up and down both go 0→1, and the tens drop from 8 to 7 to
    // stay within 179.
    QTest::newRow("longitude 089 hundreds up") << int(LONG_DEGX100) << true << "089" << "179";
    QTest::newRow("longitude 089 hundreds down") << int(LONG_DEGX100) << false << "089" << "179";
    QTest::newRow("longitude 119 hundreds up") << int(LONG_DEGX100) << true << "119" << "019";
    QTest::newRow("longitude 059 hundreds up") << int(LONG_DEGX100) << true << "059" << "159";
    QTest::newRow("longitude 17x tens up") << int(LONG_DEGX10) << true << "172" << "102";
    QTest::newRow("longitude 07x tens up") << int(LONG_DEGX10) << true << "072" << "082";
    QTest::newRow("longitude 10x tens down") << int(LONG_DEGX10) << false << "102" << "172";
    QTest::newRow("longitude 00x tens down") << int(LONG_DEGX10) << false << "002" << "092";
    QTest::newRow("longitude 09x tens up") << int(LONG_DEGX10) << true << "092" << "002";
    QTest::newRow("longitude 19x tens up") << int(LONG_DEGX10) << true << "192" << "102";
    // With hundreds out of range at 2, the hundreds stay and only the tens are lowered to 7.
    QTest::newRow("longitude hundreds out of range lowers tens") << int(LONG_DEGX100) << true << "299" << "279";
}

void TestDigits::wrapAndLimits()
{
    QFETCH(int, cell);
    QFETCH(bool, up);
    QFETCH(QString, before);
    QFETCH(QString, after);

    const auto id = static_cast<CellId>(cell);
    // Three characters mark a group row, and single-cell rows give a value of any other length.
    const bool group = before.size() == 3;
    Cells c;
    initCells(c);
    // Group rows must name a bearing cell or a longitude-degree cell, because any cell before
    // BRGX100 is taken to be in the longitude group.
    const CellId first = id >= BRGX100 ? BRGX100 : LONG_DEGX100;
    // Group cells get showValue so their faces already match their values, as facesMatchValues
    // needs after the step.
    if (group) {
        for (int i = 0; i < 3; ++i) {
            c[first + i].writeValue(before.mid(i, 1));
            c[first + i].showValue();
        }
    } else {
        c[id].writeValue(before);
    }
    // Taken before the step so that a step that leaves the value unchanged can be shown to leave
    // the face unchanged as well.
    const Face faceBefore = c[id].face();

    up ? stepUp(c, id) : stepDown(c, id);

    if (group) {
        QCOMPARE(first == BRGX100 ? bearing(c) : longDegrees(c), after);
    } else {
        QCOMPARE(c[id].readValue(), after);
        if (after == before)
            QCOMPARE(c[id].face(), faceBefore);
    }
    // A step sets glyph and value together.
    const int d = digitInRange(c[id].readValue(), kCells[id].top);
    // A changed value with a digit in range must show that digit's glyph, because the step writes
    // face and value together.
    if (d >= 0 && c[id].readValue() != before)
        QCOMPARE(c[id].face(), digitGlyph(d));
    QVERIFY(facesMatchValues(c));
}

// The UP step by the value before it: what the instrument parsers rely on.
void TestDigits::upResultTable_data()
{
    QTest::addColumn<int>("cell");
    QTest::addColumn<QString>("partner"); // value of the partner cell
    // One character per before value "0"–"9" then "x"; the spaces are only for reading. "12345678
    // 0==" means 0→1 … 7→8, 8→0, and 9 and "x" unchanged.
    QTest::addColumn<QString>("results"); // after "0".."9" and "x" ('=' unchanged)

    // A row shorter than eleven characters tests only that many before values; "123450====" never
    // steps "x".
    QTest::newRow("lat tens") << int(LAT_DEGX10) << "" << "12345678 0==";
    QTest::newRow("minute tens") << int(LAT_MINX10) << "" << "123450====";
    QTest::newRow("long minute tens") << int(LONG_MINX10) << "" << "123450====";
    QTest::newRow("long tens, hundreds 1") << int(LONG_DEGX10) << "1" << "12345670 90=";
    QTest::newRow("long tens, hundreds 0") << int(LONG_DEGX10) << "0" << "12345678 90=";
    QTest::newRow("bearing tens, hundreds 3") << int(BRGX10) << "3" << "123450 7890=";
    QTest::newRow("bearing tens, hundreds 2") << int(BRGX10) << "2" << "123456 7890=";
    QTest::newRow("bearing hundreds") << int(BRGX100) << "" << "1230======";
    QTest::newRow("long hundreds") << int(LONG_DEGX100) << "" << "10========";
    QTest::newRow("units") << int(BRGX1) << "" << "1234567890=";
    QTest::newRow("lat hundredths") << int(LAT_MINX001) << "" << "1234567890=";
}

void TestDigits::upResultTable()
{
    QFETCH(int, cell);
    QFETCH(QString, partner);
    QFETCH(QString, results);
    // Spaces are removed first so that each character in results lines up with befores[i].
    results.remove(QLatin1Char(' '));
    const auto id = static_cast<CellId>(cell);
    const QStringList befores{"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "x"};
    for (int i = 0; i < results.size(); ++i) {
        // A fresh set of cells for each before value, so one step cannot affect the next.
        Cells c;
    initCells(c);
        if (!partner.isEmpty())
            c[kCells[id].partner].writeValue(partner);
        c[id].writeValue(befores[i]);
        stepUp(c, id);
        const QString expected = results[i] == QLatin1Char('=') ? befores[i] : QString(results[i]);
        QVERIFY2(c[id].readValue() == expected,
                 qPrintable(QStringLiteral("value %1 stepped to %2, expected %3")
                                .arg(befores[i], c[id].readValue(), expected)));
    }
}

// Writing d-1 (or the top of the range for 0) and stepping up gives d, for
// every bearing from 000 to 359 set left to right, whatever was there.
void TestDigits::everyDigitByWritingItsPredecessor()
{
    // Three different starting bearings, so the result cannot depend on what the cells held
    // before.
    for (const QString& old : {QStringLiteral("000"), QStringLiteral("289"), QStringLiteral("359")}) {
        for (int b = 0; b < 360; ++b) {
            Cells c;
    initCells(c);
            for (int i = 0; i < 3; ++i)
                c[BRGX100 + i].writeValue(old.mid(i, 1));
            const int h = b / 100, t = b / 10 % 10, u = b % 10;
            // The predecessor of hundreds 0 is 3, because hundreds wrap 3→0.
            c[BRGX100].writeValue(h == 0 ? QStringLiteral("3") : QString::number(h - 1));
            stepUp(c, BRGX100);
            // Tens wrap at 5 under hundreds 3 and at 9 otherwise. For b = 305: write "2" then step
            // to 3, write "5" then step to 0, write "4" then step to 5, giving "305".
            c[BRGX10].writeValue(t == 0 ? (h == 3 ? QStringLiteral("5") : QStringLiteral("9")) : QString::number(t - 1));
            stepUp(c, BRGX10);
            // Units always wrap 9→0. Writing each cell after the one to its left is stepped undoes
            // any tens cap that the hundreds step applied.
            c[BRGX1].writeValue(u == 0 ? QStringLiteral("9") : QString::number(u - 1));
            stepUp(c, BRGX1);
            QCOMPARE(bearing(c), QString::asprintf("%03d", b));
            QVERIFY(facesMatchValues(c));
        }
    }
}

void TestDigits::stepFromDashShowsDigit()
{
    Cells c;
    initCells(c);
    c[LAT_MINX1].writeValue(QStringLiteral("4"));
    c[LAT_MINX1].showGlyph(Face::Dash);
    // A step from a Dash glyph counts up from the stored value 4 and shows the digit, not a dash.
    stepUp(c, LAT_MINX1);
    QCOMPARE(c[LAT_MINX1].face(), Face::Five);
    QCOMPARE(c[LAT_MINX1].readValue(), QStringLiteral("5"));
    // No carry into the tens.
    c[LAT_MINX1].writeValue(QStringLiteral("9"));
    // Kept so the tens can be compared after the units wrap 9→0.
    const QString tens = c[LAT_MINX10].readValue();
    stepUp(c, LAT_MINX1);
    QCOMPARE(c[LAT_MINX10].readValue(), tens);
}

void TestDigits::hemisphereToggle_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::newRow("N to S") << "N" << "S" << "N" << "S";
    QTest::newRow("S to N") << "N" << "S" << "S" << "N";
    QTest::newRow("E to W") << "E" << "W" << "E" << "W";
    QTest::newRow("W to E") << "E" << "W" << "W" << "E";
    QTest::newRow("lower n stays") << "N" << "S" << "n" << "n";
    QTest::newRow("empty stays") << "E" << "W" << "" << "";
}

void TestDigits::hemisphereToggle()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(QString, before);
    QFETCH(QString, after);
    Element button;
    button.setCaption(QStringLiteral("caption"));
    button.setValue(before);
    // The toggle swaps a and b only when the value is exactly one of them; "n" and "" are left as
    // they are.
    toggleHemisphere(button, a, b);
    QCOMPARE(button.value(), after);
    // The caption follows the new value only when the toggle changed it.
    QCOMPARE(button.caption(), before == after ? QStringLiteral("caption") : after);
    toggleHemisphere(button, a, b);
    // A second toggle restores the original value, and it also leaves an untouched value alone.
    QCOMPARE(button.value(), before);
}

QTEST_GUILESS_MAIN(TestDigits)
#include "tst_digits.moc"
