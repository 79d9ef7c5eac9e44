#pragma once
// The map's reading aids: graticule spacing and labels, scale-bar length and
// the texts of a position and of a distance and bearing.

#include "map/GeoSampling.h"
#include "map/MapScene.h"

#include <QString>

namespace lumora {

// The finest graticule step in degrees, from the series 0.1', 0.2', 0.5',
// 1', 2', 5', 10', 15', 30', 1, 2, 5, 10, 15, 30 degrees, whose lines lie
// at least minSpacingPx apart when one degree spans pxPerDegree pixels.
double graticuleStepDeg(double pxPerDegree, double minSpacingPx);

// A graticule line's label in degrees and minutes, e.g. "41°15'N", "81°W",
// "0°"; minutes are shown with a decimal only when the step needs one.
QString graticuleLabel(double valueDeg, bool isLatitude, double stepDeg);

// The longest scale bar from the 1-2-5 series of miles (0.01 mi up) that
// fits in maxPx when one pixel covers metresPerPx.
double scaleBarMiles(double metresPerPx, double maxPx);
QString scaleBarText(double miles); // "0.2 mi", "5 mi"

// "DD MM.mm N DDD MM.mm W"; minutes that round to 60.00 carry into the degrees.
QString positionText(double latitude, double longitude);

// "12.3 mi 045": geodesic distance in miles to one decimal and the initial
// bearing 000 to 359.
QString distanceBearingText(const GeoPoint& from, const GeoPoint& to);

// How long ago, for a receiver gone quiet: "12 s", "4 min", "2 h 05 min".
QString agoText(int seconds);

// The readout of a selected plot: number, time, bearing, origin and
// position, and whether the operator dropped it, e.g.
// "#12  14:03:22  047°  GPS/DF  34 25.11 N 119 44.50 W".
QString selectedPlotText(const MapPlot& plot);
// A line of an earlier hunt shown for reference: its hunt's name, the
// plot's details and that it takes no part in the fix.
QString selectedReferenceText(const QString& hunt, const MapPlot& plot);

// The readout's line about the vehicle: "12.3 mi 045 from here", or when
// the receiver has gone quiet, measured from its last position and said so.
QString fromVehicleText(const MapVehicle& vehicle, const GeoPoint& to);

} // namespace lumora
