#pragma once
// Flat-earth bearing geometry: one nautical mile is one minute of arc,
// statute miles are divided by 1.152, and east-west offsets are widened
// by the cosine of the latitude. The constants are kept exactly as the
// hunt files have always been drawn with them.

#include "common/ControlTypes.h"

#include <QString>
#include <array>

namespace lumora {

struct PositionInput {
    std::array<QString, 13> digits; // position cell values, display order
    LatHemisphere latHemisphere = LatHemisphere::North;
    LongHemisphere longHemisphere = LongHemisphere::East;
};

struct Position {
    float latitude = 0;
    float longitude = 0;
};

Position computePosition(const PositionInput& in);

struct Offsets {
    float deltaLatitude = 0;
    float deltaLongitude = 0;
};

// bearingDigits are the three bearing cell values; a range of 0 (a mark,
// or a direction finder gone silent) gives no line.
Offsets computeEndpoint(const std::array<QString, 3>& bearingDigits, const QString& range, float latitude);

} // namespace lumora
