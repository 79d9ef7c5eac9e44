// lumora_bench_map: what the map window costs. One full repaint of a large
// hunt (1,000 plots, a 10,000-point track), the scene update, and the CPU a
// 1 Hz GPS takes with the map open, through the whole program: serial
// intake, instruments, feed and window. Prints figures; never fails on time.
#include "app/MapFeed.h"
#include "map/MapScene.h"
#include "support/Drive.h"
#include "support/Fakes.h"
#include "support/NmeaStream.h"
#include "ui/MapView.h"
#include "ui/MapWindow.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QWindow>
#include <QWheelEvent>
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

double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) * 1e-6;
}

// Wall time, and the thread's CPU time: on a machine busy with other work
// the second is what a quiet machine's wall time would be.
Stats lastCpu;

Stats timeRepaints(MapView& view, QImage& image, int n)
{
    std::vector<double> ms, cpu;
    for (int i = 0; i < n; ++i) {
        const auto t0 = Steady::now();
        const double c0 = threadCpuMs();
        view.invalidate();
        view.render(&image);
        cpu.push_back(threadCpuMs() - c0);
        ms.push_back(msSince(t0));
    }
    lastCpu = stats(cpu);
    return stats(ms);
}

// `seconds` of a receiver and a direction finder sharing the line, as
// makeStream has them, along a drive that wanders for hours round 34 40 N
// 119 40 W at 5 to 20 m/s.
lumora::test::Stream longDrive(int seconds, std::mt19937& rng)
{
    using lumora::test::line;
    lumora::test::Stream s;
    std::uniform_real_distribution<double> u(0, 1);
    double lat = 34.66, lon = -119.66, heading = 0.5;
    const auto minutes = [](double deg, int width) {
        const double a = std::fabs(deg);
        const int d = int(a);
        return QByteArray::number(d).rightJustified(width, '0')
               + QByteArray::number((a - d) * 60, 'f', 4).rightJustified(7, '0');
    };
    for (int t = 0; t < seconds; ++t) {
        const double speed = 5 + 15 * u(rng);
        heading += (u(rng) - 0.5) * 0.3;
        // Stay within some 20 km: turn back towards the middle when far out.
        if (std::hypot(lat - 34.66, (lon + 119.66) * 0.82) > 0.18)
            heading = std::atan2(-(lon + 119.66) * 0.82, -(lat - 34.66));
        lat += speed * std::cos(heading) / 111000.0;
        lon += speed * std::sin(heading) / 91000.0;
        const QByteArray hms = QByteArray::number(100000 + (t / 3600 % 24) * 10000 + (t / 60 % 60) * 100 + t % 60).mid(1);
        const QByteArray la = minutes(lat, 2), lo = minutes(lon, 3);
        double course = std::fmod(heading * 180 / 3.14159265358979323846, 360.0);
        if (course < 0)
            course += 360;
        const auto df = [&] { s.bytes += '%' + QByteArray::number(int(u(rng) * 360)).rightJustified(3, '0') + "\r\n"; };
        s.bytes += line("GPGGA," + hms + ".00," + la + ",N," + lo + ",W,1,09,0.9,12.3,M,-33.1,M,,");
        df();
        s.bytes += line("GPGSA,A,3,02,05,07,13,15,18,20,24,29,,,,1.6,0.9,1.3");
        s.bytes += line("GPGSV,3,1,11,02,45,123,42,05,67,234,45,07,12,045,38,13,33,301,40");
        s.bytes += line("GPGSV,3,2,11,15,21,089,36,18,55,178,44,20,08,330,31,24,40,012,41");
        df();
        s.bytes += line("GPGSV,3,3,11,29,17,256,35,30,04,140,,31,02,200,");
        df();
        s.bytes += line("GPRMC," + hms + ".00,A," + la + ",N," + lo + ",W," + QByteArray::number(speed * 1.944, 'f', 1)
                        + "," + QByteArray::number(course, 'f', 1) + ",070326,,,A");
        df();
        s.secondEnds.push_back(s.bytes.size());
    }
    return s;
}

// 1 Hz GPS through the program: a receiver and a direction finder on the
// serial line (GGA, GSA, 3 GSV, RMC and 4 DF reports a second, read 1-16
// characters at a time), a plot every 10 s until the hunt has 1,000, then
// a minute measured with the map window open, one following the vehicle
// and one with the map hidden.
// A team's hunt on the map: 20 stations circling at 10-15 km, each line 12
// miles, across the view. A view moved late in two hours draws them all
// again, a slice per turn of the event loop: each turn is a frame the window
// waits for.
void benchTeamLines()
{
    std::printf("\n  a team's hunt on the map (20 stations, lines across the view), a view drawn anew:\n");
    for (const int n : {10000, 144000}) {
        MapScene scene;
        scene.plots.reserve(size_t(n));
        for (int s = 0; s < n / 20; ++s)
            for (int k = 0; k < 20; ++k) {
                const double around = (k * 18.0 + s * 0.05) * M_PI / 180.0;
                const double km = 10 + 5 * ((k % 5) / 4.0);
                MapPlot p;
                p.number = s * 20 + k + 1;
                p.latitude = 34.49 + km / 111.0 * std::cos(around);
                p.longitude = -119.69 + km / (111.0 * std::cos(34.49 * M_PI / 180)) * std::sin(around);
                p.bearingDeg = std::fmod(std::atan2(-std::sin(around), -std::cos(around)) * 180 / M_PI + 360, 360.0);
                p.lengthMiles = 12;
                p.colour = QColor::fromHsv((k * 37) % 360, 255, 200);
                p.label = QStringLiteral("VAN%1-%2").arg(k + 1).arg(s + 1);
                scene.plots.push_back(p);
            }
        MapView view;
        view.resize(913, 500);
        view.setScene(scene);
        view.show();
        std::vector<double> turns;
        double whole = 0;
        for (int round = 0; round < 3; ++round) {
            view.invalidate();
            const auto start = Steady::now();
            do {
                auto t0 = Steady::now();
                view.repaint();
                turns.push_back(msSince(t0));
                t0 = Steady::now();
                QCoreApplication::processEvents();
                turns.push_back(msSince(t0));
            } while (view.drawingLines());
            if (round > 0)
                whole += msSince(start) / 2;
        }
        std::sort(turns.begin(), turns.end());
        std::printf("    %6d lines: %4zu turns, median %5.1f ms, p99 %5.1f ms, worst %5.1f ms; the whole view in %.0f ms\n",
                    n, turns.size(), turns[turns.size() / 2], turns[turns.size() * 99 / 100], turns.back(), whole);
    }
}

void benchGps()
{
    using namespace lumora::test;
    constexpr int kWarmSeconds = 10000, kMeasured = 60, kPlotEvery = 10;
    std::mt19937 rng(1984);
    const Stream stream = longDrive(kWarmSeconds + 4 * kMeasured, rng);
    Rig rig;
    if (!rig.start()) {
        std::printf("  could not start the program on fakes\n");
        return;
    }
    setBearing(rig.f(), "000");
    rig.f().CmdButton_POSIT_SOURCE_Click();
    rig.f().CmdButton_DF_SOURCE_Click();
    for (int guard = 0; guard < 10 && rig.f().controls().CmdButton_RANGE.value() != QStringLiteral("20"); ++guard)
        rig.f().CmdButton_RANGE_Click();
    MapFeed feed(rig.f());
    int fixes = 0;
    QObject::connect(&rig.f().instruments(), &Instruments::gpsFix, [&fixes] { ++fixes; });
    MapWindow window(rig.folder());
    window.showFeed(feed);
    window.show();
    QCoreApplication::processEvents();

    std::uniform_int_distribution<int> readLen(1, 16);
    qsizetype at = 0;
    const auto second = [&](int s) {
        const qsizetype end = stream.secondEnds[size_t(s)];
        while (at < end) {
            const qsizetype n = std::min<qsizetype>(readLen(rng), end - at);
            rig.port.feed(stream.bytes.mid(at, n));
            at += n;
        }
        QCoreApplication::processEvents(); // the window repaints what changed
    };
    const auto w0 = Steady::now();
    for (int s = 0; s < kWarmSeconds; ++s) {
        if (s % kPlotEvery == kPlotEvery - 1 && rig.f().hunt().size() < 1000) {
            rig.f().plotter().Timer_BLINK_Timer();
            rig.f().CmdButton_ADD_PLOT_Click();
        }
        second(s);
    }
    window.view().fitHunt();
    QCoreApplication::processEvents();
    std::printf("\n  1 Hz GPS through the program: %d plots, %zu-point track (from %d s, %d fixes taken), "
                "built in %.1f s\n",
                rig.f().hunt().size(), feed.scene().track.size(), kWarmSeconds, fixes, msSince(w0) / 1000.0);
    if (!rig.dialogs.messages.isEmpty())
        std::printf("  NOTE: reported meanwhile: %s\n", qPrintable(rig.dialogs.messages.join(QStringLiteral(" | "))));

    int s = kWarmSeconds;
    const char* modes[] = {"map open, view fixed", "map open, following (Home)", "following, a plot each 10 s",
                           "map hidden"};
    for (int mode = 0; mode < 4; ++mode) {
        const bool open = mode < 3;
        const bool plotting = mode == 2;
        if (mode == 1)
            window.view().followVehicle();
        if (!open)
            window.hide();
        QCoreApplication::processEvents();
        const size_t track0 = feed.scene().track.size();
        const double cpu0 = cpuSeconds();
        const auto t0 = Steady::now();
        for (int i = 0; i < kMeasured; ++i) {
            if (plotting && i % kPlotEvery == kPlotEvery - 1) {
                rig.f().plotter().Timer_BLINK_Timer();
                rig.f().CmdButton_ADD_PLOT_Click();
            }
            second(s++);
        }
        if (plotting) // the estimates worked out off the GUI thread count too
            while (rig.f().liveFix().busy())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const double cpu = cpuSeconds() - cpu0;
        const double perSecondMs = cpu * 1000.0 / kMeasured;
        std::printf("  %-30s %6.3f ms CPU per second of line = %.3f %% of a core%s (busy %.2f s, +%zu track points)\n",
                    modes[mode], perSecondMs, perSecondMs / 10.0,
                    open ? " (goal < 0.5 %)" : "", msSince(t0) / 1000.0, feed.scene().track.size() - track0);
    }
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int kPlots = 1000, kTrack = 10000, kRepaints = 50;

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
    std::vector<double> motion;
    for (int i = 50; i < 100; ++i) {
        advance(moving, i);
        const auto t0 = Steady::now();
        view.setMotion(moving.track, moving.vehicle);
        motion.push_back(msSince(t0));
    }
    view.setScene(scene);
    view.fitHunt();

    QImage image(913, 500, QImage::Format_ARGB32_Premultiplied);
    const Stats fitted = timeRepaints(view, image, kRepaints);
    const Stats fittedCpu = lastCpu;
    if (argc > 1)
        image.save(QString::fromLocal8Bit(argv[1]));
    Viewport close = view.viewport();
    close.setZoom(13);
    view.setViewport(close);
    const Stats zoomed = timeRepaints(view, image, kRepaints);
    const Stats zoomedCpu = lastCpu;
    view.fitHunt();
    std::vector<double> cached;
    for (int i = 0; i < kRepaints; ++i) {
        const auto t0 = Steady::now();
        view.render(&image); // the map kept; only the overlays drawn
        cached.push_back(msSince(t0));
    }
    const Stats overlay = stats(cached);
    std::vector<double> groundMs;
    for (int i = 0; i < kRepaints; ++i) {
        const auto t0 = Steady::now();
        view.invalidateGround(); // as a batch of tiles arriving does
        view.render(&image);
        groundMs.push_back(msSince(t0));
    }
    const Stats ground = stats(groundMs);

    // From the operator's wheel step or drag to the repainted window, on a
    // shown view: the first frame (the drawn map moved and scaled at once)
    // and the settled one drawn in full when the motion pauses.
    view.show();
    while (!view.windowHandle() || !view.windowHandle()->isExposed())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    view.fitHunt();
    view.repaint();
    std::vector<double> wheelMs, dragMs, settleMs, settleCpu;
    for (int i = 0; i < kRepaints; ++i) {
        const QPointF at(300 + (i % 7) * 40, 200 + (i % 5) * 30);
        QWheelEvent wheel(at, view.mapToGlobal(at), QPoint(), QPoint(0, i % 2 ? -120 : 120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        auto t0 = Steady::now();
        QApplication::sendEvent(&view, &wheel);
        view.repaint();
        wheelMs.push_back(msSince(t0));
        // The settled frame the pause brings.
        t0 = Steady::now();
        const double c0 = threadCpuMs();
        view.invalidate();
        view.repaint();
        settleCpu.push_back(threadCpuMs() - c0);
        settleMs.push_back(msSince(t0));
    }
    {
        QPointF at(400, 250);
        QMouseEvent press(QEvent::MouseButtonPress, at, view.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&view, &press);
        for (int i = 0; i < kRepaints; ++i) {
            at += QPointF(i % 2 ? 7 : -5, 3);
            QMouseEvent move(QEvent::MouseMove, at, view.mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            const auto t0 = Steady::now();
            QApplication::sendEvent(&view, &move);
            view.repaint();
            dragMs.push_back(msSince(t0));
        }
        QMouseEvent release(QEvent::MouseButtonRelease, at, view.mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&view, &release);
    }
    view.hide();
    const Stats wheelStats = stats(wheelMs), dragStats = stats(dragMs), settleStats = stats(settleMs);
    const Stats settleCpuStats = stats(settleCpu);
    const Stats fr = stats(fresh), inc = stats(incremental), mot = stats(motion);

    std::printf("  %-44s %9s %9s\n", "what", "median ms", "p90 ms");
    std::printf("  %-44s %9.2f %9.2f\n", "setScene, new view (project all)", fr.median, fr.p90);
    std::printf("  %-44s %9.3f %9.3f\n", "setScene, one more track point", inc.median, inc.p90);
    std::printf("  %-44s %9.3f %9.3f\n", "setMotion, one more track point (GPS path)", mot.median, mot.p90);
    std::printf("  %-44s %9.2f %9.2f   goal <= 16\n", "full repaint, whole hunt fitted", fitted.median, fitted.p90);
    std::printf("  %-44s %9.2f %9.2f\n", "  the same, CPU time of the thread", fittedCpu.median, fittedCpu.p90);
    std::printf("  %-44s %9.2f %9.2f   goal <= 16\n", "full repaint, zoom 13", zoomed.median, zoomed.p90);
    std::printf("  %-44s %9.2f %9.2f\n", "  the same, CPU time of the thread", zoomedCpu.median, zoomedCpu.p90);
    std::printf("  %-44s %9.2f %9.2f\n", "repaint with the map kept (cursor move)", overlay.median, overlay.p90);
    std::printf("  %-44s %9.2f %9.2f\n", "repaint after a tile batch (lines kept)", ground.median, ground.p90);
    std::printf("  %-44s %9.2f %9.2f   goal <= 33\n", "wheel step to repainted window", wheelStats.median, wheelStats.p90);
    std::printf("  %-44s %9.2f %9.2f   goal <= 33\n", "drag move to repainted window", dragStats.median, dragStats.p90);
    std::printf("  %-44s %9.2f %9.2f   (%d ms after the motion pauses)\n", "settled frame after a wheel step",
                settleStats.median, settleStats.p90, MapView::kSettleMs);
    std::printf("  %-44s %9.2f %9.2f\n", "  the same, CPU time of the thread", settleCpuStats.median, settleCpuStats.p90);

    benchGps();
    benchTeamLines();
    return 0;
}
