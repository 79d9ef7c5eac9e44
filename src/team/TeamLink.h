#pragma once
// The network under a team hunt: whole CoT events out to every path that
// is up, whole events in from any of them. One real implementation over
// Qt's sockets (QtTeamLink), a fake in the tests.

#include <QByteArray>
#include <QObject>
#include <QString>

namespace lumora {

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

} // namespace lumora
