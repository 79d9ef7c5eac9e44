// Lumora with Debian's own gpsd: the daemon runs here as an ordinary
// process on a local port, reading a pseudo-terminal that plays the
// receiver; the DF unit has a port of its own. Without gpsd installed the
// test fails and says how to install it.
#include "support/Drive.h"
#include "support/Fakes.h"
#include "support/Observe.h"
#include "support/TestUtil.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <cerrno>
#include <cmath>
#include <functional>
#include <fcntl.h>
#include <pty.h>
#include <csignal>
#include <sys/prctl.h>
#include <termios.h>
#include <unistd.h>

using namespace lumora;
using namespace lumora::test;

namespace {

quint16 freePort()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

// gpsd on a pseudo-terminal. The terminal outlives the daemon, so that a
// restarted gpsd finds the same receiver.
class Daemon {
public:
    Daemon() : port_(freePort())
    {
        char name[256] = {};
        int slave = -1;
        if (::openpty(&master_, &slave, name, nullptr, nullptr) == 0) {
            slaveName_ = QString::fromLocal8Bit(name);
            // The daemon opens its own descriptor; ours keeps the terminal.
            slave_ = slave;
            ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
        }
    }
    ~Daemon()
    {
        stop();
        if (master_ >= 0)
            ::close(master_);
        if (slave_ >= 0)
            ::close(slave_);
    }

    static QString binary()
    {
        return QStandardPaths::findExecutable(QStringLiteral("gpsd"),
                                              {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"),
                                               QStringLiteral("/usr/local/sbin"), QStringLiteral("/usr/bin")});
    }

    // Starts gpsd and waits until it answers on its port; the reason when not.
    QString start()
    {
        if (binary().isEmpty())
            return QStringLiteral("gpsd is not installed: scripts/install-deps.sh installs it (Debian packages "
                                  "gpsd and gpsd-clients)");
        if (slaveName_.isEmpty())
            return QStringLiteral("no pseudo-terminal for the receiver");
        // -N: in the foreground, -n: read the receiver without a client,
        // -S: our own port. Started by root it drops to an unprivileged
        // user after opening the terminal, which it keeps.
        process_.setProcessChannelMode(QProcess::MergedChannels);
        // A test that dies takes its daemon along (unless gpsd, started by
        // root, has dropped its privileges, which clears this).
        process_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        process_.start(binary(), {QStringLiteral("-N"), QStringLiteral("-n"), QStringLiteral("-S"),
                                  QString::number(port_), slaveName_});
        if (!process_.waitForStarted(5000))
            return QStringLiteral("gpsd did not start: %1").arg(process_.errorString());
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 10000) {
            QTcpSocket probe;
            probe.connectToHost(QStringLiteral("127.0.0.1"), port_);
            if (probe.waitForConnected(200))
                return QString();
            if (process_.state() == QProcess::NotRunning)
                break;
            QTest::qWait(100);
        }
        return QStringLiteral("gpsd does not answer on port %1: %2").arg(port_).arg(QString::fromLocal8Bit(process_.readAll()));
    }
    void stop()
    {
        if (process_.state() == QProcess::NotRunning)
            return;
        process_.terminate();
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    // The receiver sends; whatever gpsd writes to it is drained.
    void send(const QByteArray& bytes)
    {
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(master_, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                break;
            if (n > 0)
                done += n;
            drain();
        }
        drain();
    }
    void drain()
    {
        char buf[4096];
        while (::read(master_, buf, sizeof buf) > 0) {
        }
    }
    quint16 port() const { return port_; }

private:
    quint16 port_;
    int master_ = -1;
    int slave_ = -1;
    QString slaveName_;
    QProcess process_;
};

QByteArray line(const QByteArray& sentence) { return sentence + "\r\n"; }

// One receiver second: RMC and GGA with the time `second` after 12:00:00.
QByteArray cycle(int second, const QByteArray& lat, const QByteArray& lon, double knots, double course)
{
    const QByteArray time = QStringLiteral("%1%2%3.00")
                                .arg(12 + second / 3600, 2, 10, QLatin1Char('0'))
                                .arg(second / 60 % 60, 2, 10, QLatin1Char('0'))
                                .arg(second % 60, 2, 10, QLatin1Char('0'))
                                .toLatin1();
    return line(nmea("GPRMC," + time + ",A," + lat + "," + lon + "," + QByteArray::number(knots, 'f', 1) + ","
                     + QByteArray::number(course, 'f', 1) + ",121226,,,A"))
        + line(nmea("GPGGA," + time + "," + lat + "," + lon + ",1,08,0.9,10.0,M,0.0,M,,"));
}

// The application object on fakes, its position from the daemon.
struct DaemonRig : Rig {
    explicit DaemonRig(quint16 gpsdPort)
    {
        f().setGpsdFromCommandLine(GpsdServer{QStringLiteral("127.0.0.1"), gpsdPort});
        start();
        f().CmdButton_POSIT_SOURCE_Click();
        f().CmdButton_DF_SOURCE_Click();
    }
};

// Plays receiver seconds from `second` on, four a (wall) second, until
// `done` holds or ten seconds pass; `each` runs after every one.
template <typename Done, typename Each>
bool playUntil(Daemon& d, int& second, const std::function<QByteArray(int)>& make, Done done, Each each)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 10000) {
        d.send(make(second++));
        QTest::qWait(250);
        each();
        if (done())
            return true;
    }
    return false;
}

} // namespace

class TestGpsdDaemon : public QObject {
    Q_OBJECT
private slots:
    void positionDigitsAreTheReceivers_data();
    void positionDigitsAreTheReceivers();
    void daemonStoppedAndRestarted();
    void headingMakesABearingWhileStopped();
    void turnRejectsABearing();
};

void TestGpsdDaemon::positionDigitsAreTheReceivers_data()
{
    QTest::addColumn<QByteArray>("lat");
    QTest::addColumn<QByteArray>("lon");
    QTest::addColumn<QString>("latShown");
    QTest::addColumn<QString>("longShown");
    QTest::addColumn<QString>("hemispheres");
    QTest::addColumn<double>("latitude");
    QTest::addColumn<double>("longitude");
    QTest::newRow("Santa Barbara") << QByteArray("3425.1234,N") << QByteArray("11944.5678,W") << "342512" << "1194457"
                                   << "NW" << 34 + 25.1234 / 60 << -(119 + 44.5678 / 60);
    QTest::newRow("Munich") << QByteArray("4807.0380,N") << QByteArray("01131.0000,E") << "480704" << "0113100"
                            << "NE" << 48 + 7.038 / 60 << 11 + 31.0 / 60;
    QTest::newRow("Cape Town") << QByteArray("3355.4567,S") << QByteArray("01825.0012,E") << "335546" << "0182500"
                               << "SE" << -(33 + 55.4567 / 60) << 18 + 25.0012 / 60;
}

void TestGpsdDaemon::positionDigitsAreTheReceivers()
{
    QFETCH(QByteArray, lat);
    QFETCH(QByteArray, lon);
    QFETCH(QString, latShown);
    QFETCH(QString, longShown);
    QFETCH(QString, hemispheres);
    QFETCH(double, latitude);
    QFETCH(double, longitude);
    Daemon gpsd;
    const QString failed = gpsd.start();
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    DaemonRig rig(gpsd.port());
    Form_Kest_Bearcast& f = rig.f();
    int second = 0;
    const bool shown = playUntil(
        gpsd, second, [&](int s) { return cycle(s, lat, lon, 10, 45); },
        [&] { return latDigits(f) == latShown && longDigits(f) == longShown && f.instruments().GPS_TIMEOUT() == 10; },
        [] {});
    QVERIFY2(shown, qPrintable(latDigits(f) + QLatin1Char(' ') + longDigits(f)));
    QCOMPARE(f.controls().CmdButton_LAT_HEMI.caption() + f.controls().CmdButton_LONG_HEMI.caption(), hemispheres);
    QCOMPARE(int(f.instruments().SPEED()), 10);
    QCOMPARE(int(f.instruments().COURSE()), 45);
    const std::optional<GeoPoint> precise = f.instruments().preciseFix();
    QVERIFY(precise);
    QVERIFY(std::fabs(precise->latitude - latitude) < 1e-8);
    QVERIFY(std::fabs(precise->longitude - longitude) < 1e-8);
    QVERIFY(rig.dialogs.messages.isEmpty());
}

void TestGpsdDaemon::daemonStoppedAndRestarted()
{
    Daemon gpsd;
    QString failed = gpsd.start();
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    DaemonRig rig(gpsd.port());
    Form_Kest_Bearcast& f = rig.f();
    int second = 0;
    // Not the settings' position, which the display holds before a fix.
    auto here = [](int s) { return cycle(s, "3312.3400,N", "11944.5000,W", 10, 90); };
    QVERIFY(playUntil(gpsd, second, here, [&] { return latDigits(f) == QStringLiteral("331234"); }, [] {}));
    QCOMPARE(int(f.instruments().GPS_TIMEOUT()), 10);

    gpsd.stop();
    QCOMPARE(ticksUntilDashed(f, LAT_DEGX10, LONG_MINX001), 10);
    QTRY_VERIFY(!f.instruments().gpsd().isConnected());
    f.instruments().Timer_TIMEOUT_Timer(); // tries, and is refused without a word
    QTest::qWait(100);

    failed = gpsd.start();
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    // Data again without a click: the tick connects anew.
    auto there = [](int s) { return cycle(s, "4807.0380,N", "01131.0000,E", 10, 90); };
    const bool back = playUntil(
        gpsd, second, there, [&] { return latDigits(f) == QStringLiteral("480704") && !dashed(f, LAT_DEGX10, LAT_DEGX10); },
        [&] { f.instruments().Timer_TIMEOUT_Timer(); });
    QVERIFY2(back, qPrintable(latDigits(f)));
    QVERIFY(rig.dialogs.messages.isEmpty());
}

void TestGpsdDaemon::headingMakesABearingWhileStopped()
{
    Daemon gpsd;
    const QString failed = gpsd.start();
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    DaemonRig rig(gpsd.port());
    Form_Kest_Bearcast& f = rig.f();
    int second = 0;
    // Standing still, a compass on the receiver's line: $GPHDT.
    auto standing = [](int s) {
        return cycle(s, "3425.1100,N", "11944.5000,W", 0, 0) + line(nmea("GPHDT,45.5,T"));
    };
    const bool shown = playUntil(
        gpsd, second, standing, [&] { return bearingDigits(f) == QStringLiteral("055"); },
        [&] { rig.port.feed("%010\r\n"); });
    QVERIFY2(shown, qPrintable(bearingDigits(f)));
    QVERIFY(f.controls().cells[BRGX1].face() == digitGlyph(5));
    QVERIFY(!addPlot(f).isEmpty());
    QVERIFY(f.hunt().plots().back().hasLine());
    QCOMPARE(f.hunt().plots().back().bearing, 55);
}

void TestGpsdDaemon::turnRejectsABearing()
{
    Daemon gpsd;
    const QString failed = gpsd.start();
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    DaemonRig rig(gpsd.port());
    Form_Kest_Bearcast& f = rig.f();
    int second = 0;
    // Turning 20 degrees a second at 10 knots: no bearing, and the label says why.
    auto turning = [](int s) { return cycle(s, "3425.1100,N", "11944.5000,W", 10, (s * 20) % 360); };
    const bool refused = playUntil(
        gpsd, second, turning,
        [&] { return f.controls().Label_IDENT.caption() == QStringLiteral("TURNING 20 DEG/S: NO BEARING"); },
        [&] { rig.port.feed("%010\r\n"); });
    QVERIFY2(refused, qPrintable(f.controls().Label_IDENT.caption()));
    QVERIFY(dashed(f, BRGX100, BRGX1));
    QCOMPARE(int(f.instruments().DF_TIMEOUT()), 0);
    // Straight on: the bearing comes back.
    auto straight = [](int s) { return cycle(s, "3425.1100,N", "11944.5000,W", 10, 200); };
    const bool shown = playUntil(
        gpsd, second, straight, [&] { return bearingDigits(f) == QStringLiteral("210") && f.instruments().DF_TIMEOUT() > 0; },
        [&] { rig.port.feed("%010\r\n"); });
    QVERIFY2(shown, qPrintable(bearingDigits(f)));
    QVERIFY(!f.controls().Label_IDENT.caption().startsWith(QLatin1String("TURNING")));
}

QTEST_MAIN(TestGpsdDaemon)
#include "tst_gpsd_daemon.moc"
