#pragma once
// An MBTiles package (the SQLite tile file QGIS, MOBAC and others write),
// read through Qt's SQLite driver in the network module, which is loaded
// when the first package is found. Used on one thread only: the one that
// opened it, which also closes it.

#include <QByteArray>
#include <QString>

#include <memory>
#include <vector>

namespace lumora {

class TilePackage {
public:
    virtual ~TilePackage() = default;
    // The zoom levels it holds tiles at (0 to 22), unsorted.
    virtual std::vector<int> levels() = 0;
    // The tile's file bytes (rows counted from the north, as in the
    // folder), empty when it has none.
    virtual QByteArray tile(int z, int x, int y) = 0;
};

// Null when the file is not a package with tiles, or (with the reason in
// `why`) when packages cannot be read here.
std::unique_ptr<TilePackage> openTilePackage(const QString& path, QString* why);

} // namespace lumora

// The network module's opener, found by name.
extern "C" lumora::TilePackage* lumora_open_tile_package(const QString& path, QString* why);
