/*
 * Keeps a fix estimate running beside a growing hunt, one estimate at a time on another thread.
 * update records that an answer is wanted; once the rest after the last run has passed, startNext
 * gathers the plots not yet turned into bearings and sends only those to a Worker that keeps every
 * bearing across runs. finished takes the result, sets the next rest from how long the run took,
 * writes Current_Fix.kml and updates the label. A fix that counts plots at or past the number
 * given to setUnwrittenFrom is held back until that number moves past it or is set to 0.
 */
#include "fix/LiveFix.h"

#include "common/AtomicFile.h"
#include "fix/FixText.h"
#include "plot/NumberText.h"

#include <QDir>
#include <algorithm>
#include <cmath>
#include <QtConcurrent/QtConcurrentRun>

namespace lumora {

// The rest grows with the last run's time t but is capped so that t, the rest and a next run of up
// to 1.5 t together stay within kLatency; the cap wins over kMinRest and reaches 0 once 2.5 t
// exceeds kLatency.
double FixPace::rest(double t)
{
    // A bearing that came just after this estimate started is answered by
    // the next: rest, then one more estimate, which may take half as long
    // again on a busy machine.
    return std::min(std::max(kMinRest, kRestPerBusy * t), std::max(0.0, kLatency - 2.5 * t));
}

// Held by a shared_ptr that each run captures, so its bearings and estimator persist between runs
// and only new bearings are appended.
struct LiveFix::Worker {
    std::vector<FixBearing> bearings;
    FixEstimator estimator;
};

LiveFix::LiveFix(const Hunt& hunt, QObject* parent)
    : QObject(parent), hunt_(hunt), worker_(std::make_shared<Worker>())
{
    connect(&watcher_, &QFutureWatcher<FixResult>::finished, this, &LiveFix::finished);
    restTimer_.setSingleShot(true);
    connect(&restTimer_, &QTimer::timeout, this, &LiveFix::startNext);
    clock_.start();
}

LiveFix::~LiveFix()
{
    // The estimate works on the worker's own copy of the bearings; only let it end.
    watcher_.waitForFinished();
}

void LiveFix::start(const QString& folder)
{
    folder_ = folder;
    write(kLiveHuntFile, liveHuntKml());
    QString reason;
    if (!writeFixIcon(folder_, &reason))
        emit problem(QStringLiteral("Lumora could not write %1: %2")
                         .arg(QDir::toNativeSeparators(folder_ + kFixIconFile), reason));
    // An estimate over no bearings is written first, so the live document finds a fix file before
    // any plot arrives.
    fix_ = estimateFix({});
    write(kCurrentFixFile, currentFixKml(fix_, QDateTime::currentDateTime()));
}

void LiveFix::setOperatorPosition(double latitude, double longitude)
{
    here_ = GeoPoint{latitude, longitude};
    // Once set, finished no longer replaces here_ with the last observer.
    gps_ = true;
    if (hunt_.size() > 0)
        showLabel();
}

void LiveFix::setExcluded(int plot, bool excluded)
{
    // An unchanged state does nothing and emits nothing.
    if (excluded == isExcluded(plot))
        return;
    if (excluded)
        excluded_.insert(plot);
    else
        excluded_.erase(plot);
    emit exclusionChanged(plot, excluded);
    if (hunt_.size() > 0)
        update();
}

void LiveFix::restoreExclusions(const std::set<int>& excluded)
{
    excluded_ = excluded;
    if (hunt_.size() > 0) {
        update();
    } else {
        // With no hunt to estimate from, the fix is reset at once and any held-back fix is
        // dropped.
        fix_ = estimateFix({});
        unannounced_.reset();
        announcedPlots_ = 0;
        emit fixChanged();
    }
}

void LiveFix::update()
{
    if (hunt_.size() == 0)
        return;
    const double now = static_cast<double>(clock_.nsecsElapsed()) / 1e9;
    // waitingSince_ keeps the time of the oldest unanswered request, and a negative value means
    // none, so a burst of updates keeps the first time.
    if (!waiting_ && waitingSince_ < 0)
        waitingSince_ = now;
    waiting_ = true;
    // While a run is going the request waits; finished starts the next run.
    if (!computing_)
        startNext();
}

// The plots not yet turned into bearings. The observers as the hunt file
// shows them, so that lumora-fix on that file finds this very fix. The hunt
// only grows: each plot is turned into a bearing once.
void LiveFix::collect()
{
    const auto& plots = hunt_.plots();
    // Another hunt in its place (one taken up again): start anew.
    const auto same = [](const Plot& a, const Plot& b) {
        return a.number == b.number && a.time == b.time && a.bearing == b.bearing && a.latitude == b.latitude
            && a.longitude == b.longitude;
    };
    // A shorter hunt, or a last converted plot that no longer matches, means another hunt has
    // taken this one's place: every bearing is rebuilt and the worker is told to drop its own.
    if (converted_ > plots.size() || (converted_ > 0 && !same(plots[converted_ - 1], lastConverted_))) {
        converted_ = 0;
        sent_ = 0;
        bearings_.clear();
        resetWorker_ = true;
    }
    for (; converted_ < plots.size(); ++converted_) {
        const Plot& p = plots[converted_];
        if (!p.hasLine())
            continue;
        // The position goes through numberText and back, so the bearing uses the observer as
        // written in the hunt file; a missing quality becomes -1.
        FixBearing b{p.number, numberText(p.latitude).toDouble(), numberText(p.longitude).toDouble(),
                     static_cast<double>(p.bearing), false};
        b.quality = p.quality.value_or(-1);
        bearings_.push_back(b);
    }
    if (converted_ > 0)
        lastConverted_ = plots[converted_ - 1];
}

void LiveFix::startNext()
{
    if (computing_ || !waiting_ || hunt_.size() == 0)
        return;
    const double now = static_cast<double>(clock_.nsecsElapsed()) / 1e9;
    if (now < notBefore_) {
        if (!restTimer_.isActive())
            restTimer_.start(static_cast<int>(std::ceil((notBefore_ - now) * 1000)));
        return;
    }
    restTimer_.stop();
    collect();
    // Only what the worker has not seen crosses over: never a copy of the
    // whole hunt on this thread.
    Job job;
    job.reset = resetWorker_;
    // Only bearings after sent_ cross to the worker; exclusions go whole and are applied to every
    // bearing on each run, so a changed exclusion needs no resend.
    job.added.assign(bearings_.begin() + static_cast<std::ptrdiff_t>(sent_), bearings_.end());
    job.excluded = excluded_;
    // The hunt is not empty here, as checked above; the fix is stamped with its last plot's time
    // and observer.
    const Plot& last = hunt_.plots().back();
    job.time = last.time;
    job.lastObserver = GeoPoint{last.latitude, last.longitude};
    sent_ = bearings_.size();
    resetWorker_ = false;
    waiting_ = false;
    // This run answers everything asked since waitingSince_, and finished measures the wait from
    // there.
    answeredFrom_ = waitingSince_;
    runStarted_ = now;
    computing_ = true;
    runningPlots_ = static_cast<int>(hunt_.size());
    running_.time = job.time;
    running_.lastObserver = job.lastObserver;
    watcher_.setFuture(QtConcurrent::run([w = worker_, job = std::move(job)] {
        if (job.reset)
            w->bearings.clear();
        w->bearings.insert(w->bearings.end(), job.added.begin(), job.added.end());
        for (FixBearing& b : w->bearings)
            b.operatorExcluded = !job.excluded.empty() && job.excluded.count(b.plot) > 0;
        return w->estimator.estimate(w->bearings);
    }));
}

void LiveFix::finished()
{
    computing_ = false;
    const double now = static_cast<double>(clock_.nsecsElapsed()) / 1e9;
    const double took = now - runStarted_;
    // Whether the result is shown is left to FixPace::drop, given whether more is waiting, how
    // long this answer was waited for and how long the run took; the next rest is set either way.
    const bool shown = !FixPace::drop(waiting_, now - answeredFrom_, took);
    notBefore_ = now + FixPace::rest(took);
    if (shown) {
        fix_ = watcher_.result();
        // What came in while it ran is still unanswered.
        waitingSince_ = waiting_ ? runStarted_ : -1;
        if (!gps_)
            here_ = running_.lastObserver;
        const QByteArray fixFile = folder_.isEmpty() ? QByteArray() : currentFixKml(fix_, running_.time);
        // A fix counting plots at or beyond unwrittenFrom_ is held back with its file; a newer
        // held fix replaces the older one.
        if (unwrittenFrom_ > 0 && runningPlots_ >= unwrittenFrom_) {
            unannounced_.emplace(fixFile, runningPlots_);
        } else {
            announce(fixFile, runningPlots_);
        }
        showLabel();
    }
    if (waiting_)
        startNext();
}

void LiveFix::setUnwrittenFrom(int plot)
{
    unwrittenFrom_ = plot;
    // 0 releases any held fix; otherwise a held fix is released once it counts fewer plots than
    // the first unwritten one: held at 12 plots, setUnwrittenFrom(13) announces it.
    if (unannounced_ && (plot == 0 || unannounced_->second < plot)) {
        const auto [fixFile, plots] = *unannounced_;
        announce(fixFile, plots);
    }
}

void LiveFix::announce(const QByteArray& fixFile, int plots)
{
    unannounced_.reset();
    announcedPlots_ = plots;
    // Without a folder nothing is written, but fixChanged is still emitted.
    if (!folder_.isEmpty())
        write(kCurrentFixFile, fixFile);
    emit fixChanged();
}

void LiveFix::showLabel()
{
    label_ = fixLabel(fix_, here_);
    emit labelChanged(label_);
}

void LiveFix::write(const QString& name, const QByteArray& bytes)
{
    QString reason;
    if (!writeFileAtomically(folder_ + name, bytes, &reason))
        emit problem(QStringLiteral("Lumora could not write %1: %2")
                         .arg(QDir::toNativeSeparators(folder_ + name), reason));
}

} // namespace lumora
