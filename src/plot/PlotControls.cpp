// ADD PLOT, the range and plot-timer selectors, and their timers.
#include "app/Form_Kest_Bearcast.h"
#include "app/Numbers.h"
#include "plot/NumberText.h"

#include <cmath>
#include <limits>

namespace lumora {

namespace {

struct SelectorStep {
    const char* before;
    const char* caption;
    const char* after;
};

const SelectorStep kRangeSteps[] = {
    {"0", " DX   1 MI", "1"},   {"1", " DX   2 MI", "2"},   {"2", " DX   5 MI", "5"},
    {"5", " DX  10 MI", "10"},  {"10", " DX  20 MI", "20"}, {"20", " DX  50 MI", "50"},
    {"50", " DX   OFF", "0"},
};

const SelectorStep kTimerSteps[] = {
    {"0", " TMR 1M", "60"},   {"60", " TMR 2M", "120"}, {"120", " TMR 5M", "300"},
    {"300", " TMR 10M", "600"}, {"600", " TMR OFF", "0"},
};

// One step of a selector; false when its value is not in the table.
template <size_t N>
bool stepSelector(Element& button, const SelectorStep (&table)[N])
{
    for (const SelectorStep& s : table) {
        if (button.value() == QLatin1String(s.before)) {
            button.setCaption(QLatin1String(s.caption));
            button.setValue(QLatin1String(s.after));
            return true;
        }
    }
    return false;
}

} // namespace

void Form_Kest_Bearcast::CmdButton_ADD_PLOT_Click()
{
    takePlot(false);
}

// One plot from start to end. Nothing here opens a box: a box's event loop
// would run the timers and the serial line, and with them a plot inside
// this one. Problems are reported once the action is over.
void Form_Kest_Bearcast::takePlot(bool timed)
{
    // A position is present when it is entered by hand or the GPS is alive.
    if (CmdButton_POSIT_SOURCE.value() != QLatin1String("MAN") && GPS_TIMEOUT == 0)
        return;
    if (NUMBER_OF_PLOTS == std::numeric_limits<int16_t>::max()) {
        report(QStringLiteral("This hunt holds %1 plots, as many as one run can take. "
                              "Restart Lumora to begin a new hunt file.")
                   .arg(NUMBER_OF_PLOTS));
        return;
    }

    dialogs_.beep();
    CmdButton_ADD_PLOT.setBackground(Paint::buttonFace());
    Timer_BLINK.start(3000);
    CmdButton_ADD_PLOT.setEnabled(false);

    POSITION();
    // A timed plot marks where the observer was: no line, whatever the
    // range selector shows.
    ENDPOINT(timed ? QStringLiteral("0") : CmdButton_RANGE.value());
    const float endLongitude = DELTA_LONGITUDE + GLOBE_LONGITUDE_DEGREES;
    const float endLatitude = DELTA_LATITUDE + GLOBE_LATITUDE_DEGREES;
    if (!std::isfinite(GLOBE_LATITUDE_DEGREES) || !std::isfinite(GLOBE_LONGITUDE_DEGREES)
        || !std::isfinite(endLongitude) || !std::isfinite(endLatitude)) {
        report(QStringLiteral("No plot was taken: at latitude %1 the bearing line has no end point. "
                              "Set a latitude below 90 degrees.")
                   .arg(numberText(GLOBE_LATITUDE_DEGREES)));
        return;
    }
    // Only a hand-edited settings file gets the digits past the poles or
    // the date line; no viewer takes such a position.
    if (std::fabs(GLOBE_LATITUDE_DEGREES) > 90.0f || std::fabs(GLOBE_LONGITUDE_DEGREES) > 180.0f) {
        report(QStringLiteral("No plot was taken: latitude %1, longitude %2 lies beyond the globe. "
                              "Set a latitude of at most 90 and a longitude of at most 180 degrees.")
                   .arg(numberText(GLOBE_LATITUDE_DEGREES), numberText(GLOBE_LONGITUDE_DEGREES)));
        return;
    }

    // Every plot takes a row of its own, also during the generating state.
    const int n = NUMBER_OF_PLOTS + 1;
    if (PLOT_TABLE.size() <= static_cast<size_t>(n))
        PLOT_TABLE.resize(static_cast<size_t>(n) + 1);
    PlotRow& row = PLOT_TABLE[static_cast<size_t>(n)];
    row.position = numberText(GLOBE_LONGITUDE_DEGREES) + QLatin1Char(',') + numberText(GLOBE_LATITUDE_DEGREES)
        + QStringLiteral(",0");
    row.endPoint = QLatin1Char(' ') + numberText(endLongitude) + QLatin1Char(',') + numberText(endLatitude)
        + QStringLiteral(",0");
    row.name = clock_.timeOfDayText();
    NUMBER_OF_PLOTS = static_cast<int16_t>(n);
    CmdButton_ADD_PLOT.setCaption(QStringLiteral("GENERATING PLOT %1").arg(n));

    BUILD_KML_FILE();
}

void Form_Kest_Bearcast::Timer_BLINK_Timer()
{
    CmdButton_ADD_PLOT.setBackground(Paint::value(BUTTON_BC));
    Timer_BLINK.stop();
    CmdButton_ADD_PLOT.setEnabled(true);
    NEXT_PLOT_NUMBER = saturateInt16(NUMBER_OF_PLOTS + 1.0);
    CmdButton_ADD_PLOT.setCaption(QStringLiteral("ADD PLOT %1").arg(NEXT_PLOT_NUMBER));
}

void Form_Kest_Bearcast::CmdButton_RANGE_Click()
{
    stepSelector(CmdButton_RANGE, kRangeSteps);
}

void Form_Kest_Bearcast::CmdButton_TIMER_Click()
{
    PLOT_TIMER = 0;
    if (!stepSelector(CmdButton_TIMER, kTimerSteps))
        return;
    if (CmdButton_TIMER.value() == QLatin1String("0"))
        Timer_PLOT.stop();
    else
        Timer_PLOT.start();
}

void Form_Kest_Bearcast::Timer_PLOT_Timer()
{
    PLOT_TIMER = saturateInt16(PLOT_TIMER + 10.0);
    if (leadingNumber(CmdButton_TIMER.value()) > PLOT_TIMER)
        return;
    PLOT_TIMER = 0;
    if (cells[LAT_DEGX10].showsGlyph(Face::Dash))
        return;
    takePlot(true);
}

} // namespace lumora
