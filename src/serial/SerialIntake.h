#pragma once
// The serial line's intake: it reads what the port has, frames it and
// parses each unit into a typed reading. It writes no display and keeps
// no heartbeat; the instrument hub and the presenter do that.

#include "position/Readings.h"
#include "serial/Nmea.h"
#include "serial/SerialPort.h"

#include <QByteArray>
#include <QObject>
#include <QString>

namespace lumora {

// The reading of one RMC sentence; nullopt for one that is garbled, cut
// short or fails its checksum (as if it had not arrived).
std::optional<PositionReading> positionFromRmc(const QString& sentence, const QDateTime& received);

class SerialIntake : public QObject {
    Q_OBJECT
public:
    explicit SerialIntake(SerialPort& port, QObject* parent = nullptr);

    // The port's receive event: everything complete in what was read is
    // handed on in the order it came.
    void MSComm1_OnComm();

    const QString& INBUFF() const { return INBUFF_; }
    const QString& AGRELLO_STRING() const { return AGRELLO_STRING_; }

signals:
    // Every character read, before framing (for a journal of the line).
    void bytesRead(const QByteArray& bytes);
    void position(const lumora::PositionReading& reading);
    void dfReport(const lumora::DfReading& reading);
    // "@PLOT" came down the line.
    void plotRequested();

private:
    SerialPort& port_;
    QString INBUFF_;
    QString AGRELLO_STRING_;
};

} // namespace lumora
