#include "app/HuntSession.h"

#include <QTimer>

namespace lumora {

HuntSession::HuntSession(Plotter& plotter, LiveFix& liveFix, QObject* parent) : QObject(parent), liveFix_(liveFix)
{
    connect(&plotter, &Plotter::plotRecorded, this, &HuntSession::plotRecorded);
    connect(&plotter, &Plotter::othersRecorded, this, &HuntSession::otherStationPlot);
    connect(&plotter, &Plotter::othersAdded, this, &HuntSession::otherStationAdded);
    // The fix of a plot is announced with the plot; any other new fix on
    // its own. The estimate is worked out off this thread, and one for an
    // older plot that a newer one overtook never comes: the newest plot
    // waiting settles with it.
    connect(&liveFix_, &LiveFix::fixChanged, this, [this] {
        // A fix made before the waiting plot came answers an earlier change.
        if (!waiting_ || liveFix_.announcedPlots() < waiting_->number) {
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

void HuntSession::otherStationAdded(const Plot& plot)
{
    if (unwrittenFrom_ == 0) {
        unwrittenFrom_ = plot.number;
        liveFix_.setUnwrittenFrom(unwrittenFrom_);
    }
    liveFix_.update();
}

void HuntSession::otherStationPlot(const Plot& plot)
{
    // The files hold every other station's bearing so far: the fix made
    // from them, if it is in, is written and settles the plot.
    waiting_ = plot;
    unwrittenFrom_ = 0;
    // After everyone has heard that the files hold them; a bearing come
    // since holds the gate again.
    QTimer::singleShot(0, this, [this] { liveFix_.setUnwrittenFrom(unwrittenFrom_); });
}

void HuntSession::settle(const Plot& plot)
{
    emit fixWritten(plot);
    emit plotSettled(plot);
}

} // namespace lumora
