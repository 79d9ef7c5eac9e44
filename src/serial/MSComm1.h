#pragma once

#include "serial/SerialPort.h"

#include <QSerialPort>

namespace lumora {

// The real serial port: 4800 baud, 8 data bits, no parity, one stop bit,
// no flow control. The program never transmits.
class MSComm1 : public SerialPort {
    Q_OBJECT
public:
    explicit MSComm1(const QString& dataFolder, QObject* parent = nullptr);

    bool open(QString* reason) override;
    void close() override;
    bool isOpen() const override;
    QByteArray readAll() override;
    QString devicePath() const override;

private:
    void onError(QSerialPort::SerialPortError error);

    QString dataFolder_;
    QSerialPort port_;
};

} // namespace lumora
