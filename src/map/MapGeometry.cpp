#include "map/MapGeometry.h"

#include "map/GeoSampling.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace lumora {

namespace {

bool samePlot(const MapPlot& a, const MapPlot& b)
{
    return a.number == b.number && a.latitude == b.latitude && a.longitude == b.longitude
           && a.bearingDeg == b.bearingDeg && a.lengthMiles == b.lengthMiles
           && a.excluded == b.excluded;
}

bool samePoint(const MapTrackPoint& a, const MapTrackPoint& b)
{
    return a.latitude == b.latitude && a.longitude == b.longitude;
}

QPolygonF project(const std::vector<GeoPoint>& points)
{
    QPolygonF out;
    out.reserve(qsizetype(points.size()));
    for (const GeoPoint& g : points)
        out.append(worldFromGeo(g));
    return out;
}

QRectF boundsOf(const QPolygonF& poly)
{
    // QPolygonF::boundingRect of a single point is empty but still placed.
    return poly.isEmpty() ? QRectF() : poly.boundingRect();
}

QRectF unite(const QRectF& a, const QRectF& b, bool& any)
{
    if (!any) {
        any = true;
        return b;
    }
    const double l = std::min(a.left(), b.left()), t = std::min(a.top(), b.top());
    const double r = std::max(a.right(), b.right()), btm = std::max(a.bottom(), b.bottom());
    return QRectF(QPointF(l, t), QPointF(r, btm));
}

} // namespace

double distanceToSegment(QPointF p, QPointF a, QPointF b)
{
    const QPointF ab = b - a;
    const double len2 = QPointF::dotProduct(ab, ab);
    double t = len2 > 0 ? QPointF::dotProduct(p - a, ab) / len2 : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    const QPointF d = p - (a + t * ab);
    return std::hypot(d.x(), d.y());
}

QPolygonF thinPolyline(const QPolygonF& line, double tolerance)
{
    if (line.size() <= 2 || !(tolerance > 0))
        return line;
    QPolygonF out;
    out.reserve(line.size());
    out.append(line.front());
    const double tol2 = tolerance * tolerance;
    for (qsizetype i = 1; i + 1 < line.size(); ++i) {
        const QPointF d = line[i] - out.back();
        if (d.x() * d.x() + d.y() * d.y() >= tol2)
            out.append(line[i]);
    }
    out.append(line.back());
    return out;
}

void MapGeometry::setScene(const MapScene& scene)
{
    std::vector<ProjectedPlot> plots;
    plots.reserve(scene.plots.size());
    lastReprojected_ = 0;
    for (size_t i = 0; i < scene.plots.size(); ++i) {
        const MapPlot& p = scene.plots[i];
        if (i < plots_.size() && samePlot(plots_[i].plot, p)) {
            plots.push_back(std::move(plots_[i]));
            continue;
        }
        ProjectedPlot pp;
        pp.plot = p;
        pp.line = project(bearingLinePoints(p.latitude, p.longitude, p.bearingDeg, p.lengthMiles));
        pp.bounds = boundsOf(pp.line);
        plots.push_back(std::move(pp));
        ++lastReprojected_;
    }
    lastChangedStill_ = lastReprojected_ > 0 || plots.size() != plots_.size()
                        || scene.vectorColour != scene_.vectorColour
                        || scene.references.size() != scene_.references.size();
    plots_ = std::move(plots);

    // A track that only grew keeps its projected points.
    const auto& oldTrack = scene_.track;
    const auto& newTrack = scene.track;
    bool extends = newTrack.size() >= oldTrack.size() && qsizetype(oldTrack.size()) == track_.size();
    for (size_t i = 0; extends && i < oldTrack.size(); ++i)
        extends = samePoint(oldTrack[i], newTrack[i]);
    if (!extends) {
        track_.clear();
        thinned_.clear();
    }
    appendTrack(newTrack);

    vehicle_.reset();
    if (scene.vehicle)
        vehicle_ = worldFromGeo(scene.vehicle->latitude, scene.vehicle->longitude);

    const bool fixChanged = scene.fix.has_value() != scene_.fix.has_value()
                            || (scene.fix && (scene.fix->latitude != scene_.fix->latitude
                                              || scene.fix->longitude != scene_.fix->longitude
                                              || scene.fix->semiMajorM != scene_.fix->semiMajorM
                                              || scene.fix->semiMinorM != scene_.fix->semiMinorM
                                              || scene.fix->majorAzimuthDeg != scene_.fix->majorAzimuthDeg));
    if (fixChanged || (scene.fix && !fix_)) {
        lastChangedStill_ = true;
        fix_.reset();
        if (scene.fix) {
            const MapFix& f = *scene.fix;
            ProjectedFix pf;
            pf.centre = worldFromGeo(f.latitude, f.longitude);
            pf.ellipse = project(ellipsePoints(f.latitude, f.longitude, f.semiMajorM, f.semiMinorM,
                                               f.majorAzimuthDeg));
            if (!pf.ellipse.isEmpty())
                pf.ellipse.append(pf.ellipse.front());
            fix_ = std::move(pf);
        }
    }
    scene_ = scene;
}

void MapGeometry::appendTrack(const std::vector<MapTrackPoint>& track)
{
    const qsizetype from = track_.size();
    const qsizetype to = qsizetype(track.size());
    if (to == from)
        return;
    track_.reserve(to);
    for (qsizetype i = from; i < to; ++i)
        track_.append(worldFromGeo(track[size_t(i)].latitude, track[size_t(i)].longitude));
    trackBounds_ = boundsOf(track_);
    // Each thinned copy ends on the old last point only because it was
    // last: it stays if it is far enough from the point kept before it,
    // then the new points are thinned on. The same as thinning it all.
    for (auto& [level, thin] : thinned_) {
        const double tol = 0.5 / std::exp2(level);
        if (from < 3) {
            thin = thinPolyline(track_, tol);
            continue;
        }
        const auto farEnough = [tol2 = tol * tol](QPointF a, QPointF b) {
            const QPointF d = a - b;
            return d.x() * d.x() + d.y() * d.y() >= tol2;
        };
        if (!farEnough(thin.back(), thin[thin.size() - 2]))
            thin.removeLast();
        for (qsizetype i = from; i + 1 < to; ++i)
            if (farEnough(track_[i], thin.back()))
                thin.append(track_[i]);
        thin.append(track_.back());
    }
}

void MapGeometry::setMotion(const std::vector<MapTrackPoint>& track, const std::optional<MapVehicle>& vehicle)
{
    if (track.size() < scene_.track.size()) {
        track_.clear();
        thinned_.clear();
        scene_.track.clear();
    }
    appendTrack(track);
    scene_.track.insert(scene_.track.end(), track.begin() + qsizetype(scene_.track.size()), track.end());
    scene_.vehicle = vehicle;
    vehicle_.reset();
    if (vehicle)
        vehicle_ = worldFromGeo(vehicle->latitude, vehicle->longitude);
    lastReprojected_ = 0;
    lastChangedStill_ = false;
}

std::optional<QRectF> MapGeometry::huntBounds() const
{
    bool any = false;
    QRectF r;
    for (const ProjectedPlot& p : plots_)
        if (!p.line.isEmpty())
            r = unite(r, p.bounds, any);
    if (!track_.isEmpty())
        r = unite(r, trackBounds_, any);
    if (vehicle_)
        r = unite(r, QRectF(*vehicle_, QSizeF(0, 0)), any);
    if (fix_)
        r = unite(r, fix_->ellipse.isEmpty() ? QRectF(fix_->centre, QSizeF(0, 0)) : boundsOf(fix_->ellipse), any);
    if (!any)
        return std::nullopt;
    return r;
}

const QPolygonF& MapGeometry::trackForZoom(double zoom) const
{
    const int level = static_cast<int>(std::floor(zoom));
    auto it = thinned_.find(level);
    if (it == thinned_.end())
        it = thinned_.emplace(level, thinPolyline(track_, 0.5 / std::exp2(level))).first;
    return it->second;
}

std::optional<int> MapGeometry::hitTest(const Viewport& view, QPointF screen, double tolPx) const
{
    const QPointF world = view.toWorld(screen);
    const double tolWorld = tolPx / view.scale();
    const QRectF probe(world.x() - tolWorld, world.y() - tolWorld, 2 * tolWorld, 2 * tolWorld);
    std::optional<int> best;
    double bestDistance = std::numeric_limits<double>::max();
    for (const ProjectedPlot& p : plots_) {
        if (p.isMark())
            continue;
        const QRectF b = p.bounds;
        if (b.right() < probe.left() || b.left() > probe.right() || b.bottom() < probe.top()
            || b.top() > probe.bottom())
            continue;
        for (qsizetype i = 0; i + 1 < p.line.size(); ++i) {
            const double d = distanceToSegment(screen, view.toScreen(p.line[i]), view.toScreen(p.line[i + 1]));
            // Later plots are drawn on top, so on a tie the later one wins.
            if (d <= tolPx && d <= bestDistance) {
                bestDistance = d;
                best = p.plot.number;
            }
        }
    }
    return best;
}

} // namespace lumora
