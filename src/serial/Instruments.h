#pragma once
// The serial line and what it feeds: the intake and its framing, the RMC
// and DF parsers, the manual or instrument source of the position and the
// bearing with their save twins, the heartbeats' time-out, and the choice
// of serial port.

#include "common/ControlTypes.h"
#include "common/Seams.h"
#include "display/Controls.h"
#include "serial/Nmea.h"
#include "serial/SerialPort.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>

namespace lumora {

class Instruments : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kNoPortMessage = "COM port not available";

    Instruments(SerialPort& port, MainControls& controls, OptionsControls& options, Dialogs& dialogs,
                QObject* parent = nullptr);
    ~Instruments() override;

    // --- the line -------------------------------------------------------------
    void MSComm1_OnComm();
    void GPRMC_PARSE(const RmcFix& fix);
    void AGRELLO_PARSE();
    // Once a second: the heartbeats count down, a lost port is tried again.
    void Timer_TIMEOUT_Timer();
    void startTimeouts() { Timer_TIMEOUT.start(); }
    void stop();

    // --- sources -------------------------------------------------------------
    void CmdButton_POSIT_SOURCE_Click();
    void CmdButton_DF_SOURCE_Click();
    void POSIT_SAVE() { save(true); }
    void POSIT_RESTORE() { restore(true); }
    void DF_SAVE() { save(false); }
    void DF_RESTORE() { restore(false); }
    Source positionSource() const { return position_; }
    Source bearingSource() const { return bearing_; }

    // --- port selection --------------------------------------------------------
    void CmdButton_COMM_PORT_Click();
    // Trial open and close of the chosen port; sets PORT_VALID.
    bool probePort();

    // --- what the rest of the program reads ------------------------------------
    bool PORT_VALID() const { return PORT_VALID_; }
    int16_t GPS_TIMEOUT() const { return GPS_TIMEOUT_; }
    int16_t DF_TIMEOUT() const { return DF_TIMEOUT_; }
    int16_t SPEED() const { return SPEED_; }
    int16_t COURSE() const { return COURSE_; }
    int16_t BEARING() const { return BEARING_; }
    const QString& INBUFF() const { return INBUFF_; }
    const QString& GPRMC_STRING() const { return GPRMC_STRING_; }
    const QString& AGRELLO_STRING() const { return AGRELLO_STRING_; }
    const SerialPort& port() const { return MSComm1; }
    // Time-out ticks are this timer's; a test calls the tick itself.
    const QTimer& timeoutTimer() const { return Timer_TIMEOUT; }

signals:
    // The characters just read from the line, as they came (the journal).
    void lineRead(const QByteArray& bytes);
    // "@PLOT" came down the line.
    void plotRequested();
    // A valid fix from the GPS (whatever the position source), in degrees.
    void gpsFix(double latitude, double longitude, int course, int speed);
    // A DF report gave a bearing from north, now on the display.
    void dfBearing(int bearing);

private:
    void save(bool position);
    void restore(bool position);
    void switchSource(bool position);
    void toManual(bool position);
    void lockGroup(bool position, bool lock);
    bool openPortForInstrument();
    void setPortCaption(bool free);
    void showDashes(int first, int last);
    void setCellByStep(CellId id, int digit, const QString& topForZero);
    void portFailed(const QString& reason);
    void reopenLostPort();

    SerialPort& MSComm1;
    MainControls& c_;
    OptionsControls& o_;
    Dialogs& dialogs_;
    QTimer Timer_TIMEOUT;

    Source position_ = Source::Manual;
    Source bearing_ = Source::Manual;
    QString INBUFF_;
    QString GPRMC_STRING_;
    QString AGRELLO_STRING_;
    int16_t GPS_TIMEOUT_ = 0;
    int16_t DF_TIMEOUT_ = 0;
    int16_t COURSE_ = 0;
    int16_t SPEED_ = 0;
    int16_t BEARING_ = 0;
    bool PORT_VALID_ = false;
    QString portFailure_; // the reason last logged, until the port opens
};

} // namespace lumora
