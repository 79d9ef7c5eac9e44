// lumora_bench_startup: how long Lumora takes to show its main window, and
// how much memory it holds then, beside a bare Qt Widgets window of the
// same size started the same way. Each start is a process of its own (this
// program run again), timed from the spawn to the moment the window is
// exposed; the phases inside come from the child. The instruments and
// dialogs are the test fakes, so that no device or message box takes part.
// Prints figures; never fails on time.
#include "ProcStatus.h"
#include "app/Form_Kest_Bearcast.h"
#include "app/MapFeed.h"
#include "support/Fakes.h"
#include "ui/MainWindow.h"
#include "ui/MapView.h"
#include "ui/MapWindow.h"
#include "ui/Widgets.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef LUMORA_BUILD_TYPE
#define LUMORA_BUILD_TYPE ""
#endif

using namespace lumora;
using Steady = std::chrono::steady_clock;

static void initResources()
{
    Q_INIT_RESOURCE(lumora_glyphs);
    Q_INIT_RESOURCE(lumora_fix_icon);
}

namespace {

long peakKb()
{
    return peakKbIn("/proc/self/status");
}

void waitExposed(QWidget& w)
{
    while (!w.windowHandle() || !w.windowHandle()->isExposed())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QCoreApplication::processEvents();
}

// The child: prints "phase ms" lines on stdout, "shown" when the main window is.
int child(int argc, char** argv, const std::string& mode)
{
    QElapsedTimer clock;
    clock.start();
    const auto phase = [&clock](const char* name) {
        std::printf("%s %.2f %ld\n", name, double(clock.nsecsElapsed()) / 1e6, peakKb());
        std::fflush(stdout);
    };
    QApplication app(argc, argv);
    phase("qapplication");
    if (mode == "bare") {
        QWidget w;
        w.resize(913, 133);
        w.show();
        waitExposed(w);
        phase("shown");
        return 0;
    }
    QApplication::setStyle(lumoraStyle());
    initResources();
    test::Rig rig;
    phase("form");
    const bool eager = mode == "eager"; // everything before the main window shows, as it used to be
    std::unique_ptr<MainWindow> main;
    std::unique_ptr<OptionsWindow> options;
    std::unique_ptr<MapFeed> feed;
    std::unique_ptr<MapWindow> map;
    const auto buildMap = [&] {
        feed = std::make_unique<MapFeed>(rig.f());
        feed->showDisplayedPosition();
        map = std::make_unique<MapWindow>(rig.folder());
        map->showFeed(*feed);
    };
    if (eager) {
        main = std::make_unique<MainWindow>(rig.f());
        options = std::make_unique<OptionsWindow>(rig.f(), *main);
        installKeyDiscard(rig.f(), *main, *options);
        phase("windows");
        buildMap();
        if (!rig.f().startUp(Form_Kest_Bearcast::FixFiles::Now))
            return 1;
        phase("startup");
    } else {
        // As main() does it: the settings first, so that the window is
        // built in their colours at once.
        if (!rig.f().startUp(Form_Kest_Bearcast::FixFiles::Later))
            return 1;
        phase("startup");
        main = std::make_unique<MainWindow>(rig.f(), MainWindow::Fonts::Later);
        buildOptionsWhenShown(rig.f(), *main);
        installKeyDiscard(rig.f(), *main);
        phase("windows");
    }
    main->show();
    if (!eager) {
        // As main() does it: the fonts once the window is on its way.
        phase("mapped");
        const qreal points = QApplication::font().pointSizeF();
        QApplication::setFont(legacyFont(points > 0 ? points : 9));
        main->applyFonts();
        phase("fonts");
    }
    waitExposed(*main);
    phase("shown");
    if (!eager) {
        rig.f().finishStartUp();
        phase("fixfiles");
        buildMap();
    }
    map->placeBelow(main.get());
    map->show();
    waitExposed(*map);
    phase("map");
    // The options window as SHOW OPTIONS brings it.
    rig.f().CmdButton_SHOW_OPTIONS_Click();
    QCoreApplication::processEvents();
    phase("options");
    return 0;
}

struct Run {
    std::vector<std::pair<std::string, double>> phases; // child's own clock
    std::vector<double> phaseMb;                         // peak memory then
    double spawnToShown = 0;                             // parent's clock
    long peakAtShownKb = 0, peakKb = 0;
};

Run spawn(const char* self, const char* mode)
{
    Run run;
    int fds[2];
    if (pipe(fds) != 0)
        return run;
    const auto t0 = Steady::now();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        execl(self, self, "--child", mode, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    FILE* in = fdopen(fds[0], "r");
    char line[256];
    while (std::fgets(line, sizeof line, in)) {
        char name[64];
        double ms = 0;
        long kb = 0;
        if (std::sscanf(line, "%63s %lf %ld", name, &ms, &kb) != 3)
            continue;
        run.phases.emplace_back(name, ms);
        run.phaseMb.push_back(double(kb) / 1024.0);
        if (std::strcmp(name, "shown") == 0) {
            run.spawnToShown = std::chrono::duration<double, std::milli>(Steady::now() - t0).count();
            run.peakAtShownKb = kb;
        }
    }
    std::fclose(in);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    run.peakKb = usage.ru_maxrss;
    return run;
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc >= 3 && std::strcmp(argv[1], "--child") == 0)
        return child(argc, argv, argv[2]);

    constexpr int kRuns = 15;
    const char* modes[] = {"bare", "lumora", "eager"};
    std::vector<double> shown[3], atShown[3], peak[3];
    std::vector<std::pair<std::string, std::vector<double>>> phases[3];
    std::vector<std::vector<double>> phaseMb[3];
    // Interleaved, so that a busy moment of the machine falls on all alike.
    for (int i = 0; i < kRuns; ++i)
        for (int m = 0; m < 3; ++m) {
            const Run r = spawn(argv[0], modes[m]);
            shown[m].push_back(r.spawnToShown);
            atShown[m].push_back(double(r.peakAtShownKb) / 1024.0);
            peak[m].push_back(double(r.peakKb) / 1024.0);
            for (size_t k = 0; k < r.phases.size(); ++k) {
                if (phases[m].size() <= k)
                    phases[m].emplace_back(r.phases[k].first, std::vector<double>());
                phases[m][k].second.push_back(r.phases[k].second);
                if (phaseMb[m].size() <= k)
                    phaseMb[m].emplace_back();
                phaseMb[m][k].push_back(r.phaseMb[k]);
            }
        }
    std::printf("lumora_bench_startup (%s build, offscreen, fakes for the line and dialogs; median of %d starts)\n\n",
                LUMORA_BUILD_TYPE, kRuns);
    const char* names[] = {"bare Qt Widgets window", "Lumora (as it starts)", "Lumora (all built before showing)"};
    std::printf("  %-36s %12s %14s %10s\n", "", "to shown ms", "memory at shown", "peak MB");
    for (int m = 0; m < 3; ++m)
        std::printf("  %-36s %12.1f %12.1f MB %10.1f\n", names[m], median(shown[m]), median(atShown[m]), median(peak[m]));
    std::printf("\n  ratio to the bare window: start-up %.2f x, memory when shown %.2f x   (goal <= 1.3 x each)\n",
                median(shown[1]) / median(shown[0]), median(atShown[1]) / median(atShown[0]));
    std::printf("  all built before showing:  start-up %.2f x, memory when shown %.2f x\n",
                median(shown[2]) / median(shown[0]), median(atShown[2]) / median(atShown[0]));
    std::printf("  peak memory, the map and the options window open: %.2f x the bare window's   (goal <= 1.3 x)\n",
                median(peak[1]) / median(peak[0]));
    std::printf("\n  phases of Lumora's start (child's clock, ms since main; peak memory by then):\n");
    for (int m : {0, 1, 2}) {
        std::printf("    %s\n", names[m]);
        for (size_t k = 0; k < phases[m].size(); ++k)
            std::printf("      %-14s %8.1f ms %8.1f MB\n", phases[m][k].first.c_str(), median(phases[m][k].second),
                        median(phaseMb[m][k]));
    }
    return 0;
}
