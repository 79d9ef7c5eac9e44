#pragma once
// The one ordered path after a plot. Each plot, in this order:
//
//   1. Hunt::plotAdded        the plot is in the hunt, in memory only
//   2. Plotter::plotRecorded  the hunt files hold it (both renamed into place;
//                             Plotter::othersRecorded for other stations')
//   3. huntWritten            hook: the plot is on disk
//   4. the fix                LiveFix recomputes and writes Current_Fix.kml
//   5. fixWritten             hook: the fix file matches the hunt files
//   6. plotSettled            hook: exactly one update of the views (the map)
//
// So a crash anywhere leaves no fix for a plot the hunt files do not hold,
// and the map's scene is rebuilt at most once per plot.
//
// Where other parts hook in (direct connections, run in this order):
// - a journal that must make each plot durable before it counts connects to
//   Hunt::plotAdded (before any file) or huntWritten;
// - the fix is computed off this thread: steps 5 and 6 run when its
//   result is written; plots that come meanwhile settle together with the
//   newest one, whose estimate holds them all;
// - a team link sends the plot from huntWritten and the fix from
//   fixWritten; views follow plotSettled and fixChanged.

#include "fix/LiveFix.h"
#include "plot/Plotter.h"

#include <QObject>
#include <optional>

namespace lumora {

class HuntSession : public QObject {
    Q_OBJECT
public:
    HuntSession(Plotter& plotter, LiveFix& liveFix, QObject* parent = nullptr);

    // Other stations' bearings are in the hunt files (the newest given):
    // the fix, then one view update, as for our own. Bearings that come
    // while the files are written are covered by one write and one fix.
    void otherStationPlot(const Plot& plot);

signals:
    void huntWritten(const lumora::Plot& plot);
    void fixWritten(const lumora::Plot& plot);
    // The one view update a plot makes.
    void plotSettled(const lumora::Plot& plot);
    // The fix changed without a new plot (the operator dropped a bearing
    // or brought it back): one view update.
    void fixChanged();

private:
    void plotRecorded(const Plot& plot);
    void settle(const Plot& plot);
    // Another station's bearing is in the hunt, not yet in its files: the
    // estimate starts now, so that the label follows within a second however
    // long a big hunt's files take; the fix file waits for them.
    void otherStationAdded(const Plot& plot);

    LiveFix& liveFix_;
    std::optional<Plot> waiting_; // recorded, its fix still being worked out
    int unwrittenFrom_ = 0;       // the first other station's bearing the files lack
};

} // namespace lumora
