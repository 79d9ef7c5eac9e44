#pragma once
// What the map window draws: a plain copy of the hunt handed over by the
// window's owner, so the map never reaches into the program's state.

#include <QColor>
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
    // Another station's bearing in a team hunt: its colour, and its
    // identity ("VAN2-7") for the label instead of the number.
    std::optional<QColor> colour;
    QString label;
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
};

struct MapFix {
    double latitude = 0, longitude = 0;
    double semiMajorM = 0, semiMinorM = 0, majorAzimuthDeg = 0;
};

// An earlier hunt shown for reference, faded, apart from the current one.
struct MapReference {
    QString name;
    std::vector<MapPlot> plots;
    std::optional<MapFix> fix;
};

struct MapScene {
    std::vector<MapPlot> plots;        // in plot order
    std::vector<MapTrackPoint> track;  // this run's GPS track
    std::optional<MapVehicle> vehicle; // current position
    std::optional<MapFix> fix;         // with its 95 % ellipse
    QColor vectorColour = QColor(255, 0, 0);
    std::vector<MapTeamVehicle> team; // the team's other vehicles
    std::vector<MapReference> references; // earlier hunts, under the current one
};

} // namespace lumora
