/*
 * Converts between latitude/longitude and zoom-0 Web Mercator world pixels, and gives the ground
 * size of one screen pixel. Viewport maps world pixels to the screen through a centre, a clamped
 * zoom and a size. Every Viewport conversion takes its scale as 2^zoom, so toScreen, toWorld and
 * transform always agree, and the zoom and pan helpers change only the centre or the zoom.
 */
#include "map/Mercator.h"
#include "common/Earth.h"

#include <algorithm>
#include <cmath>

namespace lumora {

QPointF worldFromGeo(double latitude, double longitude)
{
    // The clamp keeps tan finite near the poles, so such a point lands on the world's top or
    // bottom edge. Example: (0, 0) gives x = 180/360·256 = 128 and y = (0.5 − 0)·256 = 128, the
    // middle of the world.
    const double lat = std::clamp(latitude, -kMercatorMaxLatitude, kMercatorMaxLatitude);
    const double phi = lat * kPi / 180.0;
    const double x = (longitude + 180.0) / 360.0 * kTileSize;
    const double y = (0.5 - std::asinh(std::tan(phi)) / (2.0 * kPi)) * kTileSize;
    return {x, y};
}

GeoPoint geoFromWorld(const QPointF& world)
{
    const double lon = world.x() / kTileSize * 360.0 - 180.0;
    const double n = kPi * (1.0 - 2.0 * world.y() / kTileSize);
    // y is not clamped here, so a world point above or below the square gives a latitude past the
    // Mercator limit.
    const double lat = std::atan(std::sinh(n)) * 180.0 / kPi;
    return {lat, lon};
}

double metresPerPixel(double latitude, double zoom)
{
    const double lat = std::clamp(latitude, -kMercatorMaxLatitude, kMercatorMaxLatitude);
    return 2.0 * kPi * kWebMercatorRadiusM * std::cos(lat * kPi / 180.0) / (kTileSize * std::exp2(zoom));
}

Viewport::Viewport(QPointF centre, double zoom, QSizeF size) : centre_(centre), size_(size)
{
    setZoom(zoom);
}

double Viewport::scale() const { return std::exp2(zoom_); }

void Viewport::setZoom(double zoom) { zoom_ = std::clamp(zoom, kMinMapZoom, kMaxMapZoom); }

QPointF Viewport::toScreen(QPointF world) const
{
    const double s = scale();
    // Example: centre (128, 128), zoom 2 (s = 4), size 800×600. World point (130, 128) maps to
    // (2·4 + 400, 0 + 300) = (408, 300).
    return {(world.x() - centre_.x()) * s + size_.width() / 2,
            (world.y() - centre_.y()) * s + size_.height() / 2};
}

QPointF Viewport::toWorld(QPointF screen) const
{
    const double s = scale();
    return {(screen.x() - size_.width() / 2) / s + centre_.x(),
            (screen.y() - size_.height() / 2) / s + centre_.y()};
}

QTransform Viewport::transform() const
{
    const double s = scale();
    return QTransform(s, 0, 0, s, size_.width() / 2 - centre_.x() * s,
                      size_.height() / 2 - centre_.y() * s);
}

QRectF Viewport::visibleWorld() const
{
    return QRectF(toWorld(QPointF(0, 0)), toWorld(QPointF(size_.width(), size_.height())));
}

void Viewport::zoomAbout(QPointF screen, double zoomDelta)
{
    // The anchor is taken before the zoom changes. setZoom may clamp the delta, so the scale is
    // read back only after it.
    const QPointF anchor = toWorld(screen);
    setZoom(zoom_ + zoomDelta);
    const double s = scale();
    // Put the centre where it keeps `anchor` under `screen` at the new scale.
    centre_ = QPointF(anchor.x() - (screen.x() - size_.width() / 2) / s,
                      anchor.y() - (screen.y() - size_.height() / 2) / s);
}

void Viewport::panBy(QPointF screenDelta)
{
    const double s = scale();
    // Subtracted and divided by the scale: a 40-pixel drag at zoom 2 moves the centre 10 world
    // pixels the other way.
    centre_ -= QPointF(screenDelta.x() / s, screenDelta.y() / s);
}

void Viewport::fitBounds(const QRectF& world, double marginPx, double maxZoom)
{
    if (world.width() < 0 || world.height() < 0)
        return;
    centre_ = world.center();
    // Kept at least 1 so that log2 stays finite when the margins take up the whole window.
    // Example: a rect 8 world pixels wide in an 800-pixel view with no margin gives log2(100) ≈
    // 6.64.
    const double w = std::max(1.0, size_.width() - 2 * marginPx);
    const double h = std::max(1.0, size_.height() - 2 * marginPx);
    double zoom = maxZoom;
    // A zero width, such as a single point, leaves this axis at maxZoom.
    if (world.width() > 0)
        zoom = std::min(zoom, std::log2(w / world.width()));
    if (world.height() > 0)
        zoom = std::min(zoom, std::log2(h / world.height()));
    setZoom(std::min(zoom, maxZoom));
}

} // namespace lumora
