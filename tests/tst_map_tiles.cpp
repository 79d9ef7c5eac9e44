// The tile cache and Map.ini against what a hostile or careless folder
// holds: named pipes where files belong, PNG "bombs", a huge or absurd
// Map.ini; and the caches operators really have: partial levels, JPEG,
// MBTiles packages, tiles copied in while the program runs.
#include "map/MapIni.h"
#include "map/TileCache.h"
#include "support/MapReference.h"
#include "ui/MapView.h"
#include "ui/MapWindow.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QScreen>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <sys/types.h>

using namespace lumora;
using namespace lumora::test;

namespace {

// Every view is centred on the level-12 tile that holds this point, and every tile is written at
// coordinates relative to that tile.
constexpr double kLat = 40.0, kLon = -75.0;
constexpr int kZ = 12;

// Fills a solid image and encodes it in memory in the named format. A large solid fill compresses
// to a small file but decodes to a large image, and the bomb tests rely on that.
QByteArray encoded(int width, int height, const QColor& colour, const char* format)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// Creates the parent folders first, so a z/x/y path can be written into a fresh tree. A failing
// QVERIFY or QCOMPARE here returns only from this helper; the calling test goes on, and its later
// checks are what fail.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), qint64(bytes.size()));
}

// Builds the root/z/x/y.ext layout the cache reads; tilePath(r, 12, 5, 7, "jpg") gives
// r/12/5/7.jpg.
QString tilePath(const QString& root, int z, int x, int y, const char* ext = "png")
{
    return QStringLiteral("%1/%2/%3/%4.%5").arg(root).arg(z).arg(x).arg(y).arg(QLatin1String(ext));
}

// A named pipe makes a plain open for reading wait until some writer appears, so any code that
// opens it without care hangs. The tests place pipes where files are expected.
void makeFifo(const QString& path)
{
    QDir().mkpath(QFileInfo(path).path());
    // mkfifo returns 0 on success and fails if the path already exists, so each pipe must be made
    // at a fresh path.
    QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0644), 0);
}

// Compares channel by channel and ignores alpha; the default tolerance of 12 absorbs JPEG colour
// loss and scaling.
bool near(const QColor& a, const QColor& b, int tolerance = 12)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
           && std::abs(a.blue() - b.blue()) <= tolerance;
}

// A view at zoom 12 centred on the middle of tile (tx, ty).
struct TileView {
    // Scales the reference world coordinate by 4096/256 = 16 and floors it to get the level-12
    // column; the constructor reverses this to centre the view on the tile.
    int tx = int(std::floor(refWorldX(kLon) / 256 * (1 << kZ)));
    int ty = int(std::floor(refWorldY(kLat) / 256 * (1 << kZ)));
    MapView view;
    explicit TileView(const QString& root, double zoom = kZ)
    {
        // The odd width puts the screen centre at x = 456.5, the value centreOf starts from. The
        // viewport is given the same size.
        view.resize(913, 500);
        view.setTileFolder(root);
        // The half-tile offset centres the view on the tile, not its corner. At zoom 12 one tile
        // spans 256 screen pixels, so neighbouring tile centres lie 256 px apart, as centreOf
        // assumes.
        const QPointF centre((tx + 0.5) * 256.0 / (1 << kZ), (ty + 0.5) * 256.0 / (1 << kZ));
        view.setViewport(Viewport(centre, zoom, QSizeF(913, 500)));
    }
    // The middle of tile (x, y) of level 12 on the screen.
    QPoint centreOf(int x, int y) const { return QPoint(int(456.5 + (x - tx) * 256), int(250 + (y - ty) * 256)); }
    // Renders until every tile asked for has come in; each render is timed.
    QImage render(qint64* slowestMs = nullptr)
    {
        // Each pass redraws from scratch into the same image. The loop ends when the cache has
        // scanned its folder and nothing is pending, or after 5 s. On a timeout the last image is
        // returned, so a stuck loader shows up as failing colour checks, not a hung test.
        QImage img(view.size(), QImage::Format_ARGB32_Premultiplied);
        QElapsedTimer waited;
        waited.start();
        for (;;) {
            QElapsedTimer one;
            one.start();
            view.invalidate();
            view.render(&img);
            // Keeps the slowest single pass across the whole loop; the caller must start it at 0.
            if (slowestMs)
                *slowestMs = std::max(*slowestMs, one.elapsed());
            if ((view.tiles().scanned() && view.tiles().pending() == 0) || waited.elapsed() > 5000)
                return img;
            // Runs the event loop so that tiles decoded elsewhere are delivered before the next
            // pass.
            QTest::qWait(5);
        }
    }
};

} // namespace

// QtTest runs each private slot as a test; each slot ending in _data supplies the rows for the
// test of the same name.
class TestMapTiles : public QObject {
    Q_OBJECT
private slots:
    void decodeRefusesBombs_data();
    void decodeRefusesBombs();
    void fifoTileNeverBlocks();
    void bombsAtEveryPlaceStayBounded();
    void jpegTilesAreDrawn();
    void gapsFilledFromCoarserAndFinerLevels();
    void tilesCopiedInWhileRunning();
    void mbtilesPackageIsDrawn();
    void noUsableTileSaysSoOnce();
    void mapIniFifoAndHugeFileAreIgnored();
    void mapIniRoundTripsAndBounds_data();
    void mapIniRoundTripsAndBounds();
    void hugeWindowClampedToScreen();
    void keepOnScreen_data();
    void keepOnScreen();
};

// Accepted inputs are 256 and 512 square PNG or JPEG. Refused are 2048 and 4096 squares,
// non-square or 16 px images, BMP data, a truncated stream and empty input.
void TestMapTiles::decodeRefusesBombs_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("taken");
    const QColor c(30, 140, 60);
    QTest::newRow("256 png") << encoded(256, 256, c, "PNG") << true;
    QTest::newRow("512 png, scaled down") << encoded(512, 512, c, "PNG") << true;
    QTest::newRow("256 jpeg") << encoded(256, 256, c, "JPEG") << true;
    QTest::newRow("4096 png bomb") << encoded(4096, 4096, c, "PNG") << false;
    QTest::newRow("2048 jpeg") << encoded(2048, 2048, c, "JPEG") << false;
    QTest::newRow("not square") << encoded(256, 128, c, "PNG") << false;
    QTest::newRow("tiny") << encoded(16, 16, c, "PNG") << false;
    QTest::newRow("bmp is not a tile") << encoded(256, 256, c, "BMP") << false;
    // The standard PNG signature followed by junk, so a check on the leading bytes alone would
    // accept it, but decoding must fail.
    QTest::newRow("garbage") << QByteArray("\x89PNG\r\n\x1a\n garbage") << false;
    QTest::newRow("empty") << QByteArray() << false;
}

void TestMapTiles::decodeRefusesBombs()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, taken);
    // A null image is how decodeTile reports a refusal.
    const QImage image = decodeTile(bytes);
    QCOMPARE(!image.isNull(), taken);
    if (taken) {
        // Every accepted tile, the 512 one included, comes out at kTileDrawSize square with its
        // colour kept within 6.
        QCOMPARE(image.size(), QSize(kTileDrawSize, kTileDrawSize));
        QVERIFY(near(image.pixelColor(100, 100), QColor(30, 140, 60), 6));
    }
}

void TestMapTiles::fifoTileNeverBlocks()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString root = dir.filePath(QStringLiteral("tiles"));
    TileView t(root);
    // A named pipe where the tile under the view belongs, and one as a whole level's folder entry.
    makeFifo(tilePath(root, kZ, t.tx, t.ty));
    makeFifo(tilePath(root, kZ, t.tx, t.ty - 1, "jpg"));
    writeFile(tilePath(root, kZ, t.tx + 1, t.ty), encoded(256, 256, QColor(60, 90, 230), "PNG"));
    // Set again after the pipes and the good tile exist, so the cache scans a tree that now
    // contains them.
    t.view.setTileFolder(root);
    qint64 slowest = 0;
    const QImage img = t.render(&slowest);
    // No single render pass may take a second, so drawing never waits on a pipe.
    QVERIFY2(slowest < 1000, qPrintable(QString::number(slowest)));
    // The good tile beside it arrived; the pipes are tiles that are not there.
    QVERIFY(near(img.pixelColor(t.centreOf(t.tx + 1, t.ty)), QColor(60, 90, 230)));
    // A pipe ends up as Missing, not left waiting to load.
    QCOMPARE(t.view.tiles().state({kZ, t.tx, t.ty}), TileCache::State::Missing);
    QCOMPARE(t.view.tiles().state({kZ, t.tx, t.ty - 1}), TileCache::State::Missing);
    // And the loading thread is still free for more.
    writeFile(tilePath(root, kZ, t.tx - 1, t.ty), encoded(256, 256, QColor(200, 60, 60), "PNG"));
    t.view.recheckTiles();
    // QTRY_VERIFY polls for up to 5 s by default. If a pipe had blocked the loading thread, this
    // new tile would never reach Loaded.
    QTRY_VERIFY(t.view.tiles().state({kZ, t.tx - 1, t.ty}) == TileCache::State::Loaded);
}

void TestMapTiles::bombsAtEveryPlaceStayBounded()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString root = dir.filePath(QStringLiteral("tiles"));
    TileView t(root);
    const QByteArray bomb = encoded(4096, 4096, QColor(10, 10, 10), "PNG");
    // A 4096 x 4096 solid fill stays under 200 KiB on disk, yet at 4 bytes per pixel it would
    // decode to 64 MiB.
    QVERIFY(bomb.size() < 200 * 1024); // small on disk
    const QByteArray big = encoded(512, 512, QColor(240, 200, 0), "PNG");
    // This writes 7 columns by 5 rows, 35 tiles. Only the middle column, 5 tiles, gets the 512
    // image; the other 30 are bombs.
    for (int dx = -3; dx <= 3; ++dx)
        for (int dy = -2; dy <= 2; ++dy)
            writeFile(tilePath(root, kZ, t.tx + dx, t.ty + dy), dx == 0 ? big : bomb);
    t.view.setTileFolder(root);
    const QImage img = t.render();
    // The 512-pixel tiles were scaled down and drawn; the bombs refused.
    QVERIFY(near(img.pixelColor(t.centreOf(t.tx, t.ty)), QColor(240, 200, 0)));
    QVERIFY(near(img.pixelColor(t.centreOf(t.tx + 1, t.ty)), MapView::backgroundColour()));
    // Each cached tile is charged 256 * 256 * 4 = 262,144 bytes, so refused bombs cost nothing. At
    // most five entries means only the middle column was kept.
    QCOMPARE(t.view.tiles().bytes(), qint64(t.view.tiles().size()) * 256 * 256 * 4);
    QVERIFY(t.view.tiles().size() <= 5);
    // Twelve wheel steps out and in: the cache stays within its byte budget.
    for (int i = 0; i < 12; ++i) {
        // The first six events carry -120 and the last six +120, one wheel notch each, sent
        // straight to the view.
        QWheelEvent wheel(QPointF(300, 200), t.view.mapToGlobal(QPointF(300, 200)), QPoint(), QPoint(0, i < 6 ? -120 : 120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&t.view, &wheel);
        t.render();
        // Checked after every step and full render, not only at the end.
        QVERIFY(t.view.tiles().bytes() <= t.view.tiles().budget());
    }
}

void TestMapTiles::jpegTilesAreDrawn()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString root = dir.filePath(QStringLiteral("tiles"));
    TileView t(root);
    // The .jpg and .jpeg extensions are both read.
    writeFile(tilePath(root, kZ, t.tx, t.ty, "jpg"), encoded(256, 256, QColor(200, 40, 40), "JPEG"));
    writeFile(tilePath(root, kZ, t.tx + 1, t.ty, "jpeg"), encoded(256, 256, QColor(40, 200, 40), "JPEG"));
    // JPEG data under a .png name, as satellite caches have it.
    writeFile(tilePath(root, kZ, t.tx - 1, t.ty), encoded(256, 256, QColor(40, 40, 200), "JPEG"));
    t.view.setTileFolder(root);
    const QImage img = t.render();
    QVERIFY(near(img.pixelColor(t.centreOf(t.tx, t.ty)), QColor(200, 40, 40)));
    QVERIFY(near(img.pixelColor(t.centreOf(t.tx + 1, t.ty)), QColor(40, 200, 40)));
    // The .png-named tile can only show blue if the file is decoded by its content, not its
    // extension.
    QVERIFY(near(img.pixelColor(t.centreOf(t.tx - 1, t.ty)), QColor(40, 40, 200)));
}

void TestMapTiles::gapsFilledFromCoarserAndFinerLevels()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString root = dir.filePath(QStringLiteral("tiles"));
    TileView t(root);
    const QColor own(250, 250, 0), coarse(0, 160, 160), fine(160, 0, 160);
    // Level 12 has only the middle tile.
    writeFile(tilePath(root, kZ, t.tx, t.ty), encoded(256, 256, own, "PNG"));
    // Level 10 covers the tile to the east of it ...
    writeFile(tilePath(root, kZ - 2, (t.tx + 1) >> 2, t.ty >> 2), encoded(256, 256, coarse, "PNG"));
    // ... and level 13 the four quarters of the one to the south.
    for (int dy = 0; dy < 2; ++dy)
        for (int dx = 0; dx < 2; ++dx)
            writeFile(tilePath(root, kZ + 1, t.tx * 2 + dx, (t.ty + 1) * 2 + dy), encoded(256, 256, fine, "PNG"));
    t.view.setTileFolder(root);
    const QImage img = t.render();
    QVERIFY(near(img.pixelColor(t.centreOf(t.tx, t.ty)), own));
    QVERIFY(near(img.pixelColor(t.centreOf(t.tx + 1, t.ty)), coarse));
    // Sampling 60 px above the tile centre moves off the point where the four finer tiles meet.
    QVERIFY(near(img.pixelColor(t.centreOf(t.tx, t.ty + 1) - QPoint(0, 60)), fine));
    // Where no level has anything, the plain ground.
    int bare = t.tx - 2;
    while (bare == t.tx || (bare >> 2) == ((t.tx + 1) >> 2))
        ++bare;
    // Keeps the chosen column among the five that can be on the screen.
    QVERIFY(bare <= t.tx + 2);
    QPoint inBare = t.centreOf(bare, t.ty);
    // A tile two away has its centre at 456 ± 512, that is -55 or 968, off the 913-wide view. The
    // clamp pulls the sample onto the visible part of that tile.
    inBare.setX(std::clamp(inBare.x(), 3, 909)); // the tiles two away are partly on the screen
    QVERIFY(near(img.pixelColor(inBare), MapView::backgroundColour()));
}

void TestMapTiles::tilesCopiedInWhileRunning()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString root = dir.filePath(QStringLiteral("tiles"));
    // The folder exists but is empty, so the first render shows the plain ground.
    QDir().mkpath(root);
    TileView t(root);
    QImage img = t.render();
    QVERIFY(near(img.pixelColor(t.centreOf(t.tx, t.ty)), MapView::backgroundColour()));
    // A whole level copied in, then another tile into it.
    writeFile(tilePath(root, kZ, t.tx, t.ty), encoded(256, 256, QColor(0, 0, 0), "PNG"));
    t.view.recheckTiles();
    // After the rescan, level 12 is the only level known.
    QTRY_VERIFY(t.view.tiles().levels() == std::vector<int>{kZ});
    img = t.render();
    QVERIFY(near(img.pixelColor(t.centreOf(t.tx, t.ty)), QColor(0, 0, 0)));
    writeFile(tilePath(root, kZ, t.tx + 1, t.ty), encoded(256, 256, QColor(255, 255, 255), "PNG"));
    t.view.recheckTiles();
    QTRY_VERIFY(t.view.tiles().state({kZ, t.tx + 1, t.ty}) == TileCache::State::Loaded);
    img = t.render();
    QVERIFY(near(img.pixelColor(t.centreOf(t.tx + 1, t.ty)), QColor(255, 255, 255)));
    // The map looks again by itself while it is shown.
    QVERIFY(MapView::kTileRescanMs <= 10000);
}

void TestMapTiles::mbtilesPackageIsDrawn()
{
    // Fails with the driver package named in the message when Qt has no SQLite driver.
    QVERIFY2(QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE")), "Qt's SQLite driver (libqt6sql6-sqlite)");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString root = dir.filePath(QStringLiteral("tiles"));
    QDir().mkpath(root);
    TileView t(root);
    {
        // The connection and the query live in this block so that neither still exists when the
        // connection is removed; Qt warns about connections removed while still in use.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("writer"));
        db.setDatabaseName(root + QStringLiteral("/area.mbtiles"));
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral("CREATE TABLE metadata (name text, value text)")));
        QVERIFY(q.exec(QStringLiteral("CREATE TABLE tiles (zoom_level integer, tile_column integer, tile_row integer, tile_data blob)")));
        const auto put = [&db](int z, int x, int y, const QByteArray& data) {
            QSqlQuery insert(db);
            insert.prepare(QStringLiteral("INSERT INTO tiles VALUES (?, ?, ?, ?)"));
            insert.addBindValue(z);
            insert.addBindValue(x);
            // At z = 12 this maps y = 0 to row 4095.
            insert.addBindValue((1 << z) - 1 - y); // rows counted from the south
            insert.addBindValue(data);
            QVERIFY(insert.exec());
        };
        put(kZ, t.tx, t.ty, encoded(256, 256, QColor(220, 120, 0), "PNG"));
        // A package may hold JPEG tiles as well as PNG.
        put(kZ, t.tx + 1, t.ty, encoded(256, 256, QColor(0, 120, 220), "JPEG"));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("writer"));
    t.view.setTileFolder(root);
    const QImage img = t.render();
    // The package alone supplies level 12; the folder has no level directories.
    QCOMPARE(t.view.tiles().levels(), std::vector<int>{kZ});
    QVERIFY(near(img.pixelColor(t.centreOf(t.tx, t.ty)), QColor(220, 120, 0)));
    QVERIFY(near(img.pixelColor(t.centreOf(t.tx + 1, t.ty)), QColor(0, 120, 220)));
    // A tile the package lacks draws as the plain ground.
    QVERIFY(near(img.pixelColor(t.centreOf(t.tx - 1, t.ty)), MapView::backgroundColour()));
    // A pipe named like a package is not opened.
    makeFifo(root + QStringLiteral("/pipe.mbtiles"));
    t.view.recheckTiles();
    // Gives the rescan time to run; the package's tiles must still draw afterwards.
    QTest::qWait(50);
    QVERIFY(near(t.render().pixelColor(t.centreOf(t.tx, t.ty)), QColor(220, 120, 0)));
}

void TestMapTiles::noUsableTileSaysSoOnce()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString root = dir.filePath(QStringLiteral("tiles"));
    QDir().mkpath(root);
    TileView t(root);
    const QImage empty = t.render();
    // With an empty folder the note is shown.
    QVERIFY(t.view.showsNoTileNote());
    // A level somewhere else is still nothing for this view.
    writeFile(tilePath(root, kZ, t.tx + 20, t.ty + 20), encoded(256, 256, QColor(0, 0, 0), "PNG"));
    t.view.recheckTiles();
    // This tile is 20 columns and 20 rows away, 5120 px in each direction, so a level now exists
    // but nothing covers the view.
    QTRY_VERIFY(!t.view.tiles().levels().empty());
    t.render();
    QVERIFY(t.view.showsNoTileNote());
    writeFile(tilePath(root, kZ, t.tx, t.ty), encoded(256, 256, QColor(0, 0, 0), "PNG"));
    t.view.recheckTiles();
    QTRY_VERIFY(t.view.tiles().state({kZ, t.tx, t.ty}) == TileCache::State::Loaded);
    const QImage filled = t.render();
    QVERIFY(!t.view.showsNoTileNote());
    // The note sits in one corner, and only while there is nothing.
    QVERIFY(empty.pixelColor(20, 34) != filled.pixelColor(20, 34));
    // Hidden tiles: no note either.
    t.view.setTilesShown(false);
    t.render();
    QVERIFY(!t.view.showsNoTileNote());
}

void TestMapTiles::mapIniFifoAndHugeFileAreIgnored()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString ini = dir.filePath(QStringLiteral("Map.ini"));
    makeFifo(ini);
    QElapsedTimer timer;
    timer.start();
    {
        // Reading the pipe would block. The window falls back to its first size with no saved
        // place, and the timer proves it did not wait.
        MapWindow window(dir.path());
        QVERIFY(!window.hasSavedPlace());
        QCOMPARE(window.size(), QSize(MapWindow::kFirstWidth, MapWindow::kFirstHeight));
    }
    QVERIFY(timer.elapsed() < 2000);
    // The pipe is left as it is, not written through.
    struct stat st {};
    // lstat inspects the pipe entry itself; it must still be a pipe after the window is gone, so
    // nothing replaced it with a regular file.
    QCOMPARE(::lstat(QFile::encodeName(ini).constData(), &st), 0);
    QVERIFY(S_ISFIFO(st.st_mode));
    QFile::remove(ini);

    // A 2 GB file (sparse) is refused at once, without reading it.
    {
        QFile f(ini);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[Window]\nx=10\ny=10\nwidth=500\nheight=300\n");
        // Grows the file to 2,147,483,648 bytes past a valid first part, so a refusal can come
        // only from the size.
        QVERIFY(f.resize(2ll * 1024 * 1024 * 1024));
    }
    timer.restart();
    // readMapPlace gives nothing for this file.
    QVERIFY(!readMapPlace(ini));
    MapWindow window(dir.path());
    QVERIFY(!window.hasSavedPlace());
    QVERIFY(timer.elapsed() < 2000);
}

void TestMapTiles::mapIniRoundTripsAndBounds_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QRect>("place"); // null: none
    QTest::addColumn<bool>("night");
    QTest::addColumn<bool>("tiles");
    QTest::newRow("as QSettings wrote it") << QByteArray("[Window]\nheight=410\nwidth=720\nx=70\ny=60\n") << QRect(70, 60, 720, 410)
                                           << false << true;
    QTest::newRow("CR LF, night, no tiles") << QByteArray("[Window]\r\nx=1\r\ny=2\r\nwidth=300\r\nheight=200\r\n[View]\r\nnight=true\r\ntiles=false\r\n")
                                            << QRect(1, 2, 300, 200) << true << false;
    // Widths of 20001 and 99 both leave no place, while the other keys keep their defaults.
    QTest::newRow("too large a window") << QByteArray("[Window]\nx=0\ny=0\nwidth=20001\nheight=400\n") << QRect() << false << true;
    QTest::newRow("too small") << QByteArray("[Window]\nx=0\ny=0\nwidth=99\nheight=400\n") << QRect() << false << true;
    QTest::newRow("far away") << QByteArray("[Window]\nx=9999999\ny=0\nwidth=500\nheight=400\n") << QRect() << false << true;
    // One bad number drops the whole place; the bad bool leaves night at its default of false.
    QTest::newRow("not numbers") << QByteArray("[Window]\nx=abc\ny=5\nwidth=300\nheight=400\n[View]\nnight=maybe\n") << QRect()
                                 << false << true;
    // Without the [Window] and [View] headers the keys are not read: no place, and night and tiles
    // keep their defaults.
    QTest::newRow("keys outside their group") << QByteArray("x=1\ny=2\nwidth=300\nheight=200\nnight=true\n") << QRect() << false << true;
}

void TestMapTiles::mapIniRoundTripsAndBounds()
{
    QFETCH(QByteArray, text);
    QFETCH(QRect, place);
    QFETCH(bool, night);
    QFETCH(bool, tiles);
    const MapIniValues v = parseMapIni(text);
    QCOMPARE(v.place.value_or(QRect()), place);
    QCOMPARE(v.night, night);
    QCOMPARE(v.tiles, tiles);
    // Formatting and parsing again must give equal values, for rows with no place as well.
    QCOMPARE(parseMapIni(formatMapIni(v)), v);
}

void TestMapTiles::hugeWindowClampedToScreen()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    writeFile(dir.filePath(QStringLiteral("Map.ini")), "[Window]\nx=0\ny=0\nwidth=20000\nheight=20000\n");
    MapWindow window(dir.path());
    // The size is already limited to the screen's available area before the window is shown.
    const QRect available = window.screen()->availableGeometry();
    QVERIFY(window.width() <= available.width() && window.height() <= available.height());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // frameGeometry includes the decorations, so the whole framed window must fit. QTRY allows the
    // window manager time to place it after exposure.
    QTRY_VERIFY(available.contains(window.frameGeometry()));
    // A place saved on a larger screen, partly off this one, is pulled onto it.
    writeFile(dir.filePath(QStringLiteral("Map.ini")), "[Window]\nx=500\ny=400\nwidth=700\nheight=500\n");
    MapWindow moved(dir.path());
    moved.show();
    QVERIFY(QTest::qWaitForWindowExposed(&moved));
    QTRY_VERIFY(available.contains(moved.frameGeometry()));
}

void TestMapTiles::keepOnScreen_data()
{
    QTest::addColumn<QRect>("client");
    QTest::addColumn<QRect>("expected");
    // 1024 x 768 with frame margins 4, 28, 4, 4.
    QTest::newRow("fits") << QRect(100, 100, 600, 400) << QRect(100, 100, 600, 400);
    // The right edge 600 + 913 + 4 = 1517 passes 1024, so x = 1024 - 4 - 913 = 107; the bottom 500
    // + 500 + 4 = 1004 passes 768, so y = 768 - 4 - 500 = 264.
    QTest::newRow("from a 1600 x 1200 screen") << QRect(600, 500, 913, 500) << QRect(107, 264, 913, 500);
    // The size is limited to 1024 - 8 = 1016 by 768 - 32 = 736 and placed just inside the frame
    // margins.
    QTest::newRow("larger than the screen") << QRect(0, 0, 20000, 20000) << QRect(4, 28, 1016, 736);
    // The window is pushed right and down until its frame starts at the screen edge.
    QTest::newRow("above and left") << QRect(-300, -50, 500, 300) << QRect(4, 28, 500, 300);
}

void TestMapTiles::keepOnScreen()
{
    QFETCH(QRect, client);
    QFETCH(QRect, expected);
    const QMargins frame(4, 28, 4, 4);
    const QRect available(0, 0, 1024, 768);
    const QRect kept = lumora::keepOnScreen(client, frame, available);
    QCOMPARE(kept, expected);
    // The framed rectangle must fit too. For the second row it is (103, 236, 921, 532), whose
    // right and bottom edges are 1023 and 767.
    QVERIFY(available.contains(kept.marginsAdded(frame)));
}

QTEST_MAIN(TestMapTiles)
#include "tst_map_tiles.moc"
