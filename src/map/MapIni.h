#pragma once
// Map.ini: the map window's place and size and the operator's view
// choices, beside the 20-line settings file. Read as plain key=value
// lines under [Group] headers (the layout QSettings writes), so that a
// file of an earlier version still reads; bounded in size, since the
// file may have been edited or replaced by anything.

#include <QByteArray>
#include <QRect>

#include <optional>

namespace lumora {

struct MapIniValues {
    std::optional<QRect> place; // the window's client area
    bool night = false;         // the night palette
    bool tiles = true;          // tiles drawn under the hunt
    bool operator==(const MapIniValues& o) const
    {
        return place == o.place && night == o.night && tiles == o.tiles;
    }
};

// A file larger than this is not one the program wrote: it is ignored.
constexpr qint64 kMapIniByteLimit = 16 * 1024;
// A place outside these bounds is not a window a person made.
constexpr int kMapSmallestSide = 100;
constexpr int kMapLargestSide = 20000;
constexpr int kMapFarthestCorner = 100000;

MapIniValues parseMapIni(const QByteArray& bytes);
QByteArray formatMapIni(const MapIniValues& values);

} // namespace lumora
