#include "fix/LiveFix.h"

#include "common/AtomicFile.h"
#include "fix/FixText.h"
#include "plot/NumberText.h"

#include <QDir>
#include <QtConcurrent/QtConcurrentRun>

namespace lumora {

LiveFix::LiveFix(const Hunt& hunt, QObject* parent) : QObject(parent), hunt_(hunt)
{
    connect(&watcher_, &QFutureWatcher<FixResult>::finished, this, &LiveFix::finished);
}

LiveFix::~LiveFix()
{
    // The estimate holds its own copy of the bearings; only let it end.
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
    fix_ = estimateFix({});
    write(kCurrentFixFile, currentFixKml(fix_, QDateTime::currentDateTime()));
}

void LiveFix::setOperatorPosition(double latitude, double longitude)
{
    here_ = GeoPoint{latitude, longitude};
    gps_ = true;
    if (hunt_.size() > 0)
        showLabel();
}

void LiveFix::setExcluded(int plot, bool excluded)
{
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
        fix_ = estimateFix({});
        emit fixChanged();
    }
}

void LiveFix::update()
{
    if (hunt_.size() == 0)
        return;
    // The observers as the hunt file shows them, so that lumora-fix on
    // that file finds this very fix.
    // The hunt only grows: each plot is turned into a bearing once, so the
    // GUI thread's share stays a copy.
    const auto& plots = hunt_.plots();
    if (converted_ > plots.size()) {
        converted_ = 0;
        bearings_.clear();
    }
    for (; converted_ < plots.size(); ++converted_) {
        const Plot& p = plots[converted_];
        if (!p.hasLine())
            continue;
        FixBearing b{p.number, numberText(p.latitude).toDouble(), numberText(p.longitude).toDouble(),
                     static_cast<double>(p.bearing), false};
        b.quality = p.quality.value_or(-1);
        bearings_.push_back(b);
    }
    Job job;
    job.bearings = bearings_;
    for (const int plot : excluded_)
        for (FixBearing& b : job.bearings)
            if (b.plot == plot)
                b.operatorExcluded = true;
    const Plot& last = hunt_.plots().back();
    job.number = ++requested_;
    job.time = last.time;
    job.lastObserver = GeoPoint{last.latitude, last.longitude};
    // One estimate at a time; a newer plot replaces one still waiting.
    if (computing_)
        pending_ = std::move(job);
    else
        run(std::move(job));
}

void LiveFix::run(Job job)
{
    running_ = std::move(job);
    computing_ = true;
    std::vector<FixBearing> bearings = running_.bearings;
    watcher_.setFuture(QtConcurrent::run([b = std::move(bearings)] { return estimateFix(b); }));
}

void LiveFix::finished()
{
    computing_ = false;
    const FixResult result = watcher_.result();
    if (pending_) {
        // A newer plot came in meanwhile: this estimate is stale.
        Job next = std::move(*pending_);
        pending_.reset();
        run(std::move(next));
        return;
    }
    if (running_.number != requested_)
        return;
    fix_ = result;
    if (!gps_)
        here_ = running_.lastObserver;
    if (!folder_.isEmpty())
        write(kCurrentFixFile, currentFixKml(fix_, running_.time));
    emit fixChanged();
    showLabel();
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
