// libFuzzer target for the tile decoder. Whatever the bytes, a tile is
// either refused or a 256-pixel square ready to draw, and one is taken
// only when its header declares a square of 64 to 1024 pixels in PNG or
// JPEG: a small file that unpacks to a huge picture never reaches the
// cache. A broken property aborts, so that libFuzzer keeps the input.
#include "Broken.h"
#include "map/TileCache.h"

#include <QBuffer>
#include <QImageReader>

#include <cstdint>

using namespace lumora;
using fuzz::broken;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QImage tile = decodeTile(bytes);
    if (tile.isNull())
        return 0;
    if (tile.size() != QSize(kTileDrawSize, kTileDrawSize))
        broken("tile of %d x %d", tile.width(), tile.height());
    if (tile.format() != QImage::Format_ARGB32_Premultiplied)
        broken("tile in format %d", int(tile.format()));
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    const QByteArray format = reader.format();
    const QSize declared = reader.size();
    if (format != "png" && format != "jpeg" && format != "jpg")
        broken("a tile taken from %s data", format.constData());
    if (declared.width() != declared.height() || declared.width() < kTileSmallestSide
        || declared.width() > kTileLargestSide)
        broken("a tile taken whose header declares %d x %d", declared.width(), declared.height());
    return 0;
}
