/*
 * Keeps the hunt's plots in arrival order, numbers each new one, and renders the hunt file's text
 * with the plots sorted by the time they were taken.
 */
#include "plot/Hunt.h"

#include <algorithm>
#include <iterator>

#include "plot/NumberText.h"

namespace lumora {

const Plot& Hunt::add(Plot plot)
{
    // Plots added only through here run 1..n; deque push_back keeps references to earlier plots
    // valid, so returned references outlive later adds.
    plot.number = size() + 1;
    plots_.push_back(std::move(plot));
    emit plotAdded(plots_.back());
    return plots_.back();
}

void Hunt::restore(std::vector<Plot> plots)
{
    // Keeps the numbers as recorded and emits only restored, not plotAdded per plot.
    plots_.assign(std::make_move_iterator(plots.begin()), std::make_move_iterator(plots.end()));
    emit restored();
}

PlotRow plotRow(float latitude, float longitude, float endLatitude, float endLongitude, const QString& name)
{
    PlotRow row;
    // Longitude first: latitude 45.5, longitude -73.25 give "-73.25,45.5,0".
    row.position = numberText(longitude) + QLatin1Char(',') + numberText(latitude) + QStringLiteral(",0");
    row.endPoint = QLatin1Char(' ') + numberText(endLongitude) + QLatin1Char(',') + numberText(endLatitude)
        + QStringLiteral(",0");
    row.name = name;
    return row;
}

QByteArray Hunt::document(const QString& vectorColour) const
{
    // In the order the bearings were taken; plots of the same moment in
    // the order they came.
    std::vector<const Plot*> byTime;
    byTime.reserve(plots_.size());
    for (const Plot& p : plots_)
        byTime.push_back(&p);
    // An invalid time counts as 0 ms, so it sorts before any later time.
    const auto key = [](const Plot* p) { return p->time.isValid() ? p->time.toMSecsSinceEpoch() : 0; };
    std::stable_sort(byTime.begin(), byTime.end(), [&](const Plot* a, const Plot* b) { return key(a) < key(b); });
    std::vector<const PlotRow*> rows;
    rows.reserve(plots_.size());
    for (const Plot* p : byTime)
        rows.push_back(&p->row);
    return kmlDocument(rows, vectorColour);
}

} // namespace lumora
