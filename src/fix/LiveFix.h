#pragma once
// The fix kept up to date as the hunt grows: a new estimate at every plot,
// worked out off the GUI thread and taken in plot order (an estimate that a
// newer plot has overtaken is dropped), the label text from where the
// operator stands now, and the files for the globe (Current_Fix.kml,
// Live_Hunt.kml and the fix icon).

#include "fix/FixEstimate.h"
#include "plot/Hunt.h"

#include <QDateTime>
#include <QFutureWatcher>
#include <QObject>
#include <QString>
#include <optional>
#include <set>

namespace lumora {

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

    const FixResult& fix() const { return fix_; }
    const QString& label() const { return label_; }
    // An estimate is being worked out or waits for its turn; fixChanged
    // follows when it is taken.
    bool busy() const { return computing_ || pending_.has_value(); }

signals:
    void labelChanged(const QString& text);
    // A new estimate (after a plot or an exclusion).
    void fixChanged();
    // The operator dropped a plot from the fix, or brought it back.
    void exclusionChanged(int plot, bool excluded);
    // A file for the globe could not be written.
    void problem(const QString& text);

private:
    struct Job {
        quint64 number = 0;
        std::vector<FixBearing> bearings;
        QDateTime time;           // of the newest plot
        GeoPoint lastObserver;
    };
    void run(Job job);
    void finished();
    void showLabel();
    void write(const QString& name, const QByteArray& bytes);

    const Hunt& hunt_;
    QString folder_;
    FixResult fix_;
    std::optional<GeoPoint> here_;
    bool gps_ = false;
    QString label_;
    std::set<int> excluded_;
    QFutureWatcher<FixResult> watcher_;
    Job running_;
    std::optional<Job> pending_;
    quint64 requested_ = 0;
    std::vector<FixBearing> bearings_; // the hunt's lines, as the file shows them
    size_t converted_ = 0;             // plots turned into bearings_
    bool computing_ = false; // until its result is taken here, not when the thread ends
};

} // namespace lumora
