// The hunt files of a busy team hunt: placemarks in the order the bearings
// were taken, written on the writer's thread with later plots sharing one
// write, and other stations' bearings in the journal.
#include "journal/JournalFormat.h"
#include "plot/HuntFiles.h"
#include "plot/NumberText.h"
#include "support/TestUtil.h"

#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using namespace lumora;
using namespace lumora::test;

namespace {

const QDateTime kStart(QDate(2026, 12, 12), QTime(8, 0, 0), Qt::UTC);

// Another station's bearing taken `second` seconds into the hunt.
Plot teamPlot(const QString& station, quint32 sequence, int second)
{
    Plot p;
    p.time = kStart.addSecs(second).toLocalTime();
    p.latitude = 34.4f + 0.001f * static_cast<float>(sequence);
    p.longitude = -119.8f;
    p.bearing = static_cast<int>((sequence * 7) % 360);
    p.lengthMiles = 20000 / 1609.344;
    p.endLatitude = p.latitude + 0.1f;
    p.endLongitude = p.longitude + 0.1f;
    p.positionFrom = Origin::Gps;
    p.bearingFrom = Origin::Df;
    p.station = station;
    p.sequence = sequence;
    p.quality = static_cast<int>(sequence % 10);
    p.preciseObserver = GeoPoint{34.4 + 0.001 * sequence + 1e-7, -119.8 - 3e-7};
    p.row = plotRow(p.latitude, p.longitude, p.endLatitude, p.endLongitude,
                    p.identity() + QLatin1Char(' ') + p.time.toString(QStringLiteral("HH:mm:ss")));
    return p;
}

// The placemarks' names in the file, in order.
QStringList names(const QByteArray& doc)
{
    QStringList out;
    for (qsizetype at = doc.indexOf("<name>"); at >= 0; at = doc.indexOf("<name>", at + 1))
        out << QString::fromLatin1(doc.mid(at + 6, doc.indexOf("</name>", at) - at - 6));
    return out;
}

struct Files {
    QTemporaryDir dir;
    Hunt hunt;
    HuntFiles files;
    Files(bool background)
    {
        files.setPaths({path(), dir.filePath(QStringLiteral("Current_Hunt.kml"))});
        files.setColour(QStringLiteral("ff0000ff"));
        files.setBackgroundFrom(background ? 0 : HuntFiles::kBackgroundFrom);
        QObject::connect(&hunt, &Hunt::plotAdded, &files, &HuntFiles::add);
    }
    QString path() const { return dir.filePath(QStringLiteral("hunt.kml")); }
};

} // namespace

class TeamFiles : public QObject {
    Q_OBJECT
private slots:
    void filesHoldTheHuntInTimeOrder_data();
    void filesHoldTheHuntInTimeOrder();
    void plotsDuringAWriteShareTheNext();
    void aWriteRestsBeforeTheNextOne();
    void bothFilesFromOneWrite();
    void aWriteHoldsTheHuntAsItWasAskedFor();
    void flushLeavesEverythingWrittenAndNothingRunning_data();
    void flushLeavesEverythingWrittenAndNothingRunning();
    void teamBearingsInTheJournal();
    void teamMarkOnlyWidensTheRange_data();
    void teamMarkOnlyWidensTheRange();
};

void TeamFiles::filesHoldTheHuntInTimeOrder_data()
{
    QTest::addColumn<bool>("background");
    QTest::newRow("written here") << false;
    QTest::newRow("writer's thread") << true;
}

// Bearings that come late go where their time puts them, in both files,
// and the text is what the hunt renders whole.
void TeamFiles::filesHoldTheHuntInTimeOrder()
{
    QFETCH(bool, background);
    Files f(background);
    // Enough plots for several chunks; every fifth comes a minute late.
    const int n = 3000;
    QStringList expected;
    for (int i = 1; i <= n; ++i) {
        const int second = (i % 5 == 0) ? i - 60 : i;
        f.hunt.add(teamPlot(QStringLiteral("VAN2"), static_cast<quint32>(i), second));
    }
    std::vector<std::pair<int, QString>> byTime;
    for (const Plot& p : f.hunt.plots())
        byTime.emplace_back(static_cast<int>(kStart.secsTo(p.time)), p.row.name);
    std::stable_sort(byTime.begin(), byTime.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [second, name] : byTime)
        expected << name;

    QSignalSpy written(&f.files, &HuntFiles::written);
    f.files.write();
    if (background)
        QVERIFY(f.files.busy());
    QTRY_VERIFY(f.files.upToDate());
    QCOMPARE(written.size(), 1);
    QCOMPARE(written.first().at(0).toULongLong(), f.files.generation());
    QVERIFY(written.first().at(1).toStringList().isEmpty());
    const QByteArray doc = fileBytes(f.path());
    QVERIFY2(doc.size() > HuntFiles::kPieceBytes, qPrintable(QString::number(doc.size()))); // in more than one piece
    QCOMPARE(names(doc), expected);
    QCOMPARE(doc, f.hunt.document(QStringLiteral("ff0000ff")));
    QCOMPARE(fileBytes(f.dir.filePath(QStringLiteral("Current_Hunt.kml"))), doc);
    QCOMPARE(f.files.placemarks(), n);
}

// While one write runs, any number of plots wait for one more write.
void TeamFiles::plotsDuringAWriteShareTheNext()
{
    Files f(true);
    QSignalSpy written(&f.files, &HuntFiles::written);
    f.hunt.add(teamPlot(QStringLiteral("VAN2"), 1, 1));
    f.files.write();
    QVERIFY(f.files.busy());
    const quint64 first = f.files.generation();
    // The event loop does not run here: the first write is not yet taken
    // back, whether or not its thread is done.
    for (int i = 2; i <= 200; ++i) {
        f.hunt.add(teamPlot(QStringLiteral("VAN3"), static_cast<quint32>(i), i));
        f.files.write();
    }
    QTRY_VERIFY(f.files.upToDate());
    QCOMPARE(f.files.writesDone(), 2);
    QCOMPARE(written.size(), 2);
    QCOMPARE(written.at(0).at(0).toULongLong(), first);
    QCOMPARE(written.at(1).at(0).toULongLong(), f.files.generation());
    QCOMPARE(names(fileBytes(f.path())).size(), 200);
}

// Bearings that come after a write is done, not during it, still wait for
// its rest: the writer keeps to its share of the machine whatever the rhythm
// of the team's bearings.
void TeamFiles::aWriteRestsBeforeTheNextOne()
{
    Files f(true);
    for (int i = 1; i <= 4000; ++i)
        f.hunt.add(teamPlot(QStringLiteral("VAN2"), static_cast<quint32>(i), i));
    QSignalSpy written(&f.files, &HuntFiles::written);
    f.files.write();
    QVERIFY(written.wait());
    QVERIFY(f.files.upToDate());
    f.hunt.add(teamPlot(QStringLiteral("VAN3"), 1, 5000));
    f.files.write();
    QVERIFY2(!f.files.busy(), "the next write started without a rest");
    QTRY_VERIFY(f.files.upToDate());
    QCOMPARE(f.files.writesDone(), 2);
    QCOMPARE(names(fileBytes(f.path())).size(), 4001);
}

// The hunt is written once and Current_Hunt.kml is its second name; made
// private by the operator, it stays private.
void TeamFiles::bothFilesFromOneWrite()
{
    Files f(true);
    const QString current = f.dir.filePath(QStringLiteral("Current_Hunt.kml"));
    const auto stated = [](const QString& path) {
        struct stat st {};
        ::stat(QFile::encodeName(path).constData(), &st);
        return st;
    };
    for (int i = 1; i <= 300; ++i)
        f.hunt.add(teamPlot(QStringLiteral("VAN2"), static_cast<quint32>(i), i));
    f.files.write();
    QTRY_VERIFY(f.files.upToDate());
    QCOMPARE(stated(current).st_ino, stated(f.path()).st_ino);
    QCOMPARE(fileBytes(current), f.hunt.document(QStringLiteral("ff0000ff")));

    const ino_t before = stated(current).st_ino;
    QVERIFY(::chmod(QFile::encodeName(current).constData(), 0600) == 0);
    f.hunt.add(teamPlot(QStringLiteral("VAN3"), 1, 400));
    f.files.flush();
    QVERIFY(f.files.upToDate());
    QCOMPARE(stated(current).st_mode & 07777, 0600u);
    QVERIFY(stated(current).st_ino != before);
    QCOMPARE(fileBytes(current), fileBytes(f.path()));
    QCOMPARE(names(fileBytes(current)).size(), 301);
}

// Plots added while the writer's thread composes the file change neither
// that file nor the texts it reads; the next write has them.
void TeamFiles::aWriteHoldsTheHuntAsItWasAskedFor()
{
    Files f(true);
    for (int i = 1; i <= 4000; ++i)
        f.hunt.add(teamPlot(QStringLiteral("VAN2"), static_cast<quint32>(i), i));
    const QByteArray asked = f.files.document();
    QByteArray firstWritten;
    connect(&f.files, &HuntFiles::written, this, [&] {
        if (firstWritten.isEmpty())
            firstWritten = fileBytes(f.path());
    });
    f.files.write();
    // Into every part of the hunt, the chunks the thread reads among them.
    for (int i = 1; i <= 400; ++i) {
        f.hunt.add(teamPlot(QStringLiteral("VAN4"), static_cast<quint32>(i), (i * 37) % 4000));
        f.files.write();
    }
    QTRY_VERIFY(f.files.upToDate());
    QCOMPARE(firstWritten, asked);
    const QByteArray last = fileBytes(f.path());
    QCOMPARE(names(last).size(), 4400);
    QCOMPARE(last, f.hunt.document(QStringLiteral("ff0000ff")));
}

// At the end of a run: the write under way is waited for, what came after
// it is written here, and no write is left running or waiting.
void TeamFiles::flushLeavesEverythingWrittenAndNothingRunning_data()
{
    QTest::addColumn<int>("plots");
    // Small and big hunts alike.
    QTest::newRow("small hunt") << 1;
    QTest::newRow("big hunt") << 2000;
}

void TeamFiles::flushLeavesEverythingWrittenAndNothingRunning()
{
    QFETCH(int, plots);
    Files f(true);
    for (int i = 1; i <= plots; ++i)
        f.hunt.add(teamPlot(QStringLiteral("VAN2"), static_cast<quint32>(i), i));
    f.files.write();
    QVERIFY(f.files.busy());
    for (int i = 1; i <= 50; ++i) {
        f.hunt.add(teamPlot(QStringLiteral("VAN3"), static_cast<quint32>(i), 3000 + i));
        f.files.write();
    }
    QSignalSpy written(&f.files, &HuntFiles::written);
    f.files.flush();
    QVERIFY(!f.files.busy());
    QVERIFY(f.files.upToDate());
    QCOMPARE(written.size(), 2);
    QCOMPARE(fileBytes(f.path()), f.hunt.document(QStringLiteral("ff0000ff")));
    // Nothing comes later to write over it.
    QTest::qWait(200);
    QCOMPARE(written.size(), 2);
    QCOMPARE(f.files.writesDone(), 2);
}

// Another station's bearing in the journal: read back with its station,
// number, time, observer, bearing, quality and line.
void TeamFiles::teamBearingsInTheJournal()
{
    Plot p = teamPlot(QStringLiteral("VAN2"), 7, 42);
    p.number = 1;
    const QByteArray text = journalHeader(QStringLiteral("121226_080000"), kStart, QStringLiteral("VAN1"))
        + plotRecord(p, true) + exclusionRecord(1, true, kStart.addSecs(50));
    const JournalRead r = readJournal(text);
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(r.plots.size(), size_t(1));
    const Plot& back = r.plots[0];
    QCOMPARE(back.identity(), QStringLiteral("VAN2-7"));
    QCOMPARE(back.time.toUTC(), p.time.toUTC());
    QVERIFY(back.preciseObserver);
    QCOMPARE(back.preciseObserver->latitude, p.preciseObserver->latitude);
    QCOMPARE(back.preciseObserver->longitude, p.preciseObserver->longitude);
    QCOMPARE(back.bearing, p.bearing);
    QCOMPARE(back.quality, p.quality);
    QCOMPARE(back.lengthMiles, p.lengthMiles);
    QCOMPARE(back.positionFrom, Origin::Gps);
    QCOMPARE(back.bearingFrom, Origin::Df);
    QCOMPARE(back.row.name, p.row.name);
    QCOMPARE(back.row.position, p.row.position);
    QCOMPARE(back.row.endPoint, p.row.endPoint);
    QCOMPARE(r.excluded, (std::set<int>{1}));
}

void TeamFiles::teamMarkOnlyWidensTheRange_data()
{
    QTest::addColumn<bool>("team");
    QTest::addColumn<double>("miles");
    QTest::addColumn<bool>("ok");
    QTest::newRow("ours, selector's length") << false << 5.0 << true;
    QTest::newRow("ours, other length") << false << 12.4 << false;
    QTest::newRow("team, any length") << true << 12.4 << true;
    QTest::newRow("team, beyond any receiver") << true << 5000.0 << false;
}

// Only a bearing marked as the team's may have a line of its own length.
void TeamFiles::teamMarkOnlyWidensTheRange()
{
    QFETCH(bool, team);
    QFETCH(double, miles);
    QFETCH(bool, ok);
    Plot p = teamPlot(QStringLiteral("VAN2"), 1, 1);
    p.number = 1;
    p.lengthMiles = miles;
    const JournalRead r = readJournal(journalHeader(QStringLiteral("121226_080000"), kStart, QStringLiteral("VAN1"))
                                      + plotRecord(p, team));
    QCOMPARE(r.ok, ok);
    if (!ok)
        QVERIFY2(r.error.contains(QStringLiteral("range_mi")), qPrintable(r.error));
}

QTEST_GUILESS_MAIN(TeamFiles)
#include "tst_team_files.moc"
