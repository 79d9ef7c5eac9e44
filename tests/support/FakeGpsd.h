#pragma once
// A stand-in for gpsd on a local port: it takes the client's requests and
// sends whatever the test gives it, as a real daemon's socket would.

#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

namespace lumora::test {

class FakeGpsd : public QObject {
public:
    FakeGpsd() { listen(); }
    bool listen(quint16 port = 0)
    {
        const bool ok = server.listen(QHostAddress::LocalHost, port);
        if (ok)
            QObject::connect(&server, &QTcpServer::newConnection, this, [this] {
                while (QTcpSocket* s = server.nextPendingConnection()) {
                    ++connections;
                    client = s;
                    QObject::connect(s, &QTcpSocket::readyRead, this, [this, s] { requests += s->readAll(); });
                }
            });
        return ok;
    }
    quint16 port() const { return server.serverPort(); }
    // Waits for a client whose watch request has come.
    bool waitForWatch(int ms = 5000)
    {
        QElapsedTimer t;
        t.start();
        while (!requests.contains("?WATCH={\"enable\":true,\"json\":true}") && t.elapsed() < ms)
            QTest::qWait(10);
        return requests.contains("?WATCH");
    }
    // Sends and waits until the client has had time to read it.
    void send(const QByteArray& bytes)
    {
        if (!client)
            return;
        client->write(bytes);
        client->flush();
        QTest::qWait(30);
    }
    void dropClient()
    {
        if (client)
            client->abort();
        client = nullptr;
        requests.clear();
    }
    void stop()
    {
        dropClient();
        server.close();
    }

    QTcpServer server;
    QTcpSocket* client = nullptr;
    QByteArray requests;
    int connections = 0;
};

// One TPV report as gpsd 3.22 writes it.
inline QByteArray tpv(double lat, double lon, double speedMs, double track, const char* time = "2026-12-12T12:00:00.000Z",
                      int mode = 3)
{
    return QStringLiteral("{\"class\":\"TPV\",\"device\":\"/dev/ttyACM0\",\"mode\":%1,\"time\":\"%2\",\"ept\":0.005,"
                          "\"lat\":%3,\"lon\":%4,\"alt\":10.0,\"track\":%5,\"speed\":%6}\n")
        .arg(mode)
        .arg(QLatin1String(time))
        .arg(lat, 0, 'f', 9)
        .arg(lon, 0, 'f', 9)
        .arg(track, 0, 'f', 4)
        .arg(speedMs, 0, 'f', 3)
        .toLatin1();
}

inline QByteArray att(double heading)
{
    return QStringLiteral("{\"class\":\"ATT\",\"device\":\"/dev/ttyACM0\",\"heading\":%1}\n").arg(heading, 0, 'f', 3).toLatin1();
}

} // namespace lumora::test
