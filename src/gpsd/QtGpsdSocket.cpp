/*
 * Adapts a QTcpSocket to the GpsdSocket interface. Each call is passed straight to the socket, and
 * the socket's signals are relayed as the interface's own. The extern "C" maker at the end is what
 * makeGpsdSocket looks up by name in the network module.
 */
#include "gpsd/QtGpsdSocket.h"

namespace lumora {

QtGpsdSocket::QtGpsdSocket(qint64 readBuffer, QObject* parent) : GpsdSocket(parent)
{
    // Qt keeps at most this many unread bytes; when the buffer is full, it stops reading from the
    // network until read() drains it.
    socket_.setReadBufferSize(readBuffer);
    connect(&socket_, &QTcpSocket::connected, this, &GpsdSocket::connected);
    connect(&socket_, &QTcpSocket::readyRead, this, &GpsdSocket::readyRead);
    connect(&socket_, &QTcpSocket::disconnected, this, &GpsdSocket::gone);
    // Both disconnected and errorOccurred map to gone, so a failure that raises an error and then
    // a disconnect emits gone twice.
    connect(&socket_, &QTcpSocket::errorOccurred, this, &GpsdSocket::gone);
}

void QtGpsdSocket::connectToHost(const QString& host, quint16 port)
{
    socket_.connectToHost(host, port);
}

GpsdSocket::State QtGpsdSocket::state() const
{
    switch (socket_.state()) {
    case QAbstractSocket::UnconnectedState:
        return State::Unconnected;
    case QAbstractSocket::ConnectedState:
        return State::Connected;
    default: // looking the host up, connecting, closing
        return State::Connecting;
    }
}

void QtGpsdSocket::abort()
{
    socket_.abort();
}

qint64 QtGpsdSocket::bytesAvailable() const
{
    return socket_.bytesAvailable();
}

QByteArray QtGpsdSocket::read(qint64 maxBytes)
{
    return socket_.read(maxBytes);
}

void QtGpsdSocket::write(const QByteArray& bytes)
{
    socket_.write(bytes);
}

QString QtGpsdSocket::errorString() const
{
    return socket_.errorString();
}

} // namespace lumora

// The socket is returned without a parent; makeGpsdSocket takes ownership by wrapping it in a
// unique_ptr.
extern "C" lumora::GpsdSocket* lumora_make_gpsd_socket(qint64 readBuffer)
{
    return new lumora::QtGpsdSocket(readBuffer);
}
