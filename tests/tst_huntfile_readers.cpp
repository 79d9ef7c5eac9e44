// The hunt files read back by independent tools from Debian: xmllint
// checks them against the OGC KML 2.2 schema, GDAL's ogrinfo reads their
// placemarks as features.
#include "support/Drive.h"
#include "support/TestUtil.h"
#include "support/Fakes.h"

#include <QtTest>
#include <cmath>

using namespace lumora;
using namespace lumora::test;

namespace {

struct Tool {
    bool found = false;
    int exitCode = -1;
    QByteArray out, err;
};

Tool runTool(const QString& program, const QStringList& args)
{
    Tool t;
    const QString path = QStandardPaths::findExecutable(program);
    if (path.isEmpty())
        return t;
    t.found = true;
    QProcess p;
    p.start(path, args);
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return t;
    }
    t.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    t.out = p.readAllStandardOutput();
    t.err = p.readAllStandardError();
    return t;
}

// The GPS puts the position on the display.
void setPosition(Rig& rig, int latDeg, int latHundredths, const char* lat, int longDeg, int longHundredths,
                 const char* lon)
{
    const QByteArray body = QString::asprintf("GPRMC,1,A,%02d%02d.%02d0,%s,%03d%02d.%02d0,%s,10,0,1,,", latDeg,
                                              latHundredths / 100, latHundredths % 100, lat, longDeg,
                                              longHundredths / 100, longHundredths % 100, lon)
                                .toLatin1();
    rig.port.feed(nmea(body) + "\r\n");
}

void setRange(Form_Kest_Bearcast& f, const char* value)
{
    for (int guard = 0; guard < 7 && f.controls().CmdButton_RANGE.value() != QLatin1String(value); ++guard)
        f.CmdButton_RANGE_Click();
}

// Plots after start-up on the default settings (34 25.11 N 119 44.50 W,
// range 5): one plot is the worked example at bearing 045; more are spread
// over all four hemispheres, every range and the whole compass.
void takePlots(Rig& rig, int plots)
{
    Form_Kest_Bearcast& f = rig.f();
    if (plots == 1) {
        setBearing(f, "045");
        f.CmdButton_ADD_PLOT_Click();
        return;
    }
    const char* const hemispheres[4][2] = {{"N", "E"}, {"N", "W"}, {"S", "E"}, {"S", "W"}};
    const char* const ranges[] = {"0", "1", "2", "5", "10", "20", "50"};
    f.CmdButton_POSIT_SOURCE_Click();
    for (int i = 0; i < plots; ++i) {
        const int k = i + 1;
        const int latDeg = (k * 7) % 85;
        const int latHundredths = (k * 1373) % 6000; // minutes x 100
        const int longDeg = (k * 29) % 179;
        const int longHundredths = (k * 2711) % 6000;
        setPosition(rig, latDeg, latHundredths, hemispheres[i % 4][0], longDeg, longHundredths,
                    hemispheres[i % 4][1]);
        setBearing(f, qPrintable(QString::number((i * 31) % 360).rightJustified(3, QLatin1Char('0'))));
        setRange(f, ranges[i % 7]);
        f.CmdButton_ADD_PLOT_Click();
    }
}

struct Vertex {
    double lon = NAN, lat = NAN;
};

// "lon,lat,0" as the hunt file holds it (a leading space on end points).
Vertex fromText(const QString& text)
{
    const QStringList parts = text.trimmed().split(QLatin1Char(','));
    return parts.size() == 3 ? Vertex{parts[0].toDouble(), parts[1].toDouble()} : Vertex{};
}

// "x y z" vertices of a WKT coordinate list.
QList<Vertex> fromWkt(const QString& list)
{
    QList<Vertex> out;
    for (const QString& v : list.split(QLatin1Char(','))) {
        const QStringList xyz = v.trimmed().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        out << (xyz.size() >= 2 ? Vertex{xyz[0].toDouble(), xyz[1].toDouble()} : Vertex{});
    }
    return out;
}

bool near(const Vertex& a, const Vertex& b, double tolerance)
{
    return std::abs(a.lon - b.lon) <= tolerance && std::abs(a.lat - b.lat) <= tolerance;
}

// One placemark as ogrinfo read it: the point and the line's vertices.
struct Feature {
    Vertex point;
    QList<Vertex> line;
};

// The features of ogrinfo's listing (-geom=ISO_WKT), in file order; a
// feature whose geometry is not a point and a line is added empty.
QList<Feature> features(const QByteArray& listing)
{
    static const QRegularExpression geometry(QStringLiteral(
        R"(^\s*GEOMETRYCOLLECTION(?: Z)? \(POINT(?: Z)? \(([^)]*)\),LINESTRING(?: Z)? \(([^)]*)\)\)\s*$)"));
    QList<Feature> out;
    for (const QString& l : QString::fromUtf8(listing).split(QLatin1Char('\n'))) {
        if (l.startsWith(QLatin1String("OGRFeature("))) {
            out << Feature{};
            continue;
        }
        const QRegularExpressionMatch m = geometry.match(l);
        if (m.hasMatch() && !out.isEmpty() && out.last().line.isEmpty()) {
            const QList<Vertex> point = fromWkt(m.captured(1));
            out.last().point = point.size() == 1 ? point[0] : Vertex{};
            out.last().line = fromWkt(m.captured(2));
        }
    }
    return out;
}

Tool readHunt(const QString& path)
{
    return runTool(QStringLiteral("ogrinfo"), {QStringLiteral("-ro"), QStringLiteral("-al"),
                                               QStringLiteral("-geom=ISO_WKT"), path});
}

// The OGC KML 2.2 schema kept with the tests. A clean path, so that
// xmllint sees the schema's own imports of it as the same file.
QString kml22Folder()
{
    return QDir::cleanPath(QStringLiteral(LUMORA_SOURCE_DIR "/tests/data/kml22"));
}

const char* const kNoOgrinfo = "ogrinfo is not installed: install the Debian package gdal-bin "
                               "(scripts/install-deps.sh does)";

} // namespace

class TestHuntfileReaders : public QObject {
    Q_OBJECT
private slots:
    void schemaImportsAreLocal();
    void schemaValidates_data();
    void schemaValidates();

    void ogrinfoReadsEveryPlot_data();
    void ogrinfoReadsEveryPlot();
    void ogrinfoReadsWorkedExample();
};

// Every schema the KML schema imports lies beside it and is named by a
// relative path, so that xmllint --nonet compiles it without a network.
void TestHuntfileReaders::schemaImportsAreLocal()
{
    const QDir folder(kml22Folder());
    static const QRegularExpression location(QStringLiteral("schemaLocation\\s*=\\s*\"([^\"]*)\""));
    QStringList pending{QStringLiteral("ogckml22.xsd")};
    QStringList seen;
    while (!pending.isEmpty()) {
        const QString name = pending.takeFirst();
        if (seen.contains(name))
            continue;
        seen << name;
        QFile file(folder.filePath(name));
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName() + QStringLiteral(" is missing")));
        const QString text = QString::fromUtf8(file.readAll());
        for (auto it = location.globalMatch(text); it.hasNext();) {
            const QString target = it.next().captured(1);
            QVERIFY2(!target.contains(QLatin1Char(':')) && !target.startsWith(QLatin1Char('/')),
                     qPrintable(name + QStringLiteral(" imports ") + target));
            pending << target;
        }
    }
    QCOMPARE(seen.size(), 4); // ogckml22, atom-author-link, xAL, kml22gx
    QVERIFY(folder.exists(QStringLiteral("README.md")));
}

void TestHuntfileReaders::schemaValidates_data()
{
    QTest::addColumn<int>("plots");
    QTest::addColumn<bool>("lineStyleFirst"); // a control the schema must reject
    QTest::newRow("empty, at start-up") << 0 << false;
    QTest::newRow("one plot") << 1 << false;
    QTest::newRow("120 plots, four hemispheres") << 120 << false;
    QTest::newRow("control: LineStyle before IconStyle") << 1 << true;
}

void TestHuntfileReaders::schemaValidates()
{
    QFETCH(int, plots);
    QFETCH(bool, lineStyleFirst);

    const QString schema = kml22Folder() + QStringLiteral("/ogckml22.xsd");
    QVERIFY2(QFileInfo::exists(schema), qPrintable(QStringLiteral("the KML 2.2 schema %1 is missing").arg(schema)));

    Rig rig;
    QVERIFY(rig.start());
    takePlots(rig, plots);
    QCOMPARE(int(rig.f().plotter().NUMBER_OF_PLOTS()), plots);
    QVERIFY(rig.dialogs.messages.isEmpty());

    QStringList files{rig.f().plotter().CURRENT_FILENAME(), rig.f().plotter().FILENAME_STRING()};
    if (lineStyleFirst) {
        QFile in(rig.f().plotter().CURRENT_FILENAME());
        QVERIFY(in.open(QIODevice::ReadOnly));
        QByteArray doc = in.readAll();
        const qsizetype at = doc.indexOf("<LineStyle>");
        QVERIFY(at >= 0);
        const QByteArray lineStyle = doc.mid(at, doc.indexOf("\r\n", at) + 2 - at);
        doc.replace(lineStyle, "");
        doc.replace("<Style>\r\n", "<Style>\r\n" + lineStyle);
        const QString control = rig.folder() + QStringLiteral("control.kml");
        QFile out(control);
        QVERIFY(out.open(QIODevice::WriteOnly));
        QCOMPARE(out.write(doc), doc.size());
        out.close();
        files = {control};
    }

    const Tool t = runTool(QStringLiteral("xmllint"),
                           QStringList{QStringLiteral("--noout"), QStringLiteral("--nonet"), QStringLiteral("--schema"),
                                       schema} + files);
    if (!t.found)
        QFAIL("xmllint is not installed: install the Debian package libxml2-utils (scripts/install-deps.sh does)");
    const QString report = QString::fromUtf8(t.err);
    // Every import was found on disk; nothing was left out or fetched.
    QVERIFY2(!report.contains(QStringLiteral("failed to load")) && !report.contains(QStringLiteral("Skipping import")),
             qPrintable(report));
    for (const QString& file : files) {
        const QString verdict = file + (lineStyleFirst ? QStringLiteral(" fails to validate") : QStringLiteral(" validates"));
        QVERIFY2(report.contains(verdict), qPrintable(report));
    }
    if (lineStyleFirst)
        QVERIFY2(t.exitCode != 0, qPrintable(report));
    else
        QVERIFY2(t.exitCode == 0, qPrintable(report));
}

void TestHuntfileReaders::ogrinfoReadsEveryPlot_data()
{
    QTest::addColumn<int>("plots");
    QTest::newRow("empty, at start-up") << 0;
    QTest::newRow("one plot") << 1;
    QTest::newRow("120 plots, four hemispheres") << 120;
}

void TestHuntfileReaders::ogrinfoReadsEveryPlot()
{
    QFETCH(int, plots);
    Rig rig;
    QVERIFY(rig.start());
    takePlots(rig, plots);
    QCOMPARE(int(rig.f().plotter().NUMBER_OF_PLOTS()), plots);

    const Tool t = readHunt(rig.f().plotter().CURRENT_FILENAME());
    if (!t.found)
        QFAIL(kNoOgrinfo);
    QVERIFY2(t.exitCode == 0, t.err.constData());
    const QList<Feature> read = features(t.out);
    QCOMPARE(read.size(), plots);

    // Each feature is its plot: the point at the observer, and a line of
    // two vertices from there to the end point.
    for (int n = 1; n <= plots; ++n) {
        const PlotRow& row = rig.f().hunt().plots().at(static_cast<size_t>(n - 1)).row;
        const Feature& got = read[n - 1];
        const Vertex observer = fromText(row.position);
        const Vertex end = fromText(row.endPoint);
        const QByteArray where = QStringLiteral("plot %1 (%2 /%3)").arg(n).arg(row.position, row.endPoint).toUtf8();
        QVERIFY2(!std::isnan(observer.lon) && !std::isnan(end.lon), where.constData());
        QVERIFY2(got.line.size() == 2, where.constData());
        QVERIFY2(near(got.point, observer, 1e-9), where.constData());
        QVERIFY2(near(got.line[0], observer, 1e-9), where.constData());
        QVERIFY2(near(got.line[1], end, 1e-9), where.constData());
    }
}

void TestHuntfileReaders::ogrinfoReadsWorkedExample()
{
    Rig rig;
    QVERIFY(rig.start());
    takePlots(rig, 1);

    QFile file(rig.f().plotter().CURRENT_FILENAME());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray doc = file.readAll();
    QVERIFY(doc.contains("\r\n-119.7417,34.4185,0\r\n -119.6797,34.46965,0\r\n"));

    const Tool t = readHunt(rig.f().plotter().CURRENT_FILENAME());
    if (!t.found)
        QFAIL(kNoOgrinfo);
    QVERIFY2(t.exitCode == 0, t.err.constData());
    const QList<Feature> read = features(t.out);
    QCOMPARE(read.size(), 1);
    const Vertex observer{-119.7417, 34.4185};
    const Vertex end{-119.6797, 34.46965};
    QVERIFY(near(read[0].point, observer, 1e-4));
    QCOMPARE(read[0].line.size(), 2);
    QVERIFY(near(read[0].line[0], observer, 1e-4));
    QVERIFY(near(read[0].line[1], end, 1e-4));
}

QTEST_GUILESS_MAIN(TestHuntfileReaders)
#include "tst_huntfile_readers.moc"
