// lumora_bench: timing figures for the add-plot action, the stepping rules
// and the serial intake, on the application object built on fakes. It
// prints a report and fails only when something is broken, never on time.
#include "app/Settings.h"
#include "display/Stepping.h"
#include "plot/KmlDocument.h"
#include "plot/NumberText.h"
#include "serial/Nmea.h"
#include "support/Fakes.h"
#include "support/NmeaStream.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTime>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#ifndef LUMORA_BUILD_TYPE
#define LUMORA_BUILD_TYPE ""
#endif

using lumora::Form_Kest_Bearcast;
using lumora::test::Rig;
using lumora::test::Stream;
using lumora::test::makeStream;
using Steady = std::chrono::steady_clock;

namespace {

// Count of broken() calls over the whole run; main() turns any nonzero value into exit code 1, and
// benchPlot() reads it for its last line.
int g_broken = 0;

// Records a breakage without stopping anything, so the remaining timings still run and print.
void broken(const QString& what)
{
    std::printf("   BROKEN: %s\n", qPrintable(what));
    ++g_broken;
}

// Uses the steady clock, so a wall-clock change during a run cannot make a sample negative or
// huge.
double secondsSince(Steady::time_point t0)
{
    return std::chrono::duration<double>(Steady::now() - t0).count();
}

struct Stats {
    double median = 0;
    double p90 = 0;
    size_t n = 0;
};

Stats stats(std::vector<double> v)
{
    Stats s;
    s.n = v.size();
    if (v.empty())
        return s;
    std::sort(v.begin(), v.end());
    const size_t m = v.size() / 2;
    s.median = v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
    // nearest rank
    const size_t r = static_cast<size_t>(std::ceil(0.9 * static_cast<double>(v.size())));
    s.p90 = v[std::max<size_t>(r, 1) - 1];
    return s;
}

// Repeats `once` (which returns its own duration in seconds) at least
// minRuns times, then until maxRuns or the time budget is spent.
template <typename F>
std::vector<double> sample(F once, int minRuns, int maxRuns, double budgetSeconds)
{
    std::vector<double> out;
    const Steady::time_point start = Steady::now();
    // maxRuns wins over minRuns. With budgetSeconds 0 and min = max = 9, as the stepping bench
    // uses, exactly nine samples are taken. With (15, 200, 0.5) there are at least 15 samples,
    // then more until half a second has passed or 200 are taken.
    while (static_cast<int>(out.size()) < maxRuns
           && (static_cast<int>(out.size()) < minRuns || secondsSince(start) < budgetSeconds))
        out.push_back(once());
    return out;
}

// Below 10240 bytes the size prints as a byte count; above that as KB to one decimal, so 20480
// prints "20.0 KB".
QString sizeText(qint64 bytes)
{
    if (bytes < 10 * 1024)
        return QStringLiteral("%1 B").arg(bytes);
    return QStringLiteral("%1 KB").arg(static_cast<double>(bytes) / 1024.0, 0, 'f', 1);
}

// Any dialog message during start-up counts as broken, even when start() itself succeeded.
bool startRig(Rig& rig)
{
    if (!rig.start()) {
        broken(QStringLiteral("start-up failed: ") + rig.dialogs.messages.join(QStringLiteral(" | ")));
        return false;
    }
    if (!rig.dialogs.messages.isEmpty()) {
        broken(QStringLiteral("start-up reported: ") + rig.dialogs.messages.join(QStringLiteral(" | ")));
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// 1. Add plot

struct PlotCase {
    // N, the number of plots added through the action before timing. Warm-up plots come after it
    // and are not counted here.
    int existing = 0;
    std::unique_ptr<Rig> rig;
    // Cleared by any plotOnce(), warm-up included, that did not raise the plot count by exactly
    // one.
    bool tookEveryPlot = true;
    std::vector<double> samples; // seconds per add-plot action
    Stats plot;
    Stats build;                 // composing the document
    Stats write;                 // one atomic write of it
    qint64 fileSize = 0;
};

// One add-plot action on the hunt; its duration.
double plotOnce(PlotCase& c)
{
    // Only the click itself is timed; the count check happens after the clock is read.
    Form_Kest_Bearcast& f = c.rig->f();
    const int before = f.plotter().NUMBER_OF_PLOTS();
    const Steady::time_point t0 = Steady::now();
    f.CmdButton_ADD_PLOT_Click();
    const double s = secondsSince(t0);
    if (f.plotter().NUMBER_OF_PLOTS() != before + 1)
        c.tookEveryPlot = false;
    return s;
}

// After the timing: the files, the dialogs, and where the time goes.
void checkAndSplit(PlotCase& c)
{
    // Compares both hunt files byte for byte with a freshly composed document and checks one
    // Placemark per plot. It then times composing and writing apart. The writes go to a probe
    // file, so the hunt files are not touched.
    Form_Kest_Bearcast& f = c.rig->f();
    if (!c.tookEveryPlot)
        broken(QStringLiteral("add plot with %1 plots did not take a plot").arg(c.existing));
    if (!c.rig->dialogs.messages.isEmpty())
        broken(QStringLiteral("reported during plotting: ") + c.rig->dialogs.messages.join(QStringLiteral(" | ")));

    const int plots = f.plotter().NUMBER_OF_PLOTS();
    const QByteArray doc = f.hunt().document(f.plotter().VECTOR_COLOR());
    c.fileSize = doc.size();
    for (const QString& path : {f.plotter().FILENAME_STRING(), f.plotter().CURRENT_FILENAME()}) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly) || file.readAll() != doc)
            broken(QStringLiteral("%1 does not hold the %2-plot document").arg(path).arg(plots));
    }
    if (doc.count("<Placemark>") != plots)
        broken(QStringLiteral("document of %1 plots has %2 placemarks").arg(plots).arg(doc.count("<Placemark>")));

    c.build = stats(sample(
        [&]() {
            const Steady::time_point t0 = Steady::now();
            const QByteArray d = f.hunt().document(f.plotter().VECTOR_COLOR());
            const double s = secondsSince(t0);
            // Every rebuild must match the first document's size, since nothing changes the hunt
            // while sampling.
            if (d.size() != c.fileSize)
                broken(QStringLiteral("document size changed"));
            return s;
        },
        15, 200, 0.5));
    // Kept in the rig's folder so the probe write lands on the same disk as the hunt files.
    const QString probe = c.rig->folder() + QStringLiteral("bench_probe.kml");
    c.write = stats(sample(
        [&]() {
            QString reason;
            const Steady::time_point t0 = Steady::now();
            const bool written = lumora::writeFileAtomically(probe, doc, &reason);
            const double s = secondsSince(t0);
            if (!written)
                broken(QStringLiteral("probe write failed: ") + reason);
            return s;
        },
        15, 100, 1.0));
}

void benchPlot()
{
    std::printf("1. Add plot, from the action to both hunt files replaced on disk\n");
    std::printf("   (the hunt is first filled with N plots by the action itself; each sample adds\n"
                "    one more, at most 40 per N; the three N are sampled in turn)\n");
    std::vector<PlotCase> cases;
    // Each N gets its own rig, filled by the add-plot action itself rather than by loading a file.
    for (int n : {1, 100, 1000}) {
        PlotCase c;
        c.existing = n;
        c.rig = std::make_unique<Rig>();
        // One failed start ends the whole section, and none of the cases is timed.
        if (!startRig(*c.rig))
            return;
        for (int i = 0; i < n; ++i)
            c.rig->f().CmdButton_ADD_PLOT_Click();
        cases.push_back(std::move(c));
    }
    for (PlotCase& c : cases) // warm-up
        for (int i = 0; i < 2; ++i)
            plotOnce(c);
    // In turn, so that a busy disk weighs on every N alike.
    const Steady::time_point start = Steady::now();
    // At least 15 rounds, at most 40, stopping after 10 s once 15 are done. Each round adds one
    // sample to every case, so all three N end with the same sample count.
    for (int round = 0; round < 40 && (round < 15 || secondsSince(start) < 10.0); ++round)
        for (PlotCase& c : cases)
            c.samples.push_back(plotOnce(c));

    std::printf("   %6s %10s %10s %10s %8s %11s %13s\n", "N", "file", "median", "p90", "samples", "compose",
                "1 file write");
    for (PlotCase& c : cases) {
        c.plot = stats(c.samples);
        checkAndSplit(c);
        std::printf("   %6d %10s %8.2f ms %7.2f ms %8zu %8.3f ms %10.2f ms\n", c.existing,
                    qPrintable(sizeText(c.fileSize)), c.plot.median * 1e3, c.plot.p90 * 1e3, c.plot.n,
                    c.build.median * 1e3, c.write.median * 1e3);
    }
    // These are N = 100 and N = 1000, set by the order of the loop above.
    const PlotCase& a = cases[1];
    const PlotCase& b = cases[2];
    if (a.plot.median > 0 && a.build.median > 0 && a.fileSize > 0) {
        const double sizeRatio = static_cast<double>(b.fileSize) / static_cast<double>(a.fileSize);
        std::printf("   growth N=100 -> N=1000: time per plot x%.2f, composing x%.2f, file size x%.2f\n",
                    b.plot.median / a.plot.median, b.build.median / a.build.median, sizeRatio);
        // A straight line through the two medians. For example, 3 ms at N=100 and 12 ms at N=1000
        // give perPlot = 9/900 = 0.01 ms (10 us) and fixed = 3 − 0.01·101 = 1.99 ms. That
        // extrapolates to 1.99 + 327.67 ≈ 330 ms at 32767 plots.
        const double perPlot = (b.plot.median - a.plot.median) / (b.existing - a.existing);
        const double fixed = a.plot.median - perPlot * (a.existing + 1);
        std::printf("   fitted: %.1f us per plot already in the table + %.2f ms fixed per plot\n", perPlot * 1e6,
                    fixed * 1e3);
        std::printf("   extrapolated to 32767 plots (the most one run takes): about %.0f ms per plot\n",
                    (fixed + perPlot * 32767) * 1e3);
        std::printf("   (the writes end in fdatasync, so the fixed part follows the disk's load)\n");
        // 100 chars at 480 chars/s take 100/480 = 0.208 s, the figure the p90 is set beside.
        std::printf("   at 480 chars/s the 100-char serial buffer spans 208 ms; p90 plot at N=1000: %.0f ms\n",
                    b.plot.p90 * 1e3);
    }
    // g_broken counts every broken() call so far, including start-up and file checks, not only
    // write failures.
    std::printf("   hunt file write failures reported by the dialogs: %s\n\n", g_broken ? "SEE ABOVE" : "none");
}

// ---------------------------------------------------------------------------
// 2. Stepping

bool cellsSane(const lumora::Cells& cells)
{
    // Each cell must pass digitInRange against its own top, where a negative result means out of
    // range. Two limits span cells: longitude hundreds 1 allows tens only up to 7, and bearing
    // hundreds 3 allows tens only up to 5.
    for (int i = 0; i < lumora::CELL_COUNT; ++i)
        if (lumora::digitInRange(cells[static_cast<size_t>(i)].readValue(), lumora::kCells[static_cast<size_t>(i)].top) < 0)
            return false;
    const auto digit = [&](lumora::CellId id) { return cells[id].readValue().toInt(); };
    if (digit(lumora::LONG_DEGX100) == 1 && digit(lumora::LONG_DEGX10) > 7)
        return false;
    if (digit(lumora::BRGX100) == 3 && digit(lumora::BRGX10) > 5)
        return false;
    return true;
}

void benchStepping()
{
    std::printf("2. Stepping, lumora::stepUp / stepDown round the 16 cells of makeCells()\n");
    lumora::Cells cells;
    lumora::initCells(cells);
    // Throughput is kOps / median. A 0.02 s median gives 50 M ops/s and 20 ns per op.
    constexpr int kRounds = 62500; // x 16 cells = 1,000,000 operations per sample
    constexpr double kOps = kRounds * 16.0;
    auto run = [&](bool up) {
        const Steady::time_point t0 = Steady::now();
        for (int r = 0; r < kRounds; ++r)
            for (int id = 0; id < lumora::CELL_COUNT; ++id) {
                if (up)
                    lumora::stepUp(cells, static_cast<lumora::CellId>(id));
                else
                    lumora::stepDown(cells, static_cast<lumora::CellId>(id));
            }
        return secondsSince(t0);
    };
    // The cells are shared across every run, so each sample starts from where the last one left
    // the digits. The stepDown samples start after all the stepUp ones.
    run(true); // warm-up
    const Stats up = stats(sample([&]() { return run(true); }, 9, 9, 0));
    const Stats down = stats(sample([&]() { return run(false); }, 9, 9, 0));
    std::printf("   stepUp:   %6.2f M ops/s  (%.0f ns/op, median of %zu x 1M ops)\n", kOps / up.median / 1e6,
                up.median / kOps * 1e9, up.n);
    std::printf("   stepDown: %6.2f M ops/s  (%.0f ns/op, median of %zu x 1M ops)\n", kOps / down.median / 1e6,
                down.median / kOps * 1e9, down.n);
    if (!cellsSane(cells))
        broken(QStringLiteral("cells left out of range after stepping"));
    else
        std::printf("   every cell still in range, limits held\n");
    std::printf("\n");
}

// ---------------------------------------------------------------------------
// 3. Serial intake

// The stream cut into reads of minRead..maxRead characters, as a port hands them over.
std::vector<QByteArray> chunks(const QByteArray& bytes, int minRead, int maxRead, std::mt19937& rng)
{
    std::vector<QByteArray> out;
    std::uniform_int_distribution<int> len(minRead, maxRead);
    // Read lengths are drawn uniformly; the last read is cut to what remains. With 4096..4096
    // every read but possibly the last is 4096 chars.
    for (qsizetype i = 0; i < bytes.size();) {
        const qsizetype n = std::min<qsizetype>(len(rng), bytes.size() - i);
        out.push_back(bytes.mid(i, n));
        i += n;
    }
    return out;
}

struct IntakeRun {
    double seconds = 0;
    // df is copied from dfShown at the end of the run; rmc, dfShown and plots are filled by the
    // signal lambdas below.
    int rmc = 0, df = 0, dfShown = 0, plots = 0;
    bool displayRight = false;
};

// Joins the display text of cells first..last inclusive, in CellId order.
QString cellDigits(const Form_Kest_Bearcast& f, int first, int last)
{
    QString s;
    for (int i = first; i <= last; ++i)
        s += f.controls().cells[static_cast<size_t>(i)].readValue();
    return s;
}

IntakeRun runIntake(Rig& rig, const Stream& stream, const std::vector<QByteArray>& reads)
{
    Form_Kest_Bearcast& f = rig.f();
    IntakeRun r;
    // Context object for the three connections; Qt removes them when it is destroyed on return, so
    // later runs never add into this run's counts.
    QObject counter;
    QObject::connect(&f.instruments(), &lumora::Instruments::gpsFix, &counter, [&r] { ++r.rmc; });
    QObject::connect(&f.instruments(), &lumora::Instruments::dfBearing, &counter, [&r] { ++r.dfShown; });
    QObject::connect(&f.hunt(), &lumora::Hunt::plotAdded, &counter, [&r] { ++r.plots; });
    const Steady::time_point t0 = Steady::now();
    for (const QByteArray& read : reads)
        rig.port.feed(read);
    // The time covers the feed() calls only, not the display comparison below.
    r.seconds = secondsSince(t0);
    r.df = r.dfShown;
    // True only if latitude, longitude and bearing digits all equal the last values the stream
    // sent.
    r.displayRight = cellDigits(f, lumora::LAT_DEGX10, lumora::LAT_MINX001) == stream.lastLat
        && cellDigits(f, lumora::LONG_DEGX100, lumora::LONG_MINX001) == stream.lastLong
        && cellDigits(f, lumora::BRGX100, lumora::BRGX1) == stream.lastBearing;
    return r;
}

bool liveRig(Rig& rig)
{
    if (!startRig(rig))
        return false;
    // Each source button is clicked once. The check below expects that single click to reach "GPS"
    // and "DF" with the port open.
    rig.f().CmdButton_POSIT_SOURCE_Click();
    rig.f().CmdButton_DF_SOURCE_Click();
    if (rig.f().controls().CmdButton_POSIT_SOURCE.value() != QLatin1String("GPS")
        || rig.f().controls().CmdButton_DF_SOURCE.value() != QLatin1String("DF") || !rig.port.isOpen()) {
        broken(QStringLiteral("sources did not switch to the instruments: ")
               + rig.dialogs.messages.join(QStringLiteral(" | ")));
        return false;
    }
    return true;
}

void reportIntake(const char* label, const Stream& stream, const std::vector<QByteArray>& reads,
                  const std::vector<IntakeRun>& runs, bool expectAll)
{
    std::vector<double> secs;
    for (const IntakeRun& r : runs)
        secs.push_back(r.seconds);
    const Stats st = stats(secs);
    // Total stream bytes over the median run time. Dividing by 480 gives multiples of a 4800-baud
    // line: 2 M chars/s is about 4167 lines.
    const double cps = static_cast<double>(stream.bytes.size()) / st.median;
    const IntakeRun& last = runs.back();
    std::printf("   %s\n", label);
    std::printf("     %7.2f M chars/s = %8.0f x a 4800-baud line; %.2f us per read (%zu reads, median of %zu)\n",
                cps / 1e6, cps / 480.0, st.median / static_cast<double>(reads.size()) * 1e6, reads.size(), st.n);
    std::printf("     taken: RMC %d/%d, DF %d/%d (%d shown)", last.rmc, stream.rmc, last.df, stream.df, last.dfShown);
    if (stream.plots)
        std::printf(", @PLOT %d/%d", last.plots, stream.plots);
    std::printf("; display ends on the last fix and bearing: %s\n", last.displayRight ? "yes" : "no");
    if (last.dfShown < last.df)
        std::printf("     (a fresh hunt's first reports come before any RMC gave a speed: SPD, not shown)\n");
    // Only a complete lack of RMC counts as broken; a shortfall against the stream prints a NOTE
    // instead.
    if (last.rmc == 0)
        broken(QStringLiteral("no RMC sentence was taken"));
    if (expectAll && (last.rmc != stream.rmc || last.df != stream.df || last.plots != stream.plots
                      || !last.displayRight))
        std::printf("     NOTE: small reads should take every sentence; some were missed\n");
}

void benchIntake()
{
    // One fixed seed drives the stream and all read splits in call order, so each run of the bench
    // sees the same bytes and cuts.
    std::mt19937 rng(4800);
    constexpr int kSeconds = 1500;
    const Stream plain = makeStream(kSeconds, false, rng);
    std::printf("3. Serial intake (readyRead -> MSComm1_OnComm -> framing and parsers), both sources on instruments\n");
    std::printf("   stream: %d s of line, %s: GGA, GSA, 3 GSV, RMC each second, 4 DF reports/s,\n"
                "   %d noise bytes in short bursts between sentences\n",
                kSeconds, qPrintable(sizeText(plain.bytes.size())), plain.noiseBytes);

    const std::vector<QByteArray> smallReads = chunks(plain.bytes, 1, 16, rng);
    const std::vector<QByteArray> largeReads = chunks(plain.bytes, 4096, 4096, rng);
    {
        Rig rig;
        if (!liveRig(rig))
            return;
        // The same rig and hunt serve the warm-up, the nine small-read runs and the nine
        // large-read runs; state carries over between them.
        runIntake(rig, plain, smallReads); // warm-up
        std::vector<IntakeRun> runs;
        for (int i = 0; i < 9; ++i)
            runs.push_back(runIntake(rig, plain, smallReads));
        reportIntake("reads of 1-16 chars, no @PLOT (main figure):", plain, smallReads, runs, true);

        runs.clear();
        for (int i = 0; i < 9; ++i)
            runs.push_back(runIntake(rig, plain, largeReads));
        reportIntake("reads of 4096 chars, no @PLOT:", plain, largeReads, runs, true);
        std::printf("     (by design a read keeps only its last 100 chars and gives at most one\n"
                    "      sentence of each kind, so large reads drop most sentences)\n");
        if (!rig.dialogs.messages.isEmpty())
            broken(QStringLiteral("reported during intake: ") + rig.dialogs.messages.join(QStringLiteral(" | ")));
    }
    {
        // Built after the plain stream's splits, so it draws from the same generator further
        // along.
        const Stream withPlot = makeStream(kSeconds, true, rng);
        const std::vector<QByteArray> reads = chunks(withPlot.bytes, 1, 16, rng);
        std::vector<IntakeRun> runs;
        for (int i = 0; i < 5; ++i) {
            // A fresh rig per run, as the comment says, so each run's plots start on an empty
            // hunt.
            Rig rig; // a fresh hunt each run, so the files grow alike
            if (!liveRig(rig))
                return;
            runs.push_back(runIntake(rig, withPlot, reads));
            if (!rig.dialogs.messages.isEmpty())
                broken(QStringLiteral("reported during intake: ") + rig.dialogs.messages.join(QStringLiteral(" | ")));
        }
        reportIntake("reads of 1-16 chars, @PLOT every 60 s (each plot writes both files):", withPlot, reads, runs,
                     true);
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Needed before any Qt object in the rigs is created.
    QCoreApplication app(argc, argv);
    const Steady::time_point start = Steady::now();
    std::printf("Lumora bench (build type: %s; data folders under %s)\n\n",
                *LUMORA_BUILD_TYPE ? LUMORA_BUILD_TYPE : "unset", qPrintable(QDir::tempPath()));
    benchPlot();
    benchStepping();
    benchIntake();
    std::printf("\nwhole run: %.1f s; %s\n", secondsSince(start),
                g_broken ? "SOMETHING IS BROKEN (see above)" : "nothing broken");
    // The exit code reflects only breakages, never timing.
    return g_broken ? 1 : 0;
}
