// Manual or instrument source for the position and the bearing, the save
// twins, the heartbeats' time-out, and the choice of serial port.
#include "app/Form_Kest_Bearcast.h"

namespace lumora {

namespace {

// The source buttons hold these values: kMan while the operator enters the figures by hand, kGps
// or kDf while the instrument on the serial line fills them in.
const QString kMan = QStringLiteral("MAN");
const QString kGps = QStringLiteral("GPS");
const QString kDf = QStringLiteral("DF");

// Copies both the caption and the value, so the button shows the same hemisphere letter it reports
// when read back.
void copyHemisphere(const Element& from, Element& to)
{
    to.setCaption(from.caption());
    to.setValue(from.value());
}

// The face and the stored value are copied together, so the restored cell shows the same digit it
// holds.
void copyCell(const DigitCell& from, DigitCell& to)
{
    DigitCell::copyFace(from, to);
    to.writeValue(from.readValue());
}

} // namespace

// Called just before the position source leaves manual entry. It keeps the hand-entered figures so
// that POSIT_RESTORE can put them back after the GPS has written over the display.
void Form_Kest_Bearcast::POSIT_SAVE()
{
    for (int i = 0; i < kPositionCells; ++i)
        copyCell(cells[static_cast<size_t>(i)], saveCells[static_cast<size_t>(i)]);
    copyHemisphere(CmdButton_LAT_HEMI, CmdButton_LAT_HEMI_TEMP);
    copyHemisphere(CmdButton_LONG_HEMI, CmdButton_LONG_HEMI_TEMP);
}

void Form_Kest_Bearcast::POSIT_RESTORE()
{
    for (int i = 0; i < kPositionCells; ++i)
        copyCell(saveCells[static_cast<size_t>(i)], cells[static_cast<size_t>(i)]);
    copyHemisphere(CmdButton_LAT_HEMI_TEMP, CmdButton_LAT_HEMI);
    copyHemisphere(CmdButton_LONG_HEMI_TEMP, CmdButton_LONG_HEMI);
}

// Only the cells from BRGX100 through BRGX1 are copied. This relies on the bearing digits having
// consecutive indices.
void Form_Kest_Bearcast::DF_SAVE()
{
    for (int i = BRGX100; i <= BRGX1; ++i)
        copyCell(cells[static_cast<size_t>(i)], saveCells[static_cast<size_t>(i)]);
}

void Form_Kest_Bearcast::DF_RESTORE()
{
    for (int i = BRGX100; i <= BRGX1; ++i)
        copyCell(saveCells[static_cast<size_t>(i)], cells[static_cast<size_t>(i)]);
}

// The step buttons of a group, in the order they are locked and unlocked.
static std::vector<Element*> stepGroup(Form_Kest_Bearcast& f, bool position)
{
    // Each range adds all of its up buttons and then all of its down buttons. In the position
    // group, each hemisphere button comes ahead of its digits.
    std::vector<Element*> group;
    auto add = [&](int first, int last) {
        for (int i = first; i <= last; ++i)
            group.push_back(&f.upButtons[static_cast<size_t>(i)]);
        for (int i = first; i <= last; ++i)
            group.push_back(&f.dnButtons[static_cast<size_t>(i)]);
    };
    if (position) {
        group.push_back(&f.CmdButton_LAT_HEMI);
        add(LAT_DEGX10, LAT_MINX001);
        group.push_back(&f.CmdButton_LONG_HEMI);
        add(LONG_DEGX100, LONG_MINX001);
    } else {
        add(BRGX100, BRGX1);
    }
    return group;
}

void Form_Kest_Bearcast::lockGroup(bool position, bool lock)
{
    for (Element* b : stepGroup(*this, position)) {
        b->setEnabled(!lock);
        // A locked button is disabled and painted light grey. Unlocking gives it back the normal
        // button colour BUTTON_BC.
        b->setBackground(Paint::value(lock ? kLightGrey : BUTTON_BC));
    }
}

void Form_Kest_Bearcast::positionToManual()
{
    // The saved manual figures come back before the button is relabelled, so the display never
    // shows the last GPS figures as if they were manual entries.
    POSIT_RESTORE();
    CmdButton_POSIT_SOURCE.setCaption(QStringLiteral("MAN POS"));
    CmdButton_POSIT_SOURCE.setValue(kMan);
    CmdButton_TIMER.setBackground(Paint::value(kLightGrey));
    CmdButton_TIMER.setEnabled(false);
    lockGroup(true, false);
}

void Form_Kest_Bearcast::bearingToManual()
{
    DF_RESTORE();
    CmdButton_DF_SOURCE.setCaption(QStringLiteral("MAN BRG"));
    CmdButton_DF_SOURCE.setValue(kMan);
    CmdButton_TIMER.setBackground(Paint::value(kLightGrey));
    CmdButton_TIMER.setEnabled(false);
    lockGroup(false, false);
}

// The port must be open before a source leaves manual entry; when it
// cannot be opened the source stays manual and the port counts as busy.
bool Form_Kest_Bearcast::openPortForInstrument()
{
    // The port may already be open because the other source is using it. In that case nothing
    // needs to be done.
    if (MSComm1.isOpen())
        return true;
    QString reason;
    if (MSComm1.open(&reason))
        return true;
    // Clearing PORT_VALID makes any later source click show the message straight away. No new open
    // is tried until port selection probes the port again.
    PORT_VALID = false;
    setPortCaption(false);
    Options.CmdButton_COMM_PORT.setBackground(Paint::buttonShadow());
    dialogs_.message(QLatin1String(kNoPortMessage));
    return false;
}

void Form_Kest_Bearcast::CmdButton_POSIT_SOURCE_Click()
{
    if (!PORT_VALID) {
        dialogs_.message(QLatin1String(kNoPortMessage));
        return;
    }
    if (CmdButton_POSIT_SOURCE.value() == kMan) {
        // The port is opened before anything else changes. If the open fails, the source, the
        // saved figures and the locks stay exactly as they were.
        if (!openPortForInstrument())
            return;
        POSIT_SAVE();
        CmdButton_POSIT_SOURCE.setCaption(QStringLiteral("GPS POS"));
        CmdButton_POSIT_SOURCE.setValue(kGps);
        CmdButton_TIMER.setBackground(Paint::value(BUTTON_BC));
        CmdButton_TIMER.setEnabled(true);
        lockGroup(true, true);
    } else {
        positionToManual();
        // The two instruments share one line. Closing it while the DF source still reads from it
        // would cut off the bearing reports.
        if (CmdButton_DF_SOURCE.value() != kDf)
            MSComm1.close();
    }
}

void Form_Kest_Bearcast::CmdButton_DF_SOURCE_Click()
{
    if (!PORT_VALID) {
        dialogs_.message(QLatin1String(kNoPortMessage));
        return;
    }
    if (CmdButton_DF_SOURCE.value() == kMan) {
        if (!openPortForInstrument())
            return;
        DF_SAVE();
        CmdButton_DF_SOURCE.setCaption(QStringLiteral("DF BRG"));
        CmdButton_DF_SOURCE.setValue(kDf);
        lockGroup(false, true);
    } else {
        bearingToManual();
        if (CmdButton_POSIT_SOURCE.value() != kGps)
            MSComm1.close();
    }
}

void Form_Kest_Bearcast::Timer_TIMEOUT_Timer()
{
    // Each heartbeat counts down one per tick and stops at zero. When GPS_TIMEOUT goes from 1 to
    // 0, the GPS data is cleared even under manual entry, but dashes are shown only while the
    // position comes from the GPS.
    if (GPS_TIMEOUT > 0)
        --GPS_TIMEOUT;
    if (GPS_TIMEOUT < 1) {
        GPRMC_STRING.clear();
        COURSE = 0;
        SPEED = 0;
        if (CmdButton_POSIT_SOURCE.value() == kGps)
            showDashes(LAT_DEGX10, LONG_MINX001);
    }
    if (DF_TIMEOUT > 0)
        --DF_TIMEOUT;
    if (CmdButton_DF_SOURCE.value() == kDf && DF_TIMEOUT < 1)
        showDashes(BRGX100, BRGX1);
    // The tick that times out the displays also tries to reopen a port that closed itself.
    reopenLostPort();
}

void Form_Kest_Bearcast::portFailed(const QString& reason)
{
    // The port closed itself; the displays time out to dashes as for a
    // silent instrument, and the time-out tick opens it again once the
    // device is back.
    qWarning("Lumora: serial port %d failed: %s", int(MSComm1.portNumber()), qUtf8Printable(reason));
    // The reason is stored so that reopenLostPort logs a failed reopen only when the reason
    // changes, not on every tick.
    portFailure_ = reason;
}

void Form_Kest_Bearcast::reopenLostPort()
{
    // The port is wanted only while at least one source reads from its instrument.
    const bool wanted = CmdButton_POSIT_SOURCE.value() == kGps || CmdButton_DF_SOURCE.value() == kDf;
    if (!wanted || MSComm1.isOpen())
        return;
    QString reason;
    if (MSComm1.open(&reason)) {
        qInfo("Lumora: serial port %d is open again", int(MSComm1.portNumber()));
        portFailure_.clear();
        return;
    }
    if (reason != portFailure_) {
        qWarning("Lumora: serial port %d cannot be opened again yet: %s", int(MSComm1.portNumber()),
                 qUtf8Printable(reason));
        portFailure_ = reason;
    }
}

// --- serial port selection ---------------------------------------------------

void Form_Kest_Bearcast::setPortCaption(bool free)
{
    // Gives, for example, "COM PORT 3 : BUSY" after a failed open.
    Options.CmdButton_COMM_PORT.setCaption(
        QStringLiteral("COM PORT %1 : %2").arg(MSComm1.portNumber()).arg(free ? QStringLiteral("FREE") : QStringLiteral("BUSY")));
}

bool Form_Kest_Bearcast::probePort()
{
    QString reason;
    // The port is opened only to test it and is closed at once. PORT_VALID follows the result of
    // this test.
    const bool opened = MSComm1.open(&reason);
    MSComm1.close();
    PORT_VALID = opened;
    setPortCaption(opened);
    return opened;
}

void Form_Kest_Bearcast::CmdButton_COMM_PORT_Click()
{
    // Both sources go back to manual entry before the number changes, because the open port
    // belongs to the old number.
    MSComm1.close();
    if (CmdButton_POSIT_SOURCE.value() == kGps)
        positionToManual();
    if (CmdButton_DF_SOURCE.value() == kDf)
        bearingToManual();
    Options.CmdButton_COMM_PORT.setBackground(Options.Picture_BUTTON_BACKGROUND_COLOR.background());
    const int16_t n = MSComm1.portNumber();
    // The number cycles through 1 to 8: 3 becomes 4, 8 wraps to 1, and any value outside the range
    // also becomes 1.
    MSComm1.setPortNumber(static_cast<int16_t>(n >= 8 || n < 1 ? 1 : n + 1));
    if (!probePort())
        Options.CmdButton_COMM_PORT.setBackground(Paint::buttonShadow());
}

} // namespace lumora
