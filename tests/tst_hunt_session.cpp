// The ordered path after a plot: the hunt files on disk first, then the
// fix file, then one update of the map, traced on the file system itself.
#include "app/HuntSession.h"
#include "app/MapFeed.h"
#include "common/Geodesy.h"
#include "support/Drive.h"
#include "support/Fakes.h"
#include "support/Observe.h"
#include "support/TestUtil.h"

#include <QtTest>

#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

using namespace lumora;
using namespace lumora::test;

namespace {

// The names renamed into a folder, in the order the system saw them.
class RenameTrace {
public:
    explicit RenameTrace(const QString& folder)
    {
        fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd_ >= 0)
            ::inotify_add_watch(fd_, QFile::encodeName(folder).constData(), IN_MOVED_TO);
    }
    ~RenameTrace()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool ok() const { return fd_ >= 0; }
    // Names renamed in since the last call.
    QStringList take()
    {
        alignas(inotify_event) char buffer[16384];
        for (;;) {
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n <= 0)
                break;
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
                if (e->len > 0)
                    names_ << QFile::decodeName(e->name);
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
        }
        QStringList out;
        out.swap(names_);
        return out;
    }

private:
    int fd_ = -1;
    QStringList names_;
};

} // namespace

class TestHuntSession : public QObject {
    Q_OBJECT
private slots:
    void filesThenFixThenOneMapUpdate_data();
    void filesThenFixThenOneMapUpdate();
    void otherStationsFilesThenFixThenOneMapUpdate();
    void exclusionIsOneMapUpdate();
    void labelMeasuresFromTheDisplays();
};

void TestHuntSession::filesThenFixThenOneMapUpdate_data()
{
    QTest::addColumn<bool>("background");
    QTest::newRow("files written at once") << false;
    QTest::newRow("files written on their thread") << true;
}

void TestHuntSession::filesThenFixThenOneMapUpdate()
{
    QFETCH(bool, background);
    Rig rig;
    QVERIFY(rig.start());
    Form_Kest_Bearcast& f = rig.f();
    if (background)
        f.plotter().huntFiles().setBackgroundFrom(0);
    MapFeed feed(f);
    RenameTrace trace(rig.folder());
    QVERIFY(trace.ok());
    const QString stamped = QFileInfo(f.plotter().FILENAME_STRING()).fileName();

    // What stands on disk at each step, and the map's updates between.
    QStringList steps;
    int scenes = 0;
    connect(&f.hunt(), &Hunt::plotAdded, this, [&] { steps << QStringLiteral("added: ") + trace.take().join(','); });
    connect(&f.session(), &HuntSession::huntWritten, this,
            [&] { steps << QStringLiteral("hunt: ") + trace.take().join(','); });
    connect(&f.session(), &HuntSession::fixWritten, this,
            [&] { steps << QStringLiteral("fix: ") + trace.take().join(','); });
    connect(&feed, &MapFeed::sceneChanged, this, [&] {
        ++scenes;
        steps << QStringLiteral("scene: ") + trace.take().join(',');
    });

    for (int plot = 1; plot <= 3; ++plot) {
        trace.take();
        steps.clear();
        scenes = 0;
        QSignalSpy settled(&f.session(), &HuntSession::plotSettled);
        f.CmdButton_ADD_PLOT_Click();
        // The fix is worked out off this thread; the rest waits for it.
        QVERIFY(settled.wait(5000));
        QCOMPARE(steps, (QStringList{QStringLiteral("added: "), QStringLiteral("hunt: %1,Current_Hunt.kml").arg(stamped),
                                     QStringLiteral("fix: Current_Fix.kml"), QStringLiteral("scene: ")}));
        QCOMPARE(scenes, 1);
        QCOMPARE(feed.scene().plots.size(), size_t(plot));
        // The plots before are as they were: the map need not look at them.
        QCOMPARE(feed.scene().plotsUnchanged, size_t(plot - 1));
        QCOMPARE(trace.take(), QStringList{});
        f.plotter().Timer_BLINK_Timer();
    }
    QVERIFY(rig.dialogs.messages.isEmpty());
}

// Other stations' bearings take the same path: the files hold them before
// the fix, and the bearings that came during one write settle together.
void TestHuntSession::otherStationsFilesThenFixThenOneMapUpdate()
{
    Rig rig;
    QVERIFY(rig.start());
    Form_Kest_Bearcast& f = rig.f();
    MapFeed feed(f);
    RenameTrace trace(rig.folder());
    QVERIFY(trace.ok());
    const QString stamped = QFileInfo(f.plotter().FILENAME_STRING()).fileName();
    QStringList steps;
    int scenes = 0;
    connect(&f.hunt(), &Hunt::plotAdded, this, [&] { steps << QStringLiteral("added: ") + trace.take().join(','); });
    connect(&f.plotter(), &Plotter::othersRecorded, this, [&](const Plot& p) {
        steps << QStringLiteral("hunt %1: ").arg(p.identity()) + trace.take().join(',');
    });
    connect(&f.session(), &HuntSession::fixWritten, this,
            [&] { steps << QStringLiteral("fix: ") + trace.take().join(','); });
    connect(&feed, &MapFeed::sceneChanged, this, [&] {
        ++scenes;
        steps << QStringLiteral("scene: ") + trace.take().join(',');
    });
    // Three lines crossing near 34.49 N 119.69 W, as the team adds them.
    const struct { double lat, lon; int bearing; } lines[] = {{34.40, -119.80, 45}, {34.60, -119.60, 213},
                                                               {34.40, -119.60, 322}};
    trace.take();
    QSignalSpy settled(&f.session(), &HuntSession::plotSettled);
    quint32 sequence = 0;
    for (const auto& l : lines) {
        Plot p;
        p.time = rig.clock.now();
        p.latitude = static_cast<float>(l.lat);
        p.longitude = static_cast<float>(l.lon);
        p.bearing = l.bearing;
        p.lengthMiles = 10;
        p.station = QStringLiteral("VAN2");
        p.sequence = ++sequence;
        p.row = plotRow(p.latitude, p.longitude, p.latitude + 0.1f, p.longitude + 0.1f, p.identity());
        f.plotter().hunt().add(p);
    }
    QVERIFY(settled.wait(5000));
    QTRY_VERIFY(!f.liveFix().busy());
    // The first bearing's write, then one for the two that came during it;
    // only then the newest is announced.
    QCOMPARE(steps, (QStringList{QStringLiteral("added: "), QStringLiteral("added: "), QStringLiteral("added: "),
                                 QStringLiteral("hunt VAN2-3: %1,Current_Hunt.kml,%1,Current_Hunt.kml").arg(stamped),
                                 QStringLiteral("fix: Current_Fix.kml"), QStringLiteral("scene: ")}));
    QCOMPARE(scenes, 1);
    QCOMPARE(settled.size(), 1);
    QCOMPARE(settled.first().at(0).value<Plot>().identity(), QStringLiteral("VAN2-3"));
    QCOMPARE(placemarks(rig.folder() + QStringLiteral("Current_Hunt.kml")), 3);
    QVERIFY(f.liveFix().fix().ok);
}

void TestHuntSession::exclusionIsOneMapUpdate()
{
    Rig rig;
    QVERIFY(rig.start());
    Form_Kest_Bearcast& f = rig.f();
    MapFeed feed(f);
    for (int i = 0; i < 3; ++i) {
        f.CmdButton_BRGX10_UP_Click();
        f.CmdButton_ADD_PLOT_Click();
        QTRY_VERIFY(!f.liveFix().busy());
    }
    RenameTrace trace(rig.folder());
    QSignalSpy scenes(&feed, &MapFeed::sceneChanged);
    QSignalSpy settled(&f.session(), &HuntSession::plotSettled);
    feed.toggleExclusion(2);
    QVERIFY(scenes.wait(5000));
    QTRY_VERIFY(!f.liveFix().busy());
    QCOMPARE(scenes.count(), 1);
    QCOMPARE(settled.count(), 0);
    QVERIFY(feed.scene().plots[1].excluded);
    QCOMPARE(feed.scene().plotsUnchanged, size_t(0)); // an exclusion: all looked at again
    QCOMPARE(trace.take(), QStringList{QStringLiteral("Current_Fix.kml")});
}

// Without a GPS the label's way to the fix starts where the displays say
// the operator stands now: after the last plot, and after stepping away.
void TestHuntSession::labelMeasuresFromTheDisplays()
{
    Rig rig;
    QVERIFY(rig.start());
    Form_Kest_Bearcast& f = rig.f();
    auto wayFromDisplays = [&f] {
        const Position p = computePosition(f.plotter().displayedPosition());
        const FixResult& fix = f.liveFix().fix();
        return distanceBearing({p.latitude, p.longitude}, {fix.latitude, fix.longitude}).bearingDeg;
    };
    auto labelSays = [&f](int bearing) {
        return f.liveFix().label().contains(QStringLiteral(" AT %1 ").arg(bearing, 3, 10, QLatin1Char('0')));
    };
    // Two crossing lines, the second 20' further north.
    setBearing(f, "045");
    f.CmdButton_ADD_PLOT_Click();
    QTRY_VERIFY(!f.liveFix().busy());
    f.plotter().Timer_BLINK_Timer();
    f.CmdButton_LAT_MINX10_UP_Click();
    f.CmdButton_LAT_MINX10_UP_Click();
    setBearing(f, "135");
    f.CmdButton_ADD_PLOT_Click();
    QTRY_VERIFY(!f.liveFix().busy());
    QVERIFY2(f.liveFix().fix().ok, qPrintable(f.liveFix().fix().reason));
    const int afterPlot = wayFromDisplays();
    QVERIFY2(afterPlot > 90 && afterPlot < 180, qPrintable(QString::number(afterPlot)));
    QVERIFY2(labelSays(afterPlot), qPrintable(f.liveFix().label()));
    // A degree south by hand: the fix now lies to the north-east.
    f.CmdButton_LAT_DEGX1_DN_Click();
    const int stepped = wayFromDisplays();
    QVERIFY2(stepped < 90, qPrintable(QString::number(stepped)));
    QVERIFY2(labelSays(stepped), qPrintable(f.liveFix().label()));
}

QTEST_GUILESS_MAIN(TestHuntSession)
#include "tst_hunt_session.moc"
