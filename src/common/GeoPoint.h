#pragma once

namespace lumora {

// A point on the ellipsoid in degrees: north and east positive.
struct GeoPoint {
    double latitude = 0;
    double longitude = 0;
};

} // namespace lumora
