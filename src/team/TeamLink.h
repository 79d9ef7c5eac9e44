#pragma once
// The network under a team hunt: whole CoT events out to every path that
// is up, whole events in from any of them. One real implementation over
// Qt's sockets (QtTeamLink, in the network module), a fake in the tests.

#include "team/Cot.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>

namespace lumora {

struct TeamLinkOptions {
    bool mesh = true;
    QString group = QString::fromLatin1(kTakMulticastGroup);
    quint16 port = kTakMulticastPort;
    // 1: the local segment; 0: this machine only.
    int ttl = 1;
    // HOST:PORT of a TAK server; empty: none.
    QString server;
    // TLS when a client certificate is given (PEM files).
    QString certificate, key, authority;
};

class TeamLink : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Sends one event; never blocks. A path that is down drops it.
    virtual void send(const QByteArray& event) = 0;
    // One line on the paths: "MESH 239.2.3.1:6969, TAK tls://host:8089 UP".
    virtual QString status() const = 0;

signals:
    // One datagram or one event split from a stream, unchecked.
    void received(const QByteArray& event);
    // A path went down or could not be opened, once per change.
    void problem(const QString& text);
};

// "host:port" (or "[address]:port") into its parts; false when it is not one.
bool splitHostPort(const QString& text, QString& host, quint16& port);

// The program's link: the real one from the network module, opened on the
// next turn of the event loop (so that its problems have somewhere to go).
// Without the module, a link that carries nothing and says why.
std::unique_ptr<TeamLink> makeTeamLink(const TeamLinkOptions& options);

} // namespace lumora

// The network module's maker, found by name: the link, opened on the next
// turn of the event loop.
extern "C" lumora::TeamLink* lumora_make_team_link(const lumora::TeamLinkOptions& options);
