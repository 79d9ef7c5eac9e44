#include "app/HuntSession.h"

namespace lumora {

HuntSession::HuntSession(Plotter& plotter, LiveFix& liveFix, QObject* parent) : QObject(parent), liveFix_(liveFix)
{
    connect(&plotter, &Plotter::plotRecorded, this, &HuntSession::plotRecorded);
    // The fix of a plot is announced with the plot; any other new fix on
    // its own.
    connect(&liveFix_, &LiveFix::fixChanged, this, [this] {
        if (!inPlot_)
            emit fixChanged();
    });
}

void HuntSession::plotRecorded(const Plot& plot)
{
    emit huntWritten(plot);
    inPlot_ = true;
    liveFix_.update();
    inPlot_ = false;
    settle(plot);
}

void HuntSession::settle(const Plot& plot)
{
    emit fixWritten(plot);
    emit plotSettled(plot);
}

} // namespace lumora
