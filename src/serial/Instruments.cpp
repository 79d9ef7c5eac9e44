/*
 * Reads the serial line, splits the buffered text into frames, and passes RMC frames that pass the
 * checksum and parse to GPRMC_PARSE, and DF frames to AGRELLO_PARSE. Both parsers write digit
 * cells by stepping and reset a ten-tick heartbeat. A one-second timer counts each heartbeat down,
 * dashes the cells of an instrument source when its count reaches zero, and retries a port that
 * failed. Position and bearing each have a Source. Going to Instrument saves the cells into their
 * twins and locks the step buttons; going back to manual restores them. The port stays open only
 * while some source needs it.
 */
#include "serial/Instruments.h"

#include "common/Numbers.h"
#include "display/Stepping.h"

namespace lumora {

namespace {
// The value a source button carries while its source is manual, set in toManual.
const QString kMan = QStringLiteral("MAN");
} // namespace

Instruments::Instruments(SerialPort& port, MainControls& controls, OptionsControls& options, Dialogs& dialogs,
                         QObject* parent)
    : QObject(parent), MSComm1(port), c_(controls), o_(options), dialogs_(dialogs)
{
    // One-second ticks make each heartbeat count a second, so a count of 10 lasts about ten
    // seconds without input. The timer runs only after startTimeouts.
    Timer_TIMEOUT.setInterval(1000);
    connect(&Timer_TIMEOUT, &QTimer::timeout, this, &Instruments::Timer_TIMEOUT_Timer);
    connect(&MSComm1, &SerialPort::readyRead, this, &Instruments::MSComm1_OnComm);
    connect(&MSComm1, &SerialPort::failed, this, &Instruments::portFailed);
}

Instruments::~Instruments()
{
    MSComm1.close();
}

void Instruments::stop()
{
    Timer_TIMEOUT.stop();
    MSComm1.close();
}

// --- the line -------------------------------------------------------------------

void Instruments::MSComm1_OnComm()
{
    // Every character read is kept, and everything complete in it is
    // handled in the order it came before the rest is trimmed: a receiver
    // that hands over a whole second of output in one read loses nothing.
    const QByteArray bytes = MSComm1.readAll();
    // The raw bytes are emitted before framing, so the journal also gets characters that never
    // form a frame.
    emit lineRead(bytes);
    INBUFF_ += QString::fromLatin1(bytes);
    // takeFrames removes everything up to the last carriage return from INBUFF_ and trims what is
    // left to kInbuffLimit characters.
    const std::vector<Frame> frames = takeFrames(INBUFF_);
    for (const Frame& frame : frames) {
        switch (frame.kind) {
        case Frame::Rmc: {
            // A sentence with a wrong checksum, or garbled, is as if it had
            // never arrived.
            if (!checksumAcceptable(frame.text))
                break;
            const RmcFix fix = parseRmc(frame.text);
            if (fix.kind == RmcFix::Unusable)
                break;
            // Only an accepted sentence is kept; an Invalid fix clears it again inside
            // GPRMC_PARSE.
            GPRMC_STRING_ = frame.text;
            GPRMC_PARSE(fix);
            break;
        }
        case Frame::Df:
            AGRELLO_STRING_ = frame.text;
            // The count is set before parsing, but AGRELLO_PARSE drops it to 0 when it shows
            // dashes or the letters instead of a bearing, so the next tick keeps the bearing cells
            // dashed.
            DF_TIMEOUT_ = 10;
            AGRELLO_PARSE();
            break;
        case Frame::Plot:
            // A plot request from the line is never lost, not even during
            // the generating state.
            emit plotRequested();
            break;
        }
    }
}

void Instruments::showDashes(int first, int last)
{
    for (int i = first; i <= last; ++i)
        c_.cells[static_cast<size_t>(i)].showGlyph(Face::Dash);
}

// The parsers put a digit on a cell the way the step buttons would: write
// its predecessor, then step up, so that glyph and value move together.
void Instruments::setCellByStep(CellId id, int digit, const QString& topForZero)
{
    // For digit 7 the cell gets "6" and steps to 7. For digit 0 the caller's top digit stands as
    // the predecessor: "8" for latitude tens, so that parseRmc's limit of 89 degrees fits.
    c_.cells[id].writeValue(digit == 0 ? topForZero : QString::number(digit - 1));
    stepUp(c_.cells, id);
}

void Instruments::GPRMC_PARSE(const RmcFix& fix)
{
    if (fix.kind == RmcFix::Invalid) {
        // The range assumes the position cell ids are contiguous from LAT_DEGX10 to LONG_MINX001.
        // This happens whatever the source.
        showDashes(LAT_DEGX10, LONG_MINX001);
        GPRMC_STRING_.clear();
        // With the count at 0, the next DF report shows dashes instead of a bearing built on an
        // old course. SPEED_ and COURSE_ are cleared on the next tick.
        GPS_TIMEOUT_ = 0;
        return;
    }

    GPS_TIMEOUT_ = 10;
    SPEED_ = fix.speed;
    COURSE_ = fix.course;
    // For 48 degrees and 711 hundredths south, the result is -(48 + 711/6000) = -48.1185. The
    // signal goes out before the manual check, so listeners get fixes whatever the source.
    const double lat = (fix.latDegrees + fix.latHundredths / 6000.0) * (fix.north ? 1 : -1);
    const double lon = (fix.longDegrees + fix.longHundredths / 6000.0) * (fix.east ? 1 : -1);
    emit gpsFix(lat, lon, fix.course, fix.speed);
    if (position_ == Source::Manual)
        return;

    c_.setLatHemisphere(fix.north ? LatHemisphere::North : LatHemisphere::South);
    c_.setLongHemisphere(fix.east ? LongHemisphere::East : LongHemisphere::West);

    const QString top9 = QStringLiteral("9");
    const QString top5 = QStringLiteral("5");
    // For 48 degrees 07.11 minutes, the cells get 4, 8, 0, 7, 1, 1.
    const int latTens = fix.latDegrees / 10;
    setCellByStep(LAT_DEGX10, latTens, QStringLiteral("8"));
    setCellByStep(LAT_DEGX1, fix.latDegrees - 10 * latTens, top9);
    setCellByStep(LAT_MINX10, fix.latHundredths / 1000, top5);
    setCellByStep(LAT_MINX1, fix.latHundredths / 100 % 10, top9);
    setCellByStep(LAT_MINX01, fix.latHundredths / 10 % 10, top9);
    setCellByStep(LAT_MINX001, fix.latHundredths % 10, top9);

    // For 123 degrees, t is 12, giving hundreds 1, tens 12-10 = 2 and units 3. For 45 degrees, t
    // is 4, giving hundreds 0, tens 4 and units 5.
    const int t = fix.longDegrees / 10;
    setCellByStep(LONG_DEGX100, fix.longDegrees / 100, QStringLiteral("1"));
    setCellByStep(LONG_DEGX10, t > 9 ? t - 10 : t, top9);
    setCellByStep(LONG_DEGX1, fix.longDegrees - 10 * t, top9);
    setCellByStep(LONG_MINX10, fix.longHundredths / 1000, top5);
    setCellByStep(LONG_MINX1, fix.longHundredths / 100 % 10, top9);
    setCellByStep(LONG_MINX01, fix.longHundredths / 10 % 10, top9);
    setCellByStep(LONG_MINX001, fix.longHundredths % 10, top9);
}

void Instruments::AGRELLO_PARSE()
{
    if (bearing_ == Source::Manual)
        return;
    // The order matters: with no fix in the last ten ticks, dashes win over the speed check, which
    // would read a SPEED_ already zeroed by the tick.
    if (GPS_TIMEOUT_ < 1) {
        showDashes(BRGX100, BRGX1);
        DF_TIMEOUT_ = 0;
        return;
    }
    // Below 3 knots the three bearing cells show the letters S, P, D instead of a number.
    if (SPEED_ < 3) {
        c_.cells[BRGX100].showGlyph(Face::S);
        c_.cells[BRGX10].showGlyph(Face::P);
        c_.cells[BRGX1].showGlyph(Face::D);
        DF_TIMEOUT_ = 0;
        return;
    }

    // For course 350 and relative 20, (370 % 360 + 360) % 360 gives 10. For course 10 and relative
    // -30, -20 + 360 gives 340.
    const int relative = static_cast<int>(roundHalfEven(leadingNumber(AGRELLO_STRING_)));
    // Any relative bearing and course give a bearing from north in 0..359.
    BEARING_ = static_cast<int16_t>(((COURSE_ + relative) % 360 + 360) % 360);

    // For 347, h is 3, t is 4 and u is 7. When the hundreds digit is 3, the tens top is 5, because
    // bearings stop at 359.
    const int h = BEARING_ / 100;
    const int t = (BEARING_ - 100 * h) / 10;
    const int u = BEARING_ - 100 * h - 10 * t;
    setCellByStep(BRGX100, h, QStringLiteral("3"));
    setCellByStep(BRGX10, t, h == 3 ? QStringLiteral("5") : QStringLiteral("9"));
    setCellByStep(BRGX1, u, QStringLiteral("9"));
    emit dfBearing(BEARING_);
}

void Instruments::Timer_TIMEOUT_Timer()
{
    // The counts stop at zero and never go negative. Once a count is zero, the dashes are
    // rewritten on every tick.
    if (GPS_TIMEOUT_ > 0)
        --GPS_TIMEOUT_;
    if (GPS_TIMEOUT_ < 1) {
        GPRMC_STRING_.clear();
        COURSE_ = 0;
        SPEED_ = 0;
        // Position digits are dashed only for the instrument source, so manually entered digits
        // survive a silent GPS.
        if (position_ == Source::Instrument)
            showDashes(LAT_DEGX10, LONG_MINX001);
    }
    if (DF_TIMEOUT_ > 0)
        --DF_TIMEOUT_;
    if (bearing_ == Source::Instrument && DF_TIMEOUT_ < 1)
        showDashes(BRGX100, BRGX1);
    // The retry comes after the countdown, so a port that reopens this tick is read from the next
    // readyRead.
    reopenLostPort();
}

void Instruments::portFailed(const QString& reason)
{
    // The port closed itself; the displays time out to dashes as for a
    // silent instrument, and the time-out tick opens it again once the
    // device is back.
    qWarning("Lumora: serial port %d failed: %s", int(MSComm1.portNumber()), qUtf8Printable(reason));
    // The stored reason lets reopenLostPort log a repeated failure only once, while the port keeps
    // failing the same way.
    portFailure_ = reason;
}

void Instruments::reopenLostPort()
{
    // Nothing is retried while both sources are manual; the port is then closed on purpose.
    const bool wanted = position_ == Source::Instrument || bearing_ == Source::Instrument;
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

// --- sources ----------------------------------------------------------------------

// The position twins are the thirteen position cells and both hemisphere
// buttons; the bearing twins the three bearing cells.
void Instruments::save(bool position)
{
    // save runs as a source goes to Instrument, so the manual entries wait in saveCells while the
    // parser overwrites the live cells.
    const int first = position ? LAT_DEGX10 : BRGX100;
    const int last = position ? LONG_MINX001 : BRGX1;
    for (int i = first; i <= last; ++i)
        DigitCell::copy(c_.cells[static_cast<size_t>(i)], c_.saveCells[static_cast<size_t>(i)]);
    if (position) {
        copyCaptionAndValue(c_.CmdButton_LAT_HEMI, c_.CmdButton_LAT_HEMI_TEMP);
        copyCaptionAndValue(c_.CmdButton_LONG_HEMI, c_.CmdButton_LONG_HEMI_TEMP);
    }
}

void Instruments::restore(bool position)
{
    const int first = position ? LAT_DEGX10 : BRGX100;
    const int last = position ? LONG_MINX001 : BRGX1;
    for (int i = first; i <= last; ++i)
        DigitCell::copy(c_.saveCells[static_cast<size_t>(i)], c_.cells[static_cast<size_t>(i)]);
    if (position) {
        copyCaptionAndValue(c_.CmdButton_LAT_HEMI_TEMP, c_.CmdButton_LAT_HEMI);
        copyCaptionAndValue(c_.CmdButton_LONG_HEMI_TEMP, c_.CmdButton_LONG_HEMI);
    }
}

void Instruments::lockGroup(bool position, bool lock)
{
    // A locked group cannot step digits that the parser is writing.
    for (Element* b : c_.stepGroup(position)) {
        b->setEnabled(!lock);
        b->setBackground(Paint::value(lock ? kLightGrey : c_.BUTTON_BC));
    }
}

void Instruments::toManual(bool position)
{
    // The restore comes first, so the saved manual values replace the instrument's digits before
    // the caption changes.
    restore(position);
    Element& button = position ? c_.CmdButton_POSIT_SOURCE : c_.CmdButton_DF_SOURCE;
    button.setCaption(position ? QStringLiteral("MAN POS") : QStringLiteral("MAN BRG"));
    button.setValue(kMan);
    (position ? position_ : bearing_) = Source::Manual;
    c_.CmdButton_TIMER.setBackground(Paint::value(kLightGrey));
    c_.CmdButton_TIMER.setEnabled(false);
    lockGroup(position, false);
}

// The port must be open before a source leaves manual entry; when it
// cannot be opened the source stays manual and the port counts as busy.
bool Instruments::openPortForInstrument()
{
    if (MSComm1.isOpen())
        return true;
    QString reason;
    if (MSComm1.open(&reason))
        return true;
    // Marking the port invalid makes later source switches refuse at once, until probePort
    // succeeds.
    PORT_VALID_ = false;
    setPortCaption(false);
    o_.CmdButton_COMM_PORT.setBackground(Paint::buttonShadow());
    dialogs_.message(QLatin1String(kNoPortMessage));
    return false;
}

void Instruments::switchSource(bool position)
{
    // Without a valid port, only the message appears; no source, cell or button changes.
    if (!PORT_VALID_) {
        dialogs_.message(QLatin1String(kNoPortMessage));
        return;
    }
    Source& source = position ? position_ : bearing_;
    if (source == Source::Manual) {
        if (!openPortForInstrument())
            return;
        // The cells are saved only after the port opened, so a failed open leaves everything as it
        // was.
        save(position);
        Element& button = position ? c_.CmdButton_POSIT_SOURCE : c_.CmdButton_DF_SOURCE;
        button.setCaption(position ? QStringLiteral("GPS POS") : QStringLiteral("DF BRG"));
        button.setValue(position ? QStringLiteral("GPS") : QStringLiteral("DF"));
        source = Source::Instrument;
        if (position) {
            c_.CmdButton_TIMER.setBackground(Paint::value(c_.BUTTON_BC));
            c_.CmdButton_TIMER.setEnabled(true);
        }
        lockGroup(position, true);
    } else {
        toManual(position);
        // The port stays open while the other source still needs it.
        if ((position ? bearing_ : position_) == Source::Manual)
            MSComm1.close();
    }
}

void Instruments::CmdButton_POSIT_SOURCE_Click()
{
    switchSource(true);
}

void Instruments::CmdButton_DF_SOURCE_Click()
{
    switchSource(false);
}

// --- serial port selection ------------------------------------------------------------

void Instruments::setPortCaption(bool free)
{
    // For example, "COM PORT 3 : FREE".
    o_.CmdButton_COMM_PORT.setCaption(QStringLiteral("COM PORT %1 : %2")
                                          .arg(MSComm1.portNumber())
                                          .arg(free ? QStringLiteral("FREE") : QStringLiteral("BUSY")));
}

bool Instruments::probePort()
{
    QString reason;
    const bool opened = MSComm1.open(&reason);
    // The port is closed even after a successful open; a source opens it again through
    // openPortForInstrument.
    MSComm1.close();
    PORT_VALID_ = opened;
    setPortCaption(opened);
    return opened;
}

void Instruments::CmdButton_COMM_PORT_Click()
{
    // The port is closed and both sources are dropped to manual before the number changes, so no
    // open handle refers to the old device.
    MSComm1.close();
    if (position_ == Source::Instrument)
        toManual(true);
    if (bearing_ == Source::Instrument)
        toManual(false);
    o_.CmdButton_COMM_PORT.setBackground(o_.Picture_BUTTON_BACKGROUND_COLOR.background());
    const int16_t n = MSComm1.portNumber();
    // Numbers cycle through 1 to 8: 3 gives 4, 8 gives 1, and an out-of-range 0 also gives 1.
    MSComm1.setPortNumber(static_cast<int16_t>(n >= 8 || n < 1 ? 1 : n + 1));
    if (!probePort())
        o_.CmdButton_COMM_PORT.setBackground(Paint::buttonShadow());
}

} // namespace lumora
