#include "ui/MapView.h"

#include "map/GeoSampling.h"
#include "map/MapText.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <map>

namespace lumora {

namespace {

constexpr double kFitMarginPx = 30.0;
constexpr double kFitMaxZoom = 16.0;
// A lone point (the vehicle before any plot) shows the country round it.
constexpr double kPointZoom = 12.0;
constexpr double kZoomPerNotch = 0.5;
constexpr double kGraticuleSpacingPx = 110.0;
constexpr int kMaxGraticuleLines = 60;
constexpr double kPi = 3.14159265358979323846;
constexpr double kFollowSlackPx = 0.5;

QPen cosmeticPen(const QColor& colour, double width, Qt::PenStyle style = Qt::SolidLine)
{
    QPen pen(colour, width, style, Qt::FlatCap, Qt::BevelJoin);
    pen.setCosmetic(true);
    return pen;
}

// Samples closer than this on screen are merged: at low zoom a geodesic's
// samples crowd together and its curve is far below a pixel between them.
constexpr double kLineThinningPx = 3.0;

// The screen segments of a world polyline, thinned, leaving out those
// wholly to one side of the screen.
void appendVisibleSegments(const QPolygonF& line, const QTransform& toScreen, const QRectF& screen,
                           std::vector<QLineF>& out)
{
    const QRectF r = screen.adjusted(-2, -2, 2, 2);
    const auto outside = [&](QPointF a, QPointF b) {
        return (a.x() < r.left() && b.x() < r.left()) || (a.x() > r.right() && b.x() > r.right())
               || (a.y() < r.top() && b.y() < r.top()) || (a.y() > r.bottom() && b.y() > r.bottom());
    };
    QPointF prev = toScreen.map(line.front());
    const qsizetype last = line.size() - 1;
    for (qsizetype i = 1; i <= last; ++i) {
        const QPointF next = toScreen.map(line[i]);
        if (i < last && std::fabs(next.x() - prev.x()) + std::fabs(next.y() - prev.y()) < kLineThinningPx)
            continue;
        if (!outside(prev, next))
            out.emplace_back(prev, next);
        prev = next;
    }
}

QRectF visibleWithSlack(const Viewport& view, double px)
{
    const double slack = px / view.scale();
    return view.visibleWorld().adjusted(-slack, -slack, slack, slack);
}

bool intersects(const QRectF& a, const QRectF& b)
{
    // Unlike QRectF::intersects, a line of zero width or height still counts.
    return a.left() <= b.right() && b.left() <= a.right() && a.top() <= b.bottom()
           && b.top() <= a.bottom();
}

} // namespace

MapView::MapView(QWidget* parent) : QWidget(parent)
{
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(200, 150);
    view_.setSize(size());
}

namespace {
double fitMaxZoom(const QRectF& bounds)
{
    return bounds.width() <= 0 && bounds.height() <= 0 ? kPointZoom : kFitMaxZoom;
}
} // namespace

void MapView::setScene(const MapScene& scene)
{
    const size_t plotsBefore = geometry_.plots().size();
    geometry_.setScene(scene);
    syncSize();
    const QPointF centreBefore = view_.centre();
    const double zoomBefore = view_.zoom();
    const auto bounds = geometry_.huntBounds();
    if (!everFitted_ && bounds) {
        everFitted_ = true;
        autoFit_ = true;
        view_.fitBounds(*bounds, kFitMarginPx, fitMaxZoom(*bounds));
    } else if (autoFit_ && !following_ && bounds && geometry_.plots().size() > plotsBefore) {
        // Until the operator moves the view, it grows with the hunt.
        view_.fitBounds(*bounds, kFitMarginPx, fitMaxZoom(*bounds));
    } else {
        keepVehicleCentred();
    }
    if (geometry_.lastChangedStill() || view_.centre() != centreBefore || view_.zoom() != zoomBefore) {
        invalidate();
    } else {
        layerDirty_ = true;
        update();
    }
}

void MapView::setMotion(const std::vector<MapTrackPoint>& track, const std::optional<MapVehicle>& vehicle)
{
    geometry_.setMotion(track, vehicle);
    syncSize();
    if (keepVehicleCentred()) {
        invalidate();
        return;
    }
    if (!everFitted_ && geometry_.huntBounds()) {
        const MapScene first = geometry_.scene(); // the first thing to show fits the view to it
        setScene(first);
        return;
    }
    layerDirty_ = true;
    update();
}

bool MapView::keepVehicleCentred()
{
    if (!following_ || !geometry_.vehicle())
        return false;
    // A move of less than half a pixel would not show, but would redraw the
    // whole map: a slow vehicle at a wide zoom recentres every few fixes.
    const QPointF offset = (*geometry_.vehicle() - view_.centre()) * view_.scale();
    if (std::hypot(offset.x(), offset.y()) < kFollowSlackPx)
        return false;
    view_.follow(*geometry_.vehicle());
    return true;
}

void MapView::setTileFolder(const QString& folder)
{
    tiles_.setFolder(folder);
    invalidate();
}

void MapView::setViewport(const Viewport& view)
{
    view_.setCentre(view.centre());
    view_.setZoom(view.zoom());
    syncSize();
    autoFit_ = false;
    following_ = false;
    invalidate();
}

void MapView::fitHunt()
{
    syncSize();
    following_ = false;
    autoFit_ = true; // and goes on fitting as plots come
    if (const auto bounds = geometry_.huntBounds())
        view_.fitBounds(*bounds, kFitMarginPx, fitMaxZoom(*bounds));
    invalidate();
}

void MapView::followVehicle()
{
    following_ = true;
    autoFit_ = false;
    if (geometry_.vehicle())
        view_.follow(*geometry_.vehicle());
    invalidate();
}

void MapView::invalidate()
{
    baseDirty_ = true;
    layerDirty_ = true;
    update();
}

void MapView::syncSize() { view_.setSize(QSizeF(size())); }

void MapView::viewChanged() { invalidate(); }

void MapView::operatorMovedView()
{
    autoFit_ = false;
}

void MapView::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    syncSize();
    if (autoFit_) {
        if (const auto bounds = geometry_.huntBounds())
            view_.fitBounds(*bounds, kFitMarginPx, fitMaxZoom(*bounds));
    }
    if (following_ && geometry_.vehicle())
        view_.follow(*geometry_.vehicle());
    invalidate();
}

// ---- painting ----

void MapView::paintEvent(QPaintEvent*)
{
    syncSize();
    const qreal dpr = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * dpr).toSize();
    if (base_.size() != pixels || base_.devicePixelRatio() != dpr) {
        base_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        base_.setDevicePixelRatio(dpr);
        baseDirty_ = true;
    }
    if (baseDirty_) {
        renderBase();
        layerDirty_ = true;
    }
    if (layerDirty_)
        composeLayer();
    QPainter p(this);
    p.drawImage(0, 0, layer_);
    p.setRenderHint(QPainter::Antialiasing);
    drawScaleBar(p);
    drawNorthArrow(p);
    drawReadout(p);
}

void MapView::renderBase()
{
    baseDirty_ = false;
    QPainter p(&base_);
    p.fillRect(rect(), backgroundColour());
    drawTiles(p);
    p.setRenderHint(QPainter::Antialiasing);
    drawGraticule(p);
    drawReferences(p);
    drawFix(p);
    drawPlots(p);
    drawLabels(p);
}

void MapView::composeLayer()
{
    layerDirty_ = false;
    layer_ = base_;
    QPainter p(&layer_); // the first paint detaches it from base_
    p.setRenderHint(QPainter::Antialiasing);
    drawTrack(p);
    drawTeamVehicles(p);
    drawVehicleAndFixCentre(p);
}

void MapView::setTeamVehicles(const std::vector<MapTeamVehicle>& vehicles)
{
    teamVehicles_ = vehicles;
    layerDirty_ = true;
    update();
}

void MapView::drawTeamVehicles(QPainter& p)
{
    // The team's other vehicles: a dot in the station's colour with its
    // callsign and how long ago it said where it was.
    QFont font = p.font();
    font.setPointSizeF(8);
    font.setBold(true);
    p.setFont(font);
    for (const MapTeamVehicle& v : teamVehicles_) {
        const QPointF at = view_.toScreen(worldFromGeo(GeoPoint{v.latitude, v.longitude}));
        if (!QRectF(rect()).adjusted(-50, -50, 50, 50).contains(at))
            continue;
        p.setPen(QPen(Qt::white, 1.5));
        p.setBrush(v.colour);
        p.drawRect(QRectF(at.x() - 5, at.y() - 5, 10, 10));
        p.setPen(v.colour);
        p.drawText(at + QPointF(8, 4), v.text);
    }
}

void MapView::drawVehicleAndFixCentre(QPainter& p)
{
    if (const auto v = geometry_.vehicle()) {
        const QPointF at = view_.toScreen(*v);
        p.save();
        p.translate(at);
        const auto& vehicle = geometry_.scene().vehicle;
        p.setPen(QPen(Qt::white, 1.5));
        p.setBrush(vehicleColour());
        if (vehicle && vehicle->hasCourse) {
            p.rotate(vehicle->courseDeg); // screen up is north in Mercator
            const QPointF arrow[] = {{0, -12}, {7, 8}, {0, 3}, {-7, 8}};
            p.drawPolygon(arrow, 4);
        } else {
            p.drawEllipse(QPointF(0, 0), 6, 6);
        }
        p.restore();
    }
    // The fix's centre last, so it is never hidden under a line.
    if (const auto& fix = geometry_.fix()) {
        const QPointF c = view_.toScreen(fix->centre);
        p.setPen(QPen(Qt::white, 1.5));
        p.setBrush(fixColour());
        p.drawEllipse(c, 5, 5);
    }
}

void MapView::drawTiles(QPainter& p)
{
    if (tiles_.levels().empty())
        return;
    const int level = chooseTileLevel(view_.zoom(), tiles_.levels());
    if (level < 0)
        return;
    const QTransform toScreen = view_.transform();
    p.setRenderHint(QPainter::SmoothPixmapTransform, std::fabs(view_.zoom() - level) > 1e-9);
    for (const TileKey& key : tilesCovering(view_.visibleWorld(), level)) {
        const QImage& image = tiles_.tile(key);
        if (image.isNull())
            continue;
        // Snap to whole pixels so neighbouring tiles leave no hairline gaps.
        const QRectF r = toScreen.mapRect(tileWorldRect(key));
        const QRect target(QPoint(int(std::floor(r.left())), int(std::floor(r.top()))),
                           QPoint(int(std::ceil(r.right())) - 1, int(std::ceil(r.bottom())) - 1));
        p.drawImage(target, image);
    }
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
}

void MapView::drawGraticule(QPainter& p)
{
    const QRectF world = view_.visibleWorld();
    const GeoPoint topLeft = geoFromWorld(world.topLeft());
    const GeoPoint bottomRight = geoFromWorld(world.bottomRight());
    const double pxPerDegree = view_.scale() * kTileSize / 360.0;
    const double step = graticuleStepDeg(pxPerDegree, kGraticuleSpacingPx);
    const double west = std::max(-180.0, topLeft.longitude), east = std::min(180.0, bottomRight.longitude);
    const double south = std::max(-kMercatorMaxLatitude, bottomRight.latitude);
    const double north = std::min(kMercatorMaxLatitude, topLeft.latitude);

    QFont font = p.font();
    font.setPointSizeF(7.5);
    p.setFont(font);
    const QColor line(120, 120, 120, 110);
    const QColor text(70, 70, 70);
    const double w = width(), h = height();

    const double firstLon = std::ceil(west / step - 1e-9);
    for (int i = 0; i < kMaxGraticuleLines; ++i) {
        const double lon = (firstLon + i) * step;
        if (lon > east + 1e-9)
            break;
        const double x = view_.toScreen(worldFromGeo(0, lon)).x();
        p.setPen(cosmeticPen(line, 1));
        p.drawLine(QPointF(x, 0), QPointF(x, h));
        p.setPen(text);
        p.drawText(QPointF(x + 3, 11), graticuleLabel(lon, false, step));
    }
    const double firstLat = std::ceil(south / step - 1e-9);
    for (int i = 0; i < kMaxGraticuleLines; ++i) {
        const double lat = (firstLat + i) * step;
        if (lat > north + 1e-9)
            break;
        const double y = view_.toScreen(worldFromGeo(lat, 0)).y();
        p.setPen(cosmeticPen(line, 1));
        p.drawLine(QPointF(0, y), QPointF(w, y));
        p.setPen(text);
        p.drawText(QPointF(3, y - 3), graticuleLabel(lat, true, step));
    }
}

void MapView::drawTrack(QPainter& p)
{
    const QPolygonF& track = geometry_.trackForZoom(view_.zoom());
    if (track.size() < 2)
        return;
    std::vector<QLineF> segments;
    segments.reserve(size_t(track.size()));
    appendVisibleSegments(track, view_.transform(), QRectF(rect()), segments);
    p.setPen(cosmeticPen(trackColour(), 2));
    p.drawLines(segments.data(), int(segments.size()));
}

void MapView::drawReferences(QPainter& p)
{
    // Earlier hunts faded under this one: lines, marks, the fix and its ellipse.
    const auto& refs = geometry_.scene().references;
    if (refs.empty())
        return;
    const QTransform toScreen = view_.transform();
    const QColor line(90, 90, 140, 110);
    for (const MapReference& ref : refs) {
        p.setBrush(Qt::NoBrush);
        p.setPen(cosmeticPen(line, 1.5, Qt::SolidLine));
        for (const MapPlot& m : ref.plots) {
            const std::vector<GeoPoint> pts = bearingLinePoints(m.latitude, m.longitude, m.bearingDeg, m.lengthMiles);
            QPolygonF poly;
            for (const GeoPoint& g : pts)
                poly << toScreen.map(worldFromGeo(g));
            if (poly.size() > 1) {
                p.setPen(cosmeticPen(line, 1.5, m.excluded ? Qt::DashLine : Qt::SolidLine));
                p.drawPolyline(poly);
            } else if (!poly.isEmpty()) {
                p.setPen(Qt::NoPen);
                p.setBrush(line);
                p.drawEllipse(poly.front(), 3, 3);
                p.setBrush(Qt::NoBrush);
            }
        }
        if (ref.fix) {
            QPolygonF ring;
            for (const GeoPoint& g : ellipsePoints(ref.fix->latitude, ref.fix->longitude, ref.fix->semiMajorM,
                                                   ref.fix->semiMinorM, ref.fix->majorAzimuthDeg))
                ring << toScreen.map(worldFromGeo(g));
            QColor fill = fixColour();
            fill.setAlpha(30);
            QColor edge = fixColour();
            edge.setAlpha(110);
            p.setPen(cosmeticPen(edge, 1.5, Qt::SolidLine));
            p.setBrush(fill);
            p.drawPolygon(ring);
            p.setBrush(edge);
            p.drawEllipse(toScreen.map(worldFromGeo(ref.fix->latitude, ref.fix->longitude)), 4, 4);
        }
    }
}

void MapView::drawFix(QPainter& p)
{
    const auto& fix = geometry_.fix();
    if (!fix || fix->ellipse.size() < 3)
        return;
    p.save();
    p.setTransform(view_.transform());
    QColor fill = fixColour();
    fill.setAlpha(40);
    p.setBrush(fill);
    p.setPen(cosmeticPen(fixColour(), 2));
    p.drawPolygon(fix->ellipse);
    p.restore();
}

void MapView::drawPlots(QPainter& p)
{
    const QRectF near = visibleWithSlack(view_, 20.0);
    const QTransform toScreen = view_.transform();
    const QColor vector = geometry_.scene().vectorColour;

    // Excluded lines first and dashed (a polyline each, so the dashes run
    // on along the curve), then the lines that count over them in one batch.
    p.setBrush(Qt::NoBrush);
    p.setPen(cosmeticPen(excludedColour(), 2, Qt::DashLine));
    for (const ProjectedPlot& pp : geometry_.plots()) {
        if (pp.plot.excluded && !pp.isMark() && intersects(pp.bounds, near))
            p.drawPolyline(thinPolyline(toScreen.map(pp.line), kLineThinningPx));
    }
    std::vector<QLineF> segments;
    segments.reserve(geometry_.plots().size() * 8);
    // Other stations' lines in their own colours, a batch per colour.
    std::map<QRgb, std::vector<QLineF>> teamSegments;
    for (const ProjectedPlot& pp : geometry_.plots()) {
        if (pp.plot.excluded || pp.isMark() || !intersects(pp.bounds, near))
            continue;
        appendVisibleSegments(pp.line, toScreen, QRectF(rect()),
                              pp.plot.colour ? teamSegments[pp.plot.colour->rgb()] : segments);
    }
    // Flat caps and separate lines keep Qt on its fast line rasterizer.
    for (const auto& [rgb, lines] : teamSegments) {
        p.setPen(cosmeticPen(QColor(rgb), 2));
        p.drawLines(lines.data(), int(lines.size()));
    }
    p.setPen(cosmeticPen(vector, 2));
    p.drawLines(segments.data(), int(segments.size()));

    p.setPen(Qt::NoPen);
    for (const ProjectedPlot& pp : geometry_.plots()) {
        if (!pp.isMark() || pp.line.isEmpty() || !intersects(pp.bounds, near))
            continue;
        p.setBrush(pp.plot.excluded ? excludedColour() : vector);
        p.drawEllipse(toScreen.map(pp.line.front()), 3.5, 3.5);
    }
}

void MapView::drawLabels(QPainter& p)
{
    // Numbers at the observers' ends, newest first; one that would land on
    // a number already drawn is left out, so a crowded hunt stays legible.
    QFont font = p.font();
    font.setPointSizeF(8);
    font.setBold(true);
    p.setFont(font);
    constexpr int kCell = 6;
    const int cols = width() / kCell + 1, rows = height() / kCell + 1;
    std::vector<char> taken(size_t(cols) * size_t(rows), 0);
    const QRectF screen(rect());
    const QTransform toScreen = view_.transform();
    const QColor vector = geometry_.scene().vectorColour;
    const auto& plots = geometry_.plots();
    for (auto it = plots.rbegin(); it != plots.rend(); ++it) {
        const ProjectedPlot& pp = *it;
        if (pp.line.isEmpty())
            continue;
        const QPointF observer = toScreen.map(pp.line.front());
        QPointF dir(0, -1);
        if (!pp.isMark()) {
            const double b = pp.plot.bearingDeg * kPi / 180.0;
            dir = QPointF(-std::sin(b), std::cos(b)); // behind the observer, away from its line
        }
        auto label = labelTexts_.find(pp.plot.number);
        if (label == labelTexts_.end()) {
            QStaticText text(pp.plot.label.isEmpty() ? QString::number(pp.plot.number) : pp.plot.label);
            text.setTextFormat(Qt::PlainText);
            text.prepare(QTransform(), font);
            label = labelTexts_.emplace(pp.plot.number, text).first;
        }
        const QSizeF size = label->second.size();
        const QPointF c = observer + (6.0 + size.width() / 2) * dir;
        const QRectF box(c.x() - size.width() / 2, c.y() - size.height() / 2, size.width(), size.height());
        if (!screen.contains(box))
            continue;
        const int c0 = int(box.left()) / kCell, c1 = int(box.right()) / kCell;
        const int r0 = int(box.top()) / kCell, r1 = int(box.bottom()) / kCell;
        bool free = true;
        for (int r = r0; r <= r1 && free; ++r)
            for (int col = c0; col <= c1 && free; ++col)
                free = !taken[size_t(r) * size_t(cols) + size_t(col)];
        if (!free)
            continue;
        for (int r = r0; r <= r1; ++r)
            for (int col = c0; col <= c1; ++col)
                taken[size_t(r) * size_t(cols) + size_t(col)] = 1;
        p.setPen(pp.plot.excluded ? excludedColour() : pp.plot.colour.value_or(vector));
        p.drawStaticText(box.topLeft(), label->second);
    }
}

void MapView::drawScaleBar(QPainter& p)
{
    const GeoPoint centre = geoFromWorld(view_.centre());
    const double mpp = metresPerPixel(centre.latitude, view_.zoom());
    const double miles = scaleBarMiles(mpp, 150);
    if (!(miles > 0))
        return;
    const double px = miles * kMetresPerMile / mpp;
    const QPointF origin(12, height() - 14);
    p.setPen(QPen(Qt::black, 2));
    const QPointF end = origin + QPointF(px, 0);
    p.drawLine(origin, end);
    p.drawLine(origin, origin + QPointF(0, -6));
    p.drawLine(end, end + QPointF(0, -6));
    QFont font = p.font();
    font.setPointSizeF(8);
    font.setBold(false);
    p.setFont(font);
    p.drawText(QPointF(origin.x() + 4, origin.y() - 5), scaleBarText(miles));
}

void MapView::drawNorthArrow(QPainter& p)
{
    // Web Mercator keeps north straight up everywhere on the map.
    const QPointF tip(width() - 22, 22);
    const QPointF arrow[] = {tip, tip + QPointF(7, 20), tip + QPointF(0, 15), tip + QPointF(-7, 20)};
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::black);
    p.drawPolygon(arrow, 4);
    QFont font = p.font();
    font.setPointSizeF(8);
    font.setBold(true);
    p.setFont(font);
    p.drawText(QRectF(tip.x() - 10, tip.y() + 21, 20, 14), Qt::AlignCenter, QStringLiteral("N"));
}

void MapView::drawReadout(QPainter& p)
{
    if (!cursor_)
        return;
    const GeoPoint at = geoFromWorld(view_.toWorld(*cursor_));
    QString text = positionText(at.latitude, at.longitude);
    if (const auto& v = geometry_.scene().vehicle)
        text += QLatin1Char('\n') + distanceBearingText({v->latitude, v->longitude}, at)
                + QStringLiteral(" from here");
    QFont font = p.font();
    font.setPointSizeF(8.5);
    font.setBold(false);
    p.setFont(font);
    const QRectF box(width() - 200, height() - 42, 194, 36);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 210));
    p.drawRoundedRect(box, 3, 3);
    p.setPen(Qt::black);
    p.drawText(box.adjusted(5, 2, -5, -2), Qt::AlignRight | Qt::AlignVCenter, text);
}

// ---- handling ----

void MapView::wheelEvent(QWheelEvent* e)
{
    const double notches = e->angleDelta().y() / 120.0;
    if (notches == 0.0)
        return;
    syncSize();
    autoFit_ = false;
    // While following, zoom about the vehicle so it stays centred.
    const QPointF about = following_ && geometry_.vehicle() ? view_.toScreen(*geometry_.vehicle())
                                                            : e->position();
    view_.zoomAbout(about, notches * kZoomPerNotch);
    cursor_ = e->position();
    viewChanged();
    e->accept();
}

void MapView::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    pressed_ = true;
    dragging_ = false;
    pressPos_ = lastPos_ = e->position();
}

void MapView::mouseMoveEvent(QMouseEvent* e)
{
    cursor_ = e->position();
    if (pressed_ && (e->buttons() & Qt::LeftButton)) {
        if (!dragging_
            && (e->position() - pressPos_).manhattanLength() >= QApplication::startDragDistance())
            dragging_ = true;
        if (dragging_) {
            syncSize();
            view_.panBy(e->position() - lastPos_);
            lastPos_ = e->position();
            following_ = false;
            operatorMovedView();
            viewChanged();
            return;
        }
    }
    update(); // the readout only
}

void MapView::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton || !pressed_)
        return;
    pressed_ = false;
    const bool click = !dragging_ && !swallowRelease_;
    dragging_ = false;
    swallowRelease_ = false;
    if (!click)
        return;
    syncSize();
    if (const auto number = geometry_.hitTest(view_, e->position(), kClickTolerancePx))
        emit lineClicked(*number);
}

void MapView::mouseDoubleClickEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    swallowRelease_ = true;
    pressed_ = true;
    dragging_ = false;
    fitHunt();
}

void MapView::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_F && !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        fitHunt();
        return;
    }
    if (e->key() == Qt::Key_Home) {
        followVehicle();
        return;
    }
    QWidget::keyPressEvent(e);
}

void MapView::leaveEvent(QEvent* e)
{
    cursor_.reset();
    update();
    QWidget::leaveEvent(e);
}

} // namespace lumora
