#pragma once
// The map: the hunt drawn in Web Mercator over offline tiles. It shows a
// MapScene handed to it and reports clicks on bearing lines; it keeps no
// state of the hunt itself.

#include "map/MapGeometry.h"
#include "map/MapScene.h"
#include "map/Mercator.h"
#include "map/TileCache.h"

#include <QColor>
#include <QImage>
#include <QStaticText>
#include <QWidget>

#include <optional>
#include <unordered_map>

namespace lumora {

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
    const MapGeometry& projected() const { return geometry_; }

    // The folder holding the tiles as {z}/{x}/{y}.png (normally
    // `<dataFolder>/tiles`); an empty or missing folder draws none.
    void setTileFolder(const QString& folder);

    const Viewport& viewport() const { return view_; }
    void setViewport(const Viewport& view); // takes centre and zoom; the size stays the widget's

    void fitHunt();          // everything: plots, line ends, track, vehicle, fix
    void followVehicle();    // keep the vehicle centred until the operator pans
    bool isFollowing() const { return following_; }

    // Redraw everything at the next paint (the drawn map is kept between
    // paints that change nothing but the cursor readout).
    void invalidate();

    static QColor backgroundColour() { return QColor(236, 233, 226); }
    static QColor excludedColour() { return QColor(128, 128, 128); }
    static QColor trackColour() { return QColor(0, 110, 220); }
    static QColor vehicleColour() { return QColor(20, 20, 140); }
    static QColor fixColour() { return QColor(170, 0, 200); }
    static constexpr double kClickTolerancePx = 5.0;

signals:
    void lineClicked(int plotNumber);

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void leaveEvent(QEvent* e) override;

private:
    void syncSize();
    void viewChanged();
    void operatorMovedView(); // ends following and automatic fitting
    bool keepVehicleCentred(); // true when the view moved
    void renderBase();
    void composeLayer();
    void drawVehicleAndFixCentre(QPainter& p);
    void drawTeamVehicles(QPainter& p);
    void drawLabels(QPainter& p);
    void drawTiles(QPainter& p);
    void drawGraticule(QPainter& p);
    void drawPlots(QPainter& p);
    void drawTrack(QPainter& p);
    void drawFix(QPainter& p);
    void drawReferences(QPainter& p);
    void drawScaleBar(QPainter& p);
    void drawNorthArrow(QPainter& p);
    void drawReadout(QPainter& p);

    MapGeometry geometry_;
    Viewport view_;
    TileCache tiles_;
    bool autoFit_ = false;  // refit on resize until the operator moves the view
    bool everFitted_ = false;
    bool following_ = false;

    bool pressed_ = false;
    bool dragging_ = false;
    bool swallowRelease_ = false; // the release that ends a double-click
    QPointF pressPos_;
    QPointF lastPos_;
    std::optional<QPointF> cursor_;

    // The drawn map in two layers: what stays put while the vehicle drives
    // (tiles, graticule, plots, fix) and that with the track and vehicle
    // over it. A GPS update with the view still redraws only the second.
    QImage base_;
    QImage layer_;
    bool baseDirty_ = true;
    bool layerDirty_ = true;
    std::unordered_map<int, QStaticText> labelTexts_;
    std::vector<MapTeamVehicle> teamVehicles_;
};

} // namespace lumora
