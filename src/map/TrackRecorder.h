#pragma once
// This run's GPS track, kept small enough to draw at every fix: a receiver
// standing still or crawling adds nothing until it has moved a few metres,
// and a track that reaches its limit drops the points its shape needs least.

#include "map/MapScene.h"

#include <cstddef>
#include <vector>

namespace lumora {

class TrackRecorder {
public:
    enum class Change { None, Appended, Rewritten };

    explicit TrackRecorder(double minStepM = 5.0, std::size_t maxPoints = 20000);

    // A new position: Appended when it became the track's new last point,
    // Rewritten when that also thinned the older points (to three quarters
    // of the limit), None when it was too close to the last one kept.
    Change add(double latitude, double longitude);

    const std::vector<MapTrackPoint>& points() const { return points_; }
    double minStepM() const { return minStepM_; }
    std::size_t maxPoints() const { return maxPoints_; }

private:
    double minStepM_;
    std::size_t maxPoints_;
    std::vector<MapTrackPoint> points_;
};

// Ground distance in metres between two nearby points (a flat earth over a
// few hundred metres is far better than the GPS itself).
double nearbyDistanceM(const MapTrackPoint& a, const MapTrackPoint& b);
// How far p lies from the segment a-b, in metres.
double deviationM(const MapTrackPoint& p, const MapTrackPoint& a, const MapTrackPoint& b);

// Thins a track to at most `target` points, keeping both ends and the bends.
void thinTrack(std::vector<MapTrackPoint>& points, std::size_t target);

} // namespace lumora
