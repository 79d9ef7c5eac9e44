// lumora_bench_gpsd: what gpsd's reports cost. The JSON reader alone, then
// fixes through a local socket onto the displays, and a flood of garbage
// that the client must shed without holding up the window.
#include "gpsd/GpsdJson.h"
#include "support/Drive.h"
#include "support/FakeGpsd.h"
#include "support/Fakes.h"

#include <QApplication>
#include <QElapsedTimer>

#include <cstdio>

using namespace lumora;
using namespace lumora::test;

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::printf("lumora_bench_gpsd (%s build)\n", LUMORA_BUILD_TYPE);

    // 1. The reader.
    const QByteArray line = tpv(34.418723333, -119.742796667, 2.572, 130.0).trimmed();
    const int n = 100000;
    QElapsedTimer t;
    t.start();
    int valid = 0;
    for (int i = 0; i < n; ++i)
        valid += parseGpsdLine(line, QDateTime()).position.valid ? 1 : 0;
    std::printf("1. TPV reader: %.2f us per report (%d reports)\n", static_cast<double>(t.nsecsElapsed()) / 1000.0 / n, valid);

    // 2. Fixes through the socket onto the displays, gpsd's pace ignored.
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    Rig rig;
    FakeGpsd gpsd;
    rig.f().setGpsdFromCommandLine(GpsdServer{QStringLiteral("127.0.0.1"), gpsd.port()});
    rig.start();
    rig.f().CmdButton_POSIT_SOURCE_Click();
    if (!gpsd.waitForWatch()) {
        std::printf("no connection\n");
        return 1;
    }
    const int fixes = 5000;
    QByteArray burst;
    for (int i = 0; i < fixes; ++i)
        burst += tpv(34 + i * 1e-4, -119.5, 10, 90);
    burst += tpv(48.1173, 11.516667, 10, 90);
    t.restart();
    gpsd.client->write(burst);
    while (digits(rig.f(), LAT_DEGX10, LAT_MINX001) != QStringLiteral("480704") && t.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::printf("2. %d fixes onto the displays: %.1f us per fix (%.0f KB in %lld ms)\n", fixes + 1,
                static_cast<double>(t.nsecsElapsed()) / 1000.0 / (fixes + 1), static_cast<double>(burst.size()) / 1024.0,
                t.elapsed());

    // 3. Garbage: 16 MB without a line end, then a fix; the longest the
    // event loop went without a turn while it came.
    const QByteArray mb(1024 * 1024, 'x');
    qint64 longest = 0;
    QElapsedTimer turn;
    turn.start();
    QTimer beat;
    QObject::connect(&beat, &QTimer::timeout, [&] {
        longest = std::max(longest, turn.restart());
    });
    beat.start(1);
    t.restart();
    for (int i = 0; i < 16; ++i)
        gpsd.client->write(mb);
    gpsd.client->write("\n" + tpv(34.4185, -119.7417, 10, 90));
    while (digits(rig.f(), LAT_DEGX10, LAT_MINX001) != QStringLiteral("342511") && t.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::printf("3. 16 MB of garbage, then a fix: %lld ms; longest pause of the event loop %lld ms\n", t.elapsed(),
                longest);
    return 0;
}
