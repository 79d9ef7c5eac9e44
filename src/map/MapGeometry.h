#pragma once
// A scene projected once into zoom-0 world pixels, so that painting only
// scales it. Plots and the track that did not change since the last scene
// are kept, not sampled and projected again.

#include "map/MapScene.h"
#include "map/Mercator.h"

#include <QPolygonF>
#include <QRectF>

#include <map>
#include <optional>
#include <vector>

namespace lumora {

struct ProjectedPlot {
    MapPlot plot;
    QPolygonF line; // world pixels from the observer; a single point for a mark
    QRectF bounds;  // of `line`
    bool isMark() const { return line.size() < 2; }
};

struct ProjectedFix {
    QPointF centre;
    QPolygonF ellipse; // closed
};

class MapGeometry {
public:
    void setScene(const MapScene& scene);
    // What moves with the vehicle: the track, when it only grew, has its
    // new points projected and nothing else; the plots and fix are kept.
    // A track that got shorter is projected again.
    void setMotion(const std::vector<MapTrackPoint>& track, const std::optional<MapVehicle>& vehicle);
    const MapScene& scene() const { return scene_; }

    const std::vector<ProjectedPlot>& plots() const { return plots_; }
    const QPolygonF& track() const { return track_; }
    std::optional<QPointF> vehicle() const { return vehicle_; }
    const std::optional<ProjectedFix>& fix() const { return fix_; }

    // Everything the operator would want to see at once: observers, line
    // ends, track, vehicle and the fix, with its ellipse when that is no
    // more than kEllipseFitFactor times the rest across; nothing when the
    // scene is empty. Other layers do not count.
    static constexpr double kEllipseFitFactor = 2.0;
    std::optional<QRectF> huntBounds() const;

    // The track thinned for drawing at this zoom: points closer than about
    // half a screen pixel to the last kept one are dropped. Kept per whole
    // zoom level until the track changes.
    const QPolygonF& trackForZoom(double zoom) const;

    // The plot whose drawn line passes nearest to `screen` within tolPx, or
    // nothing. Marks have no line and are not hit.
    std::optional<int> hitTest(const Viewport& view, QPointF screen, double tolPx) const;
    // Every plot whose line passes within tolPx, nearest first.
    std::vector<int> hitTestAll(const Viewport& view, QPointF screen, double tolPx) const;
    const ProjectedPlot* plot(int number) const;
    // The scene's other layers, projected, in the scene's order.
    const std::vector<std::vector<ProjectedPlot>>& layers() const { return layers_; }

    // How many plots were sampled and projected by the last setScene (the
    // rest were kept).
    int lastReprojected() const { return lastReprojected_; }
    // Whether the last setScene changed what does not move with the vehicle:
    // the plots, the other layers, the references or the vector colour.
    bool lastChangedStill() const { return lastChangedStill_; }
    // When the last setScene only added plots at the end, the first of
    // them; otherwise the number of plots.
    size_t lastAddedFrom() const { return lastAddedFrom_; }

private:
    void appendTrack(const std::vector<MapTrackPoint>& track);

    MapScene scene_;
    std::vector<ProjectedPlot> plots_;
    std::vector<std::vector<ProjectedPlot>> layers_;
    QPolygonF track_;
    QRectF trackBounds_;
    std::optional<QPointF> vehicle_;
    std::optional<ProjectedFix> fix_;
    int lastReprojected_ = 0;
    bool lastChangedStill_ = true;
    size_t lastAddedFrom_ = 0;
    mutable std::map<int, QPolygonF> thinned_;
};

// Distance in pixels from p to the segment a-b.
double distanceToSegment(QPointF p, QPointF a, QPointF b);

// Radial thinning: keeps the first and last points and every point at
// least `tolerance` from the last kept one.
QPolygonF thinPolyline(const QPolygonF& line, double tolerance);

} // namespace lumora
