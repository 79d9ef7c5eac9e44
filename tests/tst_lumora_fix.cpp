// Hunt files read back, lumora-fix on them, and the fix and live files
// against the KML schema and GDAL.
#include "fix/FixEstimate.h"
#include "fix/FixText.h"
#include "fix/HuntReader.h"
#include "journal/JournalFormat.h"
#include "plot/Geometry.h"
#include "plot/KmlDocument.h"
#include "plot/NumberText.h"

#include <GeographicLib/Geodesic.hpp>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <cmath>
#include <sys/stat.h>

using namespace lumora;

namespace {

// Path of the built lumora-fix program, fixed at build time. Every test runs it as a separate
// process and checks its exit status, standard output and standard error. kSchema below is the KML
// 2.2 schema that xmllint checks written files against.
const QString kFix = QStringLiteral(LUMORA_FIX_PATH);
const QString kSchema = QStringLiteral(LUMORA_SOURCE_DIR "/tests/data/kml22/ogckml22.xsd");

// Outcome of one child process. status stays -1 when the process timed out or did not exit
// normally, so a comparison with 0 or 2 fails instead of passing on empty output.
struct Run {
    int status = -1;
    QByteArray out, err;
};

// Starts the program, waits up to 30 seconds, then collects both output streams. On timeout it
// returns the default Run, with status -1 and nothing read.
Run run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    Run r;
    if (!p.waitForFinished(30000))
        return r;
    // A crash gives exitStatus CrashExit, whose exit code has no meaning, so it is mapped to -1
    // like a timeout.
    r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

// The thirteen position digits as the display holds them (DD MM.mm, DDD MM.mm).
PositionInput displayed(double lat, double lon)
{
    PositionInput in;
    // Rounds the absolute value to hundredths of a minute (times 6000), then splits it into whole
    // degrees padded to degreeWidth and four digits of minutes times 100. For 34.49: 206940 gives
    // 34 and 2940, so "342940". For -119.69: 718140 gives 119 and 4140, so "1194140". The split is
    // done on the rounded integer, so 59.999 minutes carries into the next degree instead of
    // producing "6000".
    const auto digits = [](double v, int degreeWidth) {
        const long long h = std::llround(std::fabs(v) * 6000.0);
        return QStringLiteral("%1%2").arg(h / 6000, degreeWidth, 10, QLatin1Char('0')).arg(h % 6000, 4, 10,
                                                                                           QLatin1Char('0'));
    };
    // Six latitude digits plus seven longitude digits make the thirteen characters. The digits are
    // unsigned; the sign goes only into the hemisphere fields below.
    const QString text = digits(lat, 2) + digits(lon, 3);
    // Each character becomes one entry of digits, as if keyed in one at a time.
    for (int i = 0; i < 13; ++i)
        in.digits[static_cast<size_t>(i)] = text.mid(i, 1);
    // Zero counts as North and East.
    in.latHemisphere = lat < 0 ? LatHemisphere::South : LatHemisphere::North;
    in.longHemisphere = lon < 0 ? LongHemisphere::West : LongHemisphere::East;
    return in;
}

// One observation on the drive. range holds the range text as the display shows it, with "0" for a
// mark. gate false means the direction finder was silent, so no line is drawn.
struct DrivePlot {
    Position position;
    int bearing = 0;
    QString range;
    bool gate = true;
};

// Rows as the add-plot action makes them.
std::vector<PlotRow> rows(const std::vector<DrivePlot>& plots)
{
    // One more row than plots. Plot i is written to row i + 1 and row 0 stays default-constructed,
    // so plot numbers start at 1, and readHunt later reports h.plot == i + 1.
    std::vector<PlotRow> table(plots.size() + 1);
    for (size_t i = 0; i < plots.size(); ++i) {
        const DrivePlot& p = plots[i];
        // Bearing padded to three digits and split into three one-character strings, so 7 becomes
        // "007" and is passed as {"0", "0", "7"}.
        const QString b = QStringLiteral("%1").arg(p.bearing, 3, 10, QLatin1Char('0'));
        // A silent direction finder draws no line, as DX OFF does.
        const Offsets o = computeEndpoint({b.mid(0, 1), b.mid(1, 1), b.mid(2, 1)}, p.gate ? p.range : QStringLiteral("0"),
                                          p.position.latitude);
        // The endpoint is the observer plus the computed offsets, added in float. The file then
        // carries the numberText form of these floats.
        const float endLongitude = o.deltaLongitude + p.position.longitude;
        const float endLatitude = o.deltaLatitude + p.position.latitude;
        PlotRow& row = table[i + 1];
        // Coordinates are written longitude first, then latitude, then altitude 0, in KML tuple
        // order.
        row.position = numberText(p.position.longitude) + QLatin1Char(',') + numberText(p.position.latitude)
            + QStringLiteral(",0");
        // The leading space separates this tuple from the one before it; KML separates coordinate
        // tuples with whitespace.
        row.endPoint = QLatin1Char(' ') + numberText(endLongitude) + QLatin1Char(',') + numberText(endLatitude)
            + QStringLiteral(",0");
        // Each row gets a distinct time text built from its index, so index 3 gives "5:08:03 PM".
        row.name = QStringLiteral("5:08:%1 PM").arg(i, 2, 10, QLatin1Char('0'));
    }
    return table;
}

// A drive past the transmitter with bearings a few degrees off, marks and
// a silent direction finder in between, every range step used.
std::vector<DrivePlot> drive(double lat, double lon)
{
    // All geometry of the drive is computed on the WGS84 ellipsoid, the same model the test later
    // uses to measure distances between fixes.
    const auto& g = GeographicLib::Geodesic::WGS84();
    const QStringList ranges = {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("5"),
                                QStringLiteral("10"), QStringLiteral("20"), QStringLiteral("50")};
    // Per-plot errors added to the true bearing, ranging from -5 to +6 degrees with mixed signs.
    // The lines therefore scatter around the transmitter instead of all meeting at one point.
    const int offsets[] = {3, -4, 1, 6, -2, 0, -5, 2, 4, -1, -3, 5};
    std::vector<DrivePlot> plots;
    for (int i = 0; i < 12; ++i) {
        double olat, olon, s, a1, a2;
        // Observer i lies at azimuth 200 + 8i degrees and 9000 + 400i metres from the transmitter.
        // So i = 0 is at 200 degrees and 9 km, and i = 11 at 288 degrees and 13.4 km. Every
        // observer lies on the same side of the transmitter.
        g.Direct(lat, lon, 200 + 8.0 * i, 9000 + 400.0 * i, olat, olon);
        DrivePlot p;
        // Passing the true point through the display digits and back rounds the observer to a
        // hundredth of a minute, as the unit would record it.
        p.position = computePosition(displayed(olat, olon));
        // The true bearing is taken from the rounded observer, not the exact one. a1 is the
        // forward azimuth at the observer, in -180..180.
        g.Inverse(p.position.latitude, p.position.longitude, lat, lon, s, a1, a2);
        // Adding 720 keeps the sum non-negative before the modulo. For example, -170.4 rounds to
        // -170, plus offset -5 gives -175, then +720 gives 545, and 545 % 360 is 185.
        p.bearing = (static_cast<int>(std::lround(a1)) + offsets[i] + 720) % 360;
        // Ranges cycle through the six steps, so each step is used twice over the twelve plots.
        p.range = ranges[i % ranges.size()];
        // Plot 5 becomes a mark and plot 8 (index 7) loses its line, leaving ten bearing lines of
        // the twelve plots. The counts of 10 later depend on this.
        if (i == 4)
            p.range = QStringLiteral("0"); // a mark
        if (i == 7)
            p.gate = false; // the direction finder had gone silent
        plots.push_back(p);
    }
    return plots;
}

// Looks the tool up on PATH without running it.
bool hasTool(const char* name)
{
    return !QStandardPaths::findExecutable(QString::fromLatin1(name)).isEmpty();
}

} // namespace

// Tests for reading hunt files and for the lumora-fix program. Each test builds a hunt with
// drive() and rows(), then compares the program's output with the library functions called
// directly in this process.
class TestLumoraFix : public QObject {
    Q_OBJECT
private slots:
    void huntFileGivesTheLibrarysFix_data();
    void huntFileGivesTheLibrarysFix();
    void operatorExclusionAndNoFix();
    void fixFilesAreValidKml();
    void notAHuntFile_data();
    void notAHuntFile();
    void plotsOffTheGlobeAreSkipped();
    void xmlAsViewersWriteItReads();
    void onlyRegularFilesAreRead_data();
    void onlyRegularFilesAreRead();
    void largeHuntReadsQuickly();
    void qualityComesFromTheJournalBeside_data();
    void qualityComesFromTheJournalBeside();
};

void TestLumoraFix::huntFileGivesTheLibrarysFix_data()
{
    QTest::addColumn<double>("lat");
    QTest::addColumn<double>("lon");
    // Three sites cover north-west, south-east and north-east signs, with one longitude near 180
    // degrees, so hemisphere handling and three-digit longitudes are exercised.
    QTest::newRow("California") << 34.49 << -119.69;
    QTest::newRow("Fiji, across 180 degrees") << -17.2 << 179.95;
    QTest::newRow("southern, east") << -33.9 << 151.2;
}

void TestLumoraFix::huntFileGivesTheLibrarysFix()
{
    QFETCH(double, lat);
    QFETCH(double, lon);
    const std::vector<DrivePlot> plots = drive(lat, lon);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Current_Hunt.kml"));
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The hunt file is written with kmlDocument from rows built as the add-plot action builds
        // them.
        f.write(kmlDocument(rows(plots), static_cast<int>(plots.size()), QStringLiteral("ff0000ff")));
    }

    // Every plot comes back: observer, bearing, range; marks have range 0.
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The file is read back from its bytes, not from its path.
    const HuntRead hunt = readHunt(f.readAll());
    QVERIFY2(hunt.ok, qPrintable(hunt.error));
    // All twelve plots come back, marks and the silent plot included.
    QCOMPARE(hunt.plots.size(), plots.size());
    std::vector<FixBearing> direct;
    for (size_t i = 0; i < plots.size(); ++i) {
        const HuntPlot& h = hunt.plots[i];
        const DrivePlot& p = plots[i];
        QCOMPARE(h.plot, static_cast<int>(i) + 1);
        // A tolerance of 1e-4 degrees, about 11 m of latitude, covers the rounding of the
        // coordinates to text.
        QVERIFY(std::fabs(h.latitude - p.position.latitude) < 1e-4);
        QVERIFY(std::fabs(h.longitude - p.position.longitude) < 1e-4);
        // A plot has a line only when gated and with a non-zero range. Otherwise the reader must
        // report range 0, and its bearing is not checked.
        const bool line = p.gate && p.range != QLatin1String("0");
        QCOMPARE(h.rangeMiles, line ? p.range.toInt() : 0);
        if (!line)
            continue;
        QCOMPARE(h.bearing, p.bearing);
        FixBearing b;
        b.plot = h.plot;
        b.latitude = p.position.latitude;
        b.longitude = p.position.longitude;
        b.bearing = p.bearing;
        direct.push_back(b);
    }
    // Only plots with a line give bearings: twelve minus the mark (plot 5) and the silent plot
    // (plot 8) leaves ten.
    const std::vector<FixBearing> recovered = huntBearings(hunt.plots);
    QCOMPARE(recovered.size(), size_t(10));

    // With --json the program prints one JSON object per file given.
    const Run r = run(kFix, {QStringLiteral("--json"), path});
    QVERIFY2(r.status == 0, r.err.constData());
    const QJsonObject o = QJsonDocument::fromJson(r.out.trimmed()).object();
    QCOMPARE(o.value(QStringLiteral("file")).toString(), path);
    const FixResult lib = estimateFix(recovered);
    QVERIFY(lib.ok);
    // Exact equality: the program must give exactly the values of estimateFix run on the same
    // bearings read back from the file.
    QCOMPARE(o.value(QStringLiteral("latitude")).toDouble(), lib.latitude);
    QCOMPARE(o.value(QStringLiteral("longitude")).toDouble(), lib.longitude);
    QCOMPARE(o.value(QStringLiteral("semi_major_m")).toDouble(), lib.ellipse.semiMajor);
    QCOMPARE(o.value(QStringLiteral("semi_minor_m")).toDouble(), lib.ellipse.semiMinor);
    QCOMPARE(o.value(QStringLiteral("major_azimuth_deg")).toDouble(), lib.ellipse.majorAzimuth);
    // total counts bearing lines, not plots. With nothing excluded, all ten are used.
    QCOMPARE(o.value(QStringLiteral("total")).toInt(), 10);
    QCOMPARE(o.value(QStringLiteral("used")).toArray().size(), 10);
    QCOMPARE(o.value(QStringLiteral("excluded")).toArray().size(), 0);
    QCOMPARE(o.value(QStringLiteral("excluded_by_operator")).toArray().size(), 0);
    // A route on one side of the transmitter: no offset estimated, null.
    QVERIFY(!lib.offsetEstimated);
    QVERIFY(o.contains(QStringLiteral("offset_deg")) && o.value(QStringLiteral("offset_deg")).isNull());
    QVERIFY(o.contains(QStringLiteral("offset_sd_deg")) && o.value(QStringLiteral("offset_sd_deg")).isNull());
    QCOMPARE(o.value(QStringLiteral("sigma_deg")).toDouble(), lib.sigmaDeg);

    // The same bearings straight from the plots, unrounded by the file:
    // the file's 7-digit text moves the fix by metres at most.
    const FixResult same = estimateFix(direct);
    QVERIFY(same.ok);
    double s, a1, a2;
    GeographicLib::Geodesic::WGS84().Inverse(same.latitude, same.longitude, lib.latitude, lib.longitude, s, a1, a2);
    QVERIFY2(s < 20, qPrintable(QString::number(s)));
    QCOMPARE(same.used, lib.used);
    // The true transmitter must lie closer to the fix than the ellipse's semi-major axis.
    GeographicLib::Geodesic::WGS84().Inverse(lat, lon, lib.latitude, lib.longitude, s, a1, a2);
    QVERIFY2(s < lib.ellipse.semiMajor, qPrintable(QString::number(s)));

    // The plain line reads as the label does.
    const Run text = run(kFix, {path});
    QCOMPARE(text.status, 0);
    // Without --json the single output line must equal fixLabel of the library result.
    QCOMPARE(QString::fromUtf8(text.out.trimmed()), fixLabel(lib));
}

void TestLumoraFix::operatorExclusionAndNoFix()
{
    // Same California drive as above, so the plot numbering and the ten bearing lines are known.
    const std::vector<DrivePlot> plots = drive(34.49, -119.69);
    QTemporaryDir dir;
    const QString hunt = dir.filePath(QStringLiteral("hunt.kml"));
    const QString empty = dir.filePath(QStringLiteral("empty.kml"));
    {
        QFile f(hunt);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(kmlDocument(rows(plots), static_cast<int>(plots.size()), QStringLiteral("ff0000ff")));
        QFile e(empty);
        QVERIFY(e.open(QIODevice::WriteOnly));
        // A hunt with no placemarks, used to get the no-fix answer.
        e.write(emptyKmlDocument());
    }
    // --exclude takes plot numbers as they appear in the file. Plots 3 and 7 both have lines, so
    // used drops from 10 to 8 while total stays 10. The two files give two output lines in
    // argument order.
    const Run r = run(kFix, {QStringLiteral("--json"), QStringLiteral("--exclude"), QStringLiteral("3,7"), hunt, empty});
    QVERIFY2(r.status == 0, r.err.constData());
    const QList<QByteArray> lines = r.out.trimmed().split('\n');
    QCOMPARE(lines.size(), 2);
    const QJsonObject o = QJsonDocument::fromJson(lines[0]).object();
    QCOMPARE(o.value(QStringLiteral("excluded_by_operator")).toArray(), (QJsonArray{3, 7}));
    QCOMPARE(o.value(QStringLiteral("used")).toArray().size(), 8);
    QCOMPARE(o.value(QStringLiteral("total")).toInt(), 10);
    // A file that gives no fix still gets its own line, with a reason and no coordinates. The exit
    // status stays 0.
    const QJsonObject none = QJsonDocument::fromJson(lines[1]).object();
    QCOMPARE(none.value(QStringLiteral("file")).toString(), empty);
    QCOMPARE(none.value(QStringLiteral("reason")).toString(), kFewerThanTwoBearings);
    QVERIFY(!none.contains(QStringLiteral("latitude")));

    const Run text = run(kFix, {empty});
    QCOMPARE(text.status, 0);
    // The plain text form of the same result, in capitals and ending in one newline.
    QCOMPARE(text.out, QByteArray("NO FIX: FEWER THAN TWO BEARINGS\n"));
}

void TestLumoraFix::fixFilesAreValidKml()
{
    // The checks rely on external validators and are skipped when either is missing.
    if (!hasTool("xmllint") || !hasTool("ogrinfo"))
        QSKIP("xmllint and ogrinfo are needed");
    // The drive near 180 degrees longitude.
    const std::vector<DrivePlot> plots = drive(-17.2, 179.95);
    QTemporaryDir dir;
    const QString hunt = dir.filePath(QStringLiteral("Current_Hunt.kml"));
    const QString fix = dir.filePath(QStringLiteral("Current_Fix.kml"));
    {
        QFile f(hunt);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(kmlDocument(rows(plots), static_cast<int>(plots.size()), QStringLiteral("ff0000ff")));
    }
    // --kml writes the fix file to the given path and the icon file into the same folder. Loading
    // it with QImage shows the icon is a readable image, not just a file.
    QCOMPARE(run(kFix, {QStringLiteral("--kml"), fix, hunt}).status, 0);
    QVERIFY(QFile::exists(dir.filePath(kFixIconFile)));
    QCOMPARE(QImage(dir.filePath(kFixIconFile)).isNull(), false);

    // Returns true only when the file opens and every byte is written.
    const auto write = [&](const QString& name, const QByteArray& text) {
        QFile f(dir.filePath(name));
        return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
    };
    // A result with only a reason set gives the no-fix variant of the fix file. The fixed
    // timestamp keeps the output the same on every run.
    FixResult behind;
    behind.reason = kFixBehindObservers;
    QVERIFY(write(QStringLiteral("No_Fix.kml"), currentFixKml(behind, QDateTime(QDate(2024, 12, 9), QTime(17, 8, 5)))));
    QVERIFY(write(kLiveHuntFile, liveHuntKml()));

    QFile fixFile(fix);
    QVERIFY(fixFile.open(QIODevice::ReadOnly));
    const QByteArray text = fixFile.readAll();
    // CR LF throughout, no exponents, the icon by a relative path, a closed 72-point ring.
    QCOMPARE(text.count("\r\n"), text.count('\n'));
    // Rejects scientific notation such as 1e-05 anywhere in the file.
    QVERIFY(!QRegularExpression(QStringLiteral("[0-9][eE][-+]?[0-9]")).match(QString::fromUtf8(text)).hasMatch());
    QVERIFY(text.contains("<href>Lumora_Fix.png</href>"));
    QVERIFY(text.contains("<name>FIX</name>"));
    QVERIFY(text.contains("excluded by the method: none; excluded by the operator: none."));
    // 25 is the length of "<LinearRing><coordinates>", so ring starts at the first coordinate
    // text.
    const QByteArray ring = text.mid(text.indexOf("<LinearRing><coordinates>") + 25);
    const QList<QByteArray> coords = ring.left(ring.indexOf("</coordinates>")).trimmed().split('\n');
    // 72 points plus a closing point that repeats the first gives 73 lines, and the first and last
    // must be equal.
    QCOMPARE(coords.size(), 73);
    QCOMPARE(coords.first().trimmed(), coords.last().trimmed());

    // Each file must pass the KML schema and open in GDAL's ogrinfo read-only with all layers
    // listed. The expected ogrinfo content then differs by file.
    for (const QString& name : {kCurrentFixFile, QStringLiteral("No_Fix.kml"), kLiveHuntFile}) {
        const QString file = dir.filePath(name);
        const Run lint = run(QStringLiteral("xmllint"), {QStringLiteral("--noout"), QStringLiteral("--schema"), kSchema, file});
        QVERIFY2(lint.status == 0, (name.toUtf8() + ": " + lint.err).constData());
        const Run ogr = run(QStringLiteral("ogrinfo"), {QStringLiteral("-ro"), QStringLiteral("-al"), file});
        QVERIFY2(ogr.status == 0, (name.toUtf8() + ": " + ogr.err).constData());
        if (name == kCurrentFixFile) {
            QVERIFY2(ogr.out.contains("Feature Count: 1") && ogr.out.contains("POINT")
                         && ogr.out.contains("POLYGON"),
                     ogr.out.constData());
        } else if (name == kLiveHuntFile) {
            QVERIFY(ogr.out.contains("Layer name"));
        } else {
            QVERIFY2(ogr.out.contains("NO FIX") && ogr.out.contains(kFixBehindObservers.toUtf8()),
                     ogr.out.constData());
        }
    }

    // The live file is checked as text. Each refresh setting appears twice, and the two links
    // point at the hunt file and the fix file.
    const QByteArray live = liveHuntKml();
    QCOMPARE(live.count("<refreshMode>onInterval</refreshMode>"), 2);
    QCOMPARE(live.count("<refreshInterval>2</refreshInterval>"), 2);
    QCOMPARE(live.count("<flyToView>0</flyToView>"), 2);
    QCOMPARE(live.count("<refreshVisibility>0</refreshVisibility>"), 2);
    QVERIFY(live.contains("<href>Current_Hunt.kml</href>") && live.contains("<href>Current_Fix.kml</href>"));
}

void TestLumoraFix::notAHuntFile_data()
{
    // Each row gives input bytes and a substring that the error message must contain.
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("message");
    QTest::newRow("not XML") << QByteArray("lat,lon\r\n34,-119\r\n") << "not XML";
    // The first 120 bytes of a valid document, cut off before its end.
    QTest::newRow("cut short") << QByteArray(emptyKmlDocument().left(120)) << "not XML";
    QTest::newRow("other XML") << QByteArray("<?xml version=\"1.0\"?><gpx><trk/></gpx>") << "not KML";
    QTest::newRow("no Document") << QByteArray("<kml xmlns=\"http://www.opengis.net/kml/2.2\"><Folder/></kml>")
                                 << "no Document";
    // The error names the placemark by its 1-based number.
    QTest::newRow("placemark without line")
        << QByteArray("<kml><Document><Placemark><Point><coordinates>1,2,0</coordinates></Point></Placemark>"
                      "</Document></kml>")
        << "placemark 1";
    QTest::newRow("malformed coordinates")
        << QByteArray("<kml><Document><Placemark><Point><coordinates>1,2,0</coordinates></Point><LineString>"
                      "<coordinates>1,2,0 x,y,0</coordinates></LineString></Placemark></Document></kml>")
        << "placemark 1";
    // A valid twelve-plot hunt, reused below to build broken variants and a real fix file.
    const QByteArray hunt = kmlDocument(rows(drive(34.49, -119.69)), 12, QStringLiteral("ff0000ff"));
    // The program's own live and fix files must be refused, with a message that says what they
    // are.
    QTest::newRow("Live_Hunt.kml") << liveHuntKml() << "NetworkLink";
    QTest::newRow("Current_Fix.kml, no fix") << currentFixKml(estimateFix({}), QDateTime()) << "fix file";
    QTest::newRow("Current_Fix.kml, a fix")
        << currentFixKml(estimateFix(huntBearings(readHunt(hunt).plots)), QDateTime()) << "fix file";
    // An ordinary places file with a point but no bearing line.
    QTest::newRow("places file")
        << QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?><kml xmlns=\"http://www.opengis.net/kml/2.2\">"
                      "<Document><name>My Places</name><Style id=\"s\"/><Placemark><name>Home</name>"
                      "<Point><coordinates>-119.7,34.4,0</coordinates></Point></Placemark></Document></kml>")
        << "placemark 1 has no observer point and bearing line";
    QByteArray folder = hunt;
    // The whole hunt body wrapped in a Folder inside the Document.
    folder.replace("<Document>\r\n", "<Document>\r\n<Folder>\r\n");
    folder.replace("</Document>", "</Folder>\r\n</Document>");
    QTest::newRow("hunt wrapped in a Folder") << folder << "Folder";
    QByteArray bare = hunt;
    // Document replaced by Folder, so no Document element remains.
    bare.replace("<Document>", "<Folder>").replace("</Document>", "</Folder>");
    QTest::newRow("hunt in a Folder, no Document") << bare << "Folder";
    QByteArray twoLines = hunt;
    // A second LineString added after every existing one.
    twoLines.replace("</LineString>\r\n", "</LineString>\r\n<LineString><coordinates>1,2,0 3,4,0</coordinates></LineString>\r\n");
    QTest::newRow("two lines to a placemark") << twoLines << "placemark 1";
    QTest::newRow("end tag that closes nothing")
        << QByteArray("<kml><Document></Placemark></Document></kml>") << "not XML";
    QTest::newRow("second document element") << QByteArray(emptyKmlDocument() + "<kml/>") << "not XML";
    QTest::newRow("text after the end") << QByteArray(emptyKmlDocument() + "junk") << "not XML";
    // A DOCTYPE that defines entities is refused even when the expansion would be small.
    QTest::newRow("entity expansion")
        << QByteArray("<!DOCTYPE kml [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;\">]>"
                      "<kml><Document><Placemark><name>&b;</name></Placemark></Document></kml>")
        << "not XML";
    QTest::newRow("unknown entity")
        << QByteArray("<kml><Document><Placemark><name>&nbsp;</name></Placemark></Document></kml>") << "not XML";
    // A line must have at least two points.
    QTest::newRow("line of one point")
        << QByteArray("<kml><Document><Placemark><Point><coordinates>1,2,0</coordinates></Point><LineString>"
                      "<coordinates>1,2,0</coordinates></LineString></Placemark></Document></kml>")
        << "placemark 1";
}

// Each bad input must fail both in readHunt and in the program: exit status 2, nothing on standard
// output, and standard error naming the path and the same message.
void TestLumoraFix::notAHuntFile()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, message);
    const HuntRead read = readHunt(text);
    QVERIFY(!read.ok);
    QVERIFY2(read.error.contains(message), qPrintable(read.error));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bad.kml"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(text);
    f.close();
    const Run r = run(kFix, {path});
    QCOMPARE(r.status, 2);
    QVERIFY(r.out.isEmpty());
    QVERIFY2(r.err.contains(path.toUtf8()) && r.err.contains(message.toUtf8()), r.err.constData());

    // A path that does not exist also exits with status 2.
    const Run missing = run(kFix, {dir.filePath(QStringLiteral("missing.kml"))});
    QCOMPARE(missing.status, 2);
    QVERIFY(missing.err.contains("cannot read"));
}

// A plot whose observer is off the globe or not a number is named and
// left out; the others still give their fix.
void TestLumoraFix::plotsOffTheGlobeAreSkipped()
{
    const std::vector<DrivePlot> plots = drive(34.49, -119.69);
    const QByteArray good = kmlDocument(rows(plots), static_cast<int>(plots.size()), QStringLiteral("ff0000ff"));
    // Plots 2, 6 and 9 spoiled, each in its own way.
    QList<QByteArray> parts = good.split('\n');
    int placemark = 0;
    int coordinates = 0;
    // Splitting on LF leaves the CR at the end of each line, so each replacement puts the CR back.
    // Every coordinate tuple of this drive starts with -119. The observer point and the line start
    // have no leading space; the line end has one.
    for (QByteArray& line : parts) {
        if (line.startsWith("<Placemark>"))
            ++placemark, coordinates = 0;
        if (!line.startsWith("-119") && !line.startsWith(" -119"))
            continue;
        ++coordinates;
        const QByteArray lead = line.startsWith(' ') ? " " : "";
        if (placemark == 2 && coordinates != 3) // observer point and line start
            line = lead + "-119.6,95,0\r";
        else if (placemark == 6 && coordinates == 1)
            line = lead + "-119.6,1e308,0\r";
        else if (placemark == 9 && coordinates == 3)
            line = lead + "nan,34.4,0\r";
    }
    const QByteArray spoiled = parts.join('\n');
    const HuntRead read = readHunt(spoiled);
    QVERIFY2(read.ok, qPrintable(read.error));
    // Spoiled plots are dropped and listed in skipped in file order. The other nine plots remain,
    // marks included.
    QCOMPARE(read.plots.size(), size_t(9));
    QCOMPARE(read.skipped.size(), size_t(3));
    QCOMPARE(read.skipped[0].plot, 2);
    QVERIFY2(read.skipped[0].reason.contains(QStringLiteral("latitude 95")), qPrintable(read.skipped[0].reason));
    QCOMPARE(read.skipped[1].plot, 6);
    QCOMPARE(read.skipped[2].plot, 9);
    QVERIFY2(read.skipped[2].reason.contains(QStringLiteral("not a finite number")),
             qPrintable(read.skipped[2].reason));
    // Plot numbers stay those of the file, for --exclude.
    QCOMPARE(read.plots[1].plot, 3);

    // The fix of the remaining bearings, as if the spoiled ones were never there.
    std::vector<HuntPlot> kept = readHunt(good).plots;
    kept.erase(std::remove_if(kept.begin(), kept.end(),
                              [](const HuntPlot& h) { return h.plot == 2 || h.plot == 6 || h.plot == 9; }),
               kept.end());
    const FixResult expected = estimateFix(huntBearings(kept));
    QVERIFY(expected.ok);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("hunt.kml"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(spoiled);
    f.close();
    // The bad plots do not fail the run: status stays 0, and each skipped plot is named on
    // standard error.
    const Run r = run(kFix, {QStringLiteral("--json"), path});
    QCOMPARE(r.status, 0);
    const QJsonObject o = QJsonDocument::fromJson(r.out.trimmed()).object();
    QCOMPARE(o.value(QStringLiteral("latitude")).toDouble(), expected.latitude);
    QCOMPARE(o.value(QStringLiteral("longitude")).toDouble(), expected.longitude);
    for (int n : {2, 6, 9})
        QVERIFY2(r.err.contains(QStringLiteral("plot %1 skipped").arg(n).toUtf8()), r.err.constData());
}

// What XML allows and other tools write (comments, attributes, CDATA,
// character references, prefixes) reads to the same plots.
void TestLumoraFix::xmlAsViewersWriteItReads()
{
    const std::vector<DrivePlot> plots = drive(34.49, -119.69);
    std::vector<PlotRow> table = rows(plots);
    table[1].name = QStringLiteral("17:08 \u00e9t\u00e9"); // written as character references
    const QByteArray plain = kmlDocument(table, static_cast<int>(plots.size()), QStringLiteral("ff0000ff"));
    QByteArray dressed = plain;
    // Adds a comment containing '>', a processing instruction, and a Document name with an escaped
    // ampersand, all before the first placemark.
    dressed.replace("<Document>\r\n", "<Document>\r\n<!-- kept by hand > here -->\r\n<?editor x?>\r\n"
                                       "<name>My hunt &amp; notes</name>\r\n");
    // Every Placemark gets attributes with '>' inside a quoted value and a prefixed name.
    dressed.replace("<Placemark>", "<Placemark id='p>1' kml:x=\"a/b\">");
    // Finds the first observer point's coordinate text. start is just after the opening tags and
    // their CRLF; firstEnd is at the CRLF before the closing tag.
    const qsizetype first = dressed.indexOf("<Point><coordinates>\r\n");
    const qsizetype firstEnd = dressed.indexOf("\r\n</coordinates>", first);
    const qsizetype start = first + qsizetype(qstrlen("<Point><coordinates>\r\n"));
    // That text is wrapped in a CDATA section without changing its content.
    dressed.replace(start, firstEnd - start, "<![CDATA[" + dressed.mid(start, firstEnd - start) + "]]>");
    // Both readings must give exactly equal values, not merely close ones.
    const HuntRead a = readHunt(plain), b = readHunt(dressed);
    QVERIFY2(a.ok, qPrintable(a.error));
    QVERIFY2(b.ok, qPrintable(b.error));
    QCOMPARE(b.plots.size(), a.plots.size());
    for (size_t i = 0; i < a.plots.size(); ++i) {
        QCOMPARE(b.plots[i].latitude, a.plots[i].latitude);
        QCOMPARE(b.plots[i].longitude, a.plots[i].longitude);
        QCOMPARE(b.plots[i].bearing, a.plots[i].bearing);
        QCOMPARE(b.plots[i].rangeMiles, a.plots[i].rangeMiles);
    }
}

// Only regular files are read: a device or a pipe gets a message and exit
// status 2 at once, as does a file too large to be a hunt.
void TestLumoraFix::onlyRegularFilesAreRead_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");
    // /dev/zero is used as the path itself; the other kinds are created in the temporary folder.
    QTest::newRow("/dev/zero") << "/dev/zero" << "a device, not a file";
    QTest::newRow("named pipe") << "fifo" << "a named pipe, not a file";
    QTest::newRow("folder") << "folder" << "a folder, not a file";
    QTest::newRow("100 MB") << "huge" << "too large";
}

void TestLumoraFix::onlyRegularFilesAreRead()
{
    QFETCH(QString, kind);
    QFETCH(QString, message);
    QTemporaryDir dir;
    // The path defaults to the kind, which is the literal /dev/zero.
    QString path = kind;
    if (kind == QLatin1String("fifo")) {
        path = dir.filePath(QStringLiteral("pipe.kml"));
        // A FIFO with no writer blocks a reader on open, and /dev/zero never ends. The 5 second
        // bound below shows the program refuses these paths without waiting on a read.
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (kind == QLatin1String("folder")) {
        path = dir.filePath(QStringLiteral("folder.kml"));
        QVERIFY(QDir().mkpath(path));
    } else if (kind == QLatin1String("huge")) {
        path = dir.filePath(QStringLiteral("huge.kml"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // 100 << 20 is 104,857,600 bytes.
        QVERIFY(f.resize(100 << 20)); // sparse: no disk taken
    }
    QElapsedTimer t;
    t.start();
    const Run r = run(kFix, {path});
    QVERIFY2(t.elapsed() < 5000, qPrintable(QString::number(t.elapsed())));
    QCOMPARE(r.status, 2);
    QVERIFY2(r.err.contains(message.toUtf8()) && r.err.contains(path.toUtf8()), r.err.constData());

    // The other files given still get their line.
    const QString hunt = dir.filePath(QStringLiteral("hunt.kml"));
    QFile f(hunt);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(emptyKmlDocument());
    f.close();
    // The refused path comes first. The valid hunt after it must still get its no-fix line, while
    // the exit status stays 2.
    const Run both = run(kFix, {path, hunt});
    QCOMPARE(both.status, 2);
    QCOMPARE(both.out, QByteArray("NO FIX: FEWER THAN TWO BEARINGS\n"));
}

// 10,000 plots (about 5 MB) read as a stream, well within a tenth of a second.
void TestLumoraFix::largeHuntReadsQuickly()
{
    std::vector<DrivePlot> plots;
    const std::vector<DrivePlot> some = drive(34.49, -119.69);
    // The twelve drive plots repeated in a cycle, so marks and silent plots are included and all
    // 10,000 plots are read.
    for (int i = 0; i < 10000; ++i)
        plots.push_back(some[static_cast<size_t>(i) % some.size()]);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.kml"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(kmlDocument(rows(plots), static_cast<int>(plots.size()), QStringLiteral("ff0000ff")));
    f.close();
    QElapsedTimer t;
    t.start();
    const HuntRead read = readHuntFile(path);
    const qint64 ms = t.elapsed();
    QVERIFY2(read.ok, qPrintable(read.error));
    QCOMPARE(read.plots.size(), size_t(10000));
    // f.size() >> 10 gives the file size in KB.
    qInfo("10,000 plots (%lld KB) read in %lld ms", static_cast<long long>(f.size() >> 10), ms);
    // Generous for sanitizer builds; the figure above is what counts.
    QVERIFY2(ms < 1000, qPrintable(QString::number(ms)));
}

void TestLumoraFix::qualityComesFromTheJournalBeside_data()
{
    QTest::addColumn<QString>("journal");
    // Each row names the journal to write beside the hunt, and whether its quality digits must
    // change the fix.
    QTest::addColumn<bool>("qualitiesUsed");
    QTest::newRow("journal beside") << "same" << true;
    QTest::newRow("no journal") << "" << false;
    QTest::newRow("journal of another hunt") << "other" << false;
    QTest::newRow("journal unreadable") << "garbage" << false;
}

void TestLumoraFix::qualityComesFromTheJournalBeside()
{
    // The hunt file carries no quality digits; the journal beside it does.
    // The unit rated plot 4, six degrees off, 0: the fix leans less on it.
    QFETCH(QString, journal);
    QFETCH(bool, qualitiesUsed);
    const std::vector<DrivePlot> plots = drive(34.49, -119.69);
    QTemporaryDir dir;
    // The journal is found through journalPathFor from this file's path.
    const QString path = dir.filePath(QStringLiteral("120926_170805.kml"));
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(kmlDocument(rows(plots), static_cast<int>(plots.size()), QStringLiteral("ff0000ff")));
    }
    // Plot 4 (offset +6) is rated 0; every other plot is rated 9.
    const auto quality = [](int plot) { return plot == 4 ? 0 : 9; };
    if (!journal.isEmpty()) {
        const QDateTime start(QDate(2026, 9, 12), QTime(17, 8, 5));
        // The header gives the hunt name as the file's base name, and the station.
        QByteArray text = journalHeader(QStringLiteral("120926_170805"), start, QStringLiteral("VAN1"));
        for (size_t i = 0; i < plots.size(); ++i) {
            const DrivePlot& d = plots[i];
            const bool line = d.gate && d.range != QLatin1String("0");
            lumora::Plot p;
            p.number = static_cast<int>(i) + 1;
            p.station = QStringLiteral("VAN1");
            p.sequence = static_cast<quint32>(p.number);
            p.time = start.addSecs(60 * p.number);
            p.latitude = d.position.latitude;
            p.longitude = d.position.longitude;
            // The display digits and hemispheres are fixed values. Latitude, longitude, bearing
            // and range carry the drive's data.
            p.digits.fill(QStringLiteral("0"));
            p.latHemisphere = LatHemisphere::North;
            p.longHemisphere = LongHemisphere::West;
            // Another hunt's journal: the same places, other bearings.
            p.bearing = (d.bearing + (journal == QLatin1String("other") ? 10 : 0)) % 360;
            // Marks and silent plots get length 0 and kind Mark, matching what the hunt file
            // holds.
            p.lengthMiles = line ? d.range.toInt() : 0;
            p.kind = line ? PlotKind::Bearing : PlotKind::Mark;
            p.bearingFrom = Origin::Df;
            p.quality = quality(p.number);
            text += plotRecord(p);
        }
        if (journal == QLatin1String("garbage"))
            text = "{\"this is\": not a journal\n";
        QFile f(journalPathFor(path));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(text);
    }

    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const HuntRead hunt = readHunt(f.readAll());
    QVERIFY2(hunt.ok, qPrintable(hunt.error));
    std::vector<FixBearing> plain = huntBearings(hunt.plots), rated = plain;
    // Gives each bearing the same rating the journal holds.
    for (FixBearing& b : rated)
        b.quality = quality(b.plot);
    const FixResult without = estimateFix(plain), with = estimateFix(rated);
    QVERIFY(without.ok && with.ok);
    const auto& g = GeographicLib::Geodesic::WGS84();
    double apart, a1, a2;
    g.Inverse(without.latitude, without.longitude, with.latitude, with.longitude, apart, a1, a2);
    // The ratings must move the fix by more than 20 m. Otherwise the rows that use qualities could
    // not be told apart from those that do not.
    QVERIFY2(apart > 20, qPrintable(QString::number(apart))); // the digits matter here
    const FixResult& expected = qualitiesUsed ? with : without;

    const Run r = run(kFix, {QStringLiteral("--json"), path});
    QVERIFY2(r.status == 0, r.err.constData());
    // Only the unreadable journal causes a message mentioning the journal. A missing journal, or
    // one from another hunt, is ignored silently, and the run still succeeds.
    QCOMPARE(r.err.contains("journal"), journal == QLatin1String("garbage"));
    const QJsonObject o = QJsonDocument::fromJson(r.out.trimmed()).object();
    QCOMPARE(o.value(QStringLiteral("latitude")).toDouble(), expected.latitude);
    QCOMPARE(o.value(QStringLiteral("longitude")).toDouble(), expected.longitude);
    QCOMPARE(o.value(QStringLiteral("semi_major_m")).toDouble(), expected.ellipse.semiMajor);
}

// Runs the tests under a QCoreApplication, with no GUI application object.
QTEST_GUILESS_MAIN(TestLumoraFix)
#include "tst_lumora_fix.moc"
