/*
 * Projects a MapScene into zoom-0 world pixels and keeps the results from one scene to the next.
 * setScene reuses plots that compare equal, keeps the projected track when the track only grew,
 * and rebuilds layers and the fix only when they differ. scene_, a stored copy of the last scene,
 * is what each new scene is compared against, so setScene and setMotion must both keep it in step
 * with the projected data. The painter reads the projected plots, track and fix, trackForZoom
 * caches thinned tracks per zoom level, and hit testing measures distances in screen pixels
 * through a Viewport.
 */
#include "map/MapGeometry.h"

#include "map/GeoSampling.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace lumora {

namespace {

// Every field is compared exactly, doubles included, so any change in position, bearing or length
// counts as a different plot that must be sampled again.
bool samePlot(const MapPlot& a, const MapPlot& b)
{
    return a.number == b.number && a.latitude == b.latitude && a.longitude == b.longitude
           && a.bearingDeg == b.bearingDeg && a.lengthMiles == b.lengthMiles
           && a.excluded == b.excluded && a.time == b.time && a.origin == b.origin && a.colour == b.colour
           && a.label == b.label;
}

// Layers match only when they hold equal plots in the same order.
bool sameLayerPlots(const MapLayer& a, const MapLayer& b)
{
    if (a.plots.size() != b.plots.size())
        return false;
    for (size_t i = 0; i < a.plots.size(); ++i)
        if (!samePlot(a.plots[i], b.plots[i]))
            return false;
    return true;
}

// Only the vehicle's position and course are compared, along with whether there is one.
bool sameLook(const MapLayer& a, const MapLayer& b)
{
    return a.label == b.label && a.colour == b.colour && a.opacity == b.opacity
           && a.vehicle.has_value() == b.vehicle.has_value()
           && (!a.vehicle || (a.vehicle->latitude == b.vehicle->latitude && a.vehicle->longitude == b.vehicle->longitude
                              && a.vehicle->courseDeg == b.vehicle->courseDeg));
}

bool samePoint(const MapTrackPoint& a, const MapTrackPoint& b)
{
    return a.latitude == b.latitude && a.longitude == b.longitude;
}

// One world point per sampled point, in the same order.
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

// Edges come straight from min and max, so a zero-size rectangle, such as a mark's or the
// vehicle's, still widens the result; `any` makes the first rectangle the start instead of merging
// it with the empty default.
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

// Projects p onto the line through a and b and clamps the parameter to the segment; a zero-length
// segment gives t = 0, which is the distance to a. For p (1,1), a (0,0), b (2,0): t = 0.5, foot
// (1,0), distance 1.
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
    // A NaN or non-positive tolerance fails this test, and the line is returned as it is.
    if (line.size() <= 2 || !(tolerance > 0))
        return line;
    QPolygonF out;
    out.reserve(line.size());
    out.append(line.front());
    const double tol2 = tolerance * tolerance;
    // Squared distances are measured from the last kept point, not the last seen one, so a run of
    // short steps still yields a point once it has gone far enough. With tolerance 0.5 and points
    // at x = 0, 0.3, 0.6, 1: 0.3 is dropped (0.09 < 0.25), 0.6 is kept (0.36), and 1 is kept as
    // the last point.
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
    // A plot unchanged keeps its projected line; those the scene says are
    // as before are not even compared.
    lastReprojected_ = 0;
    const size_t before = plots_.size();
    // Capped by both lists, so a shorter new scene or fewer stored plots can't make the prefix
    // index past an end.
    const size_t trusted = std::min({scene.plotsUnchanged, before, scene.plots.size()});
    // Starts true only if no plot was removed; the loop clears it when any plot before the old end
    // is reprojected.
    bool oldKept = scene.plots.size() >= before;
    std::vector<ProjectedPlot> plots;
    // When plots past trusted may differ or be gone, only the trusted prefix is moved and the rest
    // is compared one by one. Otherwise trusted equals before, the whole vector moves, and the
    // loop only appends new plots.
    if (trusted < before) {
        plots.reserve(scene.plots.size());
        for (size_t i = 0; i < trusted; ++i)
            plots.push_back(std::move(plots_[i]));
    } else {
        plots = std::move(plots_);
        plots.reserve(scene.plots.size());
    }
    for (size_t i = trusted; i < scene.plots.size(); ++i) {
        const MapPlot& p = scene.plots[i];
        // Entries of plots_ from trusted on have not been moved yet, so they can still be compared
        // and taken.
        if (i < before && samePlot(plots_[i].plot, p)) {
            plots.push_back(std::move(plots_[i]));
            continue;
        }
        oldKept = oldKept && i >= before;
        ProjectedPlot pp;
        pp.plot = p;
        pp.line = project(bearingLinePoints(p.latitude, p.longitude, p.bearingDeg, p.lengthMiles));
        pp.bounds = boundsOf(pp.line);
        plots.push_back(std::move(pp));
        ++lastReprojected_;
    }
    plots_ = std::move(plots);
    // Of the references only their count is compared here.
    const bool lookKept = scene.vectorColour == scene_.vectorColour
                          && scene.references.size() == scene_.references.size();
    // Example: 10 plots before and 12 now, the first 10 equal and the look kept: two are
    // reprojected, lastChangedStill_ is true and lastAddedFrom_ is 10. Had plot 4 changed, oldKept
    // would be false and lastAddedFrom_ would be 12.
    lastChangedStill_ = lastReprojected_ > 0 || plots_.size() != before || !lookKept;
    // Plots only added at the end: they can be drawn over what is there.
    lastAddedFrom_ = lookKept && oldKept && plots_.size() > before ? before : plots_.size();

    // Also requires layers_ to hold one projected entry per layer, so the stored and projected
    // layers can't be out of step.
    bool layersSame = scene.layers.size() == scene_.layers.size() && layers_.size() == scene.layers.size();
    for (size_t i = 0; layersSame && i < scene.layers.size(); ++i)
        layersSame = sameLayerPlots(scene.layers[i], scene_.layers[i]) && sameLook(scene.layers[i], scene_.layers[i]);
    // Any layer difference reprojects every layer and counts as a change to the still picture,
    // with no plots treated as appended.
    if (!layersSame) {
        lastChangedStill_ = true;
        lastAddedFrom_ = plots_.size();
        layers_.clear();
        for (const MapLayer& layer : scene.layers) {
            std::vector<ProjectedPlot> projected;
            projected.reserve(layer.plots.size());
            for (const MapPlot& p : layer.plots) {
                ProjectedPlot pp;
                pp.plot = p;
                pp.line = project(bearingLinePoints(p.latitude, p.longitude, p.bearingDeg, p.lengthMiles));
                pp.bounds = boundsOf(pp.line);
                projected.push_back(std::move(pp));
            }
            layers_.push_back(std::move(projected));
        }
    }

    // A track that only grew keeps its projected points.
    const auto& oldTrack = scene_.track;
    const auto& newTrack = scene.track;
    // The old projected points are reused only if track_ holds exactly the old track's points and
    // the new track begins with all of them, compared by position.
    bool extends = newTrack.size() >= oldTrack.size() && qsizetype(oldTrack.size()) == track_.size();
    for (size_t i = 0; extends && i < oldTrack.size(); ++i)
        extends = samePoint(oldTrack[i], newTrack[i]);
    if (!extends) {
        track_.clear();
        thinned_.clear();
    }
    // After a clear this projects the whole track; otherwise only the points past the end of
    // track_.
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
    // Also rebuilt when the scene has a fix but no projected fix is held.
    if (fixChanged || (scene.fix && !fix_)) {
        fix_.reset();
        if (scene.fix) {
            const MapFix& f = *scene.fix;
            ProjectedFix pf;
            pf.centre = worldFromGeo(f.latitude, f.longitude);
            pf.ellipse = project(ellipsePoints(f.latitude, f.longitude, f.semiMajorM, f.semiMinorM,
                                               f.majorAzimuthDeg));
            // The sampled ring is closed by repeating its first point, so it draws as a closed
            // outline.
            if (!pf.ellipse.isEmpty())
                pf.ellipse.append(pf.ellipse.front());
            fix_ = std::move(pf);
        }
    }
    // Only the plots that changed are copied: a copy of a long hunt's at
    // every change would cost more than all the rest.
    scene_.plots.resize(scene.plots.size());
    // The first trusted entries of scene_.plots stay as stored, on the scene's word through
    // plotsUnchanged that they equal the new ones.
    std::copy(scene.plots.begin() + std::ptrdiff_t(trusted), scene.plots.end(),
              scene_.plots.begin() + std::ptrdiff_t(trusted));
    scene_.plotsUnchanged = scene.plotsUnchanged;
    scene_.track = scene.track;
    scene_.vehicle = scene.vehicle;
    scene_.fix = scene.fix;
    scene_.vectorColour = scene.vectorColour;
    scene_.team = scene.team;
    scene_.layers = scene.layers;
    scene_.references = scene.references;
}

void MapGeometry::appendTrack(const std::vector<MapTrackPoint>& track)
{
    // track_ already holds the first `from` points, so only the tail is projected; an equal length
    // returns early and leaves the bounds and thinned copies as they are.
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
        // Half a world pixel at zoom 0, halved per level, is half a screen pixel at that level;
        // level 3 gives 0.0625.
        const double tol = 0.5 / std::exp2(level);
        // A stored copy made from under three points is the unthinned line and may hold a single
        // point, so it is rebuilt whole instead of reading thin[size - 2].
        if (from < 3) {
            thin = thinPolyline(track_, tol);
            continue;
        }
        const auto farEnough = [tol2 = tol * tol](QPointF a, QPointF b) {
            const QPointF d = a - b;
            return d.x() * d.x() + d.y() * d.y() >= tol2;
        };
        // In a thinning of the whole track the old last point is an interior point, kept only if
        // it is far enough from the point kept before it.
        if (!farEnough(thin.back(), thin[thin.size() - 2]))
            thin.removeLast();
        for (qsizetype i = from; i + 1 < to; ++i)
            if (farEnough(track_[i], thin.back()))
                thin.append(track_[i]);
        // The new last point is always kept, as thinPolyline keeps it.
        thin.append(track_.back());
    }
}

void MapGeometry::setMotion(const std::vector<MapTrackPoint>& track, const std::optional<MapVehicle>& vehicle)
{
    // A shorter track can't extend the stored one, so the projected track, its thinned copies and
    // the stored track are all dropped and rebuilt.
    if (track.size() < scene_.track.size()) {
        track_.clear();
        thinned_.clear();
        scene_.track.clear();
    }
    appendTrack(track);
    // Appends the same tail to the stored copy, so the next setScene compares against the track as
    // projected.
    scene_.track.insert(scene_.track.end(), track.begin() + qsizetype(scene_.track.size()), track.end());
    scene_.vehicle = vehicle;
    vehicle_.reset();
    if (vehicle)
        vehicle_ = worldFromGeo(vehicle->latitude, vehicle->longitude);
    lastReprojected_ = 0;
    // Plots, layers, fix and lastAddedFrom_ are left as they are; false tells the painter the
    // still picture did not change.
    lastChangedStill_ = false;
}

std::optional<QRectF> MapGeometry::huntBounds() const
{
    bool any = false;
    QRectF r;
    // Marks count too: their single point gives a zero-size rectangle.
    for (const ProjectedPlot& p : plots_)
        if (!p.line.isEmpty())
            r = unite(r, p.bounds, any);
    if (!track_.isEmpty())
        r = unite(r, trackBounds_, any);
    if (vehicle_)
        r = unite(r, QRectF(*vehicle_, QSizeF(0, 0)), any);
    if (fix_) {
        r = unite(r, QRectF(fix_->centre, QSizeF(0, 0)), any);
        // The ellipse only when it is of the hunt's own scale: an early
        // fix's ellipse may span a continent.
        const QRectF e = boundsOf(fix_->ellipse);
        // Measured before the ellipse is added. With the hunt 10 world pixels across, an ellipse
        // up to 20 across is included and one of 25 is left out; with only the fix centre the side
        // is 0, and the ellipse never fits.
        const double huntSide = std::max(r.width(), r.height());
        if (!e.isEmpty() && std::max(e.width(), e.height()) <= kEllipseFitFactor * huntSide)
            r = unite(r, e, any);
    }
    if (!any)
        return std::nullopt;
    return r;
}

const QPolygonF& MapGeometry::trackForZoom(double zoom) const
{
    // Floor groups each whole zoom level, so zooms 3.0 to 3.99 share one cached copy.
    const int level = static_cast<int>(std::floor(zoom));
    auto it = thinned_.find(level);
    if (it == thinned_.end())
        it = thinned_.emplace(level, thinPolyline(track_, 0.5 / std::exp2(level))).first;
    return it->second;
}

std::optional<int> MapGeometry::hitTest(const Viewport& view, QPointF screen, double tolPx) const
{
    const std::vector<int> all = hitTestAll(view, screen, tolPx);
    if (all.empty())
        return std::nullopt;
    return all.front();
}

std::vector<int> MapGeometry::hitTestAll(const Viewport& view, QPointF screen, double tolPx) const
{
    // The probe box is in world pixels for a cheap bounds check; the exact distance is then
    // measured in screen pixels against tolPx.
    const QPointF world = view.toWorld(screen);
    const double tolWorld = tolPx / view.scale();
    const QRectF probe(world.x() - tolWorld, world.y() - tolWorld, 2 * tolWorld, 2 * tolWorld);
    std::vector<std::pair<double, int>> hits; // distance, index
    for (size_t index = 0; index < plots_.size(); ++index) {
        const ProjectedPlot& p = plots_[index];
        // A mark has no segment to measure.
        if (p.isMark())
            continue;
        const QRectF b = p.bounds;
        if (b.right() < probe.left() || b.left() > probe.right() || b.bottom() < probe.top()
            || b.top() > probe.bottom())
            continue;
        double nearest = std::numeric_limits<double>::max();
        for (qsizetype i = 0; i + 1 < p.line.size(); ++i)
            nearest = std::min(nearest, distanceToSegment(screen, view.toScreen(p.line[i]), view.toScreen(p.line[i + 1])));
        if (nearest <= tolPx)
            hits.emplace_back(nearest, int(index));
    }
    // Nearest first; on a tie the later plot, which is drawn on top.
    std::sort(hits.begin(), hits.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first < b.first : a.second > b.second;
    });
    // Indices become plot numbers, which callers pass back to plot().
    std::vector<int> numbers;
    numbers.reserve(hits.size());
    for (const auto& h : hits)
        numbers.push_back(plots_[size_t(h.second)].plot.number);
    return numbers;
}

const ProjectedPlot* MapGeometry::plot(int number) const
{
    // Linear scan returning the first plot with that number, or null when none has it.
    for (const ProjectedPlot& p : plots_)
        if (p.plot.number == number)
            return &p;
    return nullptr;
}

} // namespace lumora
