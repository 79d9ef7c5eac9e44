/*
 * Carries CoT events for the team hunt over two paths: a UDP socket bound to the configured port
 * and joined to a multicast group, and an optional TCP or TLS stream to a server. Datagrams are
 * emitted whole through received(), while stream bytes first pass through a CotStreamSplitter that
 * is reset for each new connection. send() writes each event to every path that is up. Every
 * server failure goes through serverDown(), which reports once per outage and arms a single-shot
 * timer that calls connectServer() again.
 */
#include "team/QtTeamLink.h"

#include <QFile>
#include <QNetworkDatagram>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpSocket>
#include <QUdpSocket>

namespace lumora {

namespace {
// Delay before each reconnection attempt; serverDown divides it by 1000 for its message, so it
// should stay a whole number of seconds.
constexpr int kReconnectMs = 5000;
// What waits unsent for a slow server before events are dropped.
constexpr qint64 kServerBacklogBytes = 1 << 20;
} // namespace

QtTeamLink::QtTeamLink(TeamLinkOptions options, QObject* parent)
    : TeamLink(parent), options_(std::move(options)), group_(options_.group)
{
    // Single-shot, and serverDown starts it only when it is not already running, so several error
    // signals from one outage lead to one attempt.
    reconnect_.setSingleShot(true);
    connect(&reconnect_, &QTimer::timeout, this, &QtTeamLink::connectServer);
}

QtTeamLink::~QtTeamLink() = default;

bool QtTeamLink::open()
{
    if (options_.mesh) {
        mesh_ = new QUdpSocket(this);
        // ShareAddress and ReuseAddressHint let several programs on this machine bind the same
        // port at once.
        if (!mesh_->bind(QHostAddress::AnyIPv4, options_.port,
                         QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint)) {
            emit problem(QStringLiteral("The team mesh could not open port %1: %2")
                             .arg(options_.port).arg(mesh_->errorString()));
            return false;
        }
        // On one segment only; our own datagrams come back (other stations
        // may run on this machine) and are told apart by the team hunt.
        mesh_->setSocketOption(QAbstractSocket::MulticastTtlOption, options_.ttl);
        mesh_->setSocketOption(QAbstractSocket::MulticastLoopbackOption, 1);
        // A failed join only warns: the socket stays bound, readyRead is still connected and
        // open() still returns true.
        if (!mesh_->joinMulticastGroup(group_))
            emit problem(QStringLiteral("The team mesh could not join %1: %2")
                             .arg(group_.toString(), mesh_->errorString()));
        connect(mesh_, &QUdpSocket::readyRead, this, &QtTeamLink::readMesh);
    }
    if (!options_.server.isEmpty()) {
        // A malformed server entry is reported and skipped; it does not make open() fail.
        if (!splitHostPort(options_.server, serverHost_, serverPort_)) {
            emit problem(QStringLiteral("The TAK server \"%1\" is not HOST:PORT.").arg(options_.server));
        } else {
            // TLS is chosen by the certificate path alone; the key and authority files are read in
            // connectServer on every attempt.
            tls_ = !options_.certificate.isEmpty();
            connectServer();
        }
    }
    return true;
}

void QtTeamLink::readMesh()
{
    while (mesh_->hasPendingDatagrams()) {
        // Read whole (up to 64 KB) and let the parser refuse what is too big.
        const QNetworkDatagram d = mesh_->receiveDatagram();
        // An invalid datagram means the read failed, so the loop stops instead of spinning on it.
        if (!d.isValid())
            break;
        emit received(d.data());
    }
}

void QtTeamLink::connectServer()
{
    if (server_) {
        // Cutting this object's connections first keeps the old socket's late signals from
        // reaching serverDown or readServer.
        server_->disconnect(this);
        server_->deleteLater();
        server_ = nullptr;
    }
    // A half-received event from the previous connection must not be glued to the first bytes of
    // the next one.
    splitter_ = CotStreamSplitter();
    if (tls_) {
        auto* ssl = new QSslSocket(this);
        server_ = ssl;
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        const auto certs = QSslCertificate::fromPath(options_.certificate, QSsl::Pem);
        QFile keyFile(options_.key);
        QSslKey key;
        if (keyFile.open(QIODevice::ReadOnly)) {
            // The key is read up to 64 KB and tried as RSA, then as EC, because QSslKey needs the
            // algorithm up front.
            const QByteArray pem = keyFile.read(64 * 1024);
            key = QSslKey(pem, QSsl::Rsa, QSsl::Pem);
            if (key.isNull())
                key = QSslKey(pem, QSsl::Ec, QSsl::Pem);
        }
        // No connection is attempted without both; serverDown still arms the timer, so the files
        // are read again on every retry.
        if (certs.isEmpty() || key.isNull()) {
            serverDown(QStringLiteral("the client certificate %1 or its key %2 could not be read")
                           .arg(options_.certificate, options_.key));
            return;
        }
        config.setLocalCertificate(certs.first());
        config.setPrivateKey(key);
        // The authority's certificates are added to the default list, not put in its place.
        if (!options_.authority.isEmpty()) {
            auto cas = config.caCertificates();
            cas += QSslCertificate::fromPath(options_.authority, QSsl::Pem);
            config.setCaCertificates(cas);
        }
        config.setPeerVerifyMode(QSslSocket::VerifyPeer);
        ssl->setSslConfiguration(config);
        // Under VerifyPeer any certificate error takes the connection down instead of being
        // ignored.
        connect(ssl, &QSslSocket::sslErrors, this, [this](const QList<QSslError>& errors) {
            if (!errors.isEmpty())
                serverDown(errors.first().errorString());
        });
        // downReported_ is cleared only after the handshake (TLS) or the TCP connect succeeds, so
        // the next outage is reported again.
        connect(ssl, &QSslSocket::encrypted, this, [this] { downReported_ = false; });
        ssl->connectToHostEncrypted(serverHost_, serverPort_);
    } else {
        server_ = new QTcpSocket(this);
        connect(server_, &QTcpSocket::connected, this, [this] { downReported_ = false; });
        server_->connectToHost(serverHost_, serverPort_);
    }
    connect(server_, &QTcpSocket::readyRead, this, &QtTeamLink::readServer);
    // errorOccurred and disconnected can both fire for one outage; downReported_ and the timer
    // check keep that to one message and one pending attempt.
    connect(server_, &QTcpSocket::errorOccurred, this, [this] { serverDown(server_->errorString()); });
    connect(server_, &QTcpSocket::disconnected, this,
            [this] { serverDown(QStringLiteral("the server closed the connection")); });
}

void QtTeamLink::readServer()
{
    // Bounded reads: the splitter keeps at most one event's worth.
    while (server_ && server_->bytesAvailable() > 0) {
        const QByteArray chunk = server_->read(64 * 1024);
        for (const QByteArray& event : splitter_.feed(chunk))
            emit received(event);
    }
}

void QtTeamLink::serverDown(const QString& why)
{
    const QString text = QStringLiteral("The TAK server %1 is not reachable (%2); Lumora tries again every %3 s.")
                             .arg(options_.server, why).arg(kReconnectMs / 1000);
    // Once per fall, not once per failed attempt or per signal of it.
    if (!downReported_) {
        downReported_ = true;
        emit problem(text);
    }
    // abort() closes at once and drops anything unsent; the socket object is replaced on the next
    // connectServer.
    if (server_)
        server_->abort();
    if (!reconnect_.isActive())
        reconnect_.start(kReconnectMs);
}

bool QtTeamLink::serverConnected() const
{
    if (!server_ || server_->state() != QAbstractSocket::ConnectedState)
        return false;
    // With TLS a connected TCP socket is not enough: nothing is written before the handshake ends.
    if (tls_)
        return static_cast<QSslSocket*>(server_)->isEncrypted();
    return true;
}

void QtTeamLink::send(const QByteArray& event)
{
    // The datagram write's result is not checked.
    if (mesh_)
        mesh_->writeDatagram(event, group_, options_.port);
    // Above 1 MB of unsent data the event is dropped for the server path, not queued, so a stalled
    // server costs events rather than memory.
    if (serverConnected() && server_->bytesToWrite() < kServerBacklogBytes)
        server_->write(event);
}

QString QtTeamLink::status() const
{
    QStringList parts;
    if (mesh_)
        parts << QStringLiteral("MESH %1:%2").arg(group_.toString()).arg(options_.port);
    if (!options_.server.isEmpty())
        parts << QStringLiteral("TAK %1://%2 %3")
                     .arg(tls_ ? QStringLiteral("tls") : QStringLiteral("tcp"), options_.server,
                          serverConnected() ? QStringLiteral("UP") : QStringLiteral("DOWN"));
    return parts.join(QStringLiteral(", "));
}

} // namespace lumora

extern "C" lumora::TeamLink* lumora_make_team_link(const lumora::TeamLinkOptions& options)
{
    auto* link = new lumora::QtTeamLink(options);
    // open() runs on the first event-loop pass, so problem signals it emits reach slots the caller
    // connects after this returns; the link has no parent and the caller owns it.
    QTimer::singleShot(0, link, [link] { link->open(); });
    return link;
}
