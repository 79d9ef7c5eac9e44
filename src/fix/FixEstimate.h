#pragma once
// Where the transmitter is: a robust maximum-likelihood crossing of the
// bearings on the WGS84 ellipsoid, with its 95 % confidence ellipse.

#include "common/GeoPoint.h"

#include <QString>
#include <memory>
#include <vector>

namespace lumora {

struct FixBearing {
    int plot = 0;            // plot number, 1..n in the hunt
    double latitude = 0;     // observer, degrees north
    double longitude = 0;    // observer, degrees east
    double bearing = 0;      // degrees clockwise from true north
    bool operatorExcluded = false;
    // The DF unit's own quality figure, 9 best, 0 worst; -1 when it sent
    // none. It weighs the bearing against the others (see qualityWeight).
    int quality = -1;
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
    double sigmaDeg = 0;                 // bearing error the region was sized with (quality 9)
    // A constant bearing offset (antenna turned on the vehicle), estimated
    // with the position when the observers surround the fix well enough to
    // tell it from a shift of the fix. The region then includes its
    // uncertainty; the label names it when it is significant.
    bool offsetEstimated = false;
    bool offsetSignificant = false;
    double offsetDeg = 0;                // added to the true bearing by the unit
    double offsetSdDeg = 0;
};

inline const QString kFewerThanTwoBearings = QStringLiteral("FEWER THAN TWO BEARINGS");
inline const QString kBearingsNearlyParallel = QStringLiteral("BEARINGS NEARLY PARALLEL");
inline const QString kFixBehindObservers = QStringLiteral("FIX BEHIND THE OBSERVERS");
// The bearings barely cross: the region would be larger than the hunt can
// bound, or the fix could as well lie ahead of the newest observers.
inline const QString kDriveAcross = QStringLiteral("DRIVE ACROSS THE BEARINGS");

// Relative weight of a bearing by its quality figure: the unit's error is
// taken as 1 + 0.25 (9 - q) times that of a quality 9 bearing, so quality 5
// weighs a quarter. No figure counts as 9.
double qualityWeight(int quality);

FixResult estimateFix(const std::vector<FixBearing>& bearings);

// The fix of a hunt that grows, estimate after estimate: the observers
// already projected stay projected (only new bearings are), and the fit
// starts from the last fix. The answer is estimateFix's, within numerical
// noise. Bearings are matched by position in the list: when the front of
// the list changes, everything is projected anew.
class FixEstimator {
public:
    FixEstimator();
    ~FixEstimator();
    FixEstimator(const FixEstimator&) = delete;
    FixEstimator& operator=(const FixEstimator&) = delete;
    FixResult estimate(const std::vector<FixBearing>& bearings);

private:
    struct State;
    std::unique_ptr<State> state_;
};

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
// Angular maximum likelihood without robust weights: iterated least squares
// of the bearing residuals (each line weighted by its range), from the
// least-squares start.
bool angularMlFix(const std::vector<FixBearing>& bearings, GeoPoint& out);

} // namespace lumora
