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

namespace lumora {

namespace {

constexpr double kFitMarginPx = 30.0;
constexpr double kFitMaxZoom = 16.0;
constexpr double kZoomPerNotch = 0.5;
constexpr double kGraticuleSpacingPx = 110.0;
constexpr int kMaxGraticuleLines = 60;
constexpr double kPi = 3.14159265358979323846;

QPen cosmeticPen(const QColor& colour, double width, Qt::PenStyle style = Qt::SolidLine)
{
    QPen pen(colour, width, style, Qt::RoundCap, Qt::RoundJoin);
    pen.setCosmetic(true);
    return pen;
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

void MapView::setScene(const MapScene& scene)
{
    geometry_.setScene(scene);
    syncSize();
    const auto bounds = geometry_.huntBounds();
    if (!everFitted_ && bounds) {
        everFitted_ = true;
        autoFit_ = true;
        view_.fitBounds(*bounds, kFitMarginPx, kFitMaxZoom);
    } else if (following_ && geometry_.vehicle()) {
        view_.follow(*geometry_.vehicle());
    }
    invalidate();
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
    if (const auto bounds = geometry_.huntBounds())
        view_.fitBounds(*bounds, kFitMarginPx, kFitMaxZoom);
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
            view_.fitBounds(*bounds, kFitMarginPx, kFitMaxZoom);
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
    if (layer_.size() != pixels || layer_.devicePixelRatio() != dpr) {
        layer_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        layer_.setDevicePixelRatio(dpr);
        layerDirty_ = true;
    }
    if (layerDirty_)
        renderLayer();
    QPainter p(this);
    p.drawImage(0, 0, layer_);
    p.setRenderHint(QPainter::Antialiasing);
    drawScaleBar(p);
    drawNorthArrow(p);
    drawReadout(p);
}

void MapView::renderLayer()
{
    layerDirty_ = false;
    QPainter p(&layer_);
    p.fillRect(rect(), backgroundColour());
    drawTiles(p);
    p.setRenderHint(QPainter::Antialiasing);
    drawGraticule(p);
    drawTrack(p);
    drawFix(p);
    drawPlots(p);
    // The vehicle sits above the lines it is driving past.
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
    p.save();
    p.setTransform(view_.transform());
    p.setPen(cosmeticPen(trackColour(), 2));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(track);
    p.restore();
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
    const QRectF visible = view_.visibleWorld();
    const double slack = 20.0 / view_.scale(); // labels and dots reach past the geometry
    const QRectF near = visible.adjusted(-slack, -slack, slack, slack);
    const QTransform toScreen = view_.transform();
    const QColor vector = geometry_.scene().vectorColour;

    QFont font = p.font();
    font.setPointSizeF(8);
    font.setBold(true);
    p.setFont(font);

    // Excluded lines first, so the lines that count are drawn over them.
    for (int pass = 0; pass < 2; ++pass) {
        const bool excludedPass = pass == 0;
        const QColor colour = excludedPass ? excludedColour() : vector;
        const QPen linePen = cosmeticPen(colour, 2, excludedPass ? Qt::DashLine : Qt::SolidLine);
        for (const ProjectedPlot& pp : geometry_.plots()) {
            if (pp.plot.excluded != excludedPass || pp.line.isEmpty() || !intersects(pp.bounds, near))
                continue;
            const QPointF observer = toScreen.map(pp.line.front());
            QPointF labelDir(0, -1);
            if (pp.isMark()) {
                p.setPen(Qt::NoPen);
                p.setBrush(colour);
                p.drawEllipse(observer, 3.5, 3.5);
            } else {
                p.setBrush(Qt::NoBrush);
                p.setPen(linePen);
                p.setTransform(toScreen);
                p.drawPolyline(pp.line);
                p.resetTransform();
                const double b = pp.plot.bearingDeg * kPi / 180.0;
                labelDir = QPointF(-std::sin(b), std::cos(b)); // behind the observer
            }
            // The number sits on the far side of the observer from its line.
            const QString number = QString::number(pp.plot.number);
            const QPointF c = observer + 10.0 * labelDir;
            const QRectF box(c.x() - 15, c.y() - 7, 30, 14);
            p.setPen(colour);
            p.drawText(box, Qt::AlignCenter, number);
        }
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
