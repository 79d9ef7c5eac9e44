#include "app/Instruments.h"

#include "display/Stepping.h"

namespace lumora {

namespace {
const QString kMan = QStringLiteral("MAN");
} // namespace

Instruments::Instruments(SerialPort& port, MainControls& controls, OptionsControls& options, Dialogs& dialogs,
                         QObject* parent)
    : QObject(parent),
      MSComm1(port),
      c_(controls),
      o_(options),
      dialogs_(dialogs),
      intake_(port, this),
      gpsd_(this),
      holderOf_([](const QString& device) { return gpsdHolding(device); })
{
    Timer_TIMEOUT.setInterval(1000);
    connect(&Timer_TIMEOUT, &QTimer::timeout, this, &Instruments::Timer_TIMEOUT_Timer);
    connect(&MSComm1, &SerialPort::failed, this, &Instruments::portFailed);
    connect(&intake_, &SerialIntake::bytesRead, this, &Instruments::lineRead);
    connect(&intake_, &SerialIntake::position, this, &Instruments::takePosition);
    connect(&intake_, &SerialIntake::dfReport, this, &Instruments::takeDfReport);
    connect(&intake_, &SerialIntake::plotRequested, this, &Instruments::plotRequested);
    connect(&gpsd_, &GpsdClient::lineRead, this, &Instruments::gpsdLine);
    connect(&gpsd_, &GpsdClient::position, this, &Instruments::takePosition);
    connect(&gpsd_, &GpsdClient::heading, this, [this](const HeadingReading& h) { hub_.takeHeading(h); });
    connect(&gpsd_, &GpsdClient::status, this,
            [](const QString& text) { qInfo("Lumora: %s", qUtf8Printable(text)); });
}

Instruments::~Instruments()
{
    MSComm1.close();
}

void Instruments::stop()
{
    Timer_TIMEOUT.stop();
    MSComm1.close();
    gpsd_.setWanted(false);
}

// --- readings onto the displays -----------------------------------------------------

void Instruments::takePosition(const PositionReading& r)
{
    if (!hub_.takePosition(r))
        return; // the other line's receiver
    emit positionReading(r);
    if (!r.valid) {
        // No fix blanks the position whatever its source.
        showDashes(LAT_DEGX10, LONG_MINX001);
        return;
    }
    // The track, the vehicle and the way to the fix use the receiver's
    // full precision; only the displays keep to their 0.01' grid.
    emit gpsFix(r.precise.latitude, r.precise.longitude, r.course, r.speed);
    if (hub_.positionSource() == Source::Manual)
        return;
    showPosition(r);
}

void Instruments::takeDfReport(const DfReading& d)
{
    showBearing(hub_.takeDfReport(d));
}

void Instruments::showDashes(int first, int last)
{
    for (int i = first; i <= last; ++i)
        c_.cells[static_cast<size_t>(i)].showGlyph(Face::Dash);
}

// A digit goes on a cell the way the step buttons would put it there:
// write its predecessor, then step up, so that glyph and value move together.
void Instruments::setCellByStep(CellId id, int digit, const QString& topForZero)
{
    c_.cells[id].writeValue(digit == 0 ? topForZero : QString::number(digit - 1));
    stepUp(c_.cells, id);
}

void Instruments::showPosition(const PositionReading& r)
{
    c_.setLatHemisphere(r.north ? LatHemisphere::North : LatHemisphere::South);
    c_.setLongHemisphere(r.east ? LongHemisphere::East : LongHemisphere::West);

    const QString top9 = QStringLiteral("9");
    const QString top5 = QStringLiteral("5");
    const int latTens = r.lat.degrees / 10;
    setCellByStep(LAT_DEGX10, latTens, QStringLiteral("8"));
    setCellByStep(LAT_DEGX1, r.lat.degrees - 10 * latTens, top9);
    setCellByStep(LAT_MINX10, r.lat.hundredths / 1000, top5);
    setCellByStep(LAT_MINX1, r.lat.hundredths / 100 % 10, top9);
    setCellByStep(LAT_MINX01, r.lat.hundredths / 10 % 10, top9);
    setCellByStep(LAT_MINX001, r.lat.hundredths % 10, top9);

    const int t = r.lon.degrees / 10;
    setCellByStep(LONG_DEGX100, r.lon.degrees / 100, QStringLiteral("1"));
    setCellByStep(LONG_DEGX10, t > 9 ? t - 10 : t, top9);
    setCellByStep(LONG_DEGX1, r.lon.degrees - 10 * t, top9);
    setCellByStep(LONG_MINX10, r.lon.hundredths / 1000, top5);
    setCellByStep(LONG_MINX1, r.lon.hundredths / 100 % 10, top9);
    setCellByStep(LONG_MINX01, r.lon.hundredths / 10 % 10, top9);
    setCellByStep(LONG_MINX001, r.lon.hundredths % 10, top9);
}

void Instruments::showBearing(const BearingOutcome& b)
{
    switch (b.kind) {
    case BearingOutcome::Ignored:
        return;
    case BearingOutcome::NoGps:
        showDashes(BRGX100, BRGX1);
        setNotice(QString());
        return;
    case BearingOutcome::TooSlow:
        setNotice(QString());
        c_.cells[BRGX100].showGlyph(Face::S);
        c_.cells[BRGX10].showGlyph(Face::P);
        c_.cells[BRGX1].showGlyph(Face::D);
        return;
    case BearingOutcome::Turning:
        // No glyph spells a turn: the bearing is dashed like any bearing
        // that cannot be drawn, and the label says why.
        showDashes(BRGX100, BRGX1);
        setNotice(QStringLiteral("TURNING %1 DEG/S: NO BEARING").arg(qRound(b.turnRate)));
        noticeTicks_ = InstrumentHub::kHeartbeat;
        return;
    case BearingOutcome::Shown:
        break;
    }
    const int h = b.bearing / 100;
    const int t = (b.bearing - 100 * h) / 10;
    const int u = b.bearing - 100 * h - 10 * t;
    setCellByStep(BRGX100, h, QStringLiteral("3"));
    setCellByStep(BRGX10, t, h == 3 ? QStringLiteral("5") : QStringLiteral("9"));
    setCellByStep(BRGX1, u, QStringLiteral("9"));
    setNotice(QString());
    emit dfBearing(b.bearing);
}

void Instruments::setNotice(const QString& text)
{
    if (text == notice_)
        return;
    notice_ = text;
    emit bearingNoticeChanged(notice_);
}

void Instruments::Timer_TIMEOUT_Timer()
{
    const InstrumentHub::TickResult t = hub_.tick();
    if (t.positionLost && hub_.positionSource() == Source::Instrument)
        showDashes(LAT_DEGX10, LONG_MINX001);
    if (t.bearingLost)
        showDashes(BRGX100, BRGX1);
    // The reason stays while reports keep coming; a silent unit takes it away.
    if (noticeTicks_ > 0 && --noticeTicks_ == 0)
        setNotice(QString());
    reopenLostPort();
    gpsd_.tick();
}

// --- the lines ------------------------------------------------------------------------

void Instruments::usePositionFeed(PositionFeed feed)
{
    hub_.setPositionFeed(feed);
    gpsd_.setWanted(feed == PositionFeed::Gpsd);
    // A port kept open only for the GPS is let go; one the GPS now needs
    // is opened on the next tick, as a lost one would be.
    if (!serialNeeded())
        MSComm1.close();
}

bool Instruments::serialNeeded() const
{
    return hub_.bearingSource() == Source::Instrument
        || (hub_.positionSource() == Source::Instrument && hub_.positionFeed() == PositionFeed::Serial);
}

void Instruments::portFailed(const QString& reason)
{
    // The port closed itself; the displays time out to dashes as for a
    // silent instrument, and the time-out tick opens it again once the
    // device is back.
    qWarning("Lumora: serial port %d failed: %s", int(MSComm1.portNumber()), qUtf8Printable(reason));
    portFailure_ = reason;
}

void Instruments::reopenLostPort()
{
    if (!serialNeeded() || MSComm1.isOpen())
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

QString Instruments::noPortMessage() const
{
    const QString base = QLatin1String(kNoPortMessage);
    if (PORT_VALID_)
        return base;
    const QString device = MSComm1.devicePath();
    return busyPortMessage(base, device, holderOf_ ? holderOf_(device) : GpsdHold{},
                           hub_.positionFeed() == PositionFeed::Gpsd);
}

// --- sources ----------------------------------------------------------------------

// The position twins are the thirteen position cells and both hemisphere
// buttons; the bearing twins the three bearing cells.
void Instruments::save(bool position)
{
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
    for (Element* b : c_.stepGroup(position)) {
        b->setEnabled(!lock);
        b->setBackground(Paint::value(lock ? kLightGrey : c_.BUTTON_BC));
    }
}

void Instruments::toManual(bool position)
{
    restore(position);
    Element& button = position ? c_.CmdButton_POSIT_SOURCE : c_.CmdButton_DF_SOURCE;
    button.setCaption(position ? QStringLiteral("MAN POS") : QStringLiteral("MAN BRG"));
    button.setValue(kMan);
    if (position)
        hub_.setPositionSource(Source::Manual);
    else
        hub_.setBearingSource(Source::Manual);
    c_.CmdButton_TIMER.setBackground(Paint::value(kLightGrey));
    c_.CmdButton_TIMER.setEnabled(false);
    lockGroup(position, false);
    if (!position)
        setNotice(QString());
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
    PORT_VALID_ = false;
    setPortCaption(false);
    o_.CmdButton_COMM_PORT.setBackground(Paint::buttonShadow());
    dialogs_.message(noPortMessage());
    return false;
}

void Instruments::switchSource(bool position)
{
    // With the position from gpsd the serial line is the DF unit's alone.
    const bool needsPort = !position || hub_.positionFeed() == PositionFeed::Serial;
    if (needsPort && !PORT_VALID_) {
        dialogs_.message(noPortMessage());
        return;
    }
    const Source source = position ? hub_.positionSource() : hub_.bearingSource();
    if (source == Source::Manual) {
        if (needsPort && !openPortForInstrument())
            return;
        save(position);
        Element& button = position ? c_.CmdButton_POSIT_SOURCE : c_.CmdButton_DF_SOURCE;
        button.setCaption(position ? QStringLiteral("GPS POS") : QStringLiteral("DF BRG"));
        button.setValue(position ? QStringLiteral("GPS") : QStringLiteral("DF"));
        if (position) {
            hub_.setPositionSource(Source::Instrument);
            c_.CmdButton_TIMER.setBackground(Paint::value(c_.BUTTON_BC));
            c_.CmdButton_TIMER.setEnabled(true);
        } else {
            hub_.setBearingSource(Source::Instrument);
        }
        lockGroup(position, true);
    } else {
        toManual(position);
        // The port stays open while the other source still needs it.
        if (!serialNeeded())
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
    o_.CmdButton_COMM_PORT.setCaption(QStringLiteral("COM PORT %1 : %2")
                                          .arg(MSComm1.portNumber())
                                          .arg(free ? QStringLiteral("FREE") : QStringLiteral("BUSY")));
}

bool Instruments::probePort()
{
    QString reason;
    const bool opened = MSComm1.open(&reason);
    MSComm1.close();
    PORT_VALID_ = opened;
    setPortCaption(opened);
    return opened;
}

void Instruments::CmdButton_COMM_PORT_Click()
{
    MSComm1.close();
    if (hub_.positionSource() == Source::Instrument)
        toManual(true);
    if (hub_.bearingSource() == Source::Instrument)
        toManual(false);
    o_.CmdButton_COMM_PORT.setBackground(o_.Picture_BUTTON_BACKGROUND_COLOR.background());
    const int16_t n = MSComm1.portNumber();
    MSComm1.setPortNumber(static_cast<int16_t>(n >= 8 || n < 1 ? 1 : n + 1));
    if (!probePort())
        o_.CmdButton_COMM_PORT.setBackground(Paint::buttonShadow());
}

} // namespace lumora
