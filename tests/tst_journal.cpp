// The journal beside each hunt file: what it records and in which order
// (a plot's record on disk before the plot counts), the reading of a torn
// or hand-written journal, a full disk, and the exports made from it.
#include "journal/Export.h"
#include "journal/JournalFormat.h"
#include "support/FileSizeLimit.h"
#include "support/HuntDrive.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include <csignal>
#include <cstring>
#include <sys/resource.h>

using namespace lumora;
using namespace lumora::test;

namespace {

// Derives the journal path from the hunt file's name through journalPathFor, so each test finds
// the journal beside whichever hunt file the form is writing.
QString journalOf(const Form_Kest_Bearcast& f) { return journalPathFor(f.plotter().FILENAME_STRING()); }

// Reads the whole file, then parses it. withSerial also asks readJournal for the serial records,
// which recordsEverythingInOrder compares byte for byte with what was fed.
JournalRead readFile(const QString& path, bool withSerial = false)
{
    return readJournal(fileBytes(path), withSerial);
}

// A hunt of `plots` plots, a second of GPS before each.
void drive(Rig& rig, int plots, int& t)
{
    // Each pass advances t by one, so t counts the GPS seconds fed so far across calls. For
    // example, drive(rig, 5, t) starting from 0 leaves t at 5, the track length the tests then
    // expect.
    for (int i = 0; i < plots; ++i) {
        driveSecond(rig.f(), rig.port, rig.clock, t++);
        plotTowardTransmitter(rig.f());
    }
}

// A hand-written format 1 header. The bad-journal rows edit it with replace, so substrings such as
// "format":1, must stay exactly as written.
const QByteArray kHeader =
    R"({"record":"journal","format":1,"program":"Lumora","hunt":"030726_090503","time":"2026-03-07T09:05:03.000+00:00","station":"VAN2"})"
    "\n";

QByteArray plotLine(int n, const char* overrides = "")
{
    // Plot n gets plot and sequence both equal to n and a bearing of 10*n, so plotLine(1) carries
    // "bearing":10, the text several rows replace. The time's last digit is n % 10.
    QByteArray line = R"({"record":"plot","plot":)" + QByteArray::number(n)
        + R"(,"station":"VAN2","sequence":)" + QByteArray::number(n)
        + R"(,"time":"2026-03-07T09:06:0)" + QByteArray::number(n % 10)
        + R"(.000+00:00","time_text":"9:06 AM","latitude":34.4185,"longitude":-119.7417,)"
          R"("digits":["3","4","2","5","1","1","1","1","9","4","4","5","0"],"hemispheres":"NW","bearing":)"
        + QByteArray::number(10 * n) + R"(,"range_mi":5,"end_latitude":34.4907,"end_longitude":-119.7,)"
                                       R"("kind":"bearing","position_from":"manual","bearing_from":"manual")";
    // Overrides are pasted just before the closing brace, so to add fields they would have to
    // begin with a comma. Every call shown leaves them empty.
    line += overrides;
    return line + "}\n";
}

// Waits up to 60 seconds. A timeout or a crash gives status -1; otherwise status is the exit code.
// Stdout is returned, decoded with the local 8-bit codec.
QString runTool(const QString& program, const QStringList& args, int* status, QString* err = nullptr)
{
    QProcess p;
    p.start(program, args);
    // On a timeout nothing is read and err is left as it was, so it may still hold a previous
    // run's text.
    if (!p.waitForFinished(60000)) {
        *status = -1;
        return {};
    }
    *status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    if (err)
        *err = QString::fromLocal8Bit(p.readAllStandardError());
    return QString::fromLocal8Bit(p.readAllStandardOutput());
}

} // namespace

// Each slot with a _data twin runs once per row that the twin adds.
class TestJournal : public QObject {
    Q_OBJECT
private slots:
    void recordsEverythingInOrder();
    void plotIsOnDiskBeforeItCounts();
    void tornLastLineIsLeftOut_data();
    void tornLastLineIsLeftOut();
    void badJournalGetsAClearMessage_data();
    void badJournalGetsAClearMessage();
    void fullDiskLosesNothing();
    void journalThatCannotBeMadeYet();
    void exportsPassTheSchemaAndGdal();
    void toolExportsJournalsAndHuntFiles();
};

void TestJournal::recordsEverythingInOrder()
{
    Rig rig;
    QVERIFY(rig.start());
    Form_Kest_Bearcast& f = rig.f();
    int t = 0;
    drive(rig, 5, t);
    // Plot 2 is toggled twice and plot 3 once, so the excluded set read back later must hold only
    // 3.
    f.toggleFixExclusion(2);
    f.toggleFixExclusion(3);
    f.toggleFixExclusion(2); // back again
    // One more second and plot after the toggles, so the exclusion records sit between plot
    // records rather than at the end.
    driveSecond(f, rig.port, rig.clock, t++);
    plotTowardTransmitter(f);

    // withSerial is true so that r.serial is filled for the byte comparison below.
    const JournalRead r = readFile(journalOf(f), true);
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(r.format, kJournalFormat);
    // The journal's hunt name is the hunt file's name without its extension.
    QCOMPARE(r.hunt, QFileInfo(f.plotter().FILENAME_STRING()).completeBaseName());
    QCOMPARE(r.station, f.plotter().station());
    QCOMPARE(r.plots.size(), f.hunt().plots().size());
    for (size_t i = 0; i < r.plots.size(); ++i) {
        const Plot& a = r.plots[i];
        const Plot& b = f.hunt().plots()[i];
        QCOMPARE(a.number, b.number);
        QCOMPARE(a.identity(), b.identity());
        // Sequence numbers count from 1 in plot order: the record at index i carries i+1.
        QCOMPARE(a.sequence, quint32(i + 1));
        QCOMPARE(a.time, b.time);
        QCOMPARE(a.latitude, b.latitude); // the very floats the file is drawn from
        QCOMPARE(a.longitude, b.longitude);
        QCOMPARE(a.endLatitude, b.endLatitude);
        QCOMPARE(a.endLongitude, b.endLongitude);
        QCOMPARE(a.digits, b.digits);
        QCOMPARE(a.bearing, b.bearing);
        QCOMPARE(a.lengthMiles, b.lengthMiles);
        QCOMPARE(int(a.kind), int(b.kind));
        // Plots taken through driveSecond are expected to record GPS as the source of their
        // position.
        QCOMPARE(int(a.positionFrom), int(Origin::Gps));
        QCOMPARE(a.row.position, b.row.position);
        QCOMPARE(a.row.endPoint, b.row.endPoint);
        QCOMPARE(a.row.name, b.row.name);
    }
    // Comparing as a std::set makes the order of the toggles irrelevant; only the end state
    // counts.
    QCOMPARE(r.excluded, (std::set<int>{3}));
    // A second between fixes: every one is a track point.
    QCOMPARE(int(r.track.size()), t);
    // The last track point carries the rig clock's current time.
    QCOMPARE(r.track.back().time, rig.clock.when);
    QByteArray serial;
    for (const JournalSerial& s : r.serial)
        serial += s.bytes;
    QByteArray fed;
    // Rebuilds the sentences fed for seconds 0 to t-1. The joined serial records must equal them
    // exactly, with nothing dropped, doubled or reordered.
    for (int i = 0; i < t; ++i)
        fed += driveRmc(i);
    QCOMPARE(serial, fed);
    // Until the form closes, the journal has no clean-end mark, as it would be after a crash.
    QVERIFY(!r.cleanEnd);

    // EXIT writes the clean end.
    QVERIFY(f.closeRequest());
    QVERIFY(readFile(journalOf(f)).cleanEnd);
    // The whole run, close included, raised no dialog.
    QVERIFY(rig.dialogs.messages.isEmpty());
}

void TestJournal::plotIsOnDiskBeforeItCounts()
{
    Rig rig;
    QVERIFY(rig.start());
    Form_Kest_Bearcast& f = rig.f();
    // When the hunt announces a plot (the fix and the map follow it) and
    // the hunt file is written, the journal on disk already holds it.
    QList<int> onDisk, inHuntFile;
    // The lambda runs while plotAdded is being emitted and reads both files at that moment. onDisk
    // counts journal plots; inHuntFile counts Placemark elements in the hunt file.
    connect(&f.hunt(), &Hunt::plotAdded, this, [&](const Plot& p) {
        onDisk << int(readFile(journalOf(f)).plots.size());
        inHuntFile << int(fileBytes(f.plotter().FILENAME_STRING()).count("<Placemark>"));
        // The plot being announced must already be the last record in the journal.
        QCOMPARE(p.number, onDisk.back());
    });
    int t = 0;
    drive(rig, 3, t);
    QCOMPARE(onDisk, (QList<int>{1, 2, 3}));
    // Seen from inside the signal, the hunt file holds one placemark fewer than the journal: 0 at
    // plot 1, 1 at plot 2.
    QCOMPARE(inHuntFile, (QList<int>{0, 1, 2}));
    QVERIFY(rig.dialogs.messages.isEmpty());
}

void TestJournal::tornLastLineIsLeftOut_data()
{
    // tail is appended after two whole plot records; plots is how many plots must be read back.
    QTest::addColumn<QByteArray>("tail");
    QTest::addColumn<int>("plots"); // plots read back
    const QByteArray third = plotLine(3);
    // Half of plot 3's text is not valid JSON, so it is dropped and 2 plots remain.
    QTest::newRow("cut in the middle") << third.left(third.size() / 2) << 2;
    // plotLine ends in "}\n", so cutting two bytes removes both the brace and the newline, leaving
    // an unfinished object.
    QTest::newRow("cut before its newline") << third.left(third.size() - 2) << 2;
    // Only the newline is gone. The object is complete, so it is kept and 3 plots are read.
    QTest::newRow("whole, newline missing") << third.left(third.size() - 1) << 3;
    // 300 NUL bytes after the last newline count as a torn tail, not as an error.
    QTest::newRow("zeros after a power cut") << QByteArray(300, '\0') << 2;
    // Control row: no tail, 2 plots, nothing torn.
    QTest::newRow("nothing torn") << QByteArray() << 2;
}

void TestJournal::tornLastLineIsLeftOut()
{
    QFETCH(QByteArray, tail);
    QFETCH(int, plots);
    Rig rig;
    QDir().mkpath(rig.folder());
    // The file is named after the header's hunt field.
    const QString path = rig.folder() + QStringLiteral("030726_090503.jsonl");
    {
        // The inner scope closes the file, flushing it before readFile reads it.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(kHeader + plotLine(1) + plotLine(2) + tail);
    }
    const JournalRead r = readFile(path);
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(int(r.plots.size()), plots);

    // Continued, the next record goes on a line of its own after the torn
    // one is cut off, and the journal reads whole again.
    StartOptions o;
    // continueHunt together with continueFile makes the start resume this journal instead of
    // beginning afresh.
    o.continueHunt = true;
    o.continueFile = path;
    rig.f().setStartOptions(o);
    QVERIFY(rig.start());
    QVERIFY2(rig.dialogs.messages.isEmpty(), qPrintable(rig.dialogs.messages.join(QLatin1Char('\n'))));
    // The continued hunt holds exactly the plots that were read back.
    QCOMPARE(rig.f().hunt().size(), plots);
    // In the "whole, newline missing" row, the kept third record must be followed by the new plot
    // 4 on its own line, not glued onto it.
    rig.f().CmdButton_ADD_PLOT_Click();
    const JournalRead again = readFile(path);
    QVERIFY2(again.ok, qPrintable(again.error));
    // tornTail being false shows that the torn bytes were removed from the file, not merely
    // skipped on reading.
    QVERIFY(!again.tornTail);
    QCOMPARE(int(again.plots.size()), plots + 1);
    QCOMPARE(again.plots.back().number, plots + 1);
}

void TestJournal::badJournalGetsAClearMessage_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("message");
    QTest::newRow("empty") << QByteArray() << "empty: not a Lumora journal";
    QTest::newRow("not a journal") << QByteArray("hello\nworld\n") << "line 1: not a Lumora journal";
    // A header claiming a newer format is refused before any record is read.
    QTest::newRow("newer format") << QByteArray(kHeader).replace("\"format\":1", "\"format\":7") + plotLine(1)
                                  << "line 1: the journal is of format 7; this Lumora reads format 1";
    QTest::newRow("format missing") << QByteArray(kHeader).replace("\"format\":1,", "")
                                    << "line 1: \"format\" is missing";
    QTest::newRow("latitude beyond the pole")
        << kHeader + plotLine(1) + plotLine(2).replace("\"latitude\":34.4185", "\"latitude\":95")
        << "line 3: plot: \"latitude\" is 95, outside -90 to 90";
    QTest::newRow("bearing as text") << kHeader + plotLine(1).replace("\"bearing\":10", "\"bearing\":\"ten\"")
                                     << "line 2: plot: \"bearing\" is not a number";
    QTest::newRow("bearing 400") << kHeader + plotLine(1).replace("\"bearing\":10", "\"bearing\":400")
                                 << "line 2: plot: \"bearing\" is 400, outside 0 to 359";
    // range_mi must be one of the listed values; 3 falls between them.
    QTest::newRow("range of 3 miles") << kHeader + plotLine(1).replace("\"range_mi\":5", "\"range_mi\":3")
                                      << "line 2: plot: \"range_mi\" is 3, not 0, 1, 2, 5, 10, 20 or 50";
    QTest::newRow("unknown kind") << kHeader + plotLine(1).replace("\"kind\":\"bearing\"", "\"kind\":\"laser\"")
                                  << "line 2: plot: \"kind\" is \"laser\"";
    // Plot numbers must run on by one. Plot 3 straight after plot 1 is refused at its line.
    QTest::newRow("plot numbers skip") << kHeader + plotLine(1) + plotLine(3)
                                       << "line 3: plot: \"plot\" is 3 where plot 2 comes next";
    QTest::newRow("bad time") << kHeader + plotLine(1).replace("2026-03-07T09:06:01", "yesterday")
                              << "line 2: plot: \"time\" \"yesterday.000+00:00\" is not a date and time";
    // An exclusion may only name a plot already recorded above it.
    QTest::newRow("exclusion of a plot not taken")
        << kHeader + plotLine(1) + R"({"record":"exclude","plot":4,"time":"2026-03-07T09:07:00Z"})" "\n"
        << "line 3: exclude: \"plot\" is 4, a plot not yet taken";
    // Unlike a torn last line, unparseable text followed by further records is an error.
    QTest::newRow("garbage between records") << kHeader + plotLine(1) + "{{{\n" + plotLine(2)
                                             << "line 3: not a JSON object";
    QTest::newRow("hemispheres") << kHeader + plotLine(1).replace("\"NW\"", "\"XY\"")
                                 << "line 2: plot: \"hemispheres\" is \"XY\", not N or S then E or W";
    QTest::newRow("track off the globe")
        << kHeader + R"({"record":"track","time":"2026-03-07T09:07:00Z","latitude":34,"longitude":-200})" "\n"
        << "line 2: track: \"longitude\" is -200, outside -180 to 180";
}

void TestJournal::badJournalGetsAClearMessage()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, message);
    const JournalRead r = readJournal(text);
    QVERIFY(!r.ok);
    // startsWith lets the reader add detail after the expected text.
    QVERIFY2(r.error.startsWith(message), qPrintable(r.error));

    // Asked to continue it, Lumora says so and begins a new hunt.
    Rig rig;
    QDir().mkpath(rig.folder());
    const QString path = rig.folder() + QStringLiteral("bad.jsonl");
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    StartOptions o;
    o.continueHunt = true;
    o.continueFile = path;
    rig.f().setStartOptions(o);
    QVERIFY(rig.start());
    // QTRY_COMPARE keeps the event loop turning until the message arrives. Exactly one message
    // must be shown.
    QTRY_COMPARE(rig.dialogs.messages.size(), 1);
    const QString shown = rig.dialogs.messages.first();
    QVERIFY2(shown.startsWith(QStringLiteral("Lumora cannot continue the hunt in %1: %2")
                                  .arg(QDir::toNativeSeparators(path), message)),
             qPrintable(shown));
    QVERIFY(shown.endsWith(QStringLiteral("Lumora begins a new hunt.")));
    // The rejected journal yields a fresh hunt with no plots.
    QCOMPARE(rig.f().hunt().size(), 0);
    QVERIFY(rig.f().journal().isOpen());
    // The new hunt opens a journal of its own at another path.
    QVERIFY(rig.f().journal().path() != path);
    // The rejected file's bytes must be untouched.
    QCOMPARE(fileBytes(path), text); // the operator's file is left as it was
}

void TestJournal::fullDiskLosesNothing()
{
    Rig rig;
    QVERIFY(rig.start());
    Form_Kest_Bearcast& f = rig.f();
    int t = 0;
    drive(rig, 2, t);
    const QString path = journalOf(f);
    // The journal's size before the cap; the cap below allows 200 bytes more.
    const qint64 before = QFileInfo(path).size();
    {
        // Room for part of a record only: the write fails half-way.
        FileSizeLimit limit(static_cast<rlim_t>(before + 200));
        // Writes past the cap are expected to fail with EFBIG, the error the message must name.
        // The cap lasts until the end of this scope.
        QVERIFY(limit.set());
        drive(rig, 3, t);
        // Journal failures do not stop plotting: 2 + 3 = 5 plots.
        QCOMPARE(f.hunt().size(), 5); // the plots are taken all the same
        QTRY_VERIFY(!rig.dialogs.messages.isEmpty());
        // Other dialogs may appear, so only the journal message is picked. value(0) gives an empty
        // string if there is none, and then startsWith fails and prints all messages.
        const QString journalMessage = rig.dialogs.messages.filter(QStringLiteral("the journal")).value(0);
        QVERIFY2(journalMessage.startsWith(QStringLiteral("Lumora could not write the journal %1: %2")
                                               .arg(QDir::toNativeSeparators(path),
                                                    QString::fromLocal8Bit(std::strerror(EFBIG)))),
                 qPrintable(rig.dialogs.messages.join(QLatin1Char('\n'))));
        QVERIFY(journalMessage.contains(QStringLiteral("Nothing is lost")));
        // Said once, not at every plot.
        QCOMPARE(rig.dialogs.messages.filter(QStringLiteral("the journal")).size(), 1);
        // Records that could not be written are held, and waiting() counts them.
        QVERIFY(f.journal().waiting() > 0);
        const JournalRead meanwhile = readFile(path);
        QVERIFY2(meanwhile.ok, qPrintable(meanwhile.error));
        // While capped, the file still reads with the two earlier plots; a half-written record
        // does not spoil it.
        QCOMPARE(int(meanwhile.plots.size()), 2);
    }
    // Room again: the next plot writes everything that waited, in order.
    drive(rig, 1, t);
    QCOMPARE(f.journal().waiting(), 0);
    const JournalRead r = readFile(path);
    QVERIFY2(r.ok, qPrintable(r.error));
    QVERIFY(!r.tornTail);
    // 2 + 3 + 1 = 6 plots. Comparing bearings index by index confirms that the held records were
    // written in order.
    QCOMPARE(int(r.plots.size()), 6);
    for (int i = 0; i < 6; ++i)
        QCOMPARE(r.plots[size_t(i)].bearing, f.hunt().plots()[size_t(i)].bearing);
    // The track caught up too: one point for each second fed.
    QCOMPARE(int(r.track.size()), t);
}

void TestJournal::journalThatCannotBeMadeYet()
{
    // A folder stands where the journal goes: the run goes on, says why,
    // and makes the journal, header first, once it can.
    Rig rig;
    const QString path = rig.folder() + QStringLiteral("030726_090503.jsonl");
    // A directory at the journal's own path makes opening it as a file fail with EISDIR.
    QVERIFY(QDir().mkpath(path));
    QVERIFY(rig.start());
    int t = 0;
    drive(rig, 2, t);
    QTRY_VERIFY(!rig.dialogs.messages.filter(QStringLiteral("the journal")).isEmpty());
    QVERIFY2(rig.dialogs.messages.filter(QStringLiteral("the journal")).first().contains(
                 QString::fromLocal8Bit(std::strerror(EISDIR))),
             qPrintable(rig.dialogs.messages.join(QLatin1Char('\n'))));
    QCOMPARE(rig.f().hunt().size(), 2);
    // Removing the directory frees the path, so the next plot can create the journal.
    QVERIFY(QDir().rmdir(path));
    drive(rig, 1, t);
    const JournalRead r = readFile(path);
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(r.hunt, QStringLiteral("030726_090503"));
    QCOMPARE(int(r.plots.size()), 3);
    // Nothing taken while the journal could not be made is lost: all 3 plots and all 3 track
    // points reach the file.
    QCOMPARE(int(r.track.size()), 3);
}

void TestJournal::exportsPassTheSchemaAndGdal()
{
    Rig rig;
    QVERIFY(rig.start());
    Form_Kest_Bearcast& f = rig.f();
    int t = 0;
    drive(rig, 6, t);
    // Plot 4 is excluded; the GeoJSON and CSV checks below look for it.
    f.toggleFixExclusion(4);
    // Advances the clock a second so that the seventh plot gets a later time than the sixth.
    rig.clock.when = rig.clock.when.addSecs(1);
    f.CmdButton_RANGE_Click(); // 10 mi
    f.CmdButton_RANGE_Click();
    f.CmdButton_RANGE_Click();
    // After four presses the range is off, so the plot added next is a mark; its CSV row shows
    // range 0.
    f.CmdButton_RANGE_Click(); // off: a mark
    f.CmdButton_ADD_PLOT_Click();
    const JournalRead r = readFile(journalOf(f));
    QVERIFY2(r.ok, qPrintable(r.error));
    // The fix exported from the journal alone must equal the form's live fix.
    const ExportHunt hunt = exportFromJournal(r);
    QVERIFY(hunt.fix.ok);
    // The live estimate is worked out off the GUI thread.
    QTRY_VERIFY_WITH_TIMEOUT(!f.liveFix().busy(), 10000);
    QCOMPARE(hunt.fix.latitude, f.liveFix().fix().latitude);
    QCOMPARE(hunt.fix.longitude, f.liveFix().fix().longitude);

    const QString dir = rig.dir.path() + QLatin1Char('/');
    const QString gpx = dir + QStringLiteral("hunt.gpx"), geojson = dir + QStringLiteral("hunt.geojson"),
                  csv = dir + QStringLiteral("hunt.csv");
    for (const auto& [path, bytes] : {std::pair{gpx, gpxDocument(hunt)}, std::pair{geojson, geoJsonDocument(hunt)},
                                       std::pair{csv, csvDocument(hunt)}}) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    int status = 0;
    QString err;
    // Validates the GPX against the GPX 1.1 schema kept with the tests; --nonet stops xmllint from
    // fetching anything.
    runTool(QStringLiteral("xmllint"),
            {QStringLiteral("--noout"), QStringLiteral("--nonet"), QStringLiteral("--schema"),
             QStringLiteral(LUMORA_SOURCE_DIR "/tests/data/gpx11/gpx.xsd"), gpx},
            &status, &err);
    QVERIFY2(status == 0, qPrintable(err));

    // GDAL reads each: the GPX's waypoints (7 plots and the fix) and track
    // points, the GeoJSON's features (7 plots, the fix, its region), the
    // CSV's rows.
    struct Expect {
        QString file, layer;
        int features;
    };
    // 7 plots plus the fix make 8 waypoints; one track point per second; the GeoJSON adds the
    // region to reach 9; the CSV has one row per plot.
    const QList<Expect> expected = {{gpx, QStringLiteral("waypoints"), 8},
                                    {gpx, QStringLiteral("track_points"), t},
                                    {geojson, QString(), 9},
                                    {csv, QString(), 7}};
    for (const Expect& e : expected) {
        // -ro opens read-only, -so prints only a summary, and -al lists all layers. When a layer
        // is named, -al is dropped and the layer name is appended.
        QStringList args{QStringLiteral("-ro"), QStringLiteral("-so"), QStringLiteral("-al"), e.file};
        if (!e.layer.isEmpty()) {
            args.removeAll(QStringLiteral("-al"));
            args << e.layer;
        }
        const QString out = runTool(QStringLiteral("ogrinfo"), args, &status, &err);
        QVERIFY2(status == 0, qPrintable(e.file + QLatin1Char(' ') + err));
        // Takes the first "Feature Count" in the summary; one layer is queried at a time.
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("Feature Count: (\\d+)")).match(out);
        QVERIFY2(m.hasMatch(), qPrintable(out));
        QCOMPARE(m.captured(1).toInt(), e.features);
    }
    // The GeoJSON: lines for bearings, a point for the mark, the fix, and
    // its region as a closed ring; the CSV row of the excluded plot.
    const QJsonArray features = QJsonDocument::fromJson(geoJsonDocument(hunt)).object()[QStringLiteral("features")].toArray();
    // Feature 0 is plot 1, a bearing, drawn as a LineString.
    QCOMPARE(features[0].toObject()[QStringLiteral("geometry")].toObject()[QStringLiteral("type")].toString(),
             QStringLiteral("LineString"));
    // Feature 6 is the seventh plot, the mark, drawn as a Point.
    QCOMPARE(features[6].toObject()[QStringLiteral("geometry")].toObject()[QStringLiteral("type")].toString(),
             QStringLiteral("Point"));
    // Feature 3 is plot 4, the excluded one.
    QVERIFY(features[3].toObject()[QStringLiteral("properties")].toObject()[QStringLiteral("excluded")].toBool());
    // Feature 8 is the fix's region; this takes the outer ring of its polygon.
    const QJsonArray ring = features[8].toObject()[QStringLiteral("geometry")].toObject()[QStringLiteral("coordinates")]
                                .toArray()[0]
                                .toArray();
    QVERIFY(ring.size() > 10);
    // The ring is closed: its first and last positions are equal.
    QCOMPARE(ring.first(), ring.last());
    // CSV lines end in CRLF. Row 0 is the header and row i is plot i.
    const QStringList rows = QString::fromUtf8(csvDocument(hunt)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    QCOMPARE(rows.first(), QStringLiteral("plot,time,latitude,longitude,bearing,range_mi,kind,origin,quality,excluded,id"));
    // Plot 4's row shows the origin gps/manual, an empty quality field and excluded "yes".
    QVERIFY2(rows[4].startsWith(QStringLiteral("4,")) && rows[4].contains(QStringLiteral(",gps/manual,,yes,")),
             qPrintable(rows[4]));
    // The mark's row has range 0 and kind "mark".
    QVERIFY2(rows[7].contains(QStringLiteral(",0,mark,")), qPrintable(rows[7]));
}

void TestJournal::toolExportsJournalsAndHuntFiles()
{
    Rig rig;
    QVERIFY(rig.start());
    int t = 0;
    // Six plots: with one left out, five lines that cross at a narrow angle
    // still tell their own (small) error; three would lean on a nominal
    // 5-degree unit and barely cross.
    drive(rig, 6, t);
    // The exclusion of plot 2 is recorded in the journal; for the hunt file it is passed below as
    // --exclude=2.
    rig.f().toggleFixExclusion(2);
    const QString dir = rig.dir.path() + QLatin1Char('/');
    const QString journal = journalOf(rig.f()), kml = rig.f().plotter().FILENAME_STRING();
    int status = 0;
    QString err;
    // The journal knows the operator's exclusion; for the hunt file it is given.
    const QString fromJournal = runTool(QStringLiteral(LUMORA_FIX_PATH),
                                        {journal, QStringLiteral("--gpx"), dir + QStringLiteral("j.gpx"),
                                         QStringLiteral("--geojson"), dir + QStringLiteral("j.geojson"),
                                         QStringLiteral("--csv"), dir + QStringLiteral("j.csv")},
                                        &status, &err);
    QVERIFY2(status == 0, qPrintable(err));
    const QString fromKml = runTool(QStringLiteral(LUMORA_FIX_PATH),
                                    {QStringLiteral("--exclude=2"), kml, QStringLiteral("--gpx"),
                                     dir + QStringLiteral("k.gpx"), QStringLiteral("--csv"), dir + QStringLiteral("k.csv")},
                                    &status, &err);
    QVERIFY2(status == 0, qPrintable(err));
    // Both inputs must give the same printed result, so the journal and the hunt file with the
    // same exclusion work out the same fix.
    QCOMPARE(fromJournal, fromKml);
    QVERIFY(fromJournal.startsWith(QStringLiteral("FIX ")));
    for (const QString& name : {QStringLiteral("j.gpx"), QStringLiteral("k.gpx")}) {
        runTool(QStringLiteral("xmllint"),
                {QStringLiteral("--noout"), QStringLiteral("--nonet"), QStringLiteral("--schema"),
                 QStringLiteral(LUMORA_SOURCE_DIR "/tests/data/gpx11/gpx.xsd"), dir + name},
                &status, &err);
        QVERIFY2(status == 0, qPrintable(err));
    }
    // Only the journal-based GPX has track points.
    QVERIFY(fileBytes(dir + QStringLiteral("j.gpx")).contains("<trkpt"));
    QVERIFY(!fileBytes(dir + QStringLiteral("k.gpx")).contains("<trkpt")); // a hunt file holds no track
    // 7 CRLF line ends: the header plus six plots.
    QCOMPARE(fileBytes(dir + QStringLiteral("k.csv")).count("\r\n"), 7); // a header and the six plots
    QVERIFY(fileBytes(dir + QStringLiteral("j.csv")).contains(",yes,"));
    QVERIFY(fileBytes(dir + QStringLiteral("k.csv")).contains(",yes,"));

    // A broken journal: a message and status 2, no file written.
    QFile bad(dir + QStringLiteral("bad.jsonl"));
    QVERIFY(bad.open(QIODevice::WriteOnly));
    // A bearing of -4 is below the 0 to 359 range.
    bad.write(kHeader + plotLine(1).replace("\"bearing\":10", "\"bearing\":-4"));
    bad.close();
    runTool(QStringLiteral(LUMORA_FIX_PATH), {bad.fileName(), QStringLiteral("--csv"), dir + QStringLiteral("b.csv")},
            &status, &err);
    // Status 2 marks input the tool could not read. The error names the line, and no output file
    // is created.
    QCOMPARE(status, 2);
    QVERIFY2(err.contains(QStringLiteral("line 2: plot: \"bearing\" is -4, outside 0 to 359")), qPrintable(err));
    QVERIFY(!QFileInfo::exists(dir + QStringLiteral("b.csv")));
}

// Runs the slots under a QCoreApplication, without a GUI application object.
QTEST_GUILESS_MAIN(TestJournal)
#include "tst_journal.moc"
