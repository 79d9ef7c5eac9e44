#pragma once
// Typed state behind the captions and values the windows show.

#include <cstdint>

namespace lumora {

// Where the position or the bearing comes from.
enum class Source : uint8_t { Manual, Instrument };

} // namespace lumora
