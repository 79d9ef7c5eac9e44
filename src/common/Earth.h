#pragma once
// The constants of the globe, in one place.

namespace lumora {

constexpr double kPi = 3.14159265358979323846;
constexpr double kRadiansPerDegree = kPi / 180.0;
// The mean radius (IUGG), for distances on a sphere.
constexpr double kEarthRadiusM = 6371008.8;
// The sphere of Web Mercator (EPSG:3857) is WGS 84's semi-major axis by
// definition; tiles and their scale follow it, distances do not.
constexpr double kWebMercatorRadiusM = 6378137.0;

} // namespace lumora
