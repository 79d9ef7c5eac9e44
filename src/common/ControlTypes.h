#pragma once
// Typed settings behind the captions and values the windows show.

#include <cstdint>

namespace lumora {

// Where the position or the bearing comes from.
enum class Source : uint8_t { Manual, Instrument };

enum class LatHemisphere : uint8_t { North, South };
enum class LongHemisphere : uint8_t { East, West };

} // namespace lumora
