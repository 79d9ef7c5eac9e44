#pragma once
// Reading back a hunt file Lumora wrote: each placemark's observer, and the
// bearing and range recovered from its line's end point.

#include "fix/FixEstimate.h"

#include <QByteArray>
#include <QString>
#include <set>
#include <vector>

namespace lumora {

struct HuntPlot {
    int plot = 0;          // 1..n in file order
    double latitude = 0;   // observer
    double longitude = 0;
    int bearing = 0;       // whole degrees, 0..359
    int rangeMiles = 0;    // 0, 1, 2, 5, 10, 20 or 50; 0 is a mark
};

struct HuntRead {
    bool ok = false;
    QString error; // why the text is not a hunt file
    std::vector<HuntPlot> plots;
};

HuntRead readHunt(const QByteArray& text);

// The plots with a line, as bearings; plot numbers in `excluded` are marked
// as left out by the operator.
std::vector<FixBearing> huntBearings(const std::vector<HuntPlot>& plots, const std::set<int>& excluded = {});

} // namespace lumora
