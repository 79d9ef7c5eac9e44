// Checks the digit display glyph bitmaps compiled into the resources.
// The ink drawings below are kept apart from tools/make_glyphs.py on purpose:
// the two are transcribed separately, so a slip in either shows up here.

#include <QtTest/QtTest>

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QSet>
#include <QString>
#include <QVector>

#include <cstdint>

namespace {

// Every glyph is 32 pixels high; digits, letters and the dash are 23 wide, and the point is 7
// wide.
constexpr int kHeight = 32;
constexpr int kGlyphWidth = 23;
constexpr int kPointWidth = 7;
// 190 bytes = 62 bytes of headers and palette + 32 rows × 4 bytes of pixels.
constexpr int kFileSize = 190;
// 62 = a 14-byte file header + a 40-byte BITMAPINFOHEADER + two 4-byte palette entries.
constexpr int kPixelOffset = 62;
// At one bit per pixel, even 23 pixels fit in three bytes, and BMP rows are padded to a multiple
// of four bytes, so each stored row takes 4.
constexpr int kRowBytes = 4;
// kArtTop and kArtLeft shift drawing cell (r, c) to pixel (kArtTop + r, kArtLeft + c), and
// kArtRows by kArtCols is the size every drawing must have.
constexpr int kArtTop = 5;
constexpr int kArtLeft = 2;
constexpr int kArtRows = 21;
constexpr int kArtCols = 19;

// One hand-drawn glyph: name is both the base name of its resource file and its data row tag, and
// rows holds 21 strings that must each be 19 characters long.
struct GlyphArt
{
    const char *name;
    const char *rows[kArtRows];
};

// Ink for rows 5..25, columns 2..20; 'X' is ink. Outside that window: background.
const GlyphArt kArt[] = {
    {"ZERO", {
        "...................",
        ".......XXXXX.......",
        "......XXXXXXX......",
        ".....XXXXXXXXX.....",
        "....XXXX...XXXX....",
        "....XXXX...XXXX....",
        "...XXXX.....XXXX...",
        "...XXXX.....XXXX...",
        "...XXXX.....XXXX...",
        "...XXXX.....XXXX...",
        "...XXXX.....XXXX...",
        "...XXXX.....XXXX...",
        "...XXXX.....XXXX...",
        "...XXXX.....XXXX...",
        "...XXXX.....XXXX...",
        "...XXXX.....XXXX...",
        "....XXXX...XXXX....",
        "....XXXX...XXXX....",
        ".....XXXXXXXXX.....",
        "......XXXXXXX......",
        ".......XXXXX.......",
    }},
    {"ONE", {
        "...................",
        "..........XXX......",
        ".........XXXX......",
        "........XXXXX......",
        ".......XXXXXX......",
        ".....XXXXXXXX......",
        "....XXXXXXXXX......",
        "....XXXX.XXXX......",
        "....XXX..XXXX......",
        ".........XXXX......",
        ".........XXXX......",
        ".........XXXX......",
        ".........XXXX......",
        ".........XXXX......",
        ".........XXXX......",
        ".........XXXX......",
        ".........XXXX......",
        ".........XXXX......",
        ".........XXXX......",
        ".........XXXX......",
        ".........XXXX......",
    }},
    {"TWO", {
        "...................",
        ".......XXXXXX......",
        ".....XXXXXXXXX.....",
        "....XXXXXXXXXXX....",
        "....XXXX...XXXXX...",
        "...XXXX.....XXXX...",
        "...XXXX.....XXXX...",
        "............XXXX...",
        "............XXXX...",
        "...........XXXX....",
        "..........XXXXX....",
        ".........XXXXX.....",
        "........XXXXX......",
        ".......XXXXX.......",
        "......XXXXX........",
        ".....XXXXX.........",
        ".....XXXX..........",
        "....XXXX...........",
        "...XXXXXXXXXXXXX...",
        "...XXXXXXXXXXXXX...",
        "...XXXXXXXXXXXXX...",
    }},
    {"THREE", {
        "...................",
        "......XXXXXX.......",
        ".....XXXXXXXX......",
        "....XXXXXXXXXX.....",
        "...XXXXX..XXXXX....",
        "...XXXX....XXXX....",
        "...........XXXX....",
        "..........XXXX.....",
        "........XXXXXX.....",
        "........XXXXX......",
        "........XXXXXX.....",
        "...........XXXX....",
        "............XXXX...",
        "............XXXX...",
        "............XXXX...",
        "...XXXX.....XXXX...",
        "...XXXX.....XXXX...",
        "....XXXX...XXXX....",
        "....XXXXXXXXXXX....",
        ".....XXXXXXXXX.....",
        ".......XXXXX.......",
    }},
    {"FOUR", {
        "...................",
        "..........XXXX.....",
        "..........XXXX.....",
        ".........XXXXX.....",
        "........XXXXXX.....",
        "........XXXXXX.....",
        ".......XXXXXXX.....",
        "......XXX.XXXX.....",
        "......XXX.XXXX.....",
        ".....XXX..XXXX.....",
        "....XXX...XXXX.....",
        "....XXX...XXXX.....",
        "...XXX....XXXX.....",
        "..XXX.....XXXX.....",
        "..XXXXXXXXXXXXXX...",
        "..XXXXXXXXXXXXXX...",
        "..XXXXXXXXXXXXXX...",
        "..........XXXX.....",
        "..........XXXX.....",
        "..........XXXX.....",
        "..........XXXX.....",
    }},
    {"FIVE", {
        "....XXXXXXXXXX.....",
        "....XXXXXXXXXX.....",
        "...XXXXXXXXXXX.....",
        "...XXXX............",
        "...XXX.............",
        "...XXX.............",
        "...XXX.XXXXX.......",
        "..XXXXXXXXXXX......",
        "..XXXXXXXXXXXX.....",
        "..XXXX....XXXX.....",
        "...........XXXX....",
        "...........XXXX....",
        "...........XXXX....",
        "...........XXXX....",
        "...........XXXX....",
        "..XXXX.....XXXX....",
        "..XXXXX...XXXX.....",
        "...XXXXXXXXXX......",
        "....XXXXXXXXX......",
        ".....XXXXXX........",
        "...................",
    }},
    {"SIX", {
        "...................",
        "........XXXXX......",
        "......XXXXXXXX.....",
        ".....XXXXXXXXXX....",
        "....XXXX...XXXXX...",
        "....XXXX....XXXX...",
        "....XXX............",
        "...XXXX............",
        "...XXXX.XXXXX......",
        "...XXXXXXXXXXX.....",
        "...XXXXXXXXXXXX....",
        "...XXXXX...XXXX....",
        "...XXXX.....XXXX...",
        "...XXXX.....XXXX...",
        "...XXXX.....XXXX...",
        "...XXXX.....XXXX...",
        "....XXX.....XXXX...",
        "....XXXX...XXXX....",
        ".....XXXXXXXXXX....",
        "......XXXXXXXX.....",
        ".......XXXXX.......",
    }},
    {"SEVEN", {
        "...................",
        "...XXXXXXXXXXXXX...",
        "...XXXXXXXXXXXXX...",
        "...XXXXXXXXXXXXX...",
        "...........XXXXX...",
        "..........XXXXX....",
        "..........XXXX.....",
        ".........XXXX......",
        "........XXXXX......",
        "........XXXX.......",
        ".......XXXXX.......",
        ".......XXXX........",
        ".......XXXX........",
        "......XXXX.........",
        "......XXXX.........",
        "......XXXX.........",
        "......XXXX.........",
        ".....XXXX..........",
        ".....XXXX..........",
        ".....XXXX..........",
        ".....XXXX..........",
    }},
    {"EIGHT", {
        "...................",
        "......XXXXXXX......",
        ".....XXXXXXXXX.....",
        "....XXXXXXXXXXX....",
        "...XXXXX...XXXXX...",
        "...XXXX.....XXXX...",
        "...XXXX.....XXXX...",
        "...XXXX.....XXXX...",
        "....XXXX...XXXX....",
        ".....XXXXXXXXX.....",
        "......XXXXXXX......",
        ".....XXXXXXXXX.....",
        "....XXXX...XXXX....",
        "...XXXX.....XXXX...",
        "...XXXX.....XXXX...",
        "...XXXX.....XXXX...",
        "...XXXX.....XXXX...",
        "...XXXXX...XXXXX...",
        "....XXXXXXXXXXX....",
        ".....XXXXXXXXX.....",
        ".......XXXXX.......",
    }},
    {"NINE", {
        "...................",
        ".......XXXXX.......",
        ".....XXXXXXXX......",
        "....XXXXXXXXXX.....",
        "....XXXX...XXXX....",
        "...XXXX.....XXX....",
        "...XXXX.....XXXX...",
        "...XXXX.....XXXX...",
        "...XXXX.....XXXX...",
        "...XXXX.....XXXX...",
        "....XXXX...XXXXX...",
        "....XXXXXXXXXXXX...",
        ".....XXXXXXXXXXX...",
        "......XXXXX.XXXX...",
        "............XXXX...",
        "............XXX....",
        "...XXXX....XXXX....",
        "...XXXXX...XXXX....",
        "....XXXXXXXXXX.....",
        "....XXXXXXXXX......",
        "......XXXXX........",
    }},
    {"DASH", {
        "...................",
        "...................",
        "...................",
        "...................",
        "...................",
        "...................",
        "...................",
        "...................",
        "...................",
        ".XXXXXXXXXXXXXXXXX.",
        ".XXXXXXXXXXXXXXXXX.",
        ".XXXXXXXXXXXXXXXXX.",
        ".XXXXXXXXXXXXXXXXX.",
        "...................",
        "...................",
        "...................",
        "...................",
        "...................",
        "...................",
        "...................",
        "...................",
    }},
    {"D", {
        ".XXXXXXXXXXXX......",
        ".XXXXXXXXXXXXXX....",
        ".XXXXXXXXXXXXXXX...",
        ".XXXXXXXXXXXXXXX...",
        ".XXXX.......XXXXX..",
        ".XXXX........XXXX..",
        ".XXXX........XXXXX.",
        ".XXXX.........XXXX.",
        ".XXXX.........XXXX.",
        ".XXXX.........XXXX.",
        ".XXXX.........XXXX.",
        ".XXXX.........XXXX.",
        ".XXXX.........XXXX.",
        ".XXXX........XXXXX.",
        ".XXXX........XXXX..",
        ".XXXX.......XXXXX..",
        ".XXXXXXXXXXXXXXX...",
        ".XXXXXXXXXXXXXXX...",
        ".XXXXXXXXXXXXXX....",
        ".XXXXXXXXXXXX......",
        "...................",
    }},
    {"P", {
        "..XXXXXXXXXXXX.....",
        "..XXXXXXXXXXXXX....",
        "..XXXXXXXXXXXXXX...",
        "..XXXXXXXXXXXXXXX..",
        "..XXXX......XXXXX..",
        "..XXXX.......XXXX..",
        "..XXXX.......XXXX..",
        "..XXXX......XXXXX..",
        "..XXXXXXXXXXXXXXX..",
        "..XXXXXXXXXXXXXX...",
        "..XXXXXXXXXXXXX....",
        "..XXXXXXXXXXX......",
        "..XXXX.............",
        "..XXXX.............",
        "..XXXX.............",
        "..XXXX.............",
        "..XXXX.............",
        "..XXXX.............",
        "..XXXX.............",
        "..XXXX.............",
        "...................",
    }},
    {"S", {
        "......XXXXXX.......",
        "....XXXXXXXXXX.....",
        "...XXXXXXXXXXXX....",
        "..XXXXXXXXXXXXX....",
        "..XXXXX....XXXXX...",
        "..XXXX......XXXX...",
        "..XXXXX............",
        "..XXXXXXXX.........",
        "...XXXXXXXXXX......",
        "....XXXXXXXXXXX....",
        "......XXXXXXXXXX...",
        ".........XXXXXXXX..",
        "............XXXXX..",
        ".XXXX........XXXX..",
        ".XXXXX.......XXXX..",
        "..XXXXX.....XXXXX..",
        "..XXXXXXXXXXXXXX...",
        "...XXXXXXXXXXXXX...",
        "....XXXXXXXXXXX....",
        "......XXXXXXX......",
        "...................",
    }},
};

using InkMap = QVector<QVector<bool>>; // [row from top][column], true = ink

// Returns an all-background map with kHeight rows of the given width, indexed [row][column].
InkMap blankMap(int width)
{
    return InkMap(kHeight, QVector<bool>(width, false));
}

// Returns an empty map when the art is missing or malformed.
InkMap expectedInk(const QString &name)
{
    // POINT has no drawing; its ink is a 3×3 square at rows 23 to 25 and columns 2 to 4, built
    // directly.
    if (name == QLatin1String("POINT")) {
        InkMap ink = blankMap(kPointWidth);
        for (int r = 23; r <= 25; ++r)
            for (int c = 2; c <= 4; ++c)
                ink[r][c] = true;
        return ink;
    }
    // Searches kArt linearly by name; an unknown name falls through to the empty map at the end.
    for (const GlyphArt &art : kArt) {
        if (name != QLatin1String(art.name))
            continue;
        InkMap ink = blankMap(kGlyphWidth);
        for (int r = 0; r < kArtRows; ++r) {
            const QByteArray line(art.rows[r]);
            // A drawing of the wrong width, or one holding any character other than 'X' or '.',
            // returns the empty map. Callers compare its size with kHeight first, so a bad drawing
            // fails as a test instead of being indexed out of range.
            if (line.size() != kArtCols)
                return {};
            for (int c = 0; c < kArtCols; ++c) {
                // An 'X' at drawing row 0, column 0 marks pixel row 5, column 2.
                if (line.at(c) == 'X')
                    ink[kArtTop + r][kArtLeft + c] = true;
                else if (line.at(c) != '.')
                    return {};
            }
        }
        return ink;
    }
    return {};
}

QString resourcePath(const QString &name)
{
    // "ZERO" gives ":/glyphs/ZERO.bmp".
    return QStringLiteral(":/glyphs/") + name + QStringLiteral(".bmp");
}

QByteArray readGlyph(const QString &name)
{
    QFile f(resourcePath(name));
    // A missing resource yields an empty array, which every caller's size check against kFileSize
    // catches before any byte is read.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

quint32 u32At(const QByteArray &b, int at)
{
    // BMP fields are little-endian. Each char goes through quint8 first, so a byte of 0x80 or more
    // is not sign-extended into the high bits; the bytes BE 00 00 00 read as 190.
    return quint32(quint8(b.at(at))) | (quint32(quint8(b.at(at + 1))) << 8)
        | (quint32(quint8(b.at(at + 2))) << 16) | (quint32(quint8(b.at(at + 3))) << 24);
}

qint32 i32At(const QByteArray &b, int at)
{
    // Reinterprets the same four bytes as signed, because width, height and resolution are signed
    // fields in the info header.
    return static_cast<qint32>(u32At(b, at));
}

quint16 u16At(const QByteArray &b, int at)
{
    // Reads two bytes little-endian, the same way u32At reads four.
    return quint16(quint8(b.at(at)) | (quint8(b.at(at + 1)) << 8));
}

// Bit `bit` (0 = most significant of the first byte) of stored row `row` (0 = top).
bool storedBit(const QByteArray &b, int row, int bit)
{
    // A positive height stores rows bottom-up, so display row r lives in stored row 31 - r. Row 0
    // therefore starts at byte 62 + 31 × 4 = 186, and row 31 at byte 62.
    const int rowStart = kPixelOffset + (kHeight - 1 - row) * kRowBytes;
    const auto byte = quint8(b.at(rowStart + bit / 8));
    // Within a byte the leftmost pixel is the most significant bit, so bit 9 is in byte 1, shifted
    // right by 6.
    return ((byte >> (7 - bit % 8)) & 1) != 0;
}

// Decoded from the raw file: ink is palette index 0, i.e. a clear bit.
InkMap decodeInk(const QByteArray &b, int width)
{
    // Reads only the first width bits of each row; the padding bits after them are checked
    // separately in pixelsMatchArt.
    InkMap ink = blankMap(width);
    for (int r = 0; r < kHeight; ++r)
        for (int c = 0; c < width; ++c)
            ink[r][c] = !storedBit(b, r, c);
    return ink;
}

// Holds the inclusive bounding rows and columns of the ink.
struct Box
{
    // Starts inverted so the first ink pixel sets all four sides; with no ink, bottom stays below
    // top and right stays left of left.
    int top = kHeight, bottom = -1, left = 1000, right = -1;
};

Box inkBox(const InkMap &ink)
{
    Box box;
    for (int r = 0; r < ink.size(); ++r)
        for (int c = 0; c < ink[r].size(); ++c)
            if (ink[r][c]) {
                box.top = qMin(box.top, r);
                box.bottom = qMax(box.bottom, r);
                box.left = qMin(box.left, c);
                box.right = qMax(box.right, c);
            }
    return box;
}

// The ten digit glyph names, all present in kArt, used only by digitExtents.
const char *const kDigits[] = {"ZERO", "ONE", "TWO", "THREE", "FOUR",
                               "FIVE", "SIX", "SEVEN", "EIGHT", "NINE"};
// The letter glyphs, whose vertical extent letterExtents checks.
const char *const kLetters[] = {"D", "P", "S"};

} // namespace

// Each data-driven check runs once per row. The fetched name selects the resource, and the width
// sets how many bits per row are decoded as pixels.
class TestGlyphs : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void fileLayout_data();
    void fileLayout();
    void pixelsMatchArt_data();
    void pixelsMatchArt();
    void qimageLoads_data();
    void qimageLoads();

    void digitExtents_data();
    void digitExtents();
    void inkIsExactRectangle_data();
    void inkIsExactRectangle();
    void letterExtents_data();
    void letterExtents();
    void glyphsAreDistinct();

private:
    static void addAllGlyphRows();
};

void TestGlyphs::initTestCase()
{
    // Registers the lumora_glyphs resource collection so the :/glyphs paths resolve. A failure
    // here aborts the run before any test, instead of failing every row.
    Q_INIT_RESOURCE(lumora_glyphs);
    QVERIFY(QFile::exists(resourcePath(QStringLiteral("ZERO"))));
}

// Shared by three _data slots: one row per kArt entry at glyph width, plus POINT at point width,
// 15 rows in all. It calls QTest::addColumn, so it only works from inside a _data slot.
void TestGlyphs::addAllGlyphRows()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("width");
    for (const GlyphArt &art : kArt)
        QTest::newRow(art.name) << QString::fromLatin1(art.name) << kGlyphWidth;
    QTest::newRow("POINT") << QStringLiteral("POINT") << kPointWidth;
}

void TestGlyphs::fileLayout_data()
{
    addAllGlyphRows();
}

void TestGlyphs::fileLayout()
{
    QFETCH(QString, name);
    QFETCH(int, width);

    const QByteArray b = readGlyph(name);
    // The 190-byte size also keeps every offset read below in range.
    QCOMPARE(b.size(), kFileSize);

    // File header.
    QCOMPARE(b.left(2), QByteArray("BM"));
    QCOMPARE(u32At(b, 2), quint32(kFileSize));
    // Offsets 6 and 8 are the two reserved fields, and both must be zero.
    QCOMPARE(u16At(b, 6), quint16(0));
    QCOMPARE(u16At(b, 8), quint16(0));
    // Offset 10 tells a reader where pixel data begins: 62, right after the palette.
    QCOMPARE(u32At(b, 10), quint32(kPixelOffset));

    // BITMAPINFOHEADER; a positive height means bottom-up rows.
    QCOMPARE(u32At(b, 14), quint32(40));
    // The width here is 23 or 7, taken from the row, and the height is always 32.
    QCOMPARE(i32At(b, 18), qint32(width));
    QCOMPARE(i32At(b, 22), qint32(kHeight));
    // One colour plane and one bit per pixel.
    QCOMPARE(u16At(b, 26), quint16(1));
    QCOMPARE(u16At(b, 28), quint16(1));
    // Compression 0 means uncompressed rows, and the image size is 4 × 32 = 128 bytes.
    QCOMPARE(u32At(b, 30), quint32(0));
    QCOMPARE(u32At(b, 34), quint32(kRowBytes * kHeight));
    // The resolution fields at 38 and 42 are zero, as are the used and important colour counts at
    // 46 and 50.
    QCOMPARE(i32At(b, 38), qint32(0));
    QCOMPARE(i32At(b, 42), qint32(0));
    QCOMPARE(u32At(b, 46), quint32(0));
    QCOMPARE(u32At(b, 50), quint32(0));

    // Palette: index 0 black, index 1 white.
    QCOMPARE(b.mid(54, 8), QByteArray::fromHex("00000000ffffff00"));
}

void TestGlyphs::pixelsMatchArt_data()
{
    addAllGlyphRows();
}

// Decodes the raw bytes with storedBit, independently of Qt, so a wrong row order or bit order
// fails here as well as in qimageLoads.
void TestGlyphs::pixelsMatchArt()
{
    QFETCH(QString, name);
    QFETCH(int, width);

    const QByteArray b = readGlyph(name);
    QCOMPARE(b.size(), kFileSize);

    // An empty want fails this size check before want[r][c] is ever indexed.
    const InkMap want = expectedInk(name);
    QCOMPARE(want.size(), kHeight);
    const InkMap got = decodeInk(b, width);
    // Compares every pixel and names each mismatch by row, column and what the file holds. The
    // padding loop that follows covers bits from width up to 31 in every row.
    for (int r = 0; r < kHeight; ++r)
        for (int c = 0; c < width; ++c)
            QVERIFY2(got[r][c] == want[r][c],
                     qPrintable(QStringLiteral("row %1 col %2: file has %3")
                                    .arg(r).arg(c)
                                    .arg(got[r][c] ? QStringLiteral("ink")
                                                   : QStringLiteral("background"))));

    // Row padding is zero even though background is 1.
    for (int r = 0; r < kHeight; ++r)
        for (int bit = width; bit < kRowBytes * 8; ++bit)
            QVERIFY2(!storedBit(b, r, bit),
                     qPrintable(QStringLiteral("padding bit %1 set in row %2").arg(bit).arg(r)));
}

void TestGlyphs::qimageLoads_data()
{
    addAllGlyphRows();
}

void TestGlyphs::qimageLoads()
{
    QFETCH(QString, name);
    QFETCH(int, width);

    QImage img;
    // QImage decodes the same resource with Qt's BMP reader, and its size must match the header
    // width and the 32-row height.
    QVERIFY(img.load(resourcePath(name)));
    QCOMPARE(img.size(), QSize(width, kHeight));

    // Qt's own decoder must agree with the drawing (and so with the row order).
    const InkMap want = expectedInk(name);
    QCOMPARE(want.size(), kHeight);
    for (int r = 0; r < kHeight; ++r)
        for (int c = 0; c < width; ++c) {
            // Ink is palette index 0, which is black; background is index 1, which is white.
            const QRgb expected = want[r][c] ? qRgb(0, 0, 0) : qRgb(255, 255, 255);
            // Rebuilding the colour from its red, green and blue parts drops alpha, so the
            // comparison ignores whatever alpha the decoded pixel carries.
            QVERIFY2(qRgb(qRed(img.pixel(c, r)), qGreen(img.pixel(c, r)),
                          qBlue(img.pixel(c, r))) == expected,
                     qPrintable(QStringLiteral("row %1 col %2").arg(r).arg(c)));
        }
}

// FIVE's drawing starts at drawing row 0 and its last row is blank, so its ink spans pixel rows 5
// to 24. Every other digit has a blank first row and ink in drawing row 20, giving 6 to 25.
void TestGlyphs::digitExtents_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("top");
    QTest::addColumn<int>("bottom");
    for (const char *d : kDigits) {
        const bool five = qstrcmp(d, "FIVE") == 0;
        QTest::newRow(d) << QString::fromLatin1(d) << (five ? 5 : 6) << (five ? 24 : 25);
    }
}

void TestGlyphs::digitExtents()
{
    QFETCH(QString, name);
    QFETCH(int, top);
    QFETCH(int, bottom);

    const QByteArray b = readGlyph(name);
    QCOMPARE(b.size(), kFileSize);
    // Reads the shipped bitmap rather than the drawing, so this checks where the file itself
    // places the ink.
    const Box box = inkBox(decodeInk(b, kGlyphWidth));
    QCOMPARE(box.top, top);
    QCOMPARE(box.bottom, bottom);
    // Horizontally each digit must stay within columns 4 to 17. FOUR's widest row spans drawing
    // columns 2 to 15, which are pixel columns 4 to 17, meeting both limits exactly.
    QVERIFY2(box.left >= 4, qPrintable(QString::number(box.left)));
    QVERIFY2(box.right <= 17, qPrintable(QString::number(box.right)));
}

void TestGlyphs::inkIsExactRectangle_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("width");
    // QRect(QPoint, QPoint) includes both corners, with x as the column and y as the row. The
    // dash's drawing rows 9 to 12 and columns 1 to 17 land at pixel rows 14 to 17 and columns 3 to
    // 19.
    QTest::addColumn<QRect>("ink"); // rows and columns inked, all others blank
    QTest::newRow("dash bar") << "DASH" << kGlyphWidth << QRect(QPoint(3, 14), QPoint(19, 17));
    QTest::newRow("square point") << "POINT" << kPointWidth << QRect(QPoint(2, 23), QPoint(4, 25));
}

void TestGlyphs::inkIsExactRectangle()
{
    QFETCH(QString, name);
    QFETCH(int, width);
    QFETCH(QRect, ink);
    const QByteArray b = readGlyph(name);
    QCOMPARE(b.size(), kFileSize);
    const InkMap map = decodeInk(b, width);
    // Every pixel is compared, so stray ink outside the rectangle fails as well as a gap inside
    // it.
    for (int r = 0; r < kHeight; ++r)
        for (int c = 0; c < width; ++c)
            QVERIFY2(map[r][c] == ink.contains(QPoint(c, r)), qPrintable(QStringLiteral("row %1 col %2").arg(r).arg(c)));
}

void TestGlyphs::letterExtents_data()
{
    QTest::addColumn<QString>("name");
    for (const char *l : kLetters)
        QTest::newRow(l) << QString::fromLatin1(l);
}

void TestGlyphs::letterExtents()
{
    QFETCH(QString, name);

    const QByteArray b = readGlyph(name);
    QCOMPARE(b.size(), kFileSize);
    const Box box = inkBox(decodeInk(b, kGlyphWidth));
    // D, P and S each have ink from drawing row 0 to 19 and a blank last row, so their ink spans
    // pixel rows 5 to 24.
    QCOMPARE(box.top, 5);
    QCOMPARE(box.bottom, 24);
}

void TestGlyphs::glyphsAreDistinct()
{
    // A glyph copied over another would still pass its own header checks.
    QSet<QByteArray> seen;
    int count = 0;
    for (const GlyphArt &art : kArt) {
        const QByteArray b = readGlyph(QString::fromLatin1(art.name));
        QCOMPARE(b.size(), kFileSize);
        // Only the pixel bytes are kept, since glyphs of one width share an identical header and
        // palette; two equal glyphs collapse into one set entry.
        seen.insert(b.mid(kPixelOffset));
        ++count;
    }
    // Counts the 14 kArt glyphs; POINT is not among them.
    QCOMPARE(count, 14);
    // The set size equals the count only when every pixel block differs from every other.
    QCOMPARE(seen.size(), count);
}

QTEST_GUILESS_MAIN(TestGlyphs)
#include "tst_glyphs.moc"
