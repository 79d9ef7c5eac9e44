#pragma once
// Where the transmitter is: a robust maximum-likelihood crossing of the
// bearings on the WGS84 ellipsoid, with its 95 % confidence ellipse.

#include "common/GeoPoint.h"

#include <QString>
#include <vector>

namespace lumora {

struct FixBearing {
    int plot = 0;            // plot number, 1..n in the hunt
    double latitude = 0;     // observer, degrees north
    double longitude = 0;    // observer, degrees east
    double bearing = 0;      // degrees clockwise from true north
    bool operatorExcluded = false;
};

struct FixEllipse {
    double semiMajor = 0;    // metres
    double semiMinor = 0;    // metres
    double majorAzimuth = 0; // degrees clockwise from north, 0 to 180
};

struct FixResult {
    bool ok = false;
    QString reason; // upper case, as it follows "NO FIX: "
    double latitude = 0;
    double longitude = 0;
    FixEllipse ellipse;                  // 95 %
    std::vector<int> used;               // plot numbers
    std::vector<int> excludedByMethod;   // robust weight 0, or fix behind the observer
    std::vector<int> excludedByOperator;
    int total = 0;                       // all bearings given
};

inline const QString kFewerThanTwoBearings = QStringLiteral("FEWER THAN TWO BEARINGS");
inline const QString kBearingsNearlyParallel = QStringLiteral("BEARINGS NEARLY PARALLEL");
inline const QString kFixBehindObservers = QStringLiteral("FIX BEHIND THE OBSERVERS");

FixResult estimateFix(const std::vector<FixBearing>& bearings);

// The ellipse of a fix as `points` points on the ellipsoid, clockwise from
// the end of the major axis.
std::vector<GeoPoint> ellipsePolygon(const FixResult& fix, int points = 72);

// Axes (square roots of the eigenvalues, times sqrt(scale)) and the major
// axis's azimuth of a covariance given in east/north metres squared.
FixEllipse ellipseFromCovariance(double ee, double en, double nn, double scale = 1);

// Quantile p of the F distribution with 2 and m degrees of freedom.
double fQuantile2(int m, double p);

// Plain estimators for comparison: least squares of the perpendicular
// distances to the bearing lines in the gnomonic plane, and the mean of the
// crossings in front of both observers. False when they have no answer.
bool leastSquaresFix(const std::vector<FixBearing>& bearings, GeoPoint& out);
bool crossingMeanFix(const std::vector<FixBearing>& bearings, GeoPoint& out);

} // namespace lumora
