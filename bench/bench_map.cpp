// lumora_bench_map: what the map window costs. One full repaint of a large
// hunt (1,000 plots, a 10,000-point track), the scene update, and the CPU a
// 1 Hz GPS takes with the map open. Prints figures; never fails on time.
#include "map/MapScene.h"
#include "ui/MapView.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <random>
#include <vector>

#ifndef LUMORA_BUILD_TYPE
#define LUMORA_BUILD_TYPE ""
#endif

using namespace lumora;
using Steady = std::chrono::steady_clock;

namespace {

double msSince(Steady::time_point t0)
{
    return std::chrono::duration<double, std::milli>(Steady::now() - t0).count();
}

double cpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

struct Stats {
    double median = 0, p90 = 0;
};

Stats stats(std::vector<double> v)
{
    Stats s;
    if (v.empty())
        return s;
    std::sort(v.begin(), v.end());
    s.median = v[v.size() / 2];
    s.p90 = v[std::min(v.size() - 1, size_t(std::ceil(0.9 * double(v.size()))) - 1)];
    return s;
}

// A day's hunt round 40 N 75 W: observers within some 20 miles, lines of
// 5 to 30 miles, a few marks and excluded lines, and a wandering track.
MapScene bigHunt(int plots, int trackPoints)
{
    std::mt19937 rng(42);
    std::uniform_real_distribution<double> u(0, 1);
    MapScene scene;
    for (int i = 0; i < plots; ++i) {
        MapPlot p;
        p.number = i + 1;
        p.latitude = 40.0 + (u(rng) - 0.5) * 0.6;
        p.longitude = -75.0 + (u(rng) - 0.5) * 0.8;
        p.bearingDeg = std::floor(u(rng) * 360);
        p.lengthMiles = i % 25 == 0 ? 0.0 : 5 + u(rng) * 25;
        p.excluded = i % 10 == 3;
        scene.plots.push_back(p);
    }
    double lat = 39.8, lon = -75.3, heading = 0.7;
    for (int i = 0; i < trackPoints; ++i) {
        heading += (u(rng) - 0.5) * 0.3;
        lat += std::cos(heading) * 1e-4;
        lon += std::sin(heading) * 1.3e-4;
        scene.track.push_back({lat, lon});
    }
    scene.vehicle = MapVehicle{lat, lon, heading * 57.3, true};
    scene.fix = MapFix{40.02, -74.97, 1800, 700, 35};
    return scene;
}

void advance(MapScene& scene, int second)
{
    const MapTrackPoint last = scene.track.back();
    const double heading = 0.6 + 0.2 * std::sin(second * 0.1);
    const MapTrackPoint next{last.latitude + std::cos(heading) * 1e-4, last.longitude + std::sin(heading) * 1.3e-4};
    scene.track.push_back(next);
    scene.vehicle = MapVehicle{next.latitude, next.longitude, heading * 57.3, true};
}

Stats timeRepaints(MapView& view, QImage& image, int n)
{
    std::vector<double> ms;
    for (int i = 0; i < n; ++i) {
        const auto t0 = Steady::now();
        view.invalidate();
        view.render(&image);
        ms.push_back(msSince(t0));
    }
    return stats(ms);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int kPlots = 1000, kTrack = 10000, kRepaints = 50, kSeconds = 120;

    std::printf("lumora_bench_map (%s build): %d plots, %d-point track, 913 x 500\n\n",
                LUMORA_BUILD_TYPE, kPlots, kTrack);
    MapScene scene = bigHunt(kPlots, kTrack);

    // Scene update: a new view projects everything; a view that has the
    // scene already only adds what changed.
    std::vector<double> fresh, incremental;
    for (int i = 0; i < 10; ++i) {
        MapView v;
        v.resize(913, 500);
        const auto t0 = Steady::now();
        v.setScene(scene);
        fresh.push_back(msSince(t0));
    }
    MapView view;
    view.resize(913, 500);
    view.setScene(scene);
    MapScene moving = scene;
    for (int i = 0; i < 50; ++i) {
        advance(moving, i);
        const auto t0 = Steady::now();
        view.setScene(moving);
        incremental.push_back(msSince(t0));
    }
    view.setScene(scene);
    view.fitHunt();

    QImage image(913, 500, QImage::Format_ARGB32_Premultiplied);
    const Stats fitted = timeRepaints(view, image, kRepaints);
    if (argc > 1)
        image.save(QString::fromLocal8Bit(argv[1]));
    Viewport close = view.viewport();
    close.setZoom(13);
    view.setViewport(close);
    const Stats zoomed = timeRepaints(view, image, kRepaints);
    view.fitHunt();
    std::vector<double> cached;
    for (int i = 0; i < kRepaints; ++i) {
        const auto t0 = Steady::now();
        view.render(&image); // the map kept; only the overlays drawn
        cached.push_back(msSince(t0));
    }
    const Stats overlay = stats(cached);
    const Stats fr = stats(fresh), inc = stats(incremental);

    std::printf("  %-44s %9s %9s\n", "what", "median ms", "p90 ms");
    std::printf("  %-44s %9.2f %9.2f\n", "setScene, new view (project all)", fr.median, fr.p90);
    std::printf("  %-44s %9.3f %9.3f\n", "setScene, one more track point", inc.median, inc.p90);
    std::printf("  %-44s %9.2f %9.2f   goal <= 16\n", "full repaint, whole hunt fitted", fitted.median, fitted.p90);
    std::printf("  %-44s %9.2f %9.2f   goal <= 16\n", "full repaint, zoom 13", zoomed.median, zoomed.p90);
    std::printf("  %-44s %9.2f %9.2f\n", "repaint with the map kept (cursor move)", overlay.median, overlay.p90);

    // 1 Hz GPS with the map open: each second a new track point and vehicle
    // arrive and the view repaints once. Time is simulated: the CPU each
    // update takes is set against the second it stands for.
    std::printf("\n  1 Hz GPS, %d updates (scene + one repaint each)\n", kSeconds);
    for (int follow = 0; follow < 2; ++follow) {
        MapScene run = scene;
        view.setScene(run);
        view.fitHunt();
        if (follow)
            view.followVehicle();
        view.render(&image);
        const double cpu0 = cpuSeconds();
        const auto t0 = Steady::now();
        for (int s = 0; s < kSeconds; ++s) {
            advance(run, s);
            view.setScene(run);
            view.render(&image);
        }
        const double cpu = cpuSeconds() - cpu0;
        const double wall = msSince(t0) / 1000.0;
        const double perUpdateMs = cpu * 1000.0 / kSeconds;
        std::printf("  %-44s %6.2f ms CPU per update = %.2f %% of a core (goal < 1 %%), busy wall %.2f s\n",
                    follow ? "following the vehicle" : "view fixed on the hunt", perUpdateMs,
                    perUpdateMs / 10.0, wall);
    }
    return 0;
}
