// libFuzzer target for the Map.ini reader. Whatever the file holds, the
// place it gives is one a person could have made (within the bounds), the
// values written back the way the window writes them read back the same,
// and a file the window wrote appended after any text wins over it (the
// last line of a key counts). A broken property aborts, so that libFuzzer
// keeps the input.
#include "Broken.h"
#include "map/MapIni.h"

#include <cstdint>

using namespace lumora;
using fuzz::broken;

namespace {

void checkBounds(const MapIniValues& v)
{
    if (!v.place)
        return;
    const QRect& r = *v.place;
    if (r.width() < kMapSmallestSide || r.width() > kMapLargestSide || r.height() < kMapSmallestSide
        || r.height() > kMapLargestSide)
        broken("size %d x %d out of bounds", r.width(), r.height());
    if (std::abs(r.x()) > kMapFarthestCorner || std::abs(r.y()) > kMapFarthestCorner)
        broken("corner %d, %d out of bounds", r.x(), r.y());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const MapIniValues v = parseMapIni(bytes);
    checkBounds(v);
    if (bytes.size() > kMapIniByteLimit && (v.place || v.night || !v.tiles))
        broken("a file over the size bound gave values");

    const QByteArray written = formatMapIni(v);
    if (!(parseMapIni(written) == v))
        broken("written values do not read back the same");

    // The window's own file after whatever stood there: its values win.
    MapIniValues mine;
    mine.place = QRect(12, 34, 567, 321);
    mine.night = !v.night;
    mine.tiles = !v.tiles;
    const QByteArray appended = bytes + "\n" + formatMapIni(mine);
    if (appended.size() <= kMapIniByteLimit && !(parseMapIni(appended) == mine))
        broken("the last lines did not win");
    return 0;
}
