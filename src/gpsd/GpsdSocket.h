#pragma once
// The TCP connection under the gpsd client, as a narrow interface: the
// real one (QtGpsdSocket, over Qt Network) lives in the network module,
// loaded when gpsd is first wanted.

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>

namespace lumora {

class GpsdSocket : public QObject {
    Q_OBJECT
public:
    enum class State { Unconnected, Connecting, Connected };
    using QObject::QObject;

    virtual void connectToHost(const QString& host, quint16 port) = 0;
    virtual State state() const = 0;
    // Closes at once, unsent bytes dropped; no gone() for it.
    virtual void abort() = 0;
    virtual qint64 bytesAvailable() const = 0;
    virtual QByteArray read(qint64 maxBytes) = 0;
    virtual void write(const QByteArray& bytes) = 0;
    virtual QString errorString() const = 0;

signals:
    void connected();
    void readyRead();
    // The connection ended or could not be made (may come twice for one fall).
    void gone();
};

// A connection that holds at most `readBuffer` unread bytes; null, with the
// reason in `why`, when the network module cannot be had.
std::unique_ptr<GpsdSocket> makeGpsdSocket(qint64 readBuffer, QString* why);

} // namespace lumora

// The network module's maker, found by name.
extern "C" lumora::GpsdSocket* lumora_make_gpsd_socket(qint64 readBuffer);
