// lumora_startup_probe: preloaded (LD_PRELOAD) into a Qt program started by
// lumora_bench_startup_whole, it writes to the descriptor named in
// LUMORA_PROBE_FD the monotonic time at which the first top-level window
// was exposed and drawn. It works on any platform, offscreen included, and
// the same for Lumora and the bare window.
#include <QCoreApplication>
#include <QEvent>
#include <QWindow>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <unistd.h>

namespace {

long long nowNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

class Probe : public QObject {
public:
    explicit Probe(int fd) : fd_(fd) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (done_ || event->type() != QEvent::Expose || !watched->isWindowType())
            return false;
        auto* window = static_cast<QWindow*>(watched);
        if (!window->isTopLevel() || window->type() != Qt::Window || !window->isExposed())
            return false;
        done_ = true;
        const long long exposed = nowNs();
        // The window draws itself now; the time after is when its first
        // frame is on the way to the screen.
        static_cast<QObject*>(window)->event(event);
        const long long drawn = nowNs();
        char line[96];
        const int n = std::snprintf(line, sizeof line, "%lld %lld\n", exposed, drawn);
        if (n > 0 && ::write(fd_, line, static_cast<size_t>(n)) < 0) {
        }
        return true;
    }

private:
    int fd_;
    bool done_ = false;
};

void installProbe()
{
    const char* fd = std::getenv("LUMORA_PROBE_FD");
    if (!fd || !*fd)
        return;
    qApp->installEventFilter(new Probe(std::atoi(fd)));
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(installProbe)
