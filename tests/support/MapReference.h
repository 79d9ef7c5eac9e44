#pragma once
// The slippy-map formulas and the geodesic step written out again for the
// map's tests, so that the drawing is checked against something other than
// the code that drew it.
#include "common/GeoPoint.h"
#include "map/Mercator.h"

#include <GeographicLib/Geodesic.hpp>

#include <QPointF>
#include <QSize>

#include <cmath>

namespace lumora::test {

constexpr double kRefPi = 3.14159265358979323846;

inline double refWorldX(double lon) { return (lon + 180.0) / 360.0 * 256.0; }
inline double refWorldY(double lat)
{
    return 128.0 * (1.0 - std::log(std::tan(kRefPi / 4 + lat * kRefPi / 360.0)) / kRefPi);
}
inline QPointF refCentre(double lat, double lon) { return {refWorldX(lon), refWorldY(lat)}; }

// Where a point falls on a widget of `size` whose middle shows `centreWorld` at `zoom`.
inline QPointF refScreen(double lat, double lon, QPointF centreWorld, double zoom, QSize size)
{
    const double s = std::pow(2.0, zoom);
    return {(refWorldX(lon) - centreWorld.x()) * s + size.width() / 2.0,
            (refWorldY(lat) - centreWorld.y()) * s + size.height() / 2.0};
}
inline QPointF refScreen(double lat, double lon, const Viewport& vp, QSize size)
{
    return refScreen(lat, lon, vp.centre(), vp.zoom(), size);
}

// The point `metres` along the geodesic from (lat, lon) at `azimuth`.
inline GeoPoint direct(double lat, double lon, double azimuth, double metres)
{
    GeoPoint g;
    GeographicLib::Geodesic::WGS84().Direct(lat, lon, azimuth, metres, g.latitude, g.longitude);
    return g;
}

} // namespace lumora::test
