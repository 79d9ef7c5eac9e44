// The team's connection to a TAK server: plain CoT over TCP, and TLS with a
// client certificate (a throwaway CA, server and client certificate made
// with openssl here), against a local server this test runs. Events go
// both ways, the stream is split into events, and a server that does not
// know our certificate, or that goes away, is reported and tried again.
#include "team/QtTeamLink.h"

#include <QProcess>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

using namespace lumora;

namespace {

// Builds a position event for `callsign` at a fixed point, stamped with the current time, so
// parseCot given the current time reads it back as an event; the callsign is what each test checks
// to tell the events apart.
QByteArray sampleEvent(const QString& callsign)
{
    CotPosition p;
    p.callsign = callsign;
    p.where = {34.4, -119.7};
    return positionEvent(p, QDateTime::currentDateTimeUtc(), true);
}

// Runs openssl in `dir` and waits up to 30 seconds for key generation; output is merged so a
// failure logs the command with everything openssl printed, and a timeout or non-zero exit returns
// false.
bool openssl(const QString& dir, const QStringList& args)
{
    QProcess p;
    p.setWorkingDirectory(dir);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("openssl"), args);
    if (!p.waitForFinished(30000) || p.exitCode() != 0) {
        qWarning("openssl %s: %s", qPrintable(args.join(' ')), p.readAll().constData());
        return false;
    }
    return true;
}

// A CA, a server certificate for 127.0.0.1 and a client certificate, all
// signed by that CA; and a second CA nobody trusts.
bool makeCertificates(const QString& d)
{
    const QString ext = d + QStringLiteral("/server.ext");
    QFile f(ext);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write("subjectAltName=IP:127.0.0.1,DNS:localhost\n");
    f.close();
    // Both CAs are self-signed, with keys left unencrypted by -nodes so they load without a
    // passphrase; two days of validity covers one run.
    for (const QString& ca : {QStringLiteral("ca"), QStringLiteral("rogue")})
        if (!openssl(d, {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", ca + ".key", "-out", ca + ".pem",
                         "-days", "2", "-subj", "/CN=Lumora test " + ca}))
            return false;
    // The stranger's certificate is signed by the rogue CA and the other two by the test CA;
    // -CAcreateserial makes each CA's serial file on first use.
    for (const QString& who : {QStringLiteral("server"), QStringLiteral("client"), QStringLiteral("stranger")}) {
        const QString ca = who == QLatin1String("stranger") ? QStringLiteral("rogue") : QStringLiteral("ca");
        if (!openssl(d, {"req", "-newkey", "rsa:2048", "-nodes", "-keyout", who + ".key", "-out", who + ".csr", "-subj",
                         "/CN=" + who}))
            return false;
        QStringList sign{"x509", "-req", "-in", who + ".csr", "-CA", ca + ".pem", "-CAkey", ca + ".key",
                         "-CAcreateserial", "-out", who + ".pem", "-days", "2"};
        if (who == QLatin1String("server"))
            sign << "-extfile" << ext;
        if (!openssl(d, sign))
            return false;
    }
    return true;
}

// Gathers what a server's one client sends, split into events.
struct ServerSide {
    // The last accepted client; nextPendingConnection gives it the server as parent, so it is
    // deleted with the server.
    QTcpSocket* socket = nullptr;
    CotStreamSplitter split;
    std::vector<QByteArray> events;
    void take(QTcpSocket* s)
    {
        socket = s;
        // The socket is the handler's context, so the handler goes with it; each read is fed to
        // the splitter and only the events it returns are appended, in arrival order.
        QObject::connect(s, &QTcpSocket::readyRead, s, [this] {
            for (QByteArray& e : split.feed(socket->readAll()))
                events.push_back(e);
        });
    }
};

} // namespace

class TeamServer : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void plainTcpBothWays();
    void tlsWithClientCertificate();
    void tlsRefusedByServerReported();
    void hostPortParsing_data();
    void hostPortParsing();

private:
    QTemporaryDir dir_;
    QString path(const char* name) const { return dir_.filePath(QString::fromLatin1(name)); }
};

void TeamServer::initTestCase()
{
    // A failure in initTestCase skips every test function, and they all need the TLS backend and
    // these files.
    QVERIFY(dir_.isValid());
    QVERIFY2(QSslSocket::supportsSsl(), "Qt has no TLS backend");
    QVERIFY(makeCertificates(dir_.path()));
}

void TeamServer::plainTcpBothWays()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    ServerSide side;
    connect(&server, &QTcpServer::newConnection, this, [&] { side.take(server.nextPendingConnection()); });

    TeamLinkOptions o;
    o.mesh = false;
    o.server = QStringLiteral("127.0.0.1:%1").arg(server.serverPort());
    QtTeamLink link(o);
    QSignalSpy received(&link, &TeamLink::received);
    QVERIFY(link.open());
    QTRY_VERIFY(link.serverConnected());
    QVERIFY(link.status().contains(QStringLiteral("TAK tcp://127.0.0.1:%1 UP").arg(server.serverPort())));

    link.send(sampleEvent(QStringLiteral("VAN1")));
    QTRY_COMPARE(side.events.size(), size_t(1));
    QVERIFY(parseCot(side.events[0], QDateTime::currentDateTimeUtc()).event);

    // The server's stream: two events split at odd places, with a line
    // break and a keep-alive between them.
    const QByteArray stream = sampleEvent(QStringLiteral("SRV1")) + "\n" + sampleEvent(QStringLiteral("SRV2"));
    // Byte 37 falls inside the first event, and the 50 ms pause lets the link read that piece
    // alone, so the splitter has to hold it until the rest arrives and then step over the newline.
    side.socket->write(stream.left(37));
    side.socket->flush();
    QTest::qWait(50);
    side.socket->write(stream.mid(37));
    // Three pieces of stream must give exactly two events, the second being SRV2, which proves the
    // boundary was found.
    QTRY_COMPARE(received.size(), 2);
    QCOMPARE(parseCot(received[1].at(0).toByteArray(), QDateTime::currentDateTimeUtc()).event->position.callsign,
             QStringLiteral("SRV2"));

    // The server goes away: reported once, tried again, back.
    QSignalSpy problems(&link, &TeamLink::problem);
    // Closing the accepted socket drops the link while the listener stays up, so a retry can
    // connect again; the twelve seconds leave room for the link's retry delay.
    side.socket->close();
    QTRY_COMPARE(problems.size(), 1);
    QVERIFY(!link.serverConnected());
    QTRY_VERIFY_WITH_TIMEOUT(link.serverConnected(), 12000);
}

void TeamServer::tlsWithClientCertificate()
{
    // This server trusts only the test CA and, with VerifyPeer, refuses a client that shows no
    // certificate signed by it.
    QSslServer server;
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificate(QSslCertificate::fromPath(path("server.pem")).first());
    QFile key(path("server.key"));
    QVERIFY(key.open(QIODevice::ReadOnly));
    config.setPrivateKey(QSslKey(key.readAll(), QSsl::Rsa));
    config.setCaCertificates(QSslCertificate::fromPath(path("ca.pem")));
    config.setPeerVerifyMode(QSslSocket::VerifyPeer); // a client certificate is required
    server.setSslConfiguration(config);
    QVERIFY(server.listen(QHostAddress::LocalHost));
    ServerSide side;
    QString clientName;
    // QSslServer queues a socket only after its handshake completes, so the peer certificate can
    // be read here; it queues only QSslSocket objects, hence the static_cast.
    connect(&server, &QTcpServer::pendingConnectionAvailable, this, [&] {
        auto* s = static_cast<QSslSocket*>(server.nextPendingConnection());
        clientName = s->peerCertificate().subjectInfo(QSslCertificate::CommonName).value(0);
        side.take(s);
    });

    TeamLinkOptions o;
    o.mesh = false;
    o.server = QStringLiteral("127.0.0.1:%1").arg(server.serverPort());
    o.certificate = path("client.pem");
    o.key = path("client.key");
    o.authority = path("ca.pem");
    QtTeamLink link(o);
    QSignalSpy received(&link, &TeamLink::received);
    QVERIFY(link.open());
    QTRY_VERIFY_WITH_TIMEOUT(link.serverConnected(), 10000);
    QVERIFY(link.status().contains(QStringLiteral("tls://")));
    link.send(sampleEvent(QStringLiteral("VAN1")));
    QTRY_COMPARE(side.events.size(), size_t(1));
    // The common name the server saw shows that the link presented client.pem.
    QCOMPARE(clientName, QStringLiteral("client"));
    QCOMPARE(parseCot(side.events[0], QDateTime::currentDateTimeUtc()).event->position.callsign, QStringLiteral("VAN1"));
    side.socket->write(sampleEvent(QStringLiteral("SRV1")));
    QTRY_COMPARE(received.size(), 1);
}

void TeamServer::tlsRefusedByServerReported()
{
    // Our certificate is one the server's CA never signed; and in the
    // second case, the server is one our CA never signed.
    struct Case {
        const char* cert;
        const char* key;
        const char* authority;
    };
    // First case: the server refuses the stranger's certificate; second: the link cannot check the
    // server's certificate against the rogue CA. A fresh server and link are made for each case
    // and destroyed at the end of its iteration.
    for (const Case& c : {Case{"stranger.pem", "stranger.key", "ca.pem"}, Case{"client.pem", "client.key", "rogue.pem"}}) {
        QSslServer server;
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setLocalCertificate(QSslCertificate::fromPath(path("server.pem")).first());
        QFile key(path("server.key"));
        QVERIFY(key.open(QIODevice::ReadOnly));
        config.setPrivateKey(QSslKey(key.readAll(), QSsl::Rsa));
        config.setCaCertificates(QSslCertificate::fromPath(path("ca.pem")));
        config.setPeerVerifyMode(QSslSocket::VerifyPeer);
        server.setSslConfiguration(config);
        QVERIFY(server.listen(QHostAddress::LocalHost));
        // Counts sockets that got through the handshake; a refused handshake never reaches the
        // queue, so this must stay zero.
        int accepted = 0;
        connect(&server, &QTcpServer::pendingConnectionAvailable, this, [&] {
            ++accepted;
            server.nextPendingConnection();
        });

        TeamLinkOptions o;
        o.mesh = false;
        o.server = QStringLiteral("127.0.0.1:%1").arg(server.serverPort());
        o.certificate = path(c.cert);
        o.key = path(c.key);
        o.authority = path(c.authority);
        QtTeamLink link(o);
        QSignalSpy problems(&link, &TeamLink::problem);
        QVERIFY(link.open());
        QTRY_VERIFY_WITH_TIMEOUT(problems.size() >= 1, 10000);
        // Either side's refusal is reported with the same wording, and the link must not claim to
        // be connected.
        QVERIFY(problems.first().at(0).toString().contains(QStringLiteral("is not reachable")));
        QVERIFY(!link.serverConnected());
        QCOMPARE(accepted, 0);
    }
}

void TeamServer::hostPortParsing_data()
{
    // Host and port are checked only when ok is true; an IPv6 address is written in brackets and
    // comes back without them, while port 0, port 70000 (too big for 16 bits), a missing port and
    // a missing host all fail.
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::newRow("name") << "tak.example.org:8089" << true << "tak.example.org" << 8089;
    QTest::newRow("address") << "10.0.0.5:8087" << true << "10.0.0.5" << 8087;
    QTest::newRow("IPv6") << "[fd00::1]:8089" << true << "fd00::1" << 8089;
    QTest::newRow("no port") << "tak.example.org" << false << "" << 0;
    QTest::newRow("port 0") << "host:0" << false << "" << 0;
    QTest::newRow("port too big") << "host:70000" << false << "" << 0;
    QTest::newRow("no host") << ":8089" << false << "" << 0;
}

void TeamServer::hostPortParsing()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(QString, host);
    QFETCH(int, port);
    QString h;
    quint16 p = 0;
    QCOMPARE(QtTeamLink::splitHostPort(text, h, p), ok);
    if (ok) {
        QCOMPARE(h, host);
        QCOMPARE(int(p), port);
    }
}

QTEST_GUILESS_MAIN(TeamServer)
#include "tst_team_server.moc"
