#pragma once
// Map tiles read from disk only, never from the network: a standard
// slippy-map folder `<folder>/{z}/{x}/{y}.png` of 256 px tiles. A tile that
// is missing or cannot be decoded is simply not drawn.

#include "map/Mercator.h"

#include <QImage>
#include <QRectF>
#include <QString>

#include <cstdint>
#include <list>
#include <unordered_map>
#include <vector>

namespace lumora {

struct TileKey {
    int z = 0, x = 0, y = 0;
    bool operator==(const TileKey& o) const { return z == o.z && x == o.x && y == o.y; }
};

// The tile's square in zoom-0 world pixels.
QRectF tileWorldRect(const TileKey& key);

// The tiles at level z that cover the visible world rectangle, row by row,
// clipped to the world; empty when there would be more than maxTiles.
std::vector<TileKey> tilesCovering(const QRectF& visibleWorld, int z, int maxTiles = 256);

// The level to draw at view zoom `viewZoom` among the levels present:
// the nearest one, but never more than one level finer than the view (its
// tiles would be too many and too small); -1 when none fits.
int chooseTileLevel(double viewZoom, const std::vector<int>& levels);

class TileCache {
public:
    explicit TileCache(int capacity = 160);

    // The folder holding {z}/{x}/{y}.png; empties the cache.
    void setFolder(const QString& folder);
    QString folder() const { return folder_; }
    // Zoom levels with a folder of their own, ascending (read at setFolder).
    const std::vector<int>& levels() const { return levels_; }

    // The decoded tile, or a null image when it is missing or broken.
    // Either answer is remembered, so a bad tile is read once.
    const QImage& tile(const TileKey& key);

    int size() const { return int(entries_.size()); }
    int capacity() const { return capacity_; }
    int diskReads() const { return diskReads_; }

private:
    struct Entry {
        TileKey key;
        QImage image;
    };
    static std::uint64_t hash(const TileKey& k);

    QString folder_;
    std::vector<int> levels_;
    int capacity_;
    int diskReads_ = 0;
    std::list<Entry> entries_; // most recently used first
    std::unordered_map<std::uint64_t, std::list<Entry>::iterator> index_;
};

} // namespace lumora
