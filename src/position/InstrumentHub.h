#pragma once
// The one owner of the sources and their heartbeats. Both lines feed it
// typed readings (the serial line: RMC fixes and DF reports; gpsd: fixes
// and headings); it keeps the state the Parts give the program (the
// heartbeats, speed, course, the bearing) and tells the caller what each
// reading means for the displays. It knows no display.

#include "common/ControlTypes.h"
#include "common/GeoPoint.h"
#include "position/Motion.h"
#include "position/Readings.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>

namespace lumora {

// What a DF report comes to.
struct BearingOutcome {
    enum Kind : uint8_t {
        Ignored,  // the bearing source is manual
        NoGps,    // no valid fix within ten seconds: dashes
        TooSlow,  // 2 knots or less and no heading: S P D
        Turning,  // turning faster than the limit: not plotted
        Shown,    // a bearing from north
    };
    Kind kind = Ignored;
    int bearing = 0;            // Shown: 0..359
    bool byHeading = false;     // Shown: relative + true heading
    double turnRate = 0;        // Turning: degrees per second
    std::optional<int> quality; // Shown: the unit's figure
};

class InstrumentHub {
public:
    static constexpr int16_t kHeartbeat = 10; // seconds
    // A heading older than this at a report's moment is not used.
    static constexpr qint64 kHeadingFreshMs = 3000;

    void setPositionSource(Source s) { position_ = s; }
    void setBearingSource(Source s) { bearing_ = s; }
    Source positionSource() const { return position_; }
    Source bearingSource() const { return bearing_; }
    // Which line's fixes count; the other's are not the position.
    void setPositionFeed(PositionFeed f);
    PositionFeed positionFeed() const { return feed_; }

    // A fix, or a receiver without one. False when it is not from the
    // chosen feed and changed nothing.
    bool takePosition(const PositionReading& r);
    void takeHeading(const HeadingReading& h);
    BearingOutcome takeDfReport(const DfReading& d);

    struct TickResult {
        bool positionLost = false; // no fix for ten seconds (every tick while silent)
        bool bearingLost = false;  // no usable report for ten seconds
    };
    // Once a second.
    TickResult tick();

    int16_t GPS_TIMEOUT() const { return GPS_TIMEOUT_; }
    int16_t DF_TIMEOUT() const { return DF_TIMEOUT_; }
    int16_t SPEED() const { return SPEED_; }
    int16_t COURSE() const { return COURSE_; }
    int16_t BEARING() const { return BEARING_; }
    const QByteArray& lastSentence() const { return lastSentence_; }
    // The receiver's last fix at full precision, while it is alive.
    std::optional<GeoPoint> preciseFix() const { return GPS_TIMEOUT_ > 0 ? precise_ : std::nullopt; }
    // The quality figure of the bearing last shown, while it is alive.
    std::optional<int> bearingQuality() const { return DF_TIMEOUT_ > 0 ? quality_ : std::nullopt; }

private:
    Source position_ = Source::Manual;
    Source bearing_ = Source::Manual;
    PositionFeed feed_ = PositionFeed::Serial;
    int16_t GPS_TIMEOUT_ = 0;
    int16_t DF_TIMEOUT_ = 0;
    int16_t SPEED_ = 0;
    int16_t COURSE_ = 0;
    int16_t BEARING_ = 0;
    QByteArray lastSentence_;
    QString fixDevice_; // gpsd's device of the last fix
    std::optional<GeoPoint> precise_;
    std::optional<int> quality_;
    MotionHistory courses_;  // from fixes moving fast enough for a course
    MotionHistory headings_; // true headings
};

} // namespace lumora
