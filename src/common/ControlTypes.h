#pragma once
// Typed state behind the captions and values the windows show.

#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>

namespace lumora {

// Where the position or the bearing comes from.
enum class Source : uint8_t { Manual, Instrument };

// The hemispheres; the buttons, the settings file and the RMC sentence
// show them as the letters N, S, E and W.
enum class LatHemisphere : uint8_t { North, South };
enum class LongHemisphere : uint8_t { East, West };

inline QString letter(LatHemisphere h)
{
    return h == LatHemisphere::South ? QStringLiteral("S") : QStringLiteral("N");
}
inline QString letter(LongHemisphere h)
{
    return h == LongHemisphere::West ? QStringLiteral("W") : QStringLiteral("E");
}
inline LatHemisphere other(LatHemisphere h)
{
    return h == LatHemisphere::North ? LatHemisphere::South : LatHemisphere::North;
}
inline LongHemisphere other(LongHemisphere h)
{
    return h == LongHemisphere::East ? LongHemisphere::West : LongHemisphere::East;
}
// The hemisphere a letter names; nothing for any other text.
inline std::optional<LatHemisphere> latHemisphereOf(QStringView text)
{
    if (text == QLatin1String("N"))
        return LatHemisphere::North;
    if (text == QLatin1String("S"))
        return LatHemisphere::South;
    return std::nullopt;
}
inline std::optional<LongHemisphere> longHemisphereOf(QStringView text)
{
    if (text == QLatin1String("E"))
        return LongHemisphere::East;
    if (text == QLatin1String("W"))
        return LongHemisphere::West;
    return std::nullopt;
}

} // namespace lumora
