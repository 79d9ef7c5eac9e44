// The serial line: intake and framing, and what the GPS and the direction
// finder put on the displays.
#include "app/Form_Kest_Bearcast.h"
#include "app/Numbers.h"
#include "display/Stepping.h"
#include "serial/Nmea.h"

namespace lumora {

void Form_Kest_Bearcast::MSComm1_OnComm()
{
    // Every character read is kept, and everything complete in it is
    // handled in the order it came before the rest is trimmed: a receiver
    // that hands over a whole second of output in one read loses nothing.
    INBUFF += QString::fromLatin1(MSComm1.readAll());
    const std::vector<Frame> frames = takeFrames(INBUFF);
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
            GPRMC_STRING = frame.text;
            GPRMC_PARSE(fix);
            break;
        }
        case Frame::Df:
            AGRELLO_STRING = frame.text;
            DF_TIMEOUT = 10;
            AGRELLO_PARSE();
            break;
        case Frame::Plot:
            // A plot request from the line is never lost, not even during
            // the generating state.
            CmdButton_ADD_PLOT_Click();
            break;
        }
    }
}

void Form_Kest_Bearcast::Form_Activate()
{
    if (!PORT_VALID)
        dialogs_.message(QLatin1String(kNoPortMessage));
}

void Form_Kest_Bearcast::showDashes(int first, int last)
{
    for (int i = first; i <= last; ++i)
        cells[static_cast<size_t>(i)].showGlyph(Face::Dash);
}

// The parsers put a digit on a cell the way the step buttons would: write
// its predecessor, then step up, so that glyph and value move together.
void Form_Kest_Bearcast::setCellByStep(CellId id, int digit, const QString& topForZero)
{
    cells[id].writeValue(digit == 0 ? topForZero : QString::number(digit - 1));
    stepUp(cells, id);
}

void Form_Kest_Bearcast::GPRMC_PARSE(const RmcFix& fix)
{
    if (fix.kind == RmcFix::Invalid) {
        showDashes(LAT_DEGX10, LONG_MINX001);
        GPRMC_STRING.clear();
        GPS_TIMEOUT = 0;
        return;
    }

    GPS_TIMEOUT = 10;
    SPEED = fix.speed;
    COURSE = fix.course;
    if (CmdButton_POSIT_SOURCE.value() == QLatin1String("MAN"))
        return;

    const QString ns = fix.north ? QStringLiteral("N") : QStringLiteral("S");
    const QString ew = fix.east ? QStringLiteral("E") : QStringLiteral("W");
    CmdButton_LAT_HEMI.setCaption(ns);
    CmdButton_LAT_HEMI.setValue(ns);
    CmdButton_LONG_HEMI.setCaption(ew);
    CmdButton_LONG_HEMI.setValue(ew);

    const QString top9 = QStringLiteral("9");
    const QString top5 = QStringLiteral("5");
    const int latTens = fix.latDegrees / 10;
    setCellByStep(LAT_DEGX10, latTens, QStringLiteral("8"));
    setCellByStep(LAT_DEGX1, fix.latDegrees - 10 * latTens, top9);
    setCellByStep(LAT_MINX10, fix.latHundredths / 1000, top5);
    setCellByStep(LAT_MINX1, fix.latHundredths / 100 % 10, top9);
    setCellByStep(LAT_MINX01, fix.latHundredths / 10 % 10, top9);
    setCellByStep(LAT_MINX001, fix.latHundredths % 10, top9);

    const int t = fix.longDegrees / 10;
    setCellByStep(LONG_DEGX100, fix.longDegrees / 100, QStringLiteral("1"));
    setCellByStep(LONG_DEGX10, t > 9 ? t - 10 : t, top9);
    setCellByStep(LONG_DEGX1, fix.longDegrees - 10 * t, top9);
    setCellByStep(LONG_MINX10, fix.longHundredths / 1000, top5);
    setCellByStep(LONG_MINX1, fix.longHundredths / 100 % 10, top9);
    setCellByStep(LONG_MINX01, fix.longHundredths / 10 % 10, top9);
    setCellByStep(LONG_MINX001, fix.longHundredths % 10, top9);
}

void Form_Kest_Bearcast::AGRELLO_PARSE()
{
    if (CmdButton_DF_SOURCE.value() == QLatin1String("MAN"))
        return;
    if (GPS_TIMEOUT < 1) {
        showDashes(BRGX100, BRGX1);
        DF_TIMEOUT = 0;
        return;
    }
    if (SPEED < 3) {
        cells[BRGX100].showGlyph(Face::S);
        cells[BRGX10].showGlyph(Face::P);
        cells[BRGX1].showGlyph(Face::D);
        DF_TIMEOUT = 0;
        return;
    }

    const int relative = static_cast<int>(roundHalfEven(leadingNumber(AGRELLO_STRING)));
    // Any relative bearing and course give a bearing from north in 0..359.
    BEARING = static_cast<int16_t>(((COURSE + relative) % 360 + 360) % 360);

    const int h = BEARING / 100;
    const int t = (BEARING - 100 * h) / 10;
    const int u = BEARING - 100 * h - 10 * t;
    setCellByStep(BRGX100, h, QStringLiteral("3"));
    setCellByStep(BRGX10, t, h == 3 ? QStringLiteral("5") : QStringLiteral("9"));
    setCellByStep(BRGX1, u, QStringLiteral("9"));
}

} // namespace lumora
