#include "position/InstrumentHub.h"

#include <cmath>

namespace lumora {

void InstrumentHub::setPositionFeed(PositionFeed f)
{
    if (f == feed_)
        return;
    feed_ = f;
    // The other line's receiver is not this one: its fix, course and
    // turn history end here.
    GPS_TIMEOUT_ = 0;
    SPEED_ = 0;
    COURSE_ = 0;
    lastSentence_.clear();
    precise_.reset();
    courses_.clear();
    headings_.clear();
}

bool InstrumentHub::takePosition(const PositionReading& r)
{
    if (r.feed != feed_)
        return false;
    // gpsd speaks for every receiver it holds: a second one without a fix
    // does not blank the position the first one gives.
    if (!r.valid && GPS_TIMEOUT_ > 0 && !fixDevice_.isEmpty() && r.device != fixDevice_)
        return false;
    if (!r.valid) {
        lastSentence_.clear();
        GPS_TIMEOUT_ = 0;
        precise_.reset();
        courses_.clear();
        return true;
    }
    lastSentence_ = r.text;
    fixDevice_ = r.device;
    GPS_TIMEOUT_ = kHeartbeat;
    SPEED_ = r.speed;
    COURSE_ = r.course;
    precise_ = r.precise;
    // A course below the speed gate is the receiver's noise, not a turn.
    if (r.speed >= 3)
        courses_.add({r.track.value_or(r.course), r.receiverTime, r.received});
    return true;
}

void InstrumentHub::takeHeading(const HeadingReading& h)
{
    if (!std::isfinite(h.heading) || h.heading < 0.0 || h.heading >= 360.0)
        return;
    headings_.add({h.heading, h.receiverTime, h.received});
}

BearingOutcome InstrumentHub::takeDfReport(const DfReading& d)
{
    BearingOutcome out;
    DF_TIMEOUT_ = kHeartbeat;
    if (bearing_ == Source::Manual)
        return out;
    quality_.reset();
    if (GPS_TIMEOUT_ < 1) {
        DF_TIMEOUT_ = 0;
        out.kind = BearingOutcome::NoGps;
        return out;
    }
    // A true heading of the report's moment makes the bearing whatever the
    // speed; without one the course does, and only while moving.
    const std::optional<MotionSample> heading = headings_.at(d.received, kHeadingFreshMs);
    int direction = COURSE_;
    std::optional<double> rate;
    if (heading) {
        direction = static_cast<int>(std::floor(heading->direction));
        rate = headings_.turnRateAt(d.received);
        out.byHeading = true;
    } else {
        if (SPEED_ < 3) {
            DF_TIMEOUT_ = 0;
            out.kind = BearingOutcome::TooSlow;
            return out;
        }
        rate = courses_.turnRateAt(d.received);
    }
    if (rate && *rate > MotionHistory::kTurnLimit) {
        DF_TIMEOUT_ = 0;
        out.kind = BearingOutcome::Turning;
        out.turnRate = *rate;
        return out;
    }
    BEARING_ = static_cast<int16_t>(((direction + d.relative) % 360 + 360) % 360);
    quality_ = d.quality;
    out.kind = BearingOutcome::Shown;
    out.bearing = BEARING_;
    out.quality = d.quality;
    return out;
}

InstrumentHub::TickResult InstrumentHub::tick()
{
    TickResult t;
    if (GPS_TIMEOUT_ > 0)
        --GPS_TIMEOUT_;
    if (GPS_TIMEOUT_ < 1) {
        lastSentence_.clear();
        COURSE_ = 0;
        SPEED_ = 0;
        precise_.reset();
        // A course from before the receiver fell silent says nothing of a
        // turn now.
        courses_.clear();
        t.positionLost = true;
    }
    if (DF_TIMEOUT_ > 0)
        --DF_TIMEOUT_;
    t.bearingLost = bearing_ == Source::Instrument && DF_TIMEOUT_ < 1;
    return t;
}

} // namespace lumora
