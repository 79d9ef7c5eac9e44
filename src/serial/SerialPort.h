#pragma once
// The one serial line both instruments share. A small interface so that
// tests can feed characters without a device.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <cstdint>

namespace lumora {

class SerialPort : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Port number 1..8; used by the next open.
    void setPortNumber(int16_t n) { number_ = n; }
    int16_t portNumber() const { return number_; }

    // Opens the port exclusively; false with a reason when it is absent or
    // held by another program.
    virtual bool open(QString* reason) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    // Every character waiting, removed from the port.
    virtual QByteArray readAll() = 0;
    // The device the port number stands for now, when there is one.
    virtual QString devicePath() const { return QString(); }

signals:
    void readyRead();
    // The open port broke (device gone, far end closed); it is closed now.
    void failed(const QString& reason);

private:
    int16_t number_ = 1;
};

// Device that port number n stands for: dataFolder/COMn when it exists
// (resolved to its target, so that the lock is the one other programs
// see), otherwise /dev/ttyUSB<n-1> (COMn on Windows).
QString portDevicePath(const QString& dataFolder, int16_t n);

} // namespace lumora
