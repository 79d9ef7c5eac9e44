/*
 * Turns map scale and coordinates into the step sizes and texts the map draws. Graticule steps
 * come from a fixed ascending table, labels from degrees split into minutes rounded to whole or
 * tenths, and scale bars from a 1-2-5 series in miles. The readout texts build on each other:
 * selectedPlotText feeds selectedReferenceText, and distanceBearingText feeds fromVehicleText.
 */
#include "map/MapText.h"

#include <algorithm>

#include <array>
#include <cmath>

namespace lumora {

namespace {

// Ascending from a tenth of a minute to 30 degrees; the first nine are minutes written as
// fractions of a degree.
constexpr std::array<double, 15> kStepsDeg{
    0.1 / 60, 0.2 / 60, 0.5 / 60, 1.0 / 60, 2.0 / 60, 5.0 / 60, 10.0 / 60, 15.0 / 60,
    30.0 / 60, 1, 2, 5, 10, 15, 30};

// Degrees and minutes of |value| rounded to `decimals` places of minutes,
// with the carry from 60 minutes done.
void splitDegrees(double value, int decimals, int& deg, double& minutes)
{
    const double unit = std::pow(10.0, decimals);
    // Rounding the whole value in units first means the minutes never reach 60: 40.99999° at 0
    // decimals is 2460 minutes, so 41° 0'.
    const double totalUnits = std::round(std::fabs(value) * 60.0 * unit);
    const double perDegree = 60.0 * unit;
    deg = static_cast<int>(std::floor(totalUnits / perDegree));
    minutes = (totalUnits - deg * perDegree) / unit;
}

} // namespace

double graticuleStepDeg(double pxPerDegree, double minSpacingPx)
{
    // The first step wide enough wins. At 100 px per degree and a 60 px minimum, 0.5° gives 50 px,
    // too close, and 1° gives 100 px; if even 30° is too close, 30° is returned.
    for (double step : kStepsDeg) {
        if (step * pxPerDegree >= minSpacingPx)
            return step;
    }
    return kStepsDeg.back();
}

QString graticuleLabel(double valueDeg, bool isLatitude, double stepDeg)
{
    // A tenth-of-a-minute step needs one decimal; every other step lands on whole minutes.
    const bool tenths = stepDeg * 60.0 < 0.99;
    int deg = 0;
    double minutes = 0;
    splitDegrees(valueDeg, tenths ? 1 : 0, deg, minutes);
    QString hemisphere;
    // A value that rounds to 0° 0' gets no hemisphere letter and reads "0°".
    if (deg != 0 || minutes != 0.0) {
        if (isLatitude)
            hemisphere = valueDeg > 0 ? QStringLiteral("N") : QStringLiteral("S");
        else
            hemisphere = valueDeg > 0 ? QStringLiteral("E") : QStringLiteral("W");
    }
    QString text = QString::number(deg) + QChar(0x00B0);
    // Whole degrees show no minutes, as in "81°W".
    if (minutes != 0.0) {
        text += tenths ? QString::number(minutes, 'f', 1) : QString::number(int(minutes));
        text += QLatin1Char('\'');
    }
    return text + hemisphere;
}

double scaleBarMiles(double metresPerPx, double maxPx)
{
    if (!(metresPerPx > 0) || !(maxPx > 0))
        return 0;
    // Keeps the largest 1-2-5 value not above the width in miles; the tiny slack keeps an exact
    // fit despite rounding error. At 10 m per px and 200 px, 2000 m is about 1.24 mi, giving 1 mi;
    // when even 0.01 mi is too long, 0.01 is still returned.
    const double maxMiles = maxPx * metresPerPx / kMetresPerMile;
    double best = 0.01;
    for (double decade = 0.01; decade <= 1e5; decade *= 10) {
        for (double m : {1.0, 2.0, 5.0}) {
            const double miles = m * decade;
            if (miles <= maxMiles * (1 + 1e-9))
                best = miles;
        }
    }
    return best;
}

QString scaleBarText(double miles)
{
    // Enough decimals to show 0.01, 0.2 and 5 as they are.
    QString text = QString::number(miles, 'f', miles < 0.1 ? 2 : (miles < 1 ? 1 : 0));
    return text + QStringLiteral(" mi");
}

QString positionText(double latitude, double longitude)
{
    return latitudeText(latitude) + QLatin1Char(' ') + longitudeText(longitude);
}

QString distanceBearingText(const GeoPoint& from, const GeoPoint& to)
{
    const DistanceBearing d = distanceBearing(from, to);
    return QStringLiteral("%1 mi %2")
        .arg(d.metres / kMetresPerMile, 0, 'f', 1)
        .arg(d.bearingDeg, 3, 10, QLatin1Char('0'));
}

QString agoText(int seconds)
{
    // A negative age reads as 0 s; 3900 s is 65 min, giving "1 h 05 min".
    seconds = std::max(0, seconds);
    if (seconds < 60)
        return QStringLiteral("%1 s").arg(seconds);
    const int minutes = seconds / 60;
    if (minutes < 60)
        return QStringLiteral("%1 min").arg(minutes);
    return QStringLiteral("%1 h %2 min").arg(minutes / 60).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QString selectedPlotText(const MapPlot& plot)
{
    // Another station's line goes by its identity ("VAN2-7").
    QString text = plot.label.isEmpty() ? QStringLiteral("#%1").arg(plot.number) : plot.label;
    if (plot.time.isValid())
        text += QStringLiteral("  ") + plot.time.toString(QStringLiteral("HH:mm:ss"));
    // A zero or negative length is a mark and shows no bearing; otherwise the bearing is rounded
    // and taken mod 360, so 359.6 shows as 000.
    if (plot.lengthMiles > 0)
        text += QStringLiteral("  %1\u00B0").arg(int(std::lround(plot.bearingDeg)) % 360, 3, 10, QLatin1Char('0'));
    else
        text += QStringLiteral("  mark");
    if (!plot.origin.isEmpty())
        text += QStringLiteral("  ") + plot.origin;
    text += QLatin1Char('\n') + positionText(plot.latitude, plot.longitude);
    // DROPPED follows the position for a plot the operator excluded from the fix.
    if (plot.excluded)
        text += QStringLiteral("  DROPPED");
    return text;
}

QString selectedReferenceText(const QString& hunt, const MapPlot& plot)
{
    return hunt + QStringLiteral("  ") + selectedPlotText(plot) + QStringLiteral("\nearlier hunt, not in the fix");
}

QString fromVehicleText(const MapVehicle& vehicle, const GeoPoint& to)
{
    const QString d = distanceBearingText({vehicle.latitude, vehicle.longitude}, to);
    // When stale, the distance is measured from the last position and the text says how long ago
    // that position came.
    if (vehicle.stale)
        return QStringLiteral("GPS LOST %1 ago: %2 from last position").arg(agoText(vehicle.staleSeconds), d);
    return d + QStringLiteral(" from here");
}

} // namespace lumora
