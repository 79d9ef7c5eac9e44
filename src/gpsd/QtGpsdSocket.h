#pragma once
// The gpsd connection over Qt's TCP socket (in the network module).

#include "gpsd/GpsdSocket.h"

#include <QTcpSocket>

namespace lumora {

class QtGpsdSocket : public GpsdSocket {
    Q_OBJECT
public:
    explicit QtGpsdSocket(qint64 readBuffer, QObject* parent = nullptr);

    void connectToHost(const QString& host, quint16 port) override;
    State state() const override;
    void abort() override;
    qint64 bytesAvailable() const override;
    QByteArray read(qint64 maxBytes) override;
    void write(const QByteArray& bytes) override;
    QString errorString() const override;

private:
    QTcpSocket socket_;
};

} // namespace lumora
