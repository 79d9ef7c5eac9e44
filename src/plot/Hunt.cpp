#include "plot/Hunt.h"

namespace lumora {

const Plot& Hunt::add(Plot plot)
{
    plot.number = size() + 1;
    plots_.push_back(std::move(plot));
    emit plotAdded(plots_.back());
    return plots_.back();
}

QByteArray Hunt::document(const QString& vectorColour) const
{
    std::vector<const PlotRow*> rows;
    rows.reserve(plots_.size());
    for (const Plot& p : plots_)
        rows.push_back(&p.row);
    return kmlDocument(rows, vectorColour);
}

} // namespace lumora
