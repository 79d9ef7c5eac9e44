#include "app/HuntSession.h"

namespace lumora {

HuntSession::HuntSession(Plotter& plotter, LiveFix& liveFix, QObject* parent) : QObject(parent), liveFix_(liveFix)
{
    connect(&plotter, &Plotter::plotRecorded, this, &HuntSession::plotRecorded);
    connect(&plotter, &Plotter::othersRecorded, this, &HuntSession::otherStationPlot);
    // The fix of a plot is announced with the plot; any other new fix on
    // its own. The estimate is worked out off this thread, and one for an
    // older plot that a newer one overtook never comes: the newest plot
    // waiting settles with it.
    connect(&liveFix_, &LiveFix::fixChanged, this, [this] {
        if (!waiting_) {
            emit fixChanged();
            return;
        }
        const Plot plot = *waiting_;
        waiting_.reset();
        settle(plot);
    });
}

void HuntSession::plotRecorded(const Plot& plot)
{
    emit huntWritten(plot);
    waiting_ = plot;
    liveFix_.update();
}

void HuntSession::otherStationPlot(const Plot& plot)
{
    waiting_ = plot;
    liveFix_.update();
}

void HuntSession::settle(const Plot& plot)
{
    emit fixWritten(plot);
    emit plotSettled(plot);
}

} // namespace lumora
