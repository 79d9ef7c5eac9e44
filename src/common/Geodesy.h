#pragma once
// Distances, directions, ellipses and coordinate texts on the WGS 84
// ellipsoid, as the fix and the map both use them.

#include "common/GeoPoint.h"

#include <QString>
#include <vector>

namespace lumora {

constexpr double kMetresPerMile = 1609.344; // the statute mile

struct DistanceBearing {
    double metres = 0;
    int bearingDeg = 0; // initial bearing, 0 to 359
};

// Geodesic distance and initial bearing from one point to another; from a
// point to itself, north.
DistanceBearing distanceBearing(const GeoPoint& from, const GeoPoint& to);

// `points` points round an ellipse of the given semi-axes about `centre`,
// clockwise from the end of the major axis, which lies at majorAzimuthDeg
// from north; each at its geodesic distance from the centre.
std::vector<GeoPoint> ellipseRing(const GeoPoint& centre, double semiMajorM, double semiMinorM,
                                  double majorAzimuthDeg, int points);

// "34 29.40 N" and "119 41.40 W": whole degrees and minutes to 0.01.
QString latitudeText(double latitude);
QString longitudeText(double longitude);

} // namespace lumora
