#pragma once
// The map: the hunt drawn in Web Mercator over offline tiles. It shows a
// MapScene handed to it; a click selects a bearing line and the operator
// drops or restores the selected one deliberately (Delete, or the line's
// context menu), which the view reports. It keeps no state of the hunt.

#include "map/MapGeometry.h"
#include "map/MapScene.h"
#include "map/Mercator.h"
#include "map/TileCache.h"

#include <QColor>
#include <QImage>
#include <QLineF>
#include <QTimer>
#include <QWidget>

#include <optional>
#include <unordered_map>
#include <vector>

class QMenu;

namespace lumora {

// The colours of the map's own drawing, by day and for a dark cab.
struct MapPalette {
    QColor background, excluded, track, vehicle, stale, fix, text, halo, grid, readoutBack;
    int tileVeil = 0; // alpha of a dark veil over the tiles
    static MapPalette day();
    static MapPalette night();
};

class MapView : public QWidget {
    Q_OBJECT
public:
    explicit MapView(QWidget* parent = nullptr);

    // The first scene with anything in it fits the view to the hunt.
    void setScene(const MapScene& scene);
    // A GPS fix: the track's new points and the vehicle, with the plots,
    // the fix and the drawn base of the map kept as they are.
    void setMotion(const std::vector<MapTrackPoint>& track, const std::optional<MapVehicle>& vehicle);
    const MapScene& scene() const { return geometry_.scene(); }
    // The team's other vehicles, redrawn without touching the plots.
    void setTeamVehicles(const std::vector<MapTeamVehicle>& vehicles);
    const std::vector<MapTeamVehicle>& teamVehicles() const { return teamVehicles_; }
    // Whether the map is kept as a picture between frames (it draws slowly).
    bool keepsPicture() const { return keepPicture_; }
    // Whether a long hunt's lines are still being drawn, slice by slice.
    bool drawingLines() const { return slice_.isActive() || linesDirty_; }
    const MapGeometry& projected() const { return geometry_; }

    // The folder holding the tiles as {z}/{x}/{y}.png and *.mbtiles
    // (normally `<dataFolder>/tiles`); an empty or missing folder draws none.
    void setTileFolder(const QString& folder);
    TileCache& tiles() { return tiles_; }
    // Looks again for tiles that were missing (a timer does it every
    // kTileRescanMs while the map is shown).
    void recheckTiles();
    // Whether the last paint found no usable tile for the view (and says so).
    bool showsNoTileNote() const { return noTileNote_; }

    const Viewport& viewport() const { return view_; }
    void setViewport(const Viewport& view); // takes centre and zoom; the size stays the widget's

    void fitHunt();          // the lines, the track, the fix (and its ellipse when of the hunt's scale)
    void followVehicle();    // keep the vehicle centred until the operator pans
    bool isFollowing() const { return following_; }

    // The selected plot (highlighted, its details in the readout), or -1.
    int selectedPlot() const { return selected_; }
    void selectPlot(int number);
    // A line of an earlier hunt selected for the readout only (it takes no
    // part in the fix): the reference's and the plot's index, or nothing.
    struct ReferencePick {
        size_t reference = 0, plot = 0;
        bool operator==(const ReferencePick& o) const { return reference == o.reference && plot == o.plot; }
    };
    const std::optional<ReferencePick>& selectedReference() const { return selectedReference_; }
    // Asks for the selected bearing to be dropped from the fix or restored.
    void toggleSelected();

    bool isNight() const { return night_; }
    void setNight(bool night);
    bool tilesShown() const { return tilesShown_; }
    void setTilesShown(bool shown);
    const MapPalette& palette() const { return palette_; }

    // The view as the operator sees it, overlays included.
    QImage picture();

    // The menu a right click at `at` opens: for a line there, dropping or
    // restoring it; the caller owns it.
    QMenu* contextMenuAt(QPoint at);

    // Redraw everything at the next paint (the drawn map is kept between
    // paints that change nothing but the cursor readout).
    void invalidate();
    // Redraw the ground (tiles, graticule) at the next paint, the lines
    // kept as drawn: what a batch of arriving tiles does.
    void invalidateGround();

    static QColor backgroundColour() { return MapPalette::day().background; }
    static QColor excludedColour() { return MapPalette::day().excluded; }
    static QColor trackColour() { return MapPalette::day().track; }
    static QColor vehicleColour() { return MapPalette::day().vehicle; }
    static QColor fixColour() { return MapPalette::day().fix; }
    static constexpr double kClickTolerancePx = 5.0;
    // A second click within this of the first steps to the next line there.
    static constexpr double kSamePlacePx = 4.0;
    static constexpr int kTileRescanMs = 5000;
    static constexpr int kSettleMs = 80;
    static constexpr int kTileBatchMs = 30;

signals:
    void selectionChanged(int plotNumber); // -1: none
    void exclusionToggled(int plotNumber);
    void nightChanged(bool night);
    void tilesShownChanged(bool shown);
    void followingChanged(bool following);

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    void syncSize();
    void viewChanged();
    void operatorMovedView(); // ends following and automatic fitting
    void setFollowing(bool following);
    bool keepVehicleCentred(); // true when the view moved
    void clickAt(QPointF at);
    void drawGround(QPainter& p);
    void renderLines();
    // The references, the other layers and the plots' lines up to `plotsTo`.
    void drawLines(QPainter& p, size_t plotsTo = SIZE_MAX);
    void drawMoving(QPainter& p); // over the map that stays put
    void drawOverlays(QPainter& p);
    void drawVehicleAndFixCentre(QPainter& p);
    void drawTeamVehicles(QPainter& p);
    void drawSelection(QPainter& p);
    void placeLabels();
    void drawTiles(QPainter& p);
    struct Graticule {
        double step = 0;
        std::vector<QLineF> lines;
        std::vector<std::pair<QPointF, QString>> labels;
    };
    Graticule graticule() const;
    void drawGraticule(QPainter& p);
    void drawGraticuleLabels(QPainter& p);
    void drawLayers(QPainter& p);
    // The plots' lines from plot `from` (an index) up to `to`.
    void drawPlots(QPainter& p, size_t from = 0, size_t to = SIZE_MAX);
    void drawAddedPlots();
    void drawNextSlice();
    void drawTrack(QPainter& p);
    void drawFixArea(QPainter& p);
    void drawFixOutline(QPainter& p);
    void drawReferences(QPainter& p);
    void drawScaleBar(QPainter& p);
    void drawNorthArrow(QPainter& p);
    void drawReadout(QPainter& p);
    QStringList readoutLines() const;
    QFont readoutFont() const;
    QRectF readoutBox(const QStringList& lines) const;
    void updateReadout();
    void drawNote(QPainter& p);
    void haloText(QPainter& p, const QPointF& baseline, const QString& text, const QColor& colour);
    QRectF scaleBarBox() const;
    QRectF northArrowBox() const;
    QRectF noteBox() const;
    static QString homeShortened(const QString& folder);

    MapGeometry geometry_;
    Viewport view_;
    TileCache tiles_;
    QTimer rescan_;
    QTimer tileRedraw_;
    std::vector<TileKey> missingInView_;
    bool noTileNote_ = false;
    bool tilesShown_ = true;
    bool night_ = false;
    MapPalette palette_ = MapPalette::day();
    bool autoFit_ = false;  // refit on resize until the operator moves the view
    bool everFitted_ = false;
    bool following_ = false;
    int selected_ = -1;
    std::optional<ReferencePick> selectedReference_;
    // The reference lines within tolPx of `screen`, nearest first.
    std::vector<ReferencePick> referencesAt(QPointF screen, double tolPx) const;
    const MapPlot* referencePlot(const ReferencePick& pick) const;
    QPolygonF referenceLine(const MapPlot& plot) const; // on the screen
    std::optional<QPointF> lastClick_;

    bool pressed_ = false;
    bool dragging_ = false;
    bool swallowRelease_ = false; // the release that ends a double-click
    QPointF pressPos_;
    QPointF lastPos_;
    std::optional<QPointF> cursor_;

    // The drawn map in layers, each kept until what it shows changes: the
    // lines (the hunt, references and the fix, per view, redrawn when the
    // scene or palette changes; kept apart once tiles arrive, which redraw
    // the ground under them), the map that stays put (tiles, graticule and
    // lines), and the plot numbers to go over the track. A GPS update with
    // the view still draws the map that stays put again, with the track and
    // the vehicle over it, straight onto the window.
    QImage lines_;
    QImage still_;
    // The picture is kept only while the map takes a while to draw (tiles
    // scaled, a long hunt); a map drawn in a moment is drawn each time.
    static constexpr qint64 kKeepPictureNs = 3'000'000;
    bool keepPicture_ = false;
    int slowDraws_ = 0; // full draws in a row over kKeepPictureNs
    void dropPictures();
    QSize drawnPixels_;
    qreal drawnRatio_ = 0;
    QRect readoutDrawn_; // where the readout was last drawn
    // The plot numbers with their halo and where they go on the screen.
    struct LabelPlacement {
        QPointF at;
        QImage image;
    };
    std::vector<LabelPlacement> labelPlacements_;
    bool groundDirty_ = true;
    bool linesDirty_ = true;
    // Plots added since the lines were drawn, from this index on: drawn over
    // them, unless the lines are drawn anew anyway.
    std::optional<size_t> addedFrom_;
    bool linesDense_ = false; // the lines last drawn whole were dense
    // A hunt of more than kSliceFrom lines has them drawn kSliceLines at a
    // time, a slice per turn of the event loop, so that no frame waits for
    // all of them (600 lines across the view take about 6 ms).
    static constexpr size_t kSliceFrom = 2000;
    static constexpr size_t kSliceLines = 600;
    // The first slice shares its turn with the ground and the plot numbers.
    static constexpr size_t kFirstSliceLines = 150;
    size_t linesTo_ = 0; // the plots whose lines the picture holds
    QTimer slice_;
    bool linesKept_ = false; // lines_ holds them for the view drawn
    // While the wheel turns or a drag goes on, the drawn map is shown moved
    // and scaled to the new view at once, and drawn anew once it settles.
    Viewport baseView_;
    bool provisional_ = false;
    QTimer settle_;
    // Plot numbers drawn once with their halo, by number and colour.
    struct LabelKey {
        int number;
        QRgb colour;
        bool operator==(const LabelKey& o) const { return number == o.number && colour == o.colour; }
    };
    struct LabelHash {
        size_t operator()(const LabelKey& k) const { return std::hash<quint64>()((quint64(quint32(k.number)) << 32) ^ k.colour); }
    };
    std::unordered_map<LabelKey, QImage, LabelHash> labelImages_;
    std::unordered_map<QString, QImage> haloTexts_; // other texts with their halo
    std::vector<MapTeamVehicle> teamVehicles_;
};

} // namespace lumora
