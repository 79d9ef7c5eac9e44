// lumora_bench_startup_whole: the real lumora program against a bare Qt
// Widgets window (lumora_bare_window, built alike), each started as a whole
// process with a new HOME, as a new user would start it, and timed from the
// spawn: until its window is mapped on an X server (Xvfb, without and with
// a window manager, watched from outside), and until the window is exposed
// and first drawn (on every platform, offscreen too, from a small probe
// preloaded into both alike). Starts are interleaved, so that a busy moment
// of the machine falls on both; medians are printed. Never fails on time.
// Then the peak memory of each a second and a half after its start,
// offscreen and on Xvfb. A window with one line of text runs beside them
// for reference: it pays for fonts as Lumora does and the bare window not.
// Usage: lumora_bench_startup_whole [STARTS]; LUMORA_BENCH_OTHER=path adds
// another build of lumora beside this one.
#include "ProcStatus.h"
#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace {

double nowMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

bool onPath(const char* program)
{
    const char* path = std::getenv("PATH");
    std::string all = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= all.size()) {
        const size_t end = std::min(all.find(':', start), all.size());
        const std::string candidate = all.substr(start, end - start) + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

pid_t launch(const std::vector<std::string>& argv, const std::vector<std::string>& env, int keepFd = -1)
{
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    for (int fd = 3; fd < 256; ++fd)
        if (fd != keepFd)
            close(fd);
    for (const std::string& e : env)
        putenv(const_cast<char*>(e.c_str()));
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
}

void stop(pid_t pid)
{
    if (pid <= 0)
        return;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// A server or window manager is asked to end, so that it removes its
// socket and lock; killed if it has not within two seconds.
void stopGently(pid_t pid)
{
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    for (int i = 0; i < 200; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    stop(pid);
}

struct Start {
    double mapped = -1, exposed = -1, drawn = -1; // ms from the spawn
};

struct Platform {
    std::string name;
    std::string qpa;
    std::string display; // empty offscreen
    xcb_connection_t* x = nullptr;
    xcb_window_t root = 0;
};

// One start of a program: a new HOME and runtime folder, the probe
// preloaded, the window watched for on the X server when there is one.
Start startOnce(const Platform& p, const std::string& program)
{
    Start s;
    char home[] = "/tmp/lumora-start-XXXXXX";
    if (!mkdtemp(home))
        return s;
    const std::string runtime = std::string(home) + "/run";
    mkdir(runtime.c_str(), 0700);
    int fds[2];
    if (pipe(fds) != 0)
        return s;
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    std::vector<std::string> env = {"HOME=" + std::string(home), "XDG_RUNTIME_DIR=" + runtime,
                                    "QT_QPA_PLATFORM=" + p.qpa, "LD_PRELOAD=" LUMORA_PROBE_PATH,
                                    "LUMORA_PROBE_FD=" + std::to_string(fds[1])};
    if (!p.display.empty())
        env.push_back("DISPLAY=" + p.display);
    if (p.x) {
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(p.x, p.root, XCB_CW_EVENT_MASK, &mask);
        free(xcb_get_input_focus_reply(p.x, xcb_get_input_focus(p.x), nullptr));
        while (xcb_generic_event_t* e = xcb_poll_for_event(p.x))
            free(e);
    }
    const double t0 = nowMs();
    const pid_t pid = launch({program}, env, fds[1]);
    close(fds[1]);
    std::string probe;
    const double deadline = t0 + 10000;
    while (nowMs() < deadline && (s.drawn < 0 || (p.x && s.mapped < 0))) {
        pollfd polls[2] = {{fds[0], POLLIN, 0}, {p.x ? xcb_get_file_descriptor(p.x) : -1, POLLIN, 0}};
        poll(polls, p.x ? 2 : 1, 50);
        const double now = nowMs();
        while (p.x) {
            xcb_generic_event_t* e = xcb_poll_for_event(p.x);
            if (!e)
                break;
            if ((e->response_type & 0x7f) == XCB_MAP_NOTIFY && s.mapped < 0) {
                const auto* m = reinterpret_cast<xcb_map_notify_event_t*>(e);
                if (m->event == p.root && !m->override_redirect)
                    s.mapped = now - t0;
            }
            free(e);
        }
        char buf[128];
        ssize_t n;
        while ((n = read(fds[0], buf, sizeof buf)) > 0)
            probe.append(buf, size_t(n));
        long long exposedNs = 0, drawnNs = 0;
        if (s.drawn < 0 && std::sscanf(probe.c_str(), "%lld %lld", &exposedNs, &drawnNs) == 2) {
            s.exposed = double(exposedNs) / 1e6 - t0;
            s.drawn = double(drawnNs) / 1e6 - t0;
        }
    }
    close(fds[0]);
    stop(pid);
    if (p.x) {
        const uint32_t none = 0;
        xcb_change_window_attributes(p.x, p.root, XCB_CW_EVENT_MASK, &none);
        xcb_flush(p.x);
    }
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    return s;
}

bool connectX(Platform& p)
{
    for (int i = 0; i < 100; ++i) {
        xcb_connection_t* c = xcb_connect(p.display.c_str(), nullptr);
        if (!xcb_connection_has_error(c)) {
            p.x = c;
            p.root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
            return true;
        }
        xcb_disconnect(c);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

bool windowManagerRunning(const Platform& p)
{
    const char name[] = "_NET_SUPPORTING_WM_CHECK";
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(p.x, xcb_intern_atom(p.x, 1, sizeof name - 1, name), nullptr);
    if (!atom || atom->atom == XCB_NONE) {
        free(atom);
        return false;
    }
    xcb_get_property_reply_t* prop = xcb_get_property_reply(
        p.x, xcb_get_property(p.x, 0, p.root, atom->atom, XCB_ATOM_WINDOW, 0, 1), nullptr);
    const bool set = prop && xcb_get_property_value_length(prop) > 0;
    free(prop);
    free(atom);
    return set;
}

// The second yardstick: the bare window with one line of text.
const char* const kTextName = "text window (one QLabel)";

struct Program {
    std::string name, path;
    std::vector<Start> starts;
};

void report(const std::string& title, const std::vector<Program>& programs, bool x)
{
    const auto col = [](const std::vector<Start>& v, double Start::*field) {
        std::vector<double> out;
        for (const Start& s : v)
            if (s.*field >= 0)
                out.push_back(s.*field);
        return median(out);
    };
    std::printf("  %s (median of %zu starts each)\n", title.c_str(), programs[0].starts.size());
    std::printf("    %-34s %10s %10s %10s\n", "", x ? "mapped" : "", "exposed", "drawn");
    for (const Program& p : programs) {
        if (x)
            std::printf("    %-34s %7.1f ms %7.1f ms %7.1f ms\n", p.name.c_str(), col(p.starts, &Start::mapped),
                        col(p.starts, &Start::exposed), col(p.starts, &Start::drawn));
        else
            std::printf("    %-34s %10s %7.1f ms %7.1f ms\n", p.name.c_str(), "", col(p.starts, &Start::exposed),
                        col(p.starts, &Start::drawn));
    }
    for (size_t k = 1; k < programs.size(); ++k) {
        const auto ratio = [&](double Start::*field) {
            const double b = col(programs[0].starts, field);
            return b > 0 ? col(programs[k].starts, field) / b : 0;
        };
        const bool text = programs[k].name == kTextName;
        const std::string label =
            "ratio, " + (k == 1 ? std::string("lumora") : text ? std::string("text window") : std::string("other"));
        const char* goal = text ? "(for reference)" : "(goal <= 1.3 x)";
        if (x)
            std::printf("    %-34s %7.2f x  %7.2f x  %7.2f x   %s\n", label.c_str(), ratio(&Start::mapped),
                        ratio(&Start::exposed), ratio(&Start::drawn), goal);
        else
            std::printf("    %-34s %10s %7.2f x  %7.2f x   %s\n", label.c_str(), "", ratio(&Start::exposed),
                        ratio(&Start::drawn), goal);
    }
    std::printf("\n");
}

void measure(const Platform& p, int runs)
{
    std::vector<Program> programs{{"bare Qt Widgets window", LUMORA_BARE_PATH, {}}, {"lumora", LUMORA_PATH, {}}};
    // Another build of the program beside this one, to compare.
    if (const char* other = std::getenv("LUMORA_BENCH_OTHER"); other && *other)
        programs.push_back({"lumora, LUMORA_BENCH_OTHER", other, {}});
    programs.push_back({kTextName, LUMORA_TEXT_PATH, {}});
    // One of each first, so that none pays for a cold disk cache.
    for (const Program& program : programs)
        startOnce(p, program.path);
    for (int i = 0; i < runs; ++i) {
        // Which goes first turns too.
        for (size_t k = 0; k < programs.size(); ++k) {
            Program& program = programs[(k + size_t(i)) % programs.size()];
            program.starts.push_back(startOnce(p, program.path));
        }
    }
    report(p.name, programs, p.x != nullptr);
}

long peakKb(pid_t pid)
{
    return peakKbIn("/proc/" + std::to_string(pid) + "/status");
}

// Peak memory (VmHWM) of each program a while after its start, by when
// Lumora has its map window open too; a new HOME each time.
void measureMemory(const Platform& p, int runs, int settleMs)
{
    std::vector<std::pair<std::string, std::string>> programs{{"bare Qt Widgets window", LUMORA_BARE_PATH},
                                                             {"lumora", LUMORA_PATH}};
    if (const char* other = std::getenv("LUMORA_BENCH_OTHER"); other && *other)
        programs.emplace_back("lumora, LUMORA_BENCH_OTHER", other);
    programs.emplace_back(kTextName, LUMORA_TEXT_PATH);
    std::vector<std::vector<double>> mb(programs.size());
    for (int i = 0; i < runs; ++i)
        for (size_t k = 0; k < programs.size(); ++k) {
            char home[] = "/tmp/lumora-start-XXXXXX";
            if (!mkdtemp(home))
                return;
            const std::string runtime = std::string(home) + "/run";
            mkdir(runtime.c_str(), 0700);
            std::vector<std::string> env{"HOME=" + std::string(home), "XDG_RUNTIME_DIR=" + runtime,
                                         "QT_QPA_PLATFORM=" + p.qpa};
            if (!p.display.empty())
                env.push_back("DISPLAY=" + p.display);
            const pid_t pid = launch({programs[k].second}, env);
            std::this_thread::sleep_for(std::chrono::milliseconds(settleMs));
            mb[k].push_back(double(peakKb(pid)) / 1024.0);
            stop(pid);
            std::error_code ignored;
            std::filesystem::remove_all(home, ignored);
        }
    std::printf("  peak memory %.1f s after the start, %s (median of %d starts each)\n", settleMs / 1000.0,
                p.name.c_str(), runs);
    for (size_t k = 0; k < programs.size(); ++k)
        std::printf("    %-34s %7.1f MB   %.2f x%s\n", programs[k].first.c_str(), median(mb[k]),
                    median(mb[k]) / median(mb[0]), programs[k].first == kTextName ? "   (for reference)" : "");
    std::printf("\n");
}

} // namespace

int main(int argc, char** argv)
{
    int runs = 15;
    if (argc > 1)
        runs = std::max(1, std::atoi(argv[1]));
    std::printf("lumora_bench_startup_whole: lumora and a bare Qt Widgets window, each a whole process with a new\n"
                "HOME, from the spawn to the window mapped (X), exposed and drawn; starts interleaved\n\n");
    std::fflush(stdout);

    Platform offscreen{"offscreen", "offscreen", "", nullptr, 0};
    measure(offscreen, runs);
    std::fflush(stdout);
    measureMemory(offscreen, 5, 1500);
    std::fflush(stdout);

    if (!onPath("Xvfb")) {
        std::printf("  Xvfb is not installed: the X server figures are left out\n");
        return 0;
    }
    int number = 90;
    while (number < 200
           && (access(("/tmp/.X11-unix/X" + std::to_string(number)).c_str(), F_OK) == 0
               || access(("/tmp/.X" + std::to_string(number) + "-lock").c_str(), F_OK) == 0))
        ++number;
    Platform xvfb{"Xvfb, no window manager", "xcb", ":" + std::to_string(number), nullptr, 0};
    const pid_t server = launch({"Xvfb", xvfb.display, "-screen", "0", "1600x1200x24", "-nolisten", "tcp"}, {});
    if (!connectX(xvfb)) {
        std::printf("  Xvfb did not start: the X server figures are left out\n");
        stopGently(server);
        return 0;
    }
    measure(xvfb, runs);
    std::fflush(stdout);
    measureMemory(xvfb, 5, 1500);
    std::fflush(stdout);

    if (onPath("openbox")) {
        const pid_t wm = launch({"openbox"}, {"DISPLAY=" + xvfb.display});
        for (int i = 0; i < 100 && !windowManagerRunning(xvfb); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        xvfb.name = "Xvfb and openbox";
        measure(xvfb, runs);
        stopGently(wm);
    } else {
        std::printf("  openbox is not installed: the window manager figures are left out\n");
    }
    xcb_disconnect(xvfb.x);
    stopGently(server);
    return 0;
}
