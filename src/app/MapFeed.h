#pragma once
// What the map window shows, gathered from the program's state: the hunt's
// plots, the live fix and the operator's exclusions, the vector colour,
// and this run's GPS track with the vehicle. The map is handed plain
// copies and never reaches into the subsystems.

#include "map/MapScene.h"
#include "map/TrackRecorder.h"

#include <QObject>

#include <set>

#include <optional>

namespace lumora {

class Form_Kest_Bearcast;
class TeamSession;
struct Plot;

class MapFeed : public QObject {
    Q_OBJECT
public:
    explicit MapFeed(Form_Kest_Bearcast& form, QObject* parent = nullptr);

    const MapScene& scene() const { return scene_; }
    const TrackRecorder& track() const { return track_; }
    bool hasGps() const { return hasGps_; }

    // The operator's choice on the map: the plot leaves the fix, or comes back.
    void toggleExclusion(int plot);

    // A position from the receiver at its full precision: the vehicle
    // moves and the track grows. The serial line's RMC fixes come here
    // through Instruments::gpsFix; a source with more digits (gpsd, a
    // receiver's own sentence) calls this directly. courseDeg is empty
    // while the receiver stands still.
    void receiverPosition(double latitude, double longitude, std::optional<double> courseDeg);
    // Once a second: a receiver gone quiet (the position shows dashes)
    // leaves the vehicle stale, with how long ago its last position came.
    void tick();
    // Before the first plot or GPS fix, the vehicle is the position the
    // displays hold (the settings' position after start-up), so that the
    // map opens where the operator is rather than on the whole world.
    void showDisplayedPosition();
    // Other stations' lines in their colours with their identities, and
    // their vehicles with callsign and age.
    void showTeam(const TeamSession& team);
    // An earlier hunt file or journal shown faded beside this hunt, never
    // part of it; false and why when the file is not a hunt.
    bool addReference(const QString& path, QString* error);
    void clearReferences();

signals:
    // The plots, the fix, the colour or the whole track changed.
    void sceneChanged();
    // Only the vehicle moved, and the track may have grown at its end.
    void moved();
    // Only the team's other vehicles moved or aged.
    void teamMoved();

private:
    void rebuildStill();
    void gpsFix(double latitude, double longitude, int course, int speed);
    void plotAdded(const Plot& plot);
    void teamChanged();
    void huntContinued();

    Form_Kest_Bearcast& form_;
    MapScene scene_;
    // What the scene's plots were made from: the exclusions, and whether
    // the team's colours were in.
    std::set<int> excludedSeen_;
    bool teamSeen_ = false;
    TrackRecorder track_;
    bool hasGps_ = false;
    const TeamSession* team_ = nullptr;
    int secondsSinceFix_ = 0;
};

} // namespace lumora
