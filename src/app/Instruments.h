#pragma once
// The instruments as the operator meets them: the presenter that puts the
// readings on the displays by the stepping rule, the source buttons with
// their save twins, the choice of serial port, and the once-a-second tick.
// The lines themselves are elsewhere: the serial intake (serial/) and the
// gpsd client (gpsd/) only frame and parse; the instrument hub
// (position/) owns the sources and heartbeats they both feed.

#include "common/ControlTypes.h"
#include "common/GeoPoint.h"
#include "common/Seams.h"
#include "display/Controls.h"
#include "gpsd/GpsdClient.h"
#include "gpsd/PortHolder.h"
#include "position/InstrumentHub.h"
#include "serial/SerialIntake.h"
#include "serial/SerialPort.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <optional>

namespace lumora {

class Instruments : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kNoPortMessage = "COM port not available";

    Instruments(SerialPort& port, MainControls& controls, OptionsControls& options, Dialogs& dialogs,
                QObject* parent = nullptr);
    ~Instruments() override;

    // Once a second: the heartbeats count down, a lost port or gpsd is
    // tried again.
    void Timer_TIMEOUT_Timer();
    void startTimeouts() { Timer_TIMEOUT.start(); }
    void stop();

    // --- where the position comes from -----------------------------------------
    // The serial line (RMC, shared with the DF unit) or gpsd, whose
    // connection is kept while it is chosen. The serial port then carries
    // the DF unit alone.
    void usePositionFeed(PositionFeed feed);
    void setGpsdServer(const GpsdServer& server) { gpsd_.setServer(server); }
    PositionFeed positionFeed() const { return hub_.positionFeed(); }
    const GpsdClient& gpsd() const { return gpsd_; }

    // --- sources -------------------------------------------------------------
    void CmdButton_POSIT_SOURCE_Click();
    void CmdButton_DF_SOURCE_Click();
    void POSIT_SAVE() { save(true); }
    void POSIT_RESTORE() { restore(true); }
    void DF_SAVE() { save(false); }
    void DF_RESTORE() { restore(false); }
    Source positionSource() const { return hub_.positionSource(); }
    Source bearingSource() const { return hub_.bearingSource(); }

    // --- port selection --------------------------------------------------------
    void CmdButton_COMM_PORT_Click();
    // Trial open and close of the chosen port; sets PORT_VALID.
    bool probePort();
    // "COM port not available", and why when gpsd holds the device.
    QString noPortMessage() const;
    // Who holds a device (gpsd or not); tests put a stand-in here.
    void setHolderScan(std::function<GpsdHold(const QString&)> scan) { holderOf_ = std::move(scan); }

    // --- what the rest of the program reads ------------------------------------
    bool PORT_VALID() const { return PORT_VALID_; }
    int16_t GPS_TIMEOUT() const { return hub_.GPS_TIMEOUT(); }
    int16_t DF_TIMEOUT() const { return hub_.DF_TIMEOUT(); }
    int16_t SPEED() const { return hub_.SPEED(); }
    int16_t COURSE() const { return hub_.COURSE(); }
    int16_t BEARING() const { return hub_.BEARING(); }
    const QString& INBUFF() const { return intake_.INBUFF(); }
    QString GPRMC_STRING() const { return QString::fromLatin1(hub_.lastSentence()); }
    const QString& AGRELLO_STRING() const { return intake_.AGRELLO_STRING(); }
    const SerialPort& port() const { return MSComm1; }
    // Time-out ticks are this timer's; a test calls the tick itself.
    const QTimer& timeoutTimer() const { return Timer_TIMEOUT; }
    std::optional<int> bearingQuality() const { return hub_.bearingQuality(); }
    std::optional<GeoPoint> preciseFix() const { return hub_.preciseFix(); }
    // Why the last DF report made no bearing, when a turn stopped it.
    const QString& bearingNotice() const { return notice_; }

signals:
    // "@PLOT" came down the line.
    void plotRequested();
    // A valid fix from the GPS (whatever the position source), in degrees.
    void gpsFix(double latitude, double longitude, int course, int speed);
    // A DF report gave a bearing from north, now on the display.
    void dfBearing(int bearing);
    // Every character the serial port gave, as read (the journal).
    void lineRead(const QByteArray& bytes);
    // Every line gpsd sent, as read (its line end taken off).
    void gpsdLine(const QByteArray& line);
    // Every fix of the chosen receiver (serial or gpsd) at full precision
    // with its time, valid or not.
    void positionReading(const lumora::PositionReading& reading);
    // The operator must hear why a bearing was not taken; empty once one is.
    void bearingNoticeChanged(const QString& text);

private:
    void takePosition(const PositionReading& r);
    void takeDfReport(const DfReading& d);
    void showPosition(const PositionReading& r);
    void showBearing(const BearingOutcome& b);
    void setNotice(const QString& text);

    void save(bool position);
    void restore(bool position);
    void switchSource(bool position);
    void toManual(bool position);
    void lockGroup(bool position, bool lock);
    bool serialNeeded() const;
    void updateLines();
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
    SerialIntake intake_;
    GpsdClient gpsd_;
    InstrumentHub hub_;
    std::function<GpsdHold(const QString&)> holderOf_;

    bool PORT_VALID_ = false;
    QString portFailure_; // the reason last logged, until the port opens
    QString notice_;
    int noticeTicks_ = 0; // until the notice goes, without further reports
};

} // namespace lumora
