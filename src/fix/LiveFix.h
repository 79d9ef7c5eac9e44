#pragma once
// The fix kept up to date as the hunt grows: a new estimate after each plot,
// worked out off the GUI thread and taken in plot order, the label text from
// where the operator stands now, and the files for the globe
// (Current_Fix.kml, Live_Hunt.kml and the fix icon). Under a fast stream of
// bearings (a team hunt) the estimates are paced: see FixPace.

#include "fix/FixEstimate.h"
#include "plot/Hunt.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QObject>
#include <QString>
#include <QTimer>
#include <memory>
#include <optional>
#include <set>

namespace lumora {

// When the live fix starts an estimate and which finished ones it shows.
// Times in seconds. After an estimate that took `t` the worker rests for
// 29 t, so the fix takes a thirtieth of a core, leaving room for the
// window's own work and the hunt files' writer (a sixtieth) within a tenth,
// on a busy machine too: a two-hour team hunt's estimate of some 35 ms is
// followed by a fix about every 0.85 s.
// It rests at least a fifth of a second: early in a team hunt estimates are
// quick, and taking a fix (the label, Current_Fix.kml, the map) many times a
// second would cost more than the estimates. The
// rest is bounded so that a bearing's fix comes within 0.9 s. A finished
// estimate that newer bearings overtook within 0.1 s of the oldest bearing
// it answers is dropped, while the next still answers that bearing in time;
// so after a burst of plots the fix shown is of all of them.
struct FixPace {
    static constexpr double kLatency = 0.9;
    static constexpr double kRestPerBusy = 29;
    static constexpr double kMinRest = 0.2;
    static constexpr double kStaleWithin = 0.1;
    // Rest after an estimate of `t` seconds.
    static double rest(double t);
    // Whether an estimate of `t` seconds is dropped: `newer` bearings wait,
    // the oldest bearing it answers has waited `waited` seconds.
    static bool drop(bool newer, double waited, double t)
    {
        return newer && waited < kStaleWithin && waited + rest(t) + t <= kLatency;
    }
};

class LiveFix : public QObject {
    Q_OBJECT
public:
    LiveFix(const Hunt& hunt, QObject* parent = nullptr);
    ~LiveFix() override;

    // Writes the live document, the icon and an empty fix into `folder`.
    void start(const QString& folder);
    // A new estimate of the hunt as it stands, worked out off this thread;
    // Current_Fix.kml, the label and fixChanged follow when it is taken.
    // Called after each plot, once the hunt files hold it.
    void update();
    // Where the operator stands now (a GPS fix); the label follows. Until
    // the first one the label measures from the last plot, where the
    // displays and the map put the vehicle.
    void setOperatorPosition(double latitude, double longitude);

    // The operator drops a bearing from the fix (the map's click) or brings
    // it back; the fix, the label and Current_Fix.kml follow at once. The
    // plot stays in the hunt file.
    void setExcluded(int plot, bool excluded);
    void toggleExcluded(int plot) { setExcluded(plot, !isExcluded(plot)); }
    bool isExcluded(int plot) const { return excluded_.count(plot) > 0; }
    const std::set<int>& excluded() const { return excluded_; }
    // The exclusions of a hunt taken up again; the fix follows.
    void restoreExclusions(const std::set<int>& excluded);

    // Plots from number `plot` on are in the hunt but not yet in its files
    // (0: the files hold every plot). A fix that counts them is shown in the
    // label at once; Current_Fix.kml and fixChanged wait until the files
    // hold them, so that the fix file never counts a plot the hunt files
    // lack.
    void setUnwrittenFrom(int plot);
    // The plots the fix last announced by fixChanged was made from.
    int announcedPlots() const { return announcedPlots_; }

    const FixResult& fix() const { return fix_; }
    const QString& label() const { return label_; }
    // An estimate is being worked out or waits for its turn; fixChanged
    // follows when it is taken.
    bool busy() const { return computing_ || waiting_; }

signals:
    void labelChanged(const QString& text);
    // A new estimate (after a plot or an exclusion).
    void fixChanged();
    // The operator dropped a plot from the fix, or brought it back.
    void exclusionChanged(int plot, bool excluded);
    // A file for the globe could not be written.
    void problem(const QString& text);

private:
    // What a run adds to the worker's own copy of the hunt's bearings.
    struct Job {
        bool reset = false;               // the copy starts anew
        std::vector<FixBearing> added;    // bearings since the last run
        std::set<int> excluded;
        QDateTime time;                   // of the newest plot
        GeoPoint lastObserver;
    };
    struct Worker;
    void collect();
    void startNext();
    void finished();
    void showLabel();
    void announce(const QByteArray& fixFile, int plots);
    void write(const QString& name, const QByteArray& bytes);

    const Hunt& hunt_;
    QString folder_;
    FixResult fix_;
    std::optional<GeoPoint> here_;
    bool gps_ = false;
    QString label_;
    std::set<int> excluded_;
    QFutureWatcher<FixResult> watcher_;
    // Only the running estimate touches it; the one estimator of the hunt.
    std::shared_ptr<Worker> worker_;
    Job running_;
    std::vector<FixBearing> bearings_; // the hunt's lines, as the file shows them
    size_t converted_ = 0;             // plots turned into bearings_
    Plot lastConverted_;               // the last of them, to tell another hunt
    size_t sent_ = 0;                  // of bearings_, handed to the worker
    bool resetWorker_ = true;
    bool waiting_ = false;             // a change no estimate has started on yet
    double waitingSince_ = -1;         // oldest change no shown fix answers; -1 none
    double answeredFrom_ = -1;         // the oldest the running estimate answers
    double runStarted_ = 0;
    int runningPlots_ = 0;             // the hunt's plots when the estimate started
    int announcedPlots_ = 0;
    int unwrittenFrom_ = 0;
    std::optional<std::pair<QByteArray, int>> unannounced_; // its fix file, its plots
    double notBefore_ = 0;             // the worker rests until then
    QElapsedTimer clock_;
    QTimer restTimer_;
    bool computing_ = false; // until its result is taken here, not when the thread ends
};

} // namespace lumora
