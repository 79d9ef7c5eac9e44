#pragma once
// Web Mercator (EPSG:3857) in slippy-map pixels. World coordinates are kept
// at zoom 0 (the world is 256 px wide); zoom z scales them by 2^z. The map
// keeps all geometry in these units and scales it only when it paints.

#include "common/GeoPoint.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QTransform>

#include <vector>

namespace lumora {

constexpr double kTileSize = 256.0;
constexpr double kMercatorMaxLatitude = 85.05112877980659;
constexpr double kMinMapZoom = 0.0;
constexpr double kMaxMapZoom = 20.0;

// Zoom-0 world pixels of a point; latitudes past the Mercator limit are held at it.
QPointF worldFromGeo(double latitude, double longitude);
inline QPointF worldFromGeo(const GeoPoint& g) { return worldFromGeo(g.latitude, g.longitude); }
GeoPoint geoFromWorld(const QPointF& world);

// Ground metres covered by one screen pixel at this latitude and zoom.
double metresPerPixel(double latitude, double zoom);

// What the window shows: a centre in zoom-0 world pixels, a fractional zoom
// and a size in screen pixels.
class Viewport {
public:
    Viewport() = default;
    Viewport(QPointF centre, double zoom, QSizeF size);

    QPointF centre() const { return centre_; }
    double zoom() const { return zoom_; }
    QSizeF size() const { return size_; }
    double scale() const; // screen pixels per zoom-0 world pixel

    void setCentre(QPointF world) { centre_ = world; }
    void setZoom(double zoom);
    void setSize(QSizeF size) { size_ = size; }

    QPointF toScreen(QPointF world) const;
    QPointF toWorld(QPointF screen) const;
    QTransform transform() const; // world -> screen
    QRectF visibleWorld() const;

    // The world point under `screen` stays under it.
    void zoomAbout(QPointF screen, double zoomDelta);
    // The map moves with the pointer: a drag by +dx shows what lay to the left.
    void panBy(QPointF screenDelta);
    // Shows every point of `world` with `marginPx` to spare on each side,
    // zoomed in no further than maxZoom.
    void fitBounds(const QRectF& world, double marginPx, double maxZoom = 17.0);
    void follow(QPointF world) { centre_ = world; }

private:
    QPointF centre_{kTileSize / 2, kTileSize / 2};
    double zoom_ = 2.0;
    QSizeF size_{913, 500};
};

} // namespace lumora
