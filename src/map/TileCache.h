#pragma once
// Map tiles read from disk only, never from the network: a standard
// slippy-map folder `<folder>/{z}/{x}/{y}.png` (or .jpg, .jpeg; PNG or
// JPEG data whatever the name says) and any MBTiles packages in it.
// Every file is opened and decoded on a thread of its own, so a tile on a
// pipe, a share that went away or a slow disk never holds up the window;
// the window draws what has arrived and is told when more comes.

#include "map/Mercator.h"

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QRectF>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <list>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class QThread;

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

// A tile file's bytes as a 256-pixel image ready to draw, or a null image.
// PNG and JPEG are told apart by their content. Square tiles of 64 to 1024
// pixels are taken (larger ones scaled down to 256 as they are decoded);
// anything else, a "bomb" of a small file with a huge picture included, is
// refused before its pixels are decoded.
constexpr int kTileDrawSize = 256;
constexpr int kTileSmallestSide = 64;
constexpr int kTileLargestSide = 1024;
constexpr qint64 kTileFileByteLimit = 4 * 1024 * 1024;
QImage decodeTile(const QByteArray& bytes);

class TileLoader;

class TileCache : public QObject {
    Q_OBJECT
public:
    enum class State { Unknown, Pending, Loaded, Missing };

    // budgetBytes bounds the decoded images held (a 256-pixel tile is 256 KB).
    explicit TileCache(qint64 budgetBytes = 48ll * 1024 * 1024, QObject* parent = nullptr);
    ~TileCache() override;

    // The folder holding {z}/{x}/{y}.png and *.mbtiles; empties the cache
    // and looks for the zoom levels present (on the loading thread).
    void setFolder(const QString& folder);
    QString folder() const { return folder_; }
    // Zoom levels present, ascending; empty until the folder was looked at.
    const std::vector<int>& levels() const { return levels_; }
    bool scanned() const { return scanned_; }

    // The decoded tile when it has arrived; else null, and (unless it is
    // known to be missing) it is asked for. tilesArrived() follows.
    const QImage* tile(const TileKey& key);
    // Without asking for it.
    const QImage* held(const TileKey& key);
    State state(const TileKey& key) const;

    // Looks again for levels and for the tiles that were missing: tiles
    // copied into the cache while the program runs show without a restart.
    // A tile still missing is not reported again.
    void rescan();
    // The view moved on: tiles asked for before and not yet read are
    // dropped, so that the loading thread reads only what is wanted now.
    void dropWaiting();

    int size() const { return int(entries_.size()); }
    qint64 bytes() const { return bytes_; }
    qint64 budget() const { return budget_; }
    int diskReads() const { return diskReads_; }
    int pending() const { return int(pending_.size()); }

signals:
    // Tiles (or news that they are missing) came in; coalesced.
    void tilesArrived();
    void levelsChanged();

private:
    void arrived(int generation, int epoch, int z, int x, int y, const QImage& image, bool read);
    void levelsFound(int generation, const std::vector<int>& levels);
    void insert(const TileKey& key, QImage image);
    static std::uint64_t hash(const TileKey& k);

    struct Entry {
        TileKey key;
        QImage image;
    };
    QString folder_;
    std::vector<int> levels_;
    bool scanned_ = false;
    qint64 budget_;
    qint64 bytes_ = 0;
    int diskReads_ = 0;
    int generation_ = 0;
    bool arrivalQueued_ = false;
    std::list<Entry> entries_; // most recently used first
    std::unordered_map<std::uint64_t, std::list<Entry>::iterator> index_;
    std::unordered_map<std::uint64_t, int> pending_; // asked for, with the epoch it was asked in
    std::unordered_set<std::uint64_t> missing_;
    std::unordered_set<std::uint64_t> rechecking_;
    std::shared_ptr<std::atomic<int>> wanted_; // requests older than this are dropped
    int epoch_ = 0;

    QThread* thread_ = nullptr;
    TileLoader* loader_ = nullptr;
};

} // namespace lumora
