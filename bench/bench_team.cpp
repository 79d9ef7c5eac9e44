// A team hunt at scale: 20 stations each sending a bearing a second for two
// hours of simulated time into one Lumora. Figures: the work per bearing
// on the window's thread (parse, identity check, into the hunt, its
// placemark for the hunt files), the longest single stall, the share of a
// core with the hunt files written on their own thread, what one fix
// update costs as the hunt grows (how soon the fix can follow a bearing),
// and what rewriting the hunt files costs.
#include "fix/FixEstimate.h"
#include "fix/LiveFix.h"
#include "common/AtomicFile.h"
#include "plot/Hunt.h"
#include "plot/HuntFiles.h"
#include "plot/NumberText.h"
#include "support/Fakes.h"
#include "support/FakeTeamLink.h"
#include "team/TeamHunt.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <time.h>
#include <vector>

using namespace lumora;
using namespace lumora::test;

namespace {
// Time this thread ran, so that another program's turn on a shared
// machine does not count as our stall.
qint64 threadNs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

constexpr int kStations = 20;
constexpr int kSeconds = 2 * 3600;

std::vector<FixBearing> fixInput(const Hunt& hunt)
{
    std::vector<FixBearing> out;
    out.reserve(hunt.plots().size());
    for (const Plot& p : hunt.plots())
        out.push_back({p.number, numberText(p.latitude).toDouble(), numberText(p.longitude).toDouble(),
                       double(p.bearing), false});
    return out;
}
} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    std::printf("Team hunt at scale (%s build): %d stations x 1 bearing/s for %d s of simulated time\n",
                LUMORA_BUILD_TYPE, kStations, kSeconds);

    FakeTeamBus bus;
    FakeClock clock;
    clock.when = QDateTime(QDate(2026, 12, 12), QTime(8, 0, 0), Qt::UTC);
    Hunt hunt;
    FakeTeamLink link(bus);
    TeamSettings settings;
    settings.station = QStringLiteral("HOME");
    TeamHunt team(settings, hunt, link, clock);
    // The hunt files as the plotter keeps them: each bearing's placemark
    // rendered as it joins, the files written on the writer's thread.
    QTemporaryDir dir;
    HuntFiles files;
    files.setPaths({dir.filePath(QStringLiteral("hunt.kml")), dir.filePath(QStringLiteral("Current_Hunt.kml"))});
    files.setColour(QStringLiteral("ff0000ff"));
    QObject::connect(&hunt, &Hunt::plotAdded, &files, [&files](const Plot& p) {
        files.add(p);
        files.write(false);
    });

    // The stations drive round a transmitter at 10 to 15 km.
    std::mt19937_64 rng(7);
    std::normal_distribution<double> noise(0, 4);
    const GeoPoint tx{34.49, -119.69};
    std::vector<QByteArray> batch(kStations);
    std::vector<qint64> perSecondNs;
    perSecondNs.reserve(kSeconds);
    int worstAt = 0;
    std::vector<qint64> eventNs;
    eventNs.reserve(size_t(kStations) * kSeconds);
    qint64 worstEventNs = 0, totalNs = 0, firstNs = 0, worstWallNs = 0;
    struct Window {
        int bearings;
        double usPerBearing;
        qint64 worstSecondNs;
        double share;
    };
    std::vector<Window> windows;
    qint64 windowNs = 0, windowWorstNs = 0;
    QElapsedTimer t;
    for (int s = 0; s < kSeconds; ++s) {
        const QDateTime now = clock.when.toUTC();
        for (int k = 0; k < kStations; ++k) {
            const double around = (k * 18.0 + s * 0.05) * M_PI / 180.0;
            const double km = 10 + 5 * ((k % 5) / 4.0);
            CotBearing b;
            b.station = QStringLiteral("VAN%1").arg(k + 1);
            b.sequence = static_cast<quint32>(s + 1);
            b.taken = now;
            b.observer = {tx.latitude + km / 111.0 * std::cos(around),
                          tx.longitude + km / (111.0 * std::cos(tx.latitude * M_PI / 180)) * std::sin(around)};
            b.bearingDeg = std::fmod(std::atan2(-std::sin(around), -std::cos(around)) * 180 / M_PI + 360 + noise(rng), 360.0);
            b.rangeMetres = 20000;
            batch[static_cast<size_t>(k)] = bearingEvent(b, now, -16776961);
        }
        qint64 secondNs = 0;
        for (const QByteArray& e : batch) {
            t.start();
            const qint64 cpu0 = threadNs();
            team.receive(e);
            const qint64 ns = threadNs() - cpu0;
            worstWallNs = std::max(worstWallNs, t.nsecsElapsed());
            // The first bearing loads the time zones and the like once.
            if (s > 0)
                eventNs.push_back(ns);
            if (s > 0 && ns > worstEventNs) {
                worstEventNs = ns;
                worstAt = hunt.size();
            }
            else
                firstNs = std::max(firstNs, ns);
            secondNs += ns;
        }
        const qint64 cpu0 = threadNs();
        team.tick();
        // Written hunt files come back to this thread here.
        QCoreApplication::processEvents();
        const qint64 tickNs = threadNs() - cpu0;
        worstEventNs = std::max(worstEventNs, tickNs);
        secondNs += tickNs;
        perSecondNs.push_back(secondNs);
        totalNs += secondNs;
        // Each half hour: the GUI thread's cost per bearing as the hunt grew.
        windowNs += secondNs;
        windowWorstNs = std::max(windowWorstNs, secondNs);
        if ((s + 1) % 1800 == 0) {
            windows.push_back({hunt.size(), double(windowNs) / 1000.0 / (1800.0 * kStations), windowWorstNs,
                               100.0 * double(windowNs) / 1e9 / 1800.0});
            windowNs = windowWorstNs = 0;
        }
        clock.when = clock.when.addSecs(1);
    }
    perSecondNs.erase(perSecondNs.begin());
    std::sort(perSecondNs.begin(), perSecondNs.end());
    files.flush();
    std::printf("  bearings in the hunt:            %d (duplicates %d, refused %d)\n", hunt.size(),
                team.duplicateCount(), team.refusedCount());
    std::printf("  hunt files: %d writes on the writer's thread while the bearings came, %.1f MB each at the end\n",
                files.writesDone(), double(files.bytes()) / 1e6);
    std::printf("  GUI thread per bearing (CPU):    %.1f us mean, %.2f ms worst single bearing (GUI stall)\n",
                double(totalNs) / 1000.0 / hunt.size(), double(worstEventNs) / 1e6);
    std::sort(eventNs.begin(), eventNs.end());
    const auto over16 = eventNs.end() - std::upper_bound(eventNs.begin(), eventNs.end(), qint64(16000000));
    std::printf("  per bearing, 99.9th percentile:  %.3f ms; bearings over 16 ms: %ld of %zu (worst at plot %d)\n",
                double(eventNs[eventNs.size() * 999 / 1000]) / 1e6, long(over16), eventNs.size(), worstAt);
    std::printf("  worst single bearing, wall time: %.2f ms (includes other programs' turns on this machine)\n",
                double(worstWallNs) / 1e6);
    std::printf("  first bearing (one-time set-up): %.2f ms\n", double(firstNs) / 1e6);
    std::printf("  GUI thread per simulated second: %.2f ms median, %.2f ms worst\n",
                double(perSecondNs[perSecondNs.size() / 2]) / 1e6, double(perSecondNs.back()) / 1e6);
    for (const Window& w : windows)
        std::printf("    up to %6d bearings: %5.1f us per bearing, worst second %.2f ms, %.2f %% of a core\n",
                    w.bearings, w.usPerBearing, double(w.worstSecondNs) / 1e6, w.share);
    const double guiShare = 100.0 * double(totalNs) / 1e9 / kSeconds;
    std::printf("  CPU of the GUI thread:           %.2f %% of a core\n", guiShare);

    double writerShare = 0;
    // The writer's thread at the end of the hunt: one write of every
    // placemark, then a pause of kPauseFactor times its CPU before the next.
    {
        for (int i = 0; i < 3; ++i) {
            files.setColour(i % 2 ? QStringLiteral("ff0000ff") : QStringLiteral("ff00ff00"));
            files.write(false);
            while (!files.upToDate())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        }
        const double cpuMs = double(files.lastWriteCpuNs()) / 1e6, wallMs = double(files.lastWriteWallNs()) / 1e6;
        const double intervalMs = wallMs + double(HuntFiles::kPauseFactor) * cpuMs;
        writerShare = 100.0 * cpuMs / intervalMs;
        std::printf("  hunt files, %d placemarks on the writer's thread: %.0f ms CPU, %.0f ms wall per write;\n"
                    "    written at most every %.2f s: %.2f %% of a core\n",
                    files.placemarks(), cpuMs, wallMs, intervalMs / 1000.0, writerShare);
        std::printf("  CPU at 20 stations after two hours (GUI thread + writer): %.2f %% of a core\n",
                    guiShare + writerShare);
    }
    // What the window's thread did before: the whole text and both files
    // written there, every 2 s at the least.
    {
        t.start();
        const QByteArray doc = hunt.document(QStringLiteral("ff0000ff"));
        QString reason;
        writeFileAtomically(dir.filePath(QStringLiteral("hunt.kml")), doc, &reason);
        writeFileAtomically(dir.filePath(QStringLiteral("Current_Hunt.kml")), doc, &reason);
        std::printf("  the same written whole on the window's thread: %.1f ms stall\n", double(t.nsecsElapsed()) / 1e6);
    }

    // A duplicate storm: every bearing of the last minute again.
    std::vector<QByteArray> storm;
    for (int k = 0; k < kStations; ++k)
        for (int s = kSeconds - 60; s < kSeconds; ++s) {
            CotBearing b;
            b.station = QStringLiteral("VAN%1").arg(k + 1);
            b.sequence = static_cast<quint32>(s + 1);
            b.taken = clock.when.toUTC();
            b.observer = {34.4, -119.7};
            b.bearingDeg = 10;
            b.rangeMetres = 1000;
            storm.push_back(bearingEvent(b, clock.when.toUTC(), 0));
        }
    const int again = static_cast<int>(storm.size());
    t.start();
    for (const QByteArray& e : storm)
        team.receive(e);
    std::printf("  duplicates dropped:              %.1f us each (%d)\n", double(t.nsecsElapsed()) / 1000.0 / again,
                again);

    // The fix over the hunt as it grows: one update is how long the fix
    // takes to follow a bearing when it is worked out once per batch.
    std::printf("  fix update (robust estimate over the whole hunt):\n");
    const std::vector<FixBearing> all = fixInput(hunt);
    for (const size_t n : {size_t(1200), size_t(12000), size_t(36000), size_t(72000), all.size()}) {
        const std::vector<FixBearing> part(all.begin(), all.begin() + static_cast<long>(std::min(n, all.size())));
        t.start();
        const FixResult f = estimateFix(part);
        const double ms = double(t.nsecsElapsed()) / 1e6;
        std::printf("    %6zu bearings (%5.1f min): %8.1f ms%s, %.4f %.4f\n", part.size(),
                    double(part.size()) / kStations / 60.0, ms, f.ok ? "" : " NO FIX", f.latitude, f.longitude);
        if (ms > 5000) {
            std::printf("    (larger hunts not timed: the estimate grows faster than the hunt)\n");
            break;
        }
    }
    // The live fix keeps its estimator: one more second of bearings, then
    // its rest (kRestPerBusy times the estimate, bounded so that a bearing
    // waits under a second). The CPU of the whole at the end of the hunt.
    std::printf("  live fix, kept up (one more second of bearings), then its rest:\n");
    double fixShare = 0;
    for (const size_t n : {size_t(12000), size_t(36000), size_t(72000), all.size()}) {
        const std::vector<FixBearing> part(all.begin(), all.begin() + static_cast<long>(std::min(n, all.size())));
        FixEstimator kept;
        kept.estimate(std::vector<FixBearing>(part.begin(), part.end() - kStations));
        t.start();
        const FixResult f = kept.estimate(part);
        const double secs = double(t.nsecsElapsed()) / 1e9;
        fixShare = 100.0 * secs / (secs + FixPace::rest(secs));
        std::printf("    %6zu bearings: %6.1f ms%s, rest %4.0f ms: %5.2f %% of a core\n", part.size(), secs * 1e3,
                    f.ok ? "" : " NO FIX", FixPace::rest(secs) * 1e3, fixShare);
    }
    std::printf("  CPU at 20 stations after two hours (GUI thread + writer + live fix): %.2f %% of a core\n",
                guiShare + writerShare + fixShare);

    return 0;
}
