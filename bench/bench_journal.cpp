// lumora_bench_journal: what the journal costs a plot at 1,000 plots, how
// long continuing a 1,000-plot hunt with a one-hour track takes, and what
// a busy team's bearings cost it. It
// prints figures and fails only when something is broken, never on time.
#include "journal/Journal.h"
#include "journal/JournalFormat.h"
#include "plot/Hunt.h"
#include "plot/Geometry.h"
#include "support/Drive.h"
#include "support/Fakes.h"
#include "support/NmeaStream.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#ifndef LUMORA_BUILD_TYPE
// Lets the heading's printf build when the build does not define the build type.
#define LUMORA_BUILD_TYPE ""
#endif

using namespace lumora;
using namespace lumora::test;
using Steady = std::chrono::steady_clock;

namespace {

// Counts failures. It alone sets the exit code, and times never do.
int g_broken = 0;

void broken(const QString& what)
{
    std::printf("   BROKEN: %s\n", qPrintable(what));
    ++g_broken;
}

double msSince(Steady::time_point t0)
{
    return std::chrono::duration<double, std::milli>(Steady::now() - t0).count();
}

// Upper middle value for an even count, and 0 for an empty vector.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// A journal of `plots` plots over `seconds` seconds: a track point and a
// second of the serial line (GPS and DF unit, as a receiver sends them)
// every second, the plots spread over the hour, observers driving east
// and taking bearings of one transmitter.
QByteArray hourJournal(int plots, int seconds)
{
    // The fixed seed makes every call build the same journal.
    std::mt19937 rng(7);
    const QDateTime start(QDate(2026, 3, 7), QTime(9, 0, 0));
    QByteArray out = journalHeader(QStringLiteral("030726_090000"), start, QStringLiteral("BENCH"));
    const Stream stream = makeStream(seconds, false, rng);
    int plot = 0;
    for (int t = 0; t < seconds; ++t) {
        const QDateTime when = start.addSecs(t);
        // secondEnds holds the end offset of each second of the stream, so second t runs from the
        // previous end to its own.
        const qsizetype from = t == 0 ? 0 : stream.secondEnds[size_t(t - 1)];
        out += serialRecord(when, stream.bytes.mid(from, stream.secondEnds[size_t(t)] - from));
        // The track drifts north-east by 0.00005 deg of latitude and 0.0001 deg of longitude a
        // second.
        const double lat = 34.40 + 0.00005 * t, lon = -119.80 + 0.0001 * t;
        out += trackRecord(when, lat, lon);
        // Plot k is written in the first second t with k × seconds / plots ≤ t. At 1,000 plots in
        // 3,600 s, plot 1 falls at t = 3, about one every 3.6 s. At 600 s, several plots share a
        // second.
        while (plot < plots && plot * seconds / plots <= t) {
            ++plot;
            Plot p;
            p.number = plot;
            p.station = QStringLiteral("BENCH");
            p.sequence = quint32(plot);
            p.time = when;
            // Kept as the display holds them: 0.01 minute, then float.
            p.latitude = float(std::round(lat * 6000) / 6000);
            p.longitude = float(std::round(lon * 6000) / 6000);
            for (auto& d : p.digits)
                d = QStringLiteral("0");
            p.latHemisphere = LatHemisphere::North;
            p.longHemisphere = LongHemisphere::West;
            // Towards a transmitter north of the drive, give or take a few
            // degrees, so that the hunt has a fix.
            const double dy = 34.62 - lat, dx = (-119.60 - lon) * std::cos(lat * M_PI / 180.0);
            // atan2 of the longitude gap, scaled by cos(lat), over the latitude gap is the azimuth
            // to the transmitter. (plot × 7) % 9 - 4 adds -4 to +4 deg, so plot 1 gets +3. Adding
            // 360 before % keeps the result in 0-359.
            p.bearing = (int(std::lround(std::atan2(dx, dy) * 180.0 / M_PI)) + (plot * 7) % 9 - 4 + 360) % 360;
            p.lengthMiles = 5;
            const QString b = QString::number(p.bearing).rightJustified(3, QLatin1Char('0'));
            // The length "5" matches lengthMiles.
            const Offsets o = computeEndpoint({b.mid(0, 1), b.mid(1, 1), b.mid(2, 1)}, QStringLiteral("5"),
                                              p.latitude);
            p.endLatitude = p.latitude + o.deltaLatitude;
            p.endLongitude = p.longitude + o.deltaLongitude;
            p.positionFrom = Origin::Gps;
            p.bearingFrom = Origin::Df;
            p.quality = plot % 10;
            p.row = plotRow(p.latitude, p.longitude, p.endLatitude, p.endLongitude, when.toString(QStringLiteral("H:mm:ss")));
            out += plotRecord(p);
            // Every ninth plot also writes an exclusion of the plot two before it: plot 9 excludes
            // plot 7.
            if (plot % 9 == 0)
                out += exclusionRecord(plot - 2, true, when);
        }
    }
    return out;
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    // True only when every byte was written.
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    std::printf("Journal (%s build)\n", LUMORA_BUILD_TYPE);

    const int kPlots = 1000, kSeconds = 3600;
    const QByteArray journal = hourJournal(kPlots, kSeconds);

    // Reading alone, and continuing whole: parse, hunt files, fix, map.
    {
        std::vector<double> reads;
        for (int i = 0; i < 5; ++i) {
            const auto t0 = Steady::now();
            const JournalRead r = readJournal(journal);
            reads.push_back(msSince(t0));
            // One track point per second means the track must read back with kSeconds points.
            if (!r.ok || int(r.plots.size()) != kPlots || int(r.track.size()) != kSeconds)
                broken(QStringLiteral("the bench journal reads back wrong: %1").arg(r.error));
        }
        std::vector<double> continues;
        for (int i = 0; i < 5; ++i) {
            // A fresh rig each time, so each run continues the hunt from scratch.
            Rig rig;
            QDir().mkpath(rig.folder());
            const QString path = rig.folder() + QStringLiteral("030726_090000.jsonl");
            if (!writeFile(path, journal)) {
                broken(QStringLiteral("cannot write %1").arg(path));
                break;
            }
            if (!rig.start())
                broken(QStringLiteral("start-up failed"));
            const auto t0 = Steady::now();
            QString error;
            const bool ok = rig.f().continueHunt(path, &error);
            // The hunt files and the fix are worked out off this thread:
            // continuing is done when both are.
            while (ok && msSince(t0) < 10000
                   && (!rig.f().plotter().huntFiles().upToDate() || rig.f().liveFix().busy()))
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
            continues.push_back(msSince(t0));
            // The bearings are aimed at one transmitter, so a hunt continued without a fix counts
            // as broken.
            if (!ok || rig.f().hunt().size() != kPlots || !rig.f().liveFix().fix().ok)
                broken(QStringLiteral("continuing failed: %1").arg(error));
        }
        std::printf("  Continuing a hunt of %d plots with a one-hour track (%d points, %d s of serial line, %.1f MB):\n"
                    "    %.0f ms (goal: within 200 ms), of which reading the journal %.0f ms\n",
                    kPlots, kSeconds, kSeconds, double(journal.size()) / 1e6, median(continues), median(reads));
    }

    // A plot at 1,000 plots with and without the journal, taken in turns.
    {
        Rig rig;
        QDir().mkpath(rig.folder());
        const QString path = rig.folder() + QStringLiteral("030726_090000.jsonl");
        // The same 1,000 plots packed into 600 s.
        writeFile(path, hourJournal(kPlots, 600));
        if (!rig.start() || !rig.f().continueHunt(path))
            broken(QStringLiteral("cannot set up the 1,000-plot hunt"));
        Form_Kest_Bearcast& f = rig.f();
        const Journal& j = f.journal();
        std::vector<double> with, without;
        int syncs = 0, taken = 0;
        for (int i = 0; i < 40; ++i) {
            const bool journaled = i % 2 == 0;
            // Even turns plot with the journal and odd turns without it. i % 4 gives each
            // with/without pair the same bearing, 045 or 050, changing between pairs.
            f.plotter().setLog(journaled ? static_cast<PlotLog*>(const_cast<Journal*>(&j)) : nullptr);
            setBearing(f, i % 4 < 2 ? "045" : "050");
            const int before = j.syncs();
            const auto t0 = Steady::now();
            f.CmdButton_ADD_PLOT_Click();
            (journaled ? with : without).push_back(msSince(t0));
            if (journaled) {
                syncs += j.syncs() - before;
                ++taken;
            }
        }
        f.plotter().setLog(const_cast<Journal*>(&j));
        const double a = median(without), b = median(with);
        std::printf("  A plot at %d plots: %.1f ms without the journal, %.1f ms with it (%+.0f %%), %.1f fdatasync "
                    "per plot\n    (goal: at most one fdatasync and 10 %%)\n",
                    kPlots, a, b, a > 0 ? (b - a) / a * 100.0 : 0.0, taken ? double(syncs) / taken : 0.0);
        // Each journaled plot must cost exactly one fdatasync.
        if (syncs != taken)
            broken(QStringLiteral("%1 fdatasync for %2 plots").arg(syncs).arg(taken));
    }
    // Other stations' bearings, twenty a second for ten minutes: each goes
    // into the journal as it joins the hunt, written with the next second.
    {
        QTemporaryDir dir;
        FakeClock clock;
        clock.when = QDateTime(QDate(2026, 3, 7), QTime(9, 0, 0));
        Journal j(clock);
        const QString path = dir.filePath(QStringLiteral("030726_090000.jsonl"));
        j.create(path, QStringLiteral("030726_090000"), QStringLiteral("BENCH"));
        // 20 bearings a second for 600 s gives 12,000 plots.
        const int kTeam = 20 * 600;
        const int syncs = j.syncs();
        double recordMs = 0, flushMs = 0, worstFlushMs = 0;
        for (int i = 1; i <= kTeam; ++i) {
            Plot p;
            p.number = i;
            p.time = clock.when;
            p.latitude = 34.4f;
            p.longitude = -119.7f;
            // Each plot's precise observer moves 1e-6 deg, so no two are the same.
            p.preciseObserver = GeoPoint{34.4 + i * 1e-6, -119.7};
            p.bearing = i % 360;
            // 20 km expressed in miles.
            p.lengthMiles = 20000 / 1609.344;
            p.endLatitude = 34.5f;
            p.endLongitude = -119.6f;
            p.positionFrom = Origin::Gps;
            p.bearingFrom = Origin::Df;
            p.station = QStringLiteral("VAN%1").arg(i % 20 + 1);
            // Stations VAN1 to VAN20, each with a sequence that rises once every 20 plots.
            p.sequence = static_cast<quint32>(i / 20 + 1);
            p.quality = i % 10;
            p.row = plotRow(p.latitude, p.longitude, p.endLatitude, p.endLongitude, p.identity());
            auto t0 = Steady::now();
            j.recordTeamPlot(p);
            recordMs += msSince(t0);
            // Every 20 records is one second: the journal is flushed, the flush is timed and the
            // fake clock moves on by a second.
            if (i % 20 == 0) {
                t0 = Steady::now();
                j.flush();
                const double ms = msSince(t0);
                flushMs += ms;
                worstFlushMs = std::max(worstFlushMs, ms);
                clock.when = clock.when.addSecs(1);
            }
        }
        j.close(true);
        std::printf("  Other stations' bearings, 20 a second for 10 minutes: %.1f us each into the journal, "
                    "%.2f ms a second written (worst %.2f ms), %d fdatasync in all\n",
                    recordMs * 1000.0 / kTeam, flushMs / 600.0, worstFlushMs, j.syncs() - syncs);
        QFile f(path);
        // If the file cannot be opened, a default-constructed JournalRead goes through the same
        // check.
        const JournalRead r = f.open(QIODevice::ReadOnly) ? readJournal(f.readAll()) : JournalRead{};
        if (!r.ok || int(r.plots.size()) != kTeam)
            broken(QStringLiteral("the team's bearings read back wrong: %1 of %2 (%3)")
                       .arg(r.plots.size())
                       .arg(kTeam)
                       .arg(r.error));
    }
    // Exits 1 only when a check above called broken().
    return g_broken == 0 ? 0 : 1;
}
