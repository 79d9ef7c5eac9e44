#pragma once
// What the map window draws: a plain copy of the hunt handed over by the
// window's owner, so the map never reaches into the program's state.
// Layers beyond this run's hunt (earlier hunts shown faded, other
// stations' bearings) are lists of the same plots with a look of their own.

#include <QColor>
#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

namespace lumora {

struct MapPlot {
    int number = 0;
    double latitude = 0, longitude = 0;
    double bearingDeg = 0;
    double lengthMiles = 0; // 0 = mark, no line
    bool excluded = false;  // excluded from the fix by the operator: drawn dashed and grey
    QDateTime time{};       // when it was taken (the readout shows it)
    QString origin{};       // where position and bearing came from, e.g. "GPS/DF"
    // Another station's bearing in a team hunt: its colour, and its
    // identity ("VAN2-7") for the label instead of the number.
    std::optional<QColor> colour{};
    QString label{};
};

// Another station of the team (or a TAK user) where it last said it was.
struct MapTeamVehicle {
    double latitude = 0, longitude = 0;
    QString text; // "VAN2 12 S", with "CLOCK +31 S" when its clock is off
    QColor colour;
};

struct MapTrackPoint {
    double latitude = 0, longitude = 0;
};

struct MapVehicle {
    double latitude = 0, longitude = 0;
    double courseDeg = 0;
    bool hasCourse = false;
    // The receiver stopped giving a position: drawn grey, with how long
    // ago its last one came, and distances are measured from that place.
    bool stale = false;
    int staleSeconds = 0;
};

struct MapFix {
    double latitude = 0, longitude = 0;
    double semiMajorM = 0, semiMinorM = 0, majorAzimuthDeg = 0;
};

// A layer of plots that are not this run's own: an earlier hunt shown for
// reference, or another station's bearings in a team hunt. Drawn under the
// run's own lines, not selectable, never part of the fit.
struct MapLayer {
    QString label;                 // e.g. a station's callsign, drawn by its plots
    QColor colour = QColor(128, 128, 128);
    double opacity = 1.0;          // below 1 for faded reference hunts
    std::vector<MapPlot> plots;
    std::optional<MapVehicle> vehicle; // a team member's vehicle, labelled
};

// An earlier hunt shown for reference, faded, apart from the current one.
struct MapReference {
    QString name;
    std::vector<MapPlot> plots;
    std::optional<MapFix> fix;
};

struct MapScene {
    std::vector<MapPlot> plots;        // in plot order
    // How many of the first plots are as they were in the scene before:
    // they need not be compared again (a team's hunt is long).
    size_t plotsUnchanged = 0;
    std::vector<MapTrackPoint> track;  // this run's GPS track
    std::optional<MapVehicle> vehicle; // current position
    std::optional<MapFix> fix;         // with its 95 % ellipse
    QColor vectorColour = QColor(255, 0, 0);
    std::vector<MapTeamVehicle> team; // the team's other vehicles
    std::vector<MapLayer> layers;      // drawn under the run's own plots
    std::vector<MapReference> references; // earlier hunts, under the current one
};

} // namespace lumora
