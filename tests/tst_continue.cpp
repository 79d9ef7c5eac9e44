// Continuing a hunt: after a crash, a kill or EXIT, from the most recent
// journal or a named hunt file or journal; twice; without its hunt file.
// And a fast hunt killed with SIGKILL at random moments, then continued:
// every plot whose hunt file was written is back with its number, the
// operator's exclusions and the track, and the fix is the one before.
#include "fix/HuntReader.h"
#include "fix/LiveFix.h"
#include "journal/JournalFormat.h"
#include "support/HuntDrive.h"

#include <QProcess>
#include <QThread>
#include <QRandomGenerator>
#include <QtTest>

#include <QElapsedTimer>

#include <csignal>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <cstdio>
#include <memory>

using namespace lumora;
using namespace lumora::test;

namespace {

const char* const kChildFlag = "--hunt-child";

void drive(Form_Kest_Bearcast& f, FakeSerialPort& port, FakeClock& clock, int plots, int& t)
{
    for (int i = 0; i < plots; ++i) {
        driveSecond(f, port, clock, t++);
        plotTowardTransmitter(f);
    }
}

// An application object on fakes over a given data folder, as a second
// run of the program on the same machine.
struct Run {
    FakeSerialPort port;
    FakeClock clock;
    FakeDialogs dialogs;
    std::unique_ptr<Form_Kest_Bearcast> form;
    explicit Run(const QString& folder, const QDateTime& when = {})
    {
        if (when.isValid())
            clock.when = when;
        form = std::make_unique<Form_Kest_Bearcast>(folder, port, clock, dialogs);
    }
    bool start(bool continueHunt = false, const QString& file = {})
    {
        StartOptions o;
        o.continueHunt = continueHunt;
        o.continueFile = file;
        form->setStartOptions(o);
        return form->startUp();
    }
    Form_Kest_Bearcast& f() { return *form; }
};

// The child: a fast hunt that says what it has done, line by line, until
// it is killed. A line is printed once the step it names is complete.
int huntChild(const QString& folder)
{
    // Never outlives the test, nor runs on for long by itself.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    QElapsedTimer running;
    running.start();
    Run run(folder);
    if (!run.start())
        return 1;
    Form_Kest_Bearcast& f = run.f();
    for (int t = 0; t < 20000 && running.elapsed() < 60000; ++t) {
        driveSecond(f, run.port, run.clock, t);
        std::printf("TRACK %d\n", t + 1);
        plotTowardTransmitter(f);
        const int n = f.hunt().size();
        std::printf("PLOT %d %d\n", n, f.hunt().plots().back().bearing);
        // The operator drops a plot now and then, and brings one back.
        int toggle = 0;
        if (n % 3 == 0)
            toggle = n - 1;
        else if (n % 7 == 0)
            toggle = n - 4;
        if (toggle > 0) {
            std::printf("WILL %d\n", toggle);
            std::fflush(stdout);
            f.toggleFixExclusion(toggle);
            std::printf("EXCL %d %d\n", toggle, f.liveFix().isExcluded(toggle) ? 1 : 0);
        }
        while (f.liveFix().busy()) // the fix of the hunt as it now stands
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const FixResult& fix = f.liveFix().fix();
        std::printf("FIX %d %.17g %.17g\n", fix.ok ? 1 : 0, fix.latitude, fix.longitude);
        std::fflush(stdout);
        // A moment between plots, as an operator's hunt spends most of its
        // time; the kill comes there as well as in the middle of a plot.
        // Every other one longer than the fix's rest, so that the next
        // plot's fix does not wait for it.
        QCoreApplication::processEvents();
        QThread::msleep(t % 2 ? static_cast<unsigned long>(FixPace::kMinRest * 1000) + 20 : 40);
    }
    return 0;
}

} // namespace

class TestContinue : public QObject {
    Q_OBJECT
private slots:
    void continueAfterACrash();
    void continueByName_data();
    void continueByName();
    void nothingToContinue_data();
    void nothingToContinue();
    void continueDuringARun();
    void runsWithoutPlotsArePassedOver();
    void killedAtRandomMoments();
};

void TestContinue::continueAfterACrash()
{
    QTemporaryDir home;
    const QString folder = home.path() + QStringLiteral("/Vantor/");
    QString huntFile, label;
    QByteArray huntBytes;
    FixResult before;
    int t = 0;
    {
        Run first(folder);
        QVERIFY(first.start());
        drive(first.f(), first.port, first.clock, 8, t);
        first.f().toggleFixExclusion(3);
        first.f().toggleFixExclusion(6);
        first.f().toggleFixExclusion(6);
        huntFile = first.f().plotter().FILENAME_STRING();
        huntBytes = fileBytes(huntFile);
        // The estimate is worked out off the GUI thread.
        QTRY_VERIFY_WITH_TIMEOUT(!first.f().liveFix().busy(), 10000);
        before = first.f().liveFix().fix();
        label = first.f().controls().Label_IDENT.caption();
        QVERIFY(before.ok);
        // No EXIT: the run ends as a crash would end it.
    }

    // The next start, an hour later, offers to continue and begins a new hunt.
    Run second(folder, QDateTime(QDate(2026, 3, 7), QTime(10, 15, 0)));
    QVERIFY(second.start());
    QCOMPARE(second.f().unfinishedText(), QStringLiteral("The hunt of 09:05 (8 plots) ended unexpectedly. Continue it?"));
    QCOMPARE(second.f().unfinishedJournal(), journalPathFor(huntFile));
    QCOMPARE(second.f().hunt().size(), 0);
    const QString newHunt = second.f().plotter().FILENAME_STRING();
    QVERIFY(newHunt != huntFile);

    // The operator takes it up (the bar's button).
    QSignalSpy continued(&second.f(), &Form_Kest_Bearcast::huntContinued);
    QString error;
    QVERIFY2(second.f().continueHunt(second.f().unfinishedJournal(), &error), qPrintable(error));
    QCOMPARE(continued.size(), 1);
    Form_Kest_Bearcast& f = second.f();
    QCOMPARE(f.hunt().size(), 8);
    QCOMPARE(f.liveFix().excluded(), (std::set<int>{3}));
    QTRY_VERIFY_WITH_TIMEOUT(!f.liveFix().busy(), 10000);
    QCOMPARE(f.liveFix().fix().latitude, before.latitude);
    QCOMPARE(f.liveFix().fix().longitude, before.longitude);
    QCOMPARE(f.liveFix().fix().ellipse.semiMajor, before.ellipse.semiMajor);
    QCOMPARE(f.liveFix().fix().used, before.used);
    QVERIFY(f.controls().Label_IDENT.caption().startsWith(label.left(28)));
    QCOMPARE(int(f.continuedTrack().size()), t);
    QVERIFY(f.unfinishedText().isEmpty());
    // The hunt files hold the whole hunt under the original run's name; the
    // empty new hunt left no files.
    QCOMPARE(f.plotter().FILENAME_STRING(), huntFile);
    QCOMPARE(fileBytes(huntFile), huntBytes);
    QCOMPARE(fileBytes(folder + QStringLiteral("Current_Hunt.kml")), huntBytes);
    QVERIFY(!QFileInfo::exists(newHunt));
    QVERIFY(!QFileInfo::exists(journalPathFor(newHunt)));
    QCOMPARE(f.controls().window.caption(), QStringLiteral("Lumora ") + QFileInfo(huntFile).completeBaseName());
    QCOMPARE(f.controls().CmdButton_ADD_PLOT.caption(), QStringLiteral("ADD PLOT 9"));

    // Numbering and the bearings' sequence go on.
    drive(f, second.port, second.clock, 2, t);
    QCOMPARE(f.hunt().plots().back().number, 10);
    QCOMPARE(f.hunt().plots().back().identity(), f.plotter().station() + QStringLiteral("-10"));
    QCOMPARE(readHunt(fileBytes(huntFile)).plots.size(), size_t(10));
    QVERIFY(fileBytes(huntFile).startsWith(huntBytes.left(huntBytes.indexOf("</Document>"))));
    QTRY_VERIFY_WITH_TIMEOUT(!f.liveFix().busy(), 10000);
    const FixResult afterTen = f.liveFix().fix();
    QVERIFY(f.closeRequest()); // EXIT

    // After EXIT nothing is offered; asked for, the hunt continues a second time.
    Run third(folder);
    QVERIFY(third.start(true));
    QVERIFY(third.f().unfinishedText().isEmpty());
    QVERIFY2(third.dialogs.messages.isEmpty(), qPrintable(third.dialogs.messages.join(QLatin1Char('\n'))));
    QCOMPARE(third.f().hunt().size(), 10);
    QTRY_VERIFY_WITH_TIMEOUT(!third.f().liveFix().busy(), 10000);
    QCOMPARE(third.f().liveFix().fix().latitude, afterTen.latitude);
    QCOMPARE(third.f().liveFix().excluded(), (std::set<int>{3}));
    QCOMPARE(int(third.f().continuedTrack().size()), t);
    third.f().CmdButton_ADD_PLOT_Click();
    QCOMPARE(third.f().hunt().plots().back().number, 11);
    const JournalRead r = readJournal(fileBytes(journalPathFor(huntFile)));
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(int(r.plots.size()), 11);
}

void TestContinue::continueByName_data()
{
    QTest::addColumn<bool>("byHuntFile");
    QTest::addColumn<bool>("huntFileGone");
    QTest::newRow("the journal") << false << false;
    QTest::newRow("the hunt file") << true << false;
    QTest::newRow("the journal, its hunt file gone") << false << true;
}

void TestContinue::continueByName()
{
    QFETCH(bool, byHuntFile);
    QFETCH(bool, huntFileGone);
    QTemporaryDir home;
    const QString folder = home.path() + QStringLiteral("/Vantor/");
    QString huntFile;
    QByteArray huntBytes;
    int t = 0;
    {
        Run first(folder);
        QVERIFY(first.start());
        drive(first.f(), first.port, first.clock, 4, t);
        huntFile = first.f().plotter().FILENAME_STRING();
        huntBytes = fileBytes(huntFile);
        QVERIFY(first.f().closeRequest());
    }
    // A later hunt is the most recent one; the earlier is named.
    {
        Run later(folder, QDateTime(QDate(2026, 3, 8), QTime(8, 0, 0)));
        QVERIFY(later.start());
        drive(later.f(), later.port, later.clock, 2, t);
        QVERIFY(later.f().closeRequest());
    }
    if (huntFileGone)
        QVERIFY(QFile::remove(huntFile));
    Run run(folder, QDateTime(QDate(2026, 3, 9), QTime(8, 0, 0)));
    QVERIFY(run.start(true, byHuntFile ? huntFile : journalPathFor(huntFile)));
    QVERIFY2(run.dialogs.messages.isEmpty(), qPrintable(run.dialogs.messages.join(QLatin1Char('\n'))));
    QCOMPARE(run.f().hunt().size(), 4);
    QCOMPARE(fileBytes(huntFile), huntBytes); // written again when it was gone
    QCOMPARE(fileBytes(folder + QStringLiteral("Current_Hunt.kml")), huntBytes);
}

void TestContinue::nothingToContinue_data()
{
    QTest::addColumn<QString>("setup"); // what lies in the data folder
    QTest::addColumn<QString>("file");  // what is asked for ("" the most recent)
    QTest::addColumn<QString>("message");
    QTest::newRow("no journal at all") << "" << "" << "there is no journal of an earlier hunt with a plot in it.";
    QTest::newRow("a hunt file without journal")
        << "old.kml" << "old.kml" << "it has no journal beside it (old.jsonl); only a hunt recorded in a journal can be continued.";
    QTest::newRow("a file that is not there") << "" << "missing.jsonl" << "No such file or directory";
    QTest::newRow("a named pipe") << "pipe.jsonl" << "pipe.jsonl" << "a named pipe, not a file";
}

void TestContinue::nothingToContinue()
{
    QFETCH(QString, setup);
    QFETCH(QString, file);
    QFETCH(QString, message);
    QTemporaryDir home;
    const QString folder = home.path() + QStringLiteral("/Vantor/");
    QDir().mkpath(folder);
    if (setup.startsWith(QLatin1String("pipe"))) {
        // Opened, it would wait for a writer for ever.
        QCOMPARE(::mkfifo(QFile::encodeName(folder + setup).constData(), 0600), 0);
    } else if (!setup.isEmpty()) {
        QFile f(folder + setup);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(emptyKmlDocument());
    }
    Run run(folder);
    QVERIFY(run.start(true, file.isEmpty() ? QString() : folder + file));
    QTRY_COMPARE(run.dialogs.messages.size(), 1);
    QVERIFY2(run.dialogs.messages.first().contains(message), qPrintable(run.dialogs.messages.first()));
    QVERIFY(run.dialogs.messages.first().endsWith(QStringLiteral("Lumora begins a new hunt.")));
    // The new hunt runs with its journal.
    QVERIFY(run.f().journal().isOpen());
    run.f().CmdButton_ADD_PLOT_Click();
    QCOMPARE(readJournal(fileBytes(run.f().journal().path())).plots.size(), size_t(1));
}

void TestContinue::continueDuringARun()
{
    // "Continue a hunt..." from the map's menu while this run has plots:
    // this run's hunt ends as with EXIT and stays; the chosen one goes on.
    QTemporaryDir home;
    const QString folder = home.path() + QStringLiteral("/Vantor/");
    int t = 0;
    QString earlier;
    {
        Run first(folder);
        QVERIFY(first.start());
        drive(first.f(), first.port, first.clock, 3, t);
        earlier = first.f().journal().path();
    }
    Run run(folder, QDateTime(QDate(2026, 3, 8), QTime(8, 0, 0)));
    QVERIFY(run.start());
    drive(run.f(), run.port, run.clock, 2, t);
    const QString own = run.f().journal().path();
    const QString ownHunt = run.f().plotter().FILENAME_STRING();
    QVERIFY(run.f().continueHunt(earlier));
    QCOMPARE(run.f().hunt().size(), 3);
    QCOMPARE(run.f().journal().path(), earlier);
    const JournalRead ended = readJournal(fileBytes(own));
    QVERIFY(ended.ok && ended.cleanEnd);
    QCOMPARE(int(ended.plots.size()), 2);
    QCOMPARE(readHunt(fileBytes(ownHunt)).plots.size(), size_t(2));
    // The hunt under way cannot be continued into itself.
    QString error;
    QVERIFY(!run.f().continueHunt(earlier, &error));
    QVERIFY2(error.endsWith(QStringLiteral("it is the hunt under way.")), qPrintable(error));
    QCOMPARE(run.f().hunt().size(), 3);
}

void TestContinue::runsWithoutPlotsArePassedOver()
{
    // A hunt with plots ends in a crash; then two runs take no plot (one
    // crashes, one ends with EXIT). The hunt with plots is still offered,
    // and it is what --continue takes up.
    QTemporaryDir home;
    const QString folder = home.path() + QStringLiteral("/Vantor/");
    int t = 0;
    QString withPlots;
    {
        Run first(folder);
        QVERIFY(first.start());
        drive(first.f(), first.port, first.clock, 3, t);
        withPlots = first.f().journal().path();
    }
    QTest::qWait(20); // later modification times
    {
        Run empty(folder, QDateTime(QDate(2026, 3, 7), QTime(10, 0, 0)));
        QVERIFY(empty.start());
    }
    QTest::qWait(20);
    {
        Run empty(folder, QDateTime(QDate(2026, 3, 7), QTime(11, 0, 0)));
        QVERIFY(empty.start());
        QCOMPARE(empty.f().unfinishedJournal(), withPlots);
        QVERIFY(empty.f().closeRequest());
    }
    Run run(folder, QDateTime(QDate(2026, 3, 7), QTime(12, 0, 0)));
    QVERIFY(run.start(true));
    QVERIFY2(run.dialogs.messages.isEmpty(), qPrintable(run.dialogs.messages.join(QLatin1Char('\n'))));
    QCOMPARE(run.f().journal().path(), withPlots);
    QCOMPARE(run.f().hunt().size(), 3);
}

void TestContinue::killedAtRandomMoments()
{
    const int rounds = 20;
    int exactFixes = 0, plotsChecked = 0, midPlot = 0;
    for (int round = 0; round < rounds; ++round) {
        QTemporaryDir home;
        const QString folder = home.path() + QStringLiteral("/Vantor/");
        QProcess child;
        child.setProcessChannelMode(QProcess::SeparateChannels);
        child.start(QCoreApplication::applicationFilePath(), {QLatin1String(kChildFlag), folder});
        QVERIFY(child.waitForStarted(10000));
        QVERIFY(child.waitForReadyRead(20000));
        const int delay = QRandomGenerator::global()->bounded(20, 900);
        QTest::qWait(delay);
        ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
        QVERIFY(child.waitForFinished(10000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        const QByteArray out = child.readAllStandardOutput();

        // What the child reported done: the last line may be cut short.
        QList<QByteArray> lines = out.split('\n');
        lines.removeLast();
        int plots = 0, trackAtLastPlot = 0, track = 0, pending = 0;
        QList<int> bearings;
        std::set<int> excluded;
        bool fixKnown = false, fixOk = false;
        double fixLat = 0, fixLon = 0;
        for (const QByteArray& line : lines) {
            const QList<QByteArray> w = line.split(' ');
            if (w[0] == "TRACK") {
                track = w[1].toInt();
            } else if (w[0] == "PLOT") {
                plots = w[1].toInt();
                bearings << w[2].toInt();
                trackAtLastPlot = track;
                fixKnown = false;
                pending = 0;
            } else if (w[0] == "WILL") {
                pending = w[1].toInt();
            } else if (w[0] == "EXCL") {
                if (w[2] == "1")
                    excluded.insert(w[1].toInt());
                else
                    excluded.erase(w[1].toInt());
                pending = 0;
            } else if (w[0] == "FIX") {
                fixKnown = true;
                fixOk = w[1] == "1";
                fixLat = w[2].toDouble();
                fixLon = w[3].toDouble();
            }
        }
        const HuntRead killedFile = readHunt(fileBytes(folder + QStringLiteral("Current_Hunt.kml")));
        QVERIFY(killedFile.ok);

        Run run(folder, QDateTime(QDate(2026, 3, 7), QTime(23, 0, 0)));
        QVERIFY(run.start(plots > 0 || !killedFile.plots.empty()));
        if (plots == 0 && killedFile.plots.empty())
            continue; // killed before the first plot
        QVERIFY2(run.dialogs.messages.isEmpty(), qPrintable(run.dialogs.messages.join(QLatin1Char('\n'))));
        const Form_Kest_Bearcast& f = run.f();
        const int back = f.hunt().size();
        const QString where = QStringLiteral("round %1, killed after %2 ms: %3 plots reported, %4 in the hunt file, %5 back")
                                  .arg(round)
                                  .arg(delay)
                                  .arg(plots)
                                  .arg(killedFile.plots.size())
                                  .arg(back);
        // Every plot whose hunt file was written is back; at most the one
        // being taken when the kill came is there besides.
        QVERIFY2(back >= int(killedFile.plots.size()) && back >= plots && back <= plots + 1, qPrintable(where));
        for (int i = 0; i < plots; ++i) {
            QCOMPARE(f.hunt().plots()[size_t(i)].number, i + 1);
            QCOMPARE(f.hunt().plots()[size_t(i)].bearing, bearings[i]);
        }
        const HuntRead continuedFile = readHunt(fileBytes(f.plotter().FILENAME_STRING()));
        for (size_t i = 0; i < killedFile.plots.size(); ++i) {
            QCOMPARE(continuedFile.plots[i].latitude, killedFile.plots[i].latitude);
            QCOMPARE(continuedFile.plots[i].longitude, killedFile.plots[i].longitude);
            QCOMPARE(continuedFile.plots[i].bearing, killedFile.plots[i].bearing);
        }
        plotsChecked += plots;
        // The exclusions as reported, or with the one under way.
        std::set<int> withPending = excluded;
        if (pending > 0 && !withPending.erase(pending))
            withPending.insert(pending);
        QVERIFY2(f.liveFix().excluded() == excluded || (pending > 0 && f.liveFix().excluded() == withPending),
                 qPrintable(where));
        // The track up to the last plot was on disk with it.
        QVERIFY2(int(f.continuedTrack().size()) >= trackAtLastPlot && int(f.continuedTrack().size()) <= track + 1,
                 qPrintable(where + QStringLiteral(", track %1 of %2 (%3 at the last plot)")
                                        .arg(f.continuedTrack().size())
                                        .arg(track)
                                        .arg(trackAtLastPlot)));
        if (back == plots + 1)
            ++midPlot;
        // The fix is the one the child had, when nothing happened after it.
        if (fixKnown && back == plots && f.liveFix().excluded() == excluded) {
            QTRY_VERIFY(!f.liveFix().busy());
            QCOMPARE(f.liveFix().fix().ok, fixOk);
            QCOMPARE(f.liveFix().fix().latitude, fixLat);
            QCOMPARE(f.liveFix().fix().longitude, fixLon);
            ++exactFixes;
        }
    }
    qInfo("%d kills, %d plots checked, %d in the middle of a plot, the fix compared exactly after %d", rounds,
          plotsChecked, midPlot, exactFixes);
    QVERIFY(plotsChecked > rounds);
    QVERIFY(exactFixes >= 3);
}

int main(int argc, char* argv[])
{
    if (argc == 3 && qstrcmp(argv[1], kChildFlag) == 0) {
        QCoreApplication app(argc, argv);
        return huntChild(QString::fromLocal8Bit(argv[2]));
    }
    QCoreApplication app(argc, argv);
    TestContinue test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_continue.moc"
