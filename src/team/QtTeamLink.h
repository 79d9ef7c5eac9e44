#pragma once
// The team hunt's network over Qt: UDP multicast to the TAK mesh group,
// and optionally a CoT stream to a TAK server, plain TCP or TLS with a
// client certificate. The server connection comes back by itself.

#include "team/Cot.h"
#include "team/TeamLink.h"

#include <QHostAddress>
#include <QTimer>

#include <memory>

class QUdpSocket;
class QTcpSocket;

namespace lumora {

class QtTeamLink : public TeamLink {
    Q_OBJECT
public:
    explicit QtTeamLink(TeamLinkOptions options, QObject* parent = nullptr);
    ~QtTeamLink() override;

    // Opens the paths; false (with a problem signal) when the mesh socket
    // could not be bound. The server connection is tried in the background.
    bool open();
    void send(const QByteArray& event) override;
    QString status() const override;
    bool serverConnected() const;

    // "host:port" into its parts; false when it is not one.
    static bool splitHostPort(const QString& text, QString& host, quint16& port)
    {
        return lumora::splitHostPort(text, host, port);
    }

private:
    void readMesh();
    void connectServer();
    void readServer();
    void serverDown(const QString& why);

    TeamLinkOptions options_;
    QHostAddress group_;
    QUdpSocket* mesh_ = nullptr;
    QTcpSocket* server_ = nullptr;
    QString serverHost_;
    quint16 serverPort_ = 0;
    bool tls_ = false;
    CotStreamSplitter splitter_;
    QTimer reconnect_;
    bool downReported_ = false;
};

} // namespace lumora
