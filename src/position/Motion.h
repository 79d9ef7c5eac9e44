#pragma once
// Which way the vehicle points at a DF report's moment, and how fast it
// turns then: a short history of courses and headings with their times.

#include <QDateTime>
#include <deque>
#include <optional>

namespace lumora {

struct MotionSample {
    double direction = 0;               // degrees from north
    std::optional<double> receiverTime; // seconds, on the receiver's clock
    QDateTime received;                 // arrival
};

class MotionHistory {
public:
    // Above this a relative bearing is not taken: the antenna swings.
    static constexpr double kTurnLimit = 3.0; // degrees per second
    // Readings further apart than this say nothing of the turn between.
    static constexpr double kRateSpan = 5.0; // seconds
    // ... and readings closer than this are one moment.
    static constexpr double kRateMinSpan = 0.5; // seconds
    static constexpr int kKept = 16;

    void add(const MotionSample& s);
    void clear() { samples_.clear(); }
    bool empty() const { return samples_.empty(); }

    // The last sample that had arrived by `at`, not older than `maxAgeMs`.
    std::optional<MotionSample> at(const QDateTime& at, qint64 maxAgeMs) const;
    // Degrees per second between the sample in force at `at` and the last
    // one at least kRateMinSpan before it (by the receiver's clock when
    // both have it); nullopt when there is none within kRateSpan.
    std::optional<double> turnRateAt(const QDateTime& at) const;

private:
    std::deque<MotionSample> samples_;
};

// The smaller angle between two directions, 0..180.
double angleBetween(double a, double b);

} // namespace lumora
