// Three team stations as separate processes, each with the real network
// layer, exchanging bearings over UDP multicast on the loopback interface
// of a network namespace this test makes for itself (unshare -rn): a lost
// datagram is asked for and filled, a station started late receives the
// hunt so far, and all three end with the same hunt and the same fix.
#include "common/NetworkModule.h"

#include <QNetworkDatagram>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QtTest>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <unistd.h>

namespace {

// The transmitter the bearings point at, and where the stations stand.
constexpr double kTxLat = 34.49, kTxLon = -119.69;

int bearingTo(double lat, double lon)
{
    const double dy = kTxLat - lat;
    const double dx = (kTxLon - lon) * std::cos(lat * M_PI / 180.0);
    const double deg = std::atan2(dx, dy) * 180.0 / M_PI;
    return static_cast<int>(std::lround(deg + 360.0)) % 360;
}

class StationProcess {
public:
    StationProcess(const QString& callsign, const QString& group, const QString& port, const QString& ttl)
        : callsign_(callsign)
    {
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QStringLiteral(LUMORA_TEAM_STATION), {callsign, group, port, ttl});
    }
    ~StationProcess()
    {
        if (process_.state() != QProcess::NotRunning) {
            command("quit");
            if (!process_.waitForFinished(3000))
                process_.kill();
            process_.waitForFinished(3000);
        }
    }
    void command(const QByteArray& line)
    {
        process_.write(line + '\n');
        process_.waitForBytesWritten(1000);
    }
    // The next line that starts with `prefix`, within `ms`.
    QString waitFor(const QString& prefix, int ms = 10000)
    {
        QElapsedTimer t;
        t.start();
        for (;;) {
            while (process_.canReadLine()) {
                const QString line = QString::fromUtf8(process_.readLine()).trimmed();
                lines_ << line;
                if (line.startsWith(prefix))
                    return line;
            }
            if (t.elapsed() > ms || process_.state() == QProcess::NotRunning)
                return {};
            process_.waitForReadyRead(100);
        }
    }
    void take(double lat, double lon)
    {
        command(QStringLiteral("take %1 %2 %3").arg(lat, 0, 'f', 5).arg(lon, 0, 'f', 5).arg(bearingTo(lat, lon)).toUtf8());
    }
    // Polls until the hunt holds `count` plots; returns the HUNT line.
    QString huntOf(int count, int ms)
    {
        QElapsedTimer t;
        t.start();
        QString hunt;
        while (t.elapsed() < ms) {
            command("dump");
            hunt = waitFor(QStringLiteral("HUNT"));
            waitFor(QStringLiteral("END")); // the rest of this dump
            if (hunt.split(QLatin1Char(' ')).size() - 1 >= count)
                break;
            QTest::qWait(300);
        }
        return hunt;
    }
    QStringList lines() const { return lines_; }

private:
    QString callsign_;
    QProcess process_;
    QStringList lines_;
};


// The program as station VAN1 of the team, offscreen, with a HOME of its own.
void startTeamMember(QProcess& lumora, const QString& program, const QString& home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    lumora.setProcessEnvironment(env);
    lumora.setProcessChannelMode(QProcess::MergedChannels);
    lumora.start(program, {QStringLiteral("--station"), QStringLiteral("VAN1"), QStringLiteral("--team")});
}

} // namespace

class TeamMesh : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void threeStationsShareOneHunt();
    void goneStationsBearingsComeFromAnotherHolder();
    void lumoraJoinsLateAndTakesTheTeamsBearings();
    void lumoraWithoutItsNetworkModuleSaysWhy();

private:
    QString group_, port_, ttl_;
};

void TeamMesh::initTestCase()
{
    if (qEnvironmentVariableIsSet("LUMORA_IN_NETNS")) {
        // Our own namespace: the TAK group itself, on lo.
        qInfo("in a network namespace of its own: the TAK group 239.2.3.1:6969 on lo");
        group_ = QStringLiteral("239.2.3.1");
        port_ = QStringLiteral("6969");
        ttl_ = QStringLiteral("1");
    } else {
        // No namespace here (user namespaces off, or a container without
        // them): a group of our own that stays on this machine.
        qWarning("unshare -rn is not available; the stations use 239.255.76.67 with TTL 0 on this host");
        group_ = QStringLiteral("239.255.76.67");
        port_ = QString::number(20000 + getpid() % 20000);
        ttl_ = QStringLiteral("0");
        // A host without a multicast route cannot run the stations at all.
        QUdpSocket rx, tx;
        const quint16 port = static_cast<quint16>(port_.toUInt());
        QVERIFY(rx.bind(QHostAddress::AnyIPv4, port, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint));
        const bool joined = rx.joinMulticastGroup(QHostAddress(group_));
        tx.setSocketOption(QAbstractSocket::MulticastTtlOption, 0);
        tx.setSocketOption(QAbstractSocket::MulticastLoopbackOption, 1);
        tx.writeDatagram("probe", QHostAddress(group_), port);
        if (!joined || !rx.waitForReadyRead(1000))
            QSKIP("no network namespace (unshare -rn) and no multicast on this host: the mesh cannot be tested here");
    }
}

void TeamMesh::threeStationsShareOneHunt()
{
    auto van1 = std::make_unique<StationProcess>(QStringLiteral("VAN1"), group_, port_, ttl_);
    auto van2 = std::make_unique<StationProcess>(QStringLiteral("VAN2"), group_, port_, ttl_);
    QVERIFY(!van1->waitFor(QStringLiteral("READY")).isEmpty());
    QVERIFY(!van2->waitFor(QStringLiteral("READY")).isEmpty());
    // VAN2 loses VAN1's second bearing on its way.
    van2->command("deaf Lumora.VAN1.brg.2\" 1");
    QVERIFY(!van2->waitFor(QStringLiteral("DEAF")).isEmpty());
    van1->command("pos 34.40 -119.80");
    van2->command("pos 34.55 -119.60");
    van1->take(34.40, -119.80);
    van1->take(34.42, -119.78);
    van1->take(34.44, -119.76);
    van2->take(34.55, -119.60);
    van2->take(34.56, -119.63);

    const QString everything = QStringLiteral("HUNT VAN1-1 VAN1-2 VAN1-3 VAN2-1 VAN2-2");
    QCOMPARE(van2->huntOf(5, 15000), everything);
    QCOMPARE(van1->huntOf(5, 15000), everything);
    // The lost one came after the others: asked for and answered.
    const QStringList plots = van2->lines().filter(QRegularExpression(QStringLiteral("^PLOT VAN1-")));
    QCOMPARE(plots.size(), 3);
    QCOMPARE(plots.last(), QStringLiteral("PLOT VAN1-2"));

    // VAN3 starts after all that and catches up.
    auto van3 = std::make_unique<StationProcess>(QStringLiteral("VAN3"), group_, port_, ttl_);
    QVERIFY(!van3->waitFor(QStringLiteral("READY")).isEmpty());
    QCOMPARE(van3->huntOf(5, 20000), everything);
    van3->take(34.30, -119.65);
    const QString all = QStringLiteral("HUNT VAN1-1 VAN1-2 VAN1-3 VAN2-1 VAN2-2 VAN3-1");
    QCOMPARE(van1->huntOf(6, 15000), all);
    QCOMPARE(van2->huntOf(6, 15000), all);
    QCOMPARE(van3->huntOf(6, 15000), all);

    // One hunt, one fix: every station uses all six lines, near the transmitter.
    QStringList fixes;
    for (StationProcess* s : {van1.get(), van2.get(), van3.get()}) {
        s->command("dump");
        const QString fix = s->waitFor(QStringLiteral("FIX"));
        const QStringList f = fix.split(QLatin1Char(' '));
        QCOMPARE(f.size(), 5);
        QCOMPARE(f[1], QStringLiteral("1"));
        QCOMPARE(f[2], QStringLiteral("6"));
        QVERIFY2(std::fabs(f[3].toDouble() - kTxLat) < 0.02 && std::fabs(f[4].toDouble() - kTxLon) < 0.02,
                 qPrintable(fix));
        fixes << fix;
    }
    QCOMPARE(fixes[0], fixes[1]);
    QCOMPARE(fixes[1], fixes[2]);

    // Hostile datagrams at the group: none of them changes a hunt.
    QUdpSocket attacker;
    attacker.setSocketOption(QAbstractSocket::MulticastTtlOption, ttl_.toInt());
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QString t = now.toString(Qt::ISODateWithMs), stale = now.addSecs(600).toString(Qt::ISODateWithMs);
    const QString bearing = QStringLiteral(
        "<event version=\"2.0\" uid=\"x%1\" type=\"u-rb-a\" how=\"m-g\" time=\"%2\" start=\"%2\" stale=\"%3\">"
        "<point lat=\"34.4\" lon=\"-119.7\" hae=\"0\" ce=\"1\" le=\"1\"/><detail><range value=\"8000\"/>"
        "<bearing value=\"10\"/><__lumora station=\"%4\" seq=\"%5\" time=\"%2\" lat=\"%6\" lon=\"-119.7\" "
        "brg=\"%7\"/></detail></event>");
    const QList<QByteArray> hostile{
        QByteArray(64 * 1024 - 100, '<'),
        QByteArray("<?xml version=\"1.0\"?><!DOCTYPE e [<!ENTITY a \"aaaaaaaaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">]><event uid=\"&b;\"/>"),
        QByteArray("<event><point lat=\"1\"></event>"),
        bearing.arg(1).arg(t, stale, QStringLiteral("VAN9"), QStringLiteral("1"), QStringLiteral("34.4"), QStringLiteral("400")).toUtf8(),
        bearing.arg(2).arg(t, stale, QStringLiteral("VAN9"), QStringLiteral("2"), QStringLiteral("134.4"), QStringLiteral("10")).toUtf8(),
        // A bearing that says it is VAN1's: VAN1 refuses it; the others
        // already hold VAN1-1 and ignore it by identity.
        bearing.arg(3).arg(t, stale, QStringLiteral("VAN1"), QStringLiteral("1"), QStringLiteral("34.4"), QStringLiteral("10")).toUtf8(),
        // Replayed after its time.
        bearing.arg(4).arg(now.addSecs(-7200).toString(Qt::ISODateWithMs), now.addSecs(-3600).toString(Qt::ISODateWithMs),
                           QStringLiteral("VAN9"), QStringLiteral("3"), QStringLiteral("34.4"), QStringLiteral("10")).toUtf8(),
    };
    for (const QByteArray& d : hostile)
        attacker.writeDatagram(d, QHostAddress(group_), static_cast<quint16>(port_.toUInt()));
    QTest::qWait(500);
    QCOMPARE(van1->huntOf(6, 2000), all);
    QCOMPARE(van2->huntOf(6, 2000), all);
    QCOMPARE(van3->huntOf(6, 2000), all);
}

// VAN1 takes three bearings and is gone at once; VAN3 lost the second.
// VAN1 cannot answer, so once it has been silent a while VAN2, which holds
// it, answers for it.
void TeamMesh::goneStationsBearingsComeFromAnotherHolder()
{
    auto van1 = std::make_unique<StationProcess>(QStringLiteral("VAN1"), group_, port_, ttl_);
    auto van2 = std::make_unique<StationProcess>(QStringLiteral("VAN2"), group_, port_, ttl_);
    auto van3 = std::make_unique<StationProcess>(QStringLiteral("VAN3"), group_, port_, ttl_);
    for (StationProcess* s : {van1.get(), van2.get(), van3.get()})
        QVERIFY(!s->waitFor(QStringLiteral("READY")).isEmpty());
    van3->command("deaf Lumora.VAN1.brg.2\" 1");
    QVERIFY(!van3->waitFor(QStringLiteral("DEAF")).isEmpty());
    van1->command("pos 34.40 -119.80");
    van2->command("pos 34.55 -119.60");
    van3->command("pos 34.30 -119.65");
    QTest::qWait(1500); // each has heard the others' vehicles
    van1->take(34.40, -119.80);
    van1->take(34.42, -119.78);
    van1->take(34.44, -119.76);
    van1->command("quit");
    van1.reset();

    const QString all = QStringLiteral("HUNT VAN1-1 VAN1-2 VAN1-3");
    QCOMPARE(van2->huntOf(3, 5000), all);
    QCOMPARE(van3->huntOf(3, 40000), all);
    van2->command("dump");
    const QString relayed = van2->waitFor(QStringLiteral("RELAYED"));
    QVERIFY2(relayed.section(QLatin1Char(' '), 1).toInt() >= 1, qPrintable(relayed));
    van3->command("dump");
    QCOMPARE(van3->waitFor(QStringLiteral("RELAYED")), QStringLiteral("RELAYED 0"));
}

void TeamMesh::lumoraJoinsLateAndTakesTheTeamsBearings()
{
    if (!qEnvironmentVariableIsSet("LUMORA_IN_NETNS"))
        QSKIP("Lumora itself speaks on the TAK group; that only happens in a namespace of the test's own");
    auto van2 = std::make_unique<StationProcess>(QStringLiteral("VAN2"), group_, port_, ttl_);
    QVERIFY(!van2->waitFor(QStringLiteral("READY")).isEmpty());
    van2->command("pos 34.40 -119.80");
    van2->take(34.40, -119.80);
    van2->take(34.45, -119.82);
    van2->take(34.55, -119.60);
    QTest::qWait(300);

    // The program itself, started after those three bearings.
    QTemporaryDir home;
    QVERIFY(home.isValid());
    QProcess lumora;
    startTeamMember(lumora, QStringLiteral(LUMORA_PATH), home.path());
    QVERIFY(lumora.waitForStarted());
    const auto stop = qScopeGuard([&lumora] {
        lumora.kill();
        lumora.waitForFinished(3000);
    });
    // Its hunt file gets VAN2's bearings within a few seconds (VAN2's next
    // position says how many it has; Lumora asks and is answered).
    const QString hunt = home.filePath(QStringLiteral("Vantor/Current_Hunt.kml"));
    const QString fix = home.filePath(QStringLiteral("Vantor/Current_Fix.kml"));
    QByteArray text;
    for (int i = 0; i < 150 && !text.contains("VAN2-3"); ++i) {
        QTest::qWait(100);
        QFile f(hunt);
        if (f.open(QIODevice::ReadOnly))
            text = f.readAll();
    }
    QVERIFY2(text.contains("VAN2-1") && text.contains("VAN2-2") && text.contains("VAN2-3"),
             lumora.readAll().constData());
    QCOMPARE(text.count("<Placemark"), 3);
    // and its fix, which follows within a second, is made of them.
    QByteArray fixText;
    for (int i = 0; i < 30 && !fixText.contains("3 of 3 bearings used"); ++i) {
        QFile f(fix);
        if (f.open(QIODevice::ReadOnly))
            fixText = f.readAll();
        if (!fixText.contains("3 of 3 bearings used"))
            QTest::qWait(100);
    }
    QVERIFY2(fixText.contains("3 of 3 bearings used"), "the fix does not use the three team bearings");
    // Lumora sends that fix to the team.
    QString teamFix;
    for (int i = 0; i < 30 && teamFix.isEmpty(); ++i) {
        van2->command("dump");
        for (QString line = van2->waitFor(QString()); !line.isEmpty() && line != QLatin1String("END");
             line = van2->waitFor(QString()))
            if (line.startsWith(QStringLiteral("TEAMFIX VAN1 ")))
                teamFix = line;
        if (teamFix.isEmpty())
            QTest::qWait(200);
    }
    const QStringList parts = teamFix.split(QLatin1Char(' '));
    QCOMPARE(parts.size(), 5);
    QVERIFY2(std::fabs(parts[2].toDouble() - kTxLat) < 0.02 && std::fabs(parts[3].toDouble() - kTxLon) < 0.02,
             qPrintable(teamFix));
    QCOMPARE(parts[4], QStringLiteral("3"));
}

// The program copied alone, without the network module beside it: the
// team is asked for, the program says why it is off and runs on, its
// window and hunt files as ever.
void TeamMesh::lumoraWithoutItsNetworkModuleSaysWhy()
{
    QTemporaryDir home, alone;
    QVERIFY(home.isValid() && alone.isValid());
    const QString program = alone.filePath(QStringLiteral("lumora"));
    QVERIFY(QFile::copy(QStringLiteral(LUMORA_PATH), program));
    QProcess lumora;
    startTeamMember(lumora, program, home.path());
    QVERIFY(lumora.waitForStarted());
    const auto stop = qScopeGuard([&lumora] {
        lumora.kill();
        lumora.waitForFinished(3000);
    });
    QByteArray said;
    for (int i = 0; i < 100 && !said.contains("network module"); ++i) {
        lumora.waitForReadyRead(100);
        said += lumora.readAll();
    }
    QVERIFY2(said.contains("The team network is off: the network module is missing"), said.constData());
    QVERIFY2(said.contains(lumora::networkModuleFileName().toUtf8()), said.constData());
    QTest::qWait(300);
    QCOMPARE(lumora.state(), QProcess::Running);
    QVERIFY(QFileInfo::exists(home.filePath(QStringLiteral("Vantor/Current_Hunt.kml"))));
}

int main(int argc, char* argv[])
{
    // Runs itself again inside a network namespace of its own, with lo up
    // and multicast on it, when the machine allows that without root.
    if (!qEnvironmentVariableIsSet("LUMORA_IN_NETNS") && !qEnvironmentVariableIsSet("LUMORA_NO_NETNS")) {
        const char* setup = "ip link set lo up && ip link set lo multicast on "
                            "&& ip route add 224.0.0.0/4 dev lo";
        const QByteArray probe = QByteArray("unshare -rn sh -c '") + setup + "' >/dev/null 2>&1";
        if (std::system(probe.constData()) == 0) {
            setenv("LUMORA_IN_NETNS", "1", 1);
            std::vector<const char*> args{"unshare", "-rn", "sh", "-c"};
            const QByteArray script = QByteArray(setup) + " && exec \"$0\" \"$@\"";
            args.push_back(script.constData());
            for (int i = 0; i < argc; ++i)
                args.push_back(argv[i]);
            args.push_back(nullptr);
            execvp("unshare", const_cast<char* const*>(args.data()));
        }
        setenv("LUMORA_NO_NETNS", "1", 1);
    }
    QCoreApplication app(argc, argv);
    TeamMesh test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_team_mesh.moc"
