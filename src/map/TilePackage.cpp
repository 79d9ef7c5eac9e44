#include "map/TilePackage.h"

#include "common/NetworkModule.h"

// Set when the real reader is linked into the program (the tests); the
// program itself loads it from the network module.
extern "C" lumora::TilePackage* lumora_open_tile_package(const QString& path, QString* why) __attribute__((weak));

namespace lumora {

std::unique_ptr<TilePackage> openTilePackage(const QString& path, QString* why)
{
    using Open = TilePackage* (*)(const QString&, QString*);
    Open open = lumora_open_tile_package;
    if (!open)
        open = reinterpret_cast<Open>(networkModuleFunction("lumora_open_tile_package", why));
    return std::unique_ptr<TilePackage>(open ? open(path, why) : nullptr);
}

} // namespace lumora
