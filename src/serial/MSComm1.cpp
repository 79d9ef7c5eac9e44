#include "serial/MSComm1.h"

#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <sys/file.h>
#endif

namespace lumora {

QString portDevicePath(const QString& dataFolder, int16_t n)
{
    const QFileInfo link(dataFolder + QStringLiteral("COM%1").arg(n));
    if (link.exists() || link.isSymLink()) {
        // A dangling link has no canonical path; open it as it stands so
        // that the open fails as an absent device.
        const QString target = link.canonicalFilePath();
        return target.isEmpty() ? link.absoluteFilePath() : target;
    }
#ifdef Q_OS_WIN
    return QStringLiteral("COM%1").arg(n);
#else
    return QStringLiteral("/dev/ttyUSB%1").arg(n - 1);
#endif
}

MSComm1::MSComm1(const QString& dataFolder, QObject* parent)
    : SerialPort(parent), dataFolder_(dataFolder)
{
    connect(&port_, &QSerialPort::readyRead, this, &SerialPort::readyRead);
    connect(&port_, &QSerialPort::errorOccurred, this, &MSComm1::onError);
}

bool MSComm1::open(QString* reason)
{
    if (port_.isOpen())
        return true;
    const QString path = portDevicePath(dataFolder_, portNumber());
    port_.setPortName(path);
    port_.setBaudRate(QSerialPort::Baud4800);
    port_.setDataBits(QSerialPort::Data8);
    port_.setParity(QSerialPort::NoParity);
    port_.setStopBits(QSerialPort::OneStop);
    port_.setFlowControl(QSerialPort::NoFlowControl);
    if (!port_.open(QIODevice::ReadOnly)) {
        if (reason)
            *reason = path + QStringLiteral(": ") + port_.errorString();
        port_.clearError();
        return false;
    }
#ifdef Q_OS_UNIX
    // Besides Qt's lock file, honour (and take) the advisory lock that
    // other serial programs put on a device they hold.
    if (::flock(static_cast<int>(port_.handle()), LOCK_EX | LOCK_NB) != 0) {
        port_.close();
        if (reason)
            *reason = path + QStringLiteral(": held by another program");
        return false;
    }
#endif
    return true;
}

void MSComm1::close()
{
    if (port_.isOpen())
        port_.close();
}

bool MSComm1::isOpen() const
{
    return port_.isOpen();
}

QByteArray MSComm1::readAll()
{
    return port_.isOpen() ? port_.readAll() : QByteArray();
}

QString MSComm1::devicePath() const
{
    return portDevicePath(dataFolder_, portNumber());
}

void MSComm1::onError(QSerialPort::SerialPortError error)
{
    // An open port that errs (adapter pulled, far end closed) would report
    // the same error endlessly: close it on the first one.
    if (error == QSerialPort::NoError || !port_.isOpen())
        return;
    // A hang-up comes as a read or resource error worded after whatever
    // errno Qt last saw; say what it is.
    const QString reason = error == QSerialPort::ReadError || error == QSerialPort::ResourceError
        ? QStringLiteral("the device went away")
        : port_.errorString();
    port_.close();
    port_.clearError();
    emit failed(reason);
}

} // namespace lumora
