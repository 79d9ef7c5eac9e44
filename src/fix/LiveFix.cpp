#include "fix/LiveFix.h"

#include "common/AtomicFile.h"
#include "fix/FixText.h"
#include "plot/NumberText.h"

#include <QDir>

namespace lumora {

LiveFix::LiveFix(const Hunt& hunt, QObject* parent) : QObject(parent), hunt_(hunt)
{
    connect(&hunt_, &Hunt::plotAdded, this, &LiveFix::update);
}

void LiveFix::start(const QString& folder)
{
    folder_ = folder;
    write(kLiveHuntFile, liveHuntKml());
    if (!writeFixIcon(folder_))
        emit problem(QStringLiteral("Lumora could not write %1.")
                         .arg(QDir::toNativeSeparators(folder_ + kFixIconFile)));
    fix_ = estimateFix({});
    write(kCurrentFixFile, currentFixKml(fix_, QDateTime::currentDateTime()));
}

void LiveFix::setOperatorPosition(double latitude, double longitude)
{
    here_ = GeoPoint{latitude, longitude};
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
    std::vector<FixBearing> bearings;
    for (const Plot& p : hunt_.plots())
        if (p.hasLine())
            bearings.push_back({p.number, numberText(p.latitude).toDouble(), numberText(p.longitude).toDouble(),
                                static_cast<double>(p.bearing), isExcluded(p.number)});
    fix_ = estimateFix(bearings);
    const Plot& last = hunt_.plots().back();
    if (!here_)
        here_ = GeoPoint{last.latitude, last.longitude};
    if (!folder_.isEmpty())
        write(kCurrentFixFile, currentFixKml(fix_, last.time));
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
