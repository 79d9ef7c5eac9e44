#include "ui/MapView.h"

#include "map/GeoSampling.h"
#include "map/MapText.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QMenu>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <limits>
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
    // Web Mercator to the screen is a scale and a shift: mapped by hand,
    // several times faster than QTransform::map on a hunt's samples.
    const double sx = toScreen.m11(), sy = toScreen.m22(), dx = toScreen.dx(), dy = toScreen.dy();
    const auto map = [=](const QPointF& w) { return QPointF(w.x() * sx + dx, w.y() * sy + dy); };
    QPointF prev = map(line.front());
    const qsizetype last = line.size() - 1;
    for (qsizetype i = 1; i <= last; ++i) {
        const QPointF next = map(line[i]);
        if (i < last && std::fabs(next.x() - prev.x()) + std::fabs(next.y() - prev.y()) < kLineThinningPx)
            continue;
        if (!outside(prev, next))
            out.emplace_back(prev, next);
        prev = next;
    }
}

// Two-pixel lines. A dense hunt's thousands of them go as pairs of
// one-pixel lines a pixel apart: Qt draws one-pixel cosmetic lines on its
// fast rasterizer and wider ones through its general stroker, at about
// twice the cost of the whole map. A few lines keep the exact stroke.
constexpr size_t kDenseSegments = 3000;

void drawWideLines(QPainter& p, const QColor& colour, std::vector<QLineF>& segments, bool dense)
{
    const size_t n = segments.size();
    if (!dense) {
        p.setPen(cosmeticPen(colour, 2));
        p.drawLines(segments.data(), int(n));
        return;
    }
    segments.reserve(2 * n);
    for (size_t i = 0; i < n; ++i) {
        const QLineF l = segments[i];
        const QPointF step = std::fabs(l.dx()) >= std::fabs(l.dy()) ? QPointF(0, 1) : QPointF(1, 0);
        segments[i] = l.translated(-0.5 * step);
        segments.emplace_back(l.translated(0.5 * step));
    }
    p.setPen(cosmeticPen(colour, 1));
    p.drawLines(segments.data(), int(segments.size()));
}

// A polyline's dashes (8 pixels drawn, 4 left out, running on along it) as
// separate segments.
void appendDashes(const QPolygonF& line, std::vector<QLineF>& out)
{
    constexpr double kOn = 8, kPeriod = 12;
    double phase = 0; // along the pattern
    for (qsizetype i = 0; i + 1 < line.size(); ++i) {
        const QPointF a = line[i], b = line[i + 1];
        const double length = QLineF(a, b).length();
        double t = 0;
        while (t < length) {
            const double inPattern = std::fmod(phase + t, kPeriod);
            if (inPattern < kOn) {
                const double end = std::min(length, t + (kOn - inPattern));
                out.emplace_back(a + (b - a) * (t / length), a + (b - a) * (end / length));
                t = end;
            } else {
                t += kPeriod - inPattern;
            }
        }
        phase = std::fmod(phase + length, kPeriod);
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

MapPalette MapPalette::day()
{
    MapPalette p;
    p.background = QColor(236, 233, 226);
    p.excluded = QColor(128, 128, 128);
    p.track = QColor(0, 110, 220);
    p.vehicle = QColor(20, 20, 140);
    p.stale = QColor(140, 140, 140);
    p.fix = QColor(170, 0, 200);
    p.text = QColor(20, 20, 20);
    p.halo = QColor(255, 255, 255);
    p.grid = QColor(120, 120, 120, 110);
    p.readoutBack = QColor(255, 255, 255, 215);
    p.tileVeil = 0;
    return p;
}

MapPalette MapPalette::night()
{
    MapPalette p;
    p.background = QColor(24, 26, 30);
    p.excluded = QColor(120, 120, 120);
    p.track = QColor(90, 170, 255);
    p.vehicle = QColor(140, 210, 255);
    p.stale = QColor(110, 110, 110);
    p.fix = QColor(230, 130, 255);
    p.text = QColor(225, 225, 225);
    p.halo = QColor(0, 0, 0);
    p.grid = QColor(200, 200, 200, 60);
    p.readoutBack = QColor(0, 0, 0, 200);
    p.tileVeil = 130;
    return p;
}

MapView::MapView(QWidget* parent) : QWidget(parent)
{
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(200, 150);
    view_.setSize(size());
    // Tiles arriving one by one redraw the map once per batch.
    tileRedraw_.setSingleShot(true);
    tileRedraw_.setInterval(kTileBatchMs);
    connect(&tileRedraw_, &QTimer::timeout, this, &MapView::invalidateGround);
    connect(&tiles_, &TileCache::tilesArrived, this, [this] {
        if (!tileRedraw_.isActive())
            tileRedraw_.start();
    });
    connect(&tiles_, &TileCache::levelsChanged, this, &MapView::invalidate);
    // Tiles copied into the cache while the program runs come in at the
    // next look; only a tile that arrives redraws the map.
    slice_.setSingleShot(true);
    slice_.setInterval(0);
    connect(&slice_, &QTimer::timeout, this, &MapView::drawNextSlice);
    settle_.setSingleShot(true);
    settle_.setInterval(kSettleMs);
    connect(&settle_, &QTimer::timeout, this, &MapView::invalidate);
    rescan_.setInterval(kTileRescanMs);
    connect(&rescan_, &QTimer::timeout, this, &MapView::recheckTiles);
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
    if (selected_ >= 0 && !geometry_.plot(selected_)) {
        selected_ = -1;
        emit selectionChanged(-1);
    }
    if (selectedReference_ && !referencePlot(*selectedReference_))
        selectedReference_.reset();
    const QPointF centreBefore = view_.centre();
    const double zoomBefore = view_.zoom();
    const auto bounds = geometry_.huntBounds();
    if (!everFitted_ && bounds) {
        everFitted_ = true;
        autoFit_ = true;
        view_.fitBounds(*bounds, kFitMarginPx, fitMaxZoom(*bounds));
    } else if (autoFit_ && !following_ && bounds && geometry_.plots().size() > plotsBefore) {
        // Until the operator moves the view, it grows with the hunt: when
        // the hunt reaches the view's edge, or would fill a view zoomed in a
        // level. Not for every plot: a team's come many a second, each
        // moving the fit a little, and each move redraws every line.
        Viewport fitted = view_;
        fitted.fitBounds(*bounds, kFitMarginPx, fitMaxZoom(*bounds));
        const QRectF onScreen = QRectF(view_.toScreen(bounds->topLeft()), view_.toScreen(bounds->bottomRight())).normalized();
        const double slack = kFitMarginPx / 2;
        if (!QRectF(rect()).adjusted(slack, slack, -slack, -slack).contains(onScreen) || fitted.zoom() > view_.zoom() + 1)
            view_ = fitted;
    } else {
        keepVehicleCentred();
    }
    if (view_.centre() != centreBefore || view_.zoom() != zoomBefore) {
        invalidate();
    } else if (geometry_.lastChangedStill()) {
        const size_t from = geometry_.lastAddedFrom();
        if (keepPicture_ && from < geometry_.plots().size() && !linesDirty_) {
            // Plots added at the end (a team's come many a second): only
            // their lines, over those in the picture kept.
            addedFrom_ = std::min(addedFrom_.value_or(from), from);
        } else {
            // An exclusion or a new look: the lines again over the ground as it is.
            linesDirty_ = true;
        }
        update();
    } else {
        update();
    }
}

void MapView::setMotion(const std::vector<MapTrackPoint>& track, const std::optional<MapVehicle>& vehicle)
{
    const std::optional<QPointF> before = geometry_.vehicle();
    const auto& old = geometry_.scene().vehicle;
    const bool lookSame = old.has_value() == vehicle.has_value()
                          && (!old || (old->stale == vehicle->stale && old->staleSeconds == vehicle->staleSeconds
                                       && old->hasCourse == vehicle->hasCourse
                                       && std::fabs(old->courseDeg - vehicle->courseDeg) < 1.0));
    const qsizetype trackBefore = geometry_.track().size();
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
    // Nothing that shows moved by a pixel: no repaint at all.
    const std::optional<QPointF> after = geometry_.vehicle();
    const bool vehicleStill = before.has_value() == after.has_value()
                              && (!before || QLineF(view_.toScreen(*before), view_.toScreen(*after)).length() < 0.5);
    const QPolygonF& thin = geometry_.trackForZoom(view_.zoom());
    const bool trackStill = geometry_.track().size() == trackBefore
                            || (thin.size() >= 2 && geometry_.track().size() > trackBefore
                                && QLineF(view_.toScreen(thin[thin.size() - 2]), view_.toScreen(thin.back())).length() < 0.5);
    if (vehicleStill && trackStill && lookSame)
        return;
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

void MapView::recheckTiles()
{
    if (!tilesShown_ || tiles_.folder().isEmpty())
        return;
    tiles_.rescan();
    for (const TileKey& key : missingInView_)
        tiles_.tile(key);
}

void MapView::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    rescan_.start();
}

void MapView::hideEvent(QHideEvent* e)
{
    QWidget::hideEvent(e);
    rescan_.stop();
    // A closed map keeps no pictures; the next paint draws them anew.
    dropPictures();
    labelImages_.clear();
    haloTexts_.clear();
    groundDirty_ = linesDirty_ = true;
    provisional_ = false;
}

void MapView::setViewport(const Viewport& view)
{
    view_.setCentre(view.centre());
    view_.setZoom(view.zoom());
    syncSize();
    autoFit_ = false;
    setFollowing(false);
    invalidate();
}

void MapView::fitHunt()
{
    syncSize();
    setFollowing(false);
    autoFit_ = true; // and goes on fitting as plots come
    if (const auto bounds = geometry_.huntBounds())
        view_.fitBounds(*bounds, kFitMarginPx, fitMaxZoom(*bounds));
    invalidate();
}

void MapView::followVehicle()
{
    setFollowing(true);
    autoFit_ = false;
    if (geometry_.vehicle())
        view_.follow(*geometry_.vehicle());
    invalidate();
}

void MapView::setFollowing(bool following)
{
    if (following_ == following)
        return;
    following_ = following;
    emit followingChanged(following);
}

void MapView::selectPlot(int number)
{
    if (number >= 0 && !geometry_.plot(number))
        number = -1;
    if (selectedReference_) {
        selectedReference_.reset();
        update();
    }
    if (number == selected_)
        return;
    selected_ = number;
    update();
    emit selectionChanged(number);
}

void MapView::toggleSelected()
{
    if (selected_ >= 0)
        emit exclusionToggled(selected_);
}

void MapView::setNight(bool night)
{
    if (night_ == night)
        return;
    night_ = night;
    palette_ = night ? MapPalette::night() : MapPalette::day();
    labelImages_.clear();
    invalidate();
    emit nightChanged(night);
}

void MapView::setTilesShown(bool shown)
{
    if (tilesShown_ == shown)
        return;
    tilesShown_ = shown;
    invalidate();
    emit tilesShownChanged(shown);
}

QImage MapView::picture() { return grab().toImage(); }

void MapView::invalidate()
{
    provisional_ = false;
    settle_.stop();
    tileRedraw_.stop();
    groundDirty_ = true;
    linesDirty_ = true;
    update();
}

void MapView::invalidateGround()
{
    // During a wheel or drag the settled frame redraws everything anyway.
    if (provisional_)
        return;
    groundDirty_ = true;
    update();
}

void MapView::syncSize() { view_.setSize(QSizeF(size())); }

void MapView::viewChanged()
{
    // The operator's wheel or drag: the next frame at once from the map
    // already drawn, the full one when the motion pauses.
    if (still_.isNull() || groundDirty_ || linesDirty_) {
        invalidate();
        return;
    }
    provisional_ = true;
    settle_.start();
    update();
}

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
    if (drawnPixels_ != pixels || drawnRatio_ != dpr) {
        drawnPixels_ = pixels;
        drawnRatio_ = dpr;
        dropPictures();
        groundDirty_ = linesDirty_ = true;
        provisional_ = false;
    }
    if (provisional_ && !still_.isNull() && !groundDirty_ && !linesDirty_) {
        QPainter p(this);
        p.fillRect(rect(), palette_.background);
        // The old view's pixels where the new view puts their ground.
        const double k = view_.scale() / baseView_.scale();
        const QPointF origin = view_.toScreen(baseView_.toWorld(QPointF(0, 0)));
        p.drawImage(QRectF(origin, QSizeF(size()) * k), still_);
        p.setRenderHint(QPainter::Antialiasing);
        drawTrack(p);
        // The numbers move with their observers and keep their size.
        for (const LabelPlacement& l : labelPlacements_)
            p.drawImage(origin + l.at * k + QPointF(l.image.width(), l.image.height()) / l.image.devicePixelRatio()
                                               * (k - 1) / 2,
                        l.image);
        drawVehicleAndFixCentre(p);
        drawReadout(p);
        return;
    }
    const bool redraw = groundDirty_ || linesDirty_;
    if (redraw) {
        if (!(baseView_.zoom() == view_.zoom() && baseView_.centre() == view_.centre()))
            tiles_.dropWaiting(); // what the last view asked for and did not get yet
        baseView_ = view_;
    }
    if (!keepPicture_ && geometry_.plots().size() > kSliceFrom) {
        // A long hunt is drawn a slice at a time onto a kept picture.
        keepPicture_ = true;
        groundDirty_ = linesDirty_ = true;
    }
    if (!keepPicture_) {
        // A map that draws in a moment is drawn straight onto the window,
        // each time, within the region to paint: no picture of it is kept.
        QElapsedTimer took;
        took.start();
        QPainter p(this);
        drawGround(p);
        p.setRenderHint(QPainter::Antialiasing);
        drawLines(p);
        addedFrom_.reset();
        linesTo_ = geometry_.plots().size();
        if (linesDirty_) {
            linesDirty_ = false;
            placeLabels();
        }
        if (redraw) {
            // Worth keeping once two draws in a row were slow (the first
            // of a run also loads fonts and glyphs): the next paint makes it.
            slowDraws_ = took.nsecsElapsed() > kKeepPictureNs ? slowDraws_ + 1 : 0;
            if (slowDraws_ >= 2) {
                keepPicture_ = true;
                slowDraws_ = 0;
                groundDirty_ = linesDirty_ = true;
            }
        }
        drawMoving(p);
        drawReadout(p);
        return;
    }
    // Tiles come in under a long hunt's lines: drawn again with them, in
    // slices, rather than all at once apart.
    if (groundDirty_ && !linesDirty_ && geometry_.plots().size() > kSliceFrom)
        linesDirty_ = true;
    if ((groundDirty_ || linesDirty_) || still_.isNull()) {
        if (still_.isNull()) {
            still_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
            still_.setDevicePixelRatio(dpr);
        }
        // The map that stays put while the vehicle drives: the lines over
        // the ground. The ground is drawn again each time (its tiles are
        // decoded already): keeping it apart would cost a copy of the whole
        // view on every frame drawn anew, and its memory.
        QElapsedTimer took;
        took.start();
        QPainter p(&still_);
        drawGround(p);
        p.setRenderHint(QPainter::Antialiasing, false);
        if (linesDirty_) {
            // Drawn straight onto the map; kept apart only once tiles come
            // in for the same view, so a new view pays for the lines once.
            linesDirty_ = false;
            addedFrom_.reset();
            linesKept_ = false;
            p.setRenderHint(QPainter::Antialiasing);
            // The first slice now, the rest a slice per turn of the event
            // loop: the window answers the operator meanwhile.
            const size_t n = geometry_.plots().size();
            linesTo_ = n > kSliceFrom ? kFirstSliceLines : n;
            drawLines(p, linesTo_);
            if (linesTo_ < n)
                slice_.start();
            placeLabels();
        } else {
            if (!linesKept_) {
                renderLines();
                addedFrom_.reset();
                linesTo_ = geometry_.plots().size();
            }
            p.drawImage(0, 0, lines_);
        }
        p.end();
        // Cheap again (a new hunt, the tiles hidden): the picture goes once
        // this frame is shown.
        if (took.nsecsElapsed() < kKeepPictureNs / 4 && geometry_.plots().size() <= kSliceFrom)
            keepPicture_ = false;
    }
    if (addedFrom_)
        drawAddedPlots();
    // Within the region to paint only: a cursor readout repaints its box.
    QPainter p(this);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(0, 0, still_);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.setRenderHint(QPainter::Antialiasing);
    drawMoving(p);
    drawReadout(p);
    if (!keepPicture_)
        dropPictures();
}

void MapView::dropPictures()
{
    still_ = QImage();
    lines_ = QImage();
    linesKept_ = false;
}

void MapView::drawGround(QPainter& p)
{
    groundDirty_ = false;
    p.fillRect(rect(), palette_.background);
    noTileNote_ = false;
    if (tilesShown_)
        drawTiles(p);
    if (palette_.tileVeil > 0)
        p.fillRect(rect(), QColor(0, 0, 0, palette_.tileVeil));
    p.setRenderHint(QPainter::Antialiasing);
    drawGraticule(p);
}

void MapView::drawLines(QPainter& p, size_t plotsTo)
{
    drawReferences(p);
    drawLayers(p);
    drawPlots(p, 0, plotsTo);
}

void MapView::drawAddedPlots()
{
    const size_t from = *addedFrom_;
    addedFrom_.reset();
    // While slices are still to come, they draw these too.
    if (linesTo_ < from)
        return;
    // Drawn where the lines are: over the ground, and apart when kept so.
    for (QImage* image : {&still_, linesKept_ ? &lines_ : nullptr}) {
        if (!image)
            continue;
        QPainter p(image);
        p.setRenderHint(QPainter::Antialiasing);
        drawPlots(p, from);
    }
    linesTo_ = geometry_.plots().size();
    placeLabels();
}

void MapView::drawNextSlice()
{
    const size_t n = geometry_.plots().size();
    if (!keepPicture_ || still_.isNull() || groundDirty_ || linesDirty_ || linesTo_ >= n)
        return;
    const size_t to = std::min(n, linesTo_ + kSliceLines);
    {
        QPainter p(&still_);
        p.setRenderHint(QPainter::Antialiasing);
        drawPlots(p, linesTo_, to);
    }
    linesTo_ = to;
    if (to < n)
        slice_.start();
    update();
}

void MapView::renderLines()
{
    linesKept_ = true;
    if (lines_.size() != still_.size()) {
        lines_ = QImage(still_.size(), QImage::Format_ARGB32_Premultiplied);
        lines_.setDevicePixelRatio(still_.devicePixelRatio());
    }
    lines_.fill(Qt::transparent);
    QPainter p(&lines_);
    p.setRenderHint(QPainter::Antialiasing);
    drawLines(p);
}

void MapView::drawMoving(QPainter& p)
{
    // The fix moves with each estimate: drawn with what moves, not with the
    // lines. Its outline over them, so a fitted zoom never hides it.
    drawFixArea(p);
    drawFixOutline(p);
    drawSelection(p);
    drawTrack(p);
    // Plot numbers over the track and the lines, readable with their halo.
    for (const LabelPlacement& l : labelPlacements_)
        p.drawImage(l.at, l.image);
    drawOverlays(p);
    drawTeamVehicles(p);
    drawVehicleAndFixCentre(p);
}

void MapView::drawOverlays(QPainter& p)
{
    drawGraticuleLabels(p);
    drawScaleBar(p);
    drawNorthArrow(p);
    drawNote(p);
}

void MapView::setTeamVehicles(const std::vector<MapTeamVehicle>& vehicles)
{
    teamVehicles_ = vehicles;
    update();
}

void MapView::drawTeamVehicles(QPainter& p)
{
    // The team's other vehicles: a square in the station's colour with its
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
        haloText(p, at + QPointF(8, 4), v.text, v.colour);
    }
}

void MapView::haloText(QPainter& p, const QPointF& baseline, const QString& text, const QColor& colour)
{
    // Drawn once into a small picture with its halo, then copied: nine
    // text draws for each grid label would cost more than the lines.
    const QFont font = p.font();
    const QString key = text + QChar(0x1F) + colour.name(QColor::HexArgb) + palette_.halo.name() + font.key();
    auto found = haloTexts_.find(key);
    const QFontMetricsF metrics(font);
    constexpr double kPad = 2;
    if (found == haloTexts_.end()) {
        if (haloTexts_.size() > 400)
            haloTexts_.clear();
        const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
        const QSizeF size(metrics.horizontalAdvance(text) + 2 * kPad, metrics.height() + 2 * kPad);
        QImage image((size * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(dpr);
        image.fill(Qt::transparent);
        QPainter ip(&image);
        ip.setRenderHints(p.renderHints());
        ip.setFont(font);
        const QPointF at(kPad, kPad + metrics.ascent());
        ip.setPen(palette_.halo);
        for (const QPointF d : {QPointF(-1, -1), QPointF(1, -1), QPointF(-1, 1), QPointF(1, 1), QPointF(0, -1.4),
                                QPointF(0, 1.4), QPointF(-1.4, 0), QPointF(1.4, 0)})
            ip.drawText(at + d, text);
        ip.setPen(colour);
        ip.drawText(at, text);
        ip.end();
        found = haloTexts_.emplace(key, std::move(image)).first;
    }
    p.drawImage(baseline - QPointF(kPad, kPad + metrics.ascent()), found->second);
}

void MapView::drawSelection(QPainter& p)
{
    if (const MapPlot* m = selectedReference_ ? referencePlot(*selectedReference_) : nullptr) {
        QPen glow(QColor(255, 230, 0, 190), 7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        glow.setCosmetic(true);
        p.setPen(glow);
        p.drawPolyline(referenceLine(*m));
        return;
    }
    const ProjectedPlot* pp = selected_ >= 0 ? geometry_.plot(selected_) : nullptr;
    if (!pp || pp->line.isEmpty())
        return;
    const QTransform toScreen = view_.transform();
    const QColor lineColour =
        pp->plot.excluded ? palette_.excluded : pp->plot.colour.value_or(geometry_.scene().vectorColour);
    QPen glow(QColor(255, 230, 0, 190), 9, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    glow.setCosmetic(true);
    if (pp->isMark()) {
        p.setPen(glow);
        p.drawPoint(toScreen.map(pp->line.front()));
        return;
    }
    const QPolygonF screenLine = thinPolyline(toScreen.map(pp->line), 1.0);
    p.setPen(glow);
    p.drawPolyline(screenLine);
    p.setPen(cosmeticPen(lineColour, 3, pp->plot.excluded ? Qt::DashLine : Qt::SolidLine));
    p.drawPolyline(screenLine);
}

void MapView::drawVehicleAndFixCentre(QPainter& p)
{
    if (const auto v = geometry_.vehicle()) {
        const QPointF at = view_.toScreen(*v);
        const auto& vehicle = geometry_.scene().vehicle;
        const bool stale = vehicle && vehicle->stale;
        p.save();
        p.translate(at);
        p.setPen(QPen(palette_.halo, 1.5));
        p.setBrush(stale ? palette_.stale : palette_.vehicle);
        if (vehicle && vehicle->hasCourse && !stale) {
            p.rotate(vehicle->courseDeg); // screen up is north in Mercator
            const QPointF arrow[] = {{0, -12}, {7, 8}, {0, 3}, {-7, 8}};
            p.drawPolygon(arrow, 4);
        } else {
            p.drawEllipse(QPointF(0, 0), 6, 6);
        }
        p.restore();
        if (stale) {
            QFont font = p.font();
            font.setPointSizeF(8);
            font.setBold(true);
            p.setFont(font);
            haloText(p, at + QPointF(10, 4), QStringLiteral("GPS LOST ") + agoText(vehicle->staleSeconds),
                     palette_.text);
        }
    }
    // The fix's centre last, so it is never hidden under a line.
    if (const auto& fix = geometry_.fix()) {
        const QPointF c = view_.toScreen(fix->centre);
        p.setPen(QPen(palette_.halo, 1.5));
        p.setBrush(palette_.fix);
        p.drawEllipse(c, 5, 5);
    }
}

void MapView::drawTiles(QPainter& p)
{
    missingInView_.clear();
    const std::vector<int>& levels = tiles_.levels();
    const int level = levels.empty() ? -1 : chooseTileLevel(view_.zoom(), levels);
    if (level < 0) {
        noTileNote_ = tiles_.scanned() && !tiles_.folder().isEmpty();
        return;
    }
    const QTransform toScreen = view_.transform();
    p.setRenderHint(QPainter::SmoothPixmapTransform, std::fabs(view_.zoom() - level) > 1e-9);
    const auto hasLevel = [&levels](int z) { return std::binary_search(levels.begin(), levels.end(), z); };
    const auto screenRect = [&](const TileKey& key) {
        // Snapped to whole pixels so neighbouring tiles leave no hairline gaps.
        const QRectF r = toScreen.mapRect(tileWorldRect(key));
        return QRect(QPoint(int(std::floor(r.left())), int(std::floor(r.top()))),
                     QPoint(int(std::ceil(r.right())) - 1, int(std::ceil(r.bottom())) - 1));
    };
    int drawn = 0;
    bool waiting = false;
    for (const TileKey& key : tilesCovering(view_.visibleWorld(), level)) {
        if (const QImage* image = tiles_.tile(key)) {
            p.drawImage(screenRect(key), *image);
            ++drawn;
            continue;
        }
        const bool missing = tiles_.state(key) == TileCache::State::Missing;
        if (missing)
            missingInView_.push_back(key);
        else
            waiting = true;
        // A gap in a partial cache: the nearest coarser tile, scaled up ...
        for (int up = 1; up <= 6 && key.z - up >= 0; ++up) {
            const int z = key.z - up;
            if (!hasLevel(z))
                continue;
            const TileKey parent{z, key.x >> up, key.y >> up};
            const QImage* image = missing ? tiles_.tile(parent) : tiles_.held(parent);
            if (image) {
                const int cells = 1 << up;
                const double side = double(kTileDrawSize) / cells;
                const QRectF source((key.x - (parent.x << up)) * side, (key.y - (parent.y << up)) * side, side, side);
                p.drawImage(QRectF(screenRect(key)), *image, source);
                ++drawn;
                break;
            }
            if (tiles_.state(parent) != TileCache::State::Missing)
                break; // still coming: wait for it rather than ask for coarser ones
        }
        // ... and the finer ones over it, scaled down.
        if (missing && hasLevel(key.z + 1)) {
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx) {
                    const TileKey child{key.z + 1, key.x * 2 + dx, key.y * 2 + dy};
                    if (const QImage* image = tiles_.tile(child)) {
                        p.drawImage(screenRect(child), *image);
                        ++drawn;
                    }
                }
        }
    }
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    noTileNote_ = drawn == 0 && !waiting && tiles_.pending() == 0;
}

void MapView::drawNote(QPainter& p)
{
    if (!noTileNote_)
        return;
    QFont font = p.font();
    font.setPointSizeF(8);
    font.setBold(false);
    p.setFont(font);
    const QRectF box = noteBox();
    p.setPen(Qt::NoPen);
    p.setBrush(palette_.readoutBack);
    p.drawRoundedRect(box, 3, 3);
    p.setPen(palette_.text);
    p.drawText(box.adjusted(5, 2, -5, -2), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap,
               QStringLiteral("No map tiles here. Fill %1").arg(homeShortened(tiles_.folder())));
}

// The folder as the operator types it: ~/Vantor/tiles rather than the
// whole home path.
QString MapView::homeShortened(const QString& folder)
{
    const QString home = QDir::homePath();
    if (!home.isEmpty() && home != QLatin1String("/") && folder.startsWith(home + QLatin1Char('/')))
        return QStringLiteral("~") + folder.mid(home.size());
    return QDir::toNativeSeparators(folder);
}

QRectF MapView::scaleBarBox() const { return QRectF(4, height() - 36, 176, 34); }
QRectF MapView::northArrowBox() const { return QRectF(width() - 40, 4, 36, 54); }
QRectF MapView::noteBox() const { return QRectF(6, 18, std::min(330.0, width() - 60.0), 32); }

MapView::Graticule MapView::graticule() const
{
    Graticule g;
    const QRectF world = view_.visibleWorld();
    const GeoPoint topLeft = geoFromWorld(world.topLeft());
    const GeoPoint bottomRight = geoFromWorld(world.bottomRight());
    const double pxPerDegree = view_.scale() * kTileSize / 360.0;
    g.step = graticuleStepDeg(pxPerDegree, kGraticuleSpacingPx);
    const double step = g.step;
    const double west = std::max(-180.0, topLeft.longitude), east = std::min(180.0, bottomRight.longitude);
    const double south = std::max(-kMercatorMaxLatitude, bottomRight.latitude);
    const double north = std::min(kMercatorMaxLatitude, topLeft.latitude);
    const double w = width(), h = height();
    const double firstLon = std::ceil(west / step - 1e-9);
    for (int i = 0; i < kMaxGraticuleLines; ++i) {
        const double lon = (firstLon + i) * step;
        if (lon > east + 1e-9)
            break;
        const double x = view_.toScreen(worldFromGeo(0, lon)).x();
        g.lines.emplace_back(QPointF(x, 0), QPointF(x, h));
        g.labels.emplace_back(QPointF(x + 3, 11), graticuleLabel(lon, false, step));
    }
    const double firstLat = std::ceil(south / step - 1e-9);
    for (int i = 0; i < kMaxGraticuleLines; ++i) {
        const double lat = (firstLat + i) * step;
        if (lat > north + 1e-9)
            break;
        const double y = view_.toScreen(worldFromGeo(lat, 0)).y();
        g.lines.emplace_back(QPointF(0, y), QPointF(w, y));
        g.labels.emplace_back(QPointF(3, y - 3), graticuleLabel(lat, true, step));
    }
    return g;
}

void MapView::drawGraticule(QPainter& p)
{
    const Graticule g = graticule();
    p.setPen(cosmeticPen(palette_.grid, 1));
    p.drawLines(g.lines.data(), int(g.lines.size()));
}

void MapView::drawGraticuleLabels(QPainter& p)
{
    QFont font = p.font();
    font.setPointSizeF(7.5);
    font.setBold(false);
    p.setFont(font);
    const QFontMetricsF metrics(font);
    // Labels give way to the scale bar, the north arrow and the note.
    const QRectF keepClear[] = {scaleBarBox(), northArrowBox(), noTileNote_ ? noteBox() : QRectF()};
    const auto clear = [&](const QPointF& baseline, const QString& text) {
        const QRectF r(baseline.x() - 2, baseline.y() - metrics.ascent() - 2, metrics.horizontalAdvance(text) + 4,
                       metrics.height() + 4);
        for (const QRectF& k : keepClear)
            if (!k.isEmpty() && k.intersects(r))
                return false;
        return true;
    };
    for (const auto& [at, text] : graticule().labels)
        if (clear(at, text))
            haloText(p, at, text, palette_.text);
}

void MapView::drawTrack(QPainter& p)
{
    const QPolygonF& track = geometry_.trackForZoom(view_.zoom());
    if (track.size() < 2)
        return;
    std::vector<QLineF> segments;
    segments.reserve(size_t(track.size()));
    appendVisibleSegments(track, view_.transform(), QRectF(rect()), segments);
    // A casing in the halo colour keeps the track visible on dark imagery.
    QColor casing = palette_.halo;
    casing.setAlpha(200);
    p.setPen(cosmeticPen(casing, 4.5));
    p.drawLines(segments.data(), int(segments.size()));
    p.setPen(cosmeticPen(palette_.track, 2));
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

void MapView::drawFixArea(QPainter& p)
{
    const auto& fix = geometry_.fix();
    if (!fix || fix->ellipse.size() < 3)
        return;
    p.save();
    p.setTransform(view_.transform());
    QColor fill = palette_.fix;
    fill.setAlpha(40);
    p.setBrush(fill);
    p.setPen(Qt::NoPen);
    p.drawPolygon(fix->ellipse);
    p.restore();
}

void MapView::drawFixOutline(QPainter& p)
{
    const auto& fix = geometry_.fix();
    if (!fix || fix->ellipse.size() < 3)
        return;
    const QPolygonF outline = thinPolyline(view_.transform().map(fix->ellipse), 1.0);
    p.setBrush(Qt::NoBrush);
    p.setPen(cosmeticPen(palette_.halo, 4));
    p.drawPolyline(outline);
    p.setPen(cosmeticPen(palette_.fix, 2));
    p.drawPolyline(outline);
}

void MapView::drawLayers(QPainter& p)
{
    const QRectF near = visibleWithSlack(view_, 20.0);
    const QTransform toScreen = view_.transform();
    const auto& layers = geometry_.layers();
    const auto& looks = geometry_.scene().layers;
    for (size_t i = 0; i < layers.size() && i < looks.size(); ++i) {
        const MapLayer& look = looks[i];
        std::vector<QLineF> segments;
        for (const ProjectedPlot& pp : layers[i])
            if (!pp.isMark() && intersects(pp.bounds, near))
                appendVisibleSegments(pp.line, toScreen, QRectF(rect()), segments);
        p.save();
        p.setOpacity(std::clamp(look.opacity, 0.05, 1.0));
        p.setPen(cosmeticPen(look.colour, 2));
        p.drawLines(segments.data(), int(segments.size()));
        p.setPen(Qt::NoPen);
        p.setBrush(look.colour);
        for (const ProjectedPlot& pp : layers[i])
            if (pp.isMark() && !pp.line.isEmpty() && intersects(pp.bounds, near))
                p.drawEllipse(toScreen.map(pp.line.front()), 3, 3);
        if (look.vehicle) {
            const QPointF at = view_.toScreen(worldFromGeo(look.vehicle->latitude, look.vehicle->longitude));
            p.setPen(QPen(palette_.halo, 1.5));
            p.drawEllipse(at, 5, 5);
            if (!look.label.isEmpty())
                haloText(p, at + QPointF(8, 4), look.label, look.colour);
        }
        p.restore();
    }
}

void MapView::drawPlots(QPainter& p, size_t from, size_t to)
{
    const QRectF near = visibleWithSlack(view_, 20.0);
    const QTransform toScreen = view_.transform();
    const QColor vector = geometry_.scene().vectorColour;
    const auto& everyPlot = geometry_.plots();
    const auto first = everyPlot.begin() + static_cast<std::ptrdiff_t>(std::min(from, everyPlot.size()));
    const auto last = everyPlot.begin() + static_cast<std::ptrdiff_t>(std::min(std::max(from, to), everyPlot.size()));

    // Excluded lines first and dashed, the dashes running on along the
    // curve, then the lines that count over them in one batch.
    p.setBrush(Qt::NoBrush);
    std::vector<QLineF> dashes;
    std::vector<QPolygonF> dashedRuns;
    size_t dashedPoints = 0;
    for (auto it = first; it != last; ++it) {
        const ProjectedPlot& pp = *it;
        if (pp.plot.excluded && !pp.isMark() && intersects(pp.bounds, near)) {
            std::vector<QLineF> visible;
            appendVisibleSegments(pp.line, toScreen, QRectF(rect()), visible);
            QPolygonF run;
            for (const QLineF& l : visible) {
                if (run.isEmpty() || run.back() != l.p1()) {
                    if (run.size() > 1)
                        dashedRuns.push_back(run);
                    run = QPolygonF{l.p1()};
                }
                run.append(l.p2());
            }
            if (run.size() > 1)
                dashedRuns.push_back(run);
            dashedPoints += visible.size();
        }
    }
    std::vector<QLineF> segments;
    segments.reserve(size_t(last - first) * 16);
    // Other stations' lines in a team hunt in their own colours, a batch each.
    std::map<QRgb, std::vector<QLineF>> teamSegments;
    for (auto it = first; it != last; ++it) {
        const ProjectedPlot& pp = *it;
        if (pp.plot.excluded || pp.isMark() || !intersects(pp.bounds, near))
            continue;
        appendVisibleSegments(pp.line, toScreen, QRectF(rect()),
                              pp.plot.colour ? teamSegments[pp.plot.colour->rgb()] : segments);
    }
    // Lines added to a dense map are drawn as its others were.
    const bool dense = dashedPoints + segments.size() >= kDenseSegments || (from > 0 && linesDense_);
    if (from == 0)
        linesDense_ = dense;
    if (!dense) {
        // A polyline each, so the dashes run on along the curve.
        p.setPen(cosmeticPen(palette_.excluded, 2, Qt::DashLine));
        for (const QPolygonF& run : dashedRuns)
            p.drawPolyline(run);
    } else {
        for (const QPolygonF& run : dashedRuns)
            appendDashes(run, dashes);
        drawWideLines(p, palette_.excluded, dashes, true);
    }
    for (auto& [rgb, lines] : teamSegments)
        drawWideLines(p, QColor(rgb), lines, dense);
    drawWideLines(p, vector, segments, dense);

    p.setPen(QPen(palette_.halo, 1));
    for (auto it = first; it != last; ++it) {
        const ProjectedPlot& pp = *it;
        if (!pp.isMark() || pp.line.isEmpty() || !intersects(pp.bounds, near))
            continue;
        p.setBrush(pp.plot.excluded ? palette_.excluded : vector);
        p.drawEllipse(toScreen.map(pp.line.front()), 3.5, 3.5);
    }
}

void MapView::placeLabels()
{
    // Numbers at the observers' ends, newest first; one that would land on
    // a number already drawn is left out, so a crowded hunt stays legible.
    labelPlacements_.clear();
    QFont font = this->font(); // the family of the map's other texts
    font.setPointSizeF(8);
    font.setBold(true);
    constexpr int kCell = 6;
    const int cols = width() / kCell + 1, rows = height() / kCell + 1;
    std::vector<char> taken(size_t(cols) * size_t(rows), 0);
    const QRectF screen(rect());
    const QTransform toScreen = view_.transform();
    const QColor vector = geometry_.scene().vectorColour;
    const auto& plots = geometry_.plots();
    if (labelImages_.size() > 2 * plots.size() + 100)
        labelImages_.clear(); // colours that are no longer used
    // A few thousand newest on the screen are as many as it can hold; a
    // team's hunt of a hundred thousand is not gone through at every plot.
    constexpr int kCandidates = 3000;
    int candidates = 0;
    const QFontMetricsF metrics(font);
    for (auto it = plots.rbegin(); it != plots.rend() && candidates < kCandidates; ++it) {
        const ProjectedPlot& pp = *it;
        if (pp.line.isEmpty())
            continue;
        const QPointF observer = toScreen.map(pp.line.front());
        if (!screen.contains(observer))
            continue;
        ++candidates;
        QPointF dir(0, -1);
        if (!pp.isMark()) {
            const double b = pp.plot.bearingDeg * kPi / 180.0;
            dir = QPointF(-std::sin(b), std::cos(b)); // behind the observer, away from its line
        }
        const QColor colour = pp.plot.excluded ? palette_.excluded : pp.plot.colour.value_or(vector);
        const LabelKey key{pp.plot.number, colour.rgba()};
        auto label = labelImages_.find(key);
        // Its size from the font alone: most numbers of a long hunt find no
        // room, and are not drawn for nothing.
        const QString text = pp.plot.label.isEmpty() ? QString::number(pp.plot.number) : pp.plot.label;
        const qreal dpr = devicePixelRatioF();
        const QSizeF textSize(metrics.horizontalAdvance(text) + 4, metrics.height() + 2);
        const QSize pixels = label != labelImages_.end() ? label->second.size() : (textSize * dpr).toSize();
        const QSizeF size = QSizeF(pixels) / dpr;
        const QPointF c = observer + (4.0 + size.width() / 2) * dir;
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
        if (label == labelImages_.end()) {
            // The number with its halo, drawn once.
            QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(dpr);
            image.fill(Qt::transparent);
            QPainter lp(&image);
            lp.setRenderHint(QPainter::Antialiasing);
            lp.setFont(font);
            const QPointF baseline(2, 1 + metrics.ascent());
            lp.setPen(palette_.halo);
            for (const QPointF d : {QPointF(-1, -1), QPointF(1, -1), QPointF(-1, 1), QPointF(1, 1), QPointF(0, -1),
                                    QPointF(0, 1), QPointF(-1, 0), QPointF(1, 0)})
                lp.drawText(baseline + d, text);
            lp.setPen(colour);
            lp.drawText(baseline, text);
            lp.end();
            label = labelImages_.emplace(key, std::move(image)).first;
        }
        // A halo so that a number over a red line or dark imagery reads.
        labelPlacements_.push_back(LabelPlacement{box.topLeft(), label->second});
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
    const QPointF end = origin + QPointF(px, 0);
    const QLineF bar[] = {QLineF(origin, end), QLineF(origin, origin + QPointF(0, -6)), QLineF(end, end + QPointF(0, -6))};
    p.setPen(QPen(palette_.halo, 4, Qt::SolidLine, Qt::SquareCap));
    p.drawLines(bar, 3);
    p.setPen(QPen(palette_.text, 2, Qt::SolidLine, Qt::SquareCap));
    p.drawLines(bar, 3);
    QFont font = p.font();
    font.setPointSizeF(8);
    font.setBold(false);
    p.setFont(font);
    haloText(p, QPointF(origin.x() + 4, origin.y() - 5), scaleBarText(miles), palette_.text);
}

void MapView::drawNorthArrow(QPainter& p)
{
    // Web Mercator keeps north straight up everywhere on the map.
    const QPointF tip(width() - 22, 8);
    const QPointF arrow[] = {tip, tip + QPointF(7, 20), tip + QPointF(0, 15), tip + QPointF(-7, 20)};
    p.setPen(QPen(palette_.halo, 2));
    p.setBrush(palette_.text);
    p.drawPolygon(arrow, 4);
    QFont font = p.font();
    font.setPointSizeF(8);
    font.setBold(true);
    p.setFont(font);
    const QString n = QStringLiteral("N");
    const double x = tip.x() - QFontMetricsF(font).horizontalAdvance(n) / 2;
    haloText(p, QPointF(x, tip.y() + 34), n, palette_.text);
}

QStringList MapView::readoutLines() const
{
    QStringList lines;
    if (selected_ >= 0)
        if (const ProjectedPlot* pp = geometry_.plot(selected_))
            lines << selectedPlotText(pp->plot).split(QLatin1Char('\n'));
    if (selectedReference_)
        if (const MapPlot* m = referencePlot(*selectedReference_))
            lines << selectedReferenceText(geometry_.scene().references[selectedReference_->reference].name, *m)
                         .split(QLatin1Char('\n'));
    if (cursor_) {
        const GeoPoint at = geoFromWorld(view_.toWorld(*cursor_));
        lines << positionText(at.latitude, at.longitude);
        if (const auto& v = geometry_.scene().vehicle)
            lines << fromVehicleText(*v, at);
    } else if (const auto& v = geometry_.scene().vehicle; v && v->stale) {
        lines << QStringLiteral("GPS LOST %1 ago").arg(agoText(v->staleSeconds));
    }
    return lines;
}

QFont MapView::readoutFont() const
{
    QFont f = font();
    f.setPointSizeF(8.5);
    f.setBold(false);
    return f;
}

QRectF MapView::readoutBox(const QStringList& lines) const
{
    if (lines.isEmpty())
        return {};
    const QFontMetricsF metrics(readoutFont());
    double textWidth = 0;
    for (const QString& line : lines)
        textWidth = std::max(textWidth, metrics.horizontalAdvance(line));
    const double boxWidth = std::min(textWidth + 12, width() - 190.0);
    const double boxHeight = double(lines.size()) * metrics.lineSpacing() + 6;
    return QRectF(width() - boxWidth - 6, height() - boxHeight - 6, boxWidth, boxHeight);
}

void MapView::updateReadout()
{
    // The old box and the new one, the map under them drawn again.
    const QRect now = readoutBox(readoutLines()).toAlignedRect().adjusted(-1, -1, 1, 1);
    update(QRegion(readoutDrawn_) + QRegion(now));
}

void MapView::drawReadout(QPainter& p)
{
    const QStringList lines = readoutLines();
    const QRectF box = readoutBox(lines);
    readoutDrawn_ = box.toAlignedRect().adjusted(-1, -1, 1, 1);
    if (lines.isEmpty())
        return;
    p.setFont(readoutFont());
    p.setPen(Qt::NoPen);
    p.setBrush(palette_.readoutBack);
    p.drawRoundedRect(box, 3, 3);
    p.setPen(palette_.text);
    p.drawText(box.adjusted(5, 3, -5, -3), Qt::AlignRight | Qt::AlignVCenter, lines.join(QLatin1Char('\n')));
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
            setFollowing(false);
            operatorMovedView();
            viewChanged();
            return;
        }
    }
    updateReadout();
}

void MapView::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton || !pressed_)
        return;
    pressed_ = false;
    const bool click = !dragging_ && !swallowRelease_;
    dragging_ = false;
    swallowRelease_ = false;
    if (click)
        clickAt(e->position());
}

void MapView::clickAt(QPointF at)
{
    syncSize();
    // This hunt's lines (other stations' too) first, then earlier hunts'.
    struct Pick {
        int plot = -1;
        std::optional<ReferencePick> reference;
        bool operator==(const Pick& o) const { return plot == o.plot && reference == o.reference; }
    };
    std::vector<Pick> picks;
    for (const int number : geometry_.hitTestAll(view_, at, kClickTolerancePx))
        picks.push_back(Pick{number, std::nullopt});
    for (const ReferencePick& r : referencesAt(at, kClickTolerancePx))
        picks.push_back(Pick{-1, r});
    const bool samePlace = lastClick_ && QLineF(*lastClick_, at).length() <= kSamePlacePx;
    lastClick_ = at;
    const auto select = [this](const Pick& pick) {
        if (!pick.reference) {
            selectPlot(pick.plot);
            return;
        }
        selectPlot(-1);
        selectedReference_ = pick.reference;
        update();
    };
    if (picks.empty()) {
        select(Pick{});
        return;
    }
    // Where lines cross, a second click at the same place steps on to the next.
    const Pick now{selectedReference_ ? -1 : selected_, selectedReference_};
    const auto current = std::find(picks.begin(), picks.end(), now);
    if (samePlace && current != picks.end())
        select(std::next(current) == picks.end() ? picks.front() : *std::next(current));
    else
        select(picks.front());
}

const MapPlot* MapView::referencePlot(const ReferencePick& pick) const
{
    const auto& refs = geometry_.scene().references;
    if (pick.reference >= refs.size() || pick.plot >= refs[pick.reference].plots.size())
        return nullptr;
    return &refs[pick.reference].plots[pick.plot];
}

QPolygonF MapView::referenceLine(const MapPlot& m) const
{
    QPolygonF poly;
    if (m.lengthMiles <= 0)
        return poly;
    const QTransform toScreen = view_.transform();
    for (const GeoPoint& g : bearingLinePoints(m.latitude, m.longitude, m.bearingDeg, m.lengthMiles))
        poly << toScreen.map(worldFromGeo(g));
    return poly;
}

std::vector<MapView::ReferencePick> MapView::referencesAt(QPointF screen, double tolPx) const
{
    std::vector<std::pair<double, ReferencePick>> hits;
    const auto& refs = geometry_.scene().references;
    for (size_t r = 0; r < refs.size(); ++r)
        for (size_t i = 0; i < refs[r].plots.size(); ++i) {
            const QPolygonF line = referenceLine(refs[r].plots[i]);
            double nearest = std::numeric_limits<double>::max();
            for (qsizetype k = 0; k + 1 < line.size(); ++k)
                nearest = std::min(nearest, distanceToSegment(screen, line[k], line[k + 1]));
            if (nearest <= tolPx)
                hits.emplace_back(nearest, ReferencePick{r, i});
        }
    std::stable_sort(hits.begin(), hits.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<ReferencePick> picks;
    for (const auto& h : hits)
        picks.push_back(h.second);
    return picks;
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
    const bool plain = !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    switch (e->key()) {
    case Qt::Key_F:
        if (plain) {
            fitHunt();
            return;
        }
        break;
    case Qt::Key_N:
        if (plain) {
            setNight(!night_);
            return;
        }
        break;
    case Qt::Key_Home:
        followVehicle();
        return;
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
        toggleSelected();
        return;
    case Qt::Key_Escape:
        selectPlot(-1);
        return;
    default:
        break;
    }
    QWidget::keyPressEvent(e);
}

QMenu* MapView::contextMenuAt(QPoint at)
{
    syncSize();
    auto* menu = new QMenu(this);
    const auto hit = geometry_.hitTest(view_, at, kClickTolerancePx);
    if (hit) {
        selectPlot(*hit);
        const ProjectedPlot* pp = geometry_.plot(*hit);
        const bool excluded = pp && pp->plot.excluded;
        const int number = *hit;
        // Another station's bearing by its identity, as the readout names it.
        const QString name = pp && !pp->plot.label.isEmpty() ? pp->plot.label : QString::number(number);
        QAction* toggle = menu->addAction(excluded ? QStringLiteral("Restore bearing %1 to the fix").arg(name)
                                                   : QStringLiteral("Drop bearing %1 from the fix").arg(name));
        toggle->setObjectName(QStringLiteral("toggleBearing"));
        connect(toggle, &QAction::triggered, this, [this, number] { emit exclusionToggled(number); });
        menu->addSeparator();
    }
    QAction* fit = menu->addAction(QStringLiteral("Fit the hunt"));
    connect(fit, &QAction::triggered, this, &MapView::fitHunt);
    QAction* follow = menu->addAction(QStringLiteral("Follow the vehicle"));
    connect(follow, &QAction::triggered, this, &MapView::followVehicle);
    return menu;
}

void MapView::contextMenuEvent(QContextMenuEvent* e)
{
    QMenu* menu = contextMenuAt(e->pos());
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(e->globalPos());
}

void MapView::leaveEvent(QEvent* e)
{
    cursor_.reset();
    updateReadout();
    QWidget::leaveEvent(e);
}

} // namespace lumora
