// The real serial port over pseudo-terminals: the start-up probe's FREE
// and BUSY, and one hunt end to end from the far end of the line.
#include "app/Form_Kest_Bearcast.h"
#include "serial/MSComm1.h"
#include "support/Fakes.h"
#include "support/TestUtil.h"

#include <QSerialPort>
#include <QtTest>

#include <fcntl.h>
#include <pty.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

using namespace lumora;
using namespace lumora::test;

namespace {

// A pseudo-terminal; the test writes at the master end.
struct Pty {
    // Stays -1 when openpty fails, which is what ok() checks; closeMaster also puts it back to -1.
    int master = -1;
    int slave = -1;
    QString slavePath;

    // openpty opens both ends and writes the slave's device name into the buffer; slavePath is set
    // only on success, so it stays empty if openpty fails.
    Pty()
    {
        char name[256] = {};
        if (::openpty(&master, &slave, name, nullptr, nullptr) == 0)
            slavePath = QString::fromLocal8Bit(name);
    }
    // closeMaster resets master to -1, so the destructor does not close it a second time after
    // huntEndToEnd has already closed it.
    ~Pty() { closeMaster(); if (slave >= 0) ::close(slave); }
    bool ok() const { return master >= 0; }
    // ::write may take fewer bytes than asked, so this loops until every byte is written; on an
    // error or a zero return it stops and drops the rest without reporting it.
    void write(const QByteArray& bytes) const
    {
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(master, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
            if (n <= 0)
                return;
            done += n;
        }
    }
    // Closing the master end is how huntEndToEnd makes the far end of the line go away.
    void closeMaster()
    {
        if (master >= 0)
            ::close(master);
        master = -1;
    }
};

} // namespace

class TestSerialPort : public QObject {
    Q_OBJECT
private slots:
    void devicePaths();
    void probe_data();
    void probe();
    void huntEndToEnd();
};

// With no link in the folder, port 3 maps to /dev/ttyUSB2, the port number minus one; a COM3 link
// in the folder takes over and is resolved to its target.
void TestSerialPort::devicePaths()
{
    QTemporaryDir dir;
    const QString folder = dir.path() + QLatin1Char('/');
    QCOMPARE(portDevicePath(folder, 3), QStringLiteral("/dev/ttyUSB2"));
    Pty pty;
    QVERIFY(pty.ok());
    QVERIFY(QFile::link(pty.slavePath, folder + QStringLiteral("COM3")));
    // The link is resolved, so the lock is taken on the device itself.
    QCOMPARE(portDevicePath(folder, 3), QFileInfo(pty.slavePath).canonicalFilePath());
}

// free is what the start-up probe is expected to find: FREE only when no one else holds the device
// and the link leads to a real device.
void TestSerialPort::probe_data()
{
    QTest::addColumn<QString>("device"); // "pty", "held pty" or "absent"
    QTest::addColumn<bool>("free");
    QTest::newRow("pseudo-terminal") << "pty" << true;
    QTest::newRow("held by another") << "held pty" << false;
    QTest::newRow("locked by another") << "flocked pty" << false;
    QTest::newRow("dangling link") << "absent" << false;
}

void TestSerialPort::probe()
{
    QFETCH(QString, device);
    QFETCH(bool, free);

    QTemporaryDir dir;
    const QString folder = dir.path() + QStringLiteral("/Vantor/");
    QVERIFY(QDir().mkpath(folder));
    Pty pty;
    QVERIFY(pty.ok());
    // The absent row points COM1 at a path that does not exist, leaving a dangling link.
    QVERIFY(QFile::link(device == QLatin1String("absent") ? QStringLiteral("/dev/lumora-no-such-device") : pty.slavePath,
                        folder + QStringLiteral("COM1")));
    // Another program holding the device: its lock is on the device path.
    QSerialPort other(pty.slavePath);
    // The other QSerialPort holds the device open before the probe runs, so the probe must report
    // BUSY.
    if (device == QLatin1String("held pty"))
        QVERIFY(other.open(QIODevice::ReadOnly));
    // A program that holds the device with an advisory lock, as flock(1) does.
    const int held = device == QLatin1String("flocked pty") ? ::open(qPrintable(pty.slavePath), O_RDWR | O_NOCTTY) : -1;
    // LOCK_NB makes the test fail at once instead of blocking if the lock cannot be taken.
    if (device == QLatin1String("flocked pty"))
        QVERIFY(held >= 0 && ::flock(held, LOCK_EX | LOCK_NB) == 0);

    MSComm1 port(folder);
    FakeClock clock;
    FakeDialogs dialogs;
    Form_Kest_Bearcast f(folder, port, clock, dialogs);
    QVERIFY(f.startUp());
    QCOMPARE(f.instruments().PORT_VALID(), free);
    QCOMPARE(f.options().CmdButton_COMM_PORT.caption(),
             free ? QStringLiteral("COM PORT 1 : FREE") : QStringLiteral("COM PORT 1 : BUSY"));
    // Whatever the probe finds, it leaves the port closed afterwards.
    QVERIFY(!port.isOpen());
    // Form_Activate shows the start-up warning: exactly one message when the port is busy, none
    // when it is free.
    f.Form_Activate();
    QCOMPARE(dialogs.messages.size(), free ? 0 : 1);

    if (held >= 0)
        ::close(held);
    // The probe let go: the other program can open it now.
    if (free) {
        // Opening the device succeeds only if the probe let it go.
        QVERIFY(other.open(QIODevice::ReadOnly));
        other.close();
    }
}

void TestSerialPort::huntEndToEnd()
{
    QTemporaryDir dir;
    const QString folder = dir.path() + QStringLiteral("/Vantor/");
    QVERIFY(QDir().mkpath(folder));
    Pty pty;
    QVERIFY(pty.ok());
    QVERIFY(QFile::link(pty.slavePath, folder + QStringLiteral("COM1")));

    MSComm1 port(folder);
    FakeClock clock;
    FakeDialogs dialogs;
    Form_Kest_Bearcast f(folder, port, clock, dialogs);
    QVERIFY(f.startUp());
    QVERIFY(f.instruments().PORT_VALID());
    // Switching both the position and the bearing source to the instruments opens the port.
    f.CmdButton_POSIT_SOURCE_Click();
    f.CmdButton_DF_SOURCE_Click();
    QVERIFY(port.isOpen());

    // 4807.038 N becomes the cells 48 07 04, with the minutes rounded to hundredths; 01131.000 E
    // becomes 011 31 00.
    pty.write(nmea("GNRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W") + "\r\n");
    // Serial data arrives through the event loop, so the test waits until the last latitude cell
    // shows 4.
    QTRY_COMPARE(f.controls().cells[LAT_MINX001].readValue(), QStringLiteral("4"));
    QString lat, lon;
    for (int i = LAT_DEGX10; i <= LAT_MINX001; ++i)
        lat += f.controls().cells[static_cast<size_t>(i)].readValue();
    for (int i = LONG_DEGX100; i <= LONG_MINX001; ++i)
        lon += f.controls().cells[static_cast<size_t>(i)].readValue();
    QCOMPARE(lat, QStringLiteral("480704"));
    QCOMPARE(lon, QStringLiteral("0113100"));
    QCOMPARE(f.controls().cells[LONG_DEGX1].face(), Face::One);
    QCOMPARE(f.controls().CmdButton_LONG_HEMI.value(), QStringLiteral("E"));

    pty.write("%006\r\n");
    QTRY_COMPARE(int(f.instruments().BEARING()), 90);
    // A plot taken from the line lands in the file as decimal degrees: 11 + 31/60 = 11.51667 and
    // 48 + 7.038/60 = 48.11733.
    pty.write("@PLOT\r\n");
    QTRY_COMPARE(int(f.plotter().NUMBER_OF_PLOTS()), 1);
    const QByteArray doc = fileBytes(f.plotter().CURRENT_FILENAME());
    QVERIFY(doc.contains("11.51667,48.11733,0\r\n"));

    // The far end goes away: the port closes itself, nothing hangs.
    pty.closeMaster();
    QTRY_VERIFY_WITH_TIMEOUT(!port.isOpen(), 5000);
    // The source setting stays GPS after the port closes itself.
    QCOMPARE(f.controls().CmdButton_POSIT_SOURCE.value(), QStringLiteral("GPS"));
    // Ten timeout ticks with no input turn the position and bearing cells into dashes.
    for (int i = 0; i < 10; ++i)
        f.instruments().Timer_TIMEOUT_Timer();
    QVERIFY(f.controls().cells[LAT_DEGX10].showsGlyph(Face::Dash));
    QVERIFY(f.controls().cells[BRGX10].showsGlyph(Face::Dash));
    QVERIFY(!port.isOpen());

    // The device comes back under the same name: the next tick opens it,
    // and a whole second of receiver output in one burst is read.
    Pty back;
    QVERIFY(back.ok());
    QVERIFY(QFile::remove(folder + QStringLiteral("COM1")));
    QVERIFY(QFile::link(back.slavePath, folder + QStringLiteral("COM1")));
    // One tick is enough to reopen the port under the relinked name.
    f.instruments().Timer_TIMEOUT_Timer();
    QVERIFY(port.isOpen());
    QByteArray second = "%010\r\n";
    second += nmea("GPGGA,123520,3425.110,S,11944.500,W,1,09,0.9,12.3,M,-33.1,M,,") + "\r\n";
    second += nmea("GPGSA,A,3,02,05,07,13,15,18,20,24,29,,,,1.6,0.9,1.3") + "\r\n";
    for (int i = 0; i < 6; ++i)
        second += nmea("GPGSV,3,1,11,02,45,123,42,05,67,234,45,07,12,045,38,13,33,301,40") + "\r\n";
    second += nmea("GPRMC,123520,A,3425.110,S,11944.500,W,10,100,230394,,") + "\r\n%020\r\n";
    // The burst is over 500 bytes. The S hemisphere and the final bearing of 120 both come near
    // its end, so they only show if the whole burst is read.
    QVERIFY(second.size() > 500);
    back.write(second);
    QTRY_COMPARE(f.controls().CmdButton_LAT_HEMI.value(), QStringLiteral("S"));
    QTRY_COMPARE(int(f.instruments().BEARING()), 120);
    QVERIFY(!f.controls().cells[LAT_DEGX10].showsGlyph(Face::Dash));
}

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestSerialPort)
#include "tst_serialport.moc"
