#pragma once
// Lines and ellipses on the ellipsoid (WGS 84 geodesics), sampled into
// points the map can project and draw.

#include "common/Geodesy.h"
#include "map/Mercator.h"

#include <vector>

namespace lumora {

constexpr int kEllipsePoints = 72;

// Enough samples along a geodesic of this length for it to look smooth
// when drawn as straight segments (at least 2: both ends).
int geodesicSampleCount(double lengthM);

// The geodesic from the observer along the bearing for the length in
// statute miles; a single point for a length of 0.
std::vector<GeoPoint> bearingLinePoints(double latitude, double longitude, double bearingDeg,
                                        double lengthMiles);

// kEllipsePoints points round the ellipse with the given semi-axes, its
// major axis at majorAzimuthDeg from north.
std::vector<GeoPoint> ellipsePoints(double latitude, double longitude, double semiMajorM,
                                    double semiMinorM, double majorAzimuthDeg);

} // namespace lumora
