#include "map/TileCache.h"

#include <QDir>
#include <QImageReader>

#include <algorithm>
#include <cmath>

namespace lumora {

namespace {
constexpr int kMaxTileLevel = 22;
}

QRectF tileWorldRect(const TileKey& key)
{
    const double side = kTileSize / std::exp2(key.z);
    return QRectF(key.x * side, key.y * side, side, side);
}

std::vector<TileKey> tilesCovering(const QRectF& visibleWorld, int z, int maxTiles)
{
    std::vector<TileKey> keys;
    if (z < 0 || z > kMaxTileLevel || visibleWorld.isEmpty())
        return keys;
    const double n = std::exp2(z);
    const double side = kTileSize / n;
    const double last = n - 1;
    const auto cell = [&](double w) { return std::clamp(std::floor(w / side), 0.0, last); };
    const QRectF world(0, 0, kTileSize, kTileSize);
    const QRectF r = visibleWorld.normalized().intersected(world);
    if (r.isEmpty())
        return keys;
    const int x0 = int(cell(r.left())), x1 = int(cell(std::nextafter(r.right(), r.left())));
    const int y0 = int(cell(r.top())), y1 = int(cell(std::nextafter(r.bottom(), r.top())));
    const long long count = (long long)(x1 - x0 + 1) * (y1 - y0 + 1);
    if (count > maxTiles)
        return keys;
    keys.reserve(size_t(count));
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            keys.push_back({z, x, y});
    return keys;
}

int chooseTileLevel(double viewZoom, const std::vector<int>& levels)
{
    int best = -1;
    double bestDistance = 0;
    const double finest = std::round(viewZoom) + 1;
    for (int level : levels) {
        if (level > finest)
            continue;
        const double distance = std::fabs(level - viewZoom);
        // On a tie the finer level wins: its tiles are shrunk, not blown up.
        if (best < 0 || distance < bestDistance || (distance == bestDistance && level > best)) {
            best = level;
            bestDistance = distance;
        }
    }
    return best;
}

TileCache::TileCache(int capacity) : capacity_(std::max(1, capacity)) {}

void TileCache::setFolder(const QString& folder)
{
    folder_ = folder;
    entries_.clear();
    index_.clear();
    levels_.clear();
    if (folder.isEmpty())
        return;
    const QDir dir(folder);
    for (const QString& name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool ok = false;
        const int z = name.toInt(&ok);
        if (ok && z >= 0 && z <= kMaxTileLevel && name == QString::number(z))
            levels_.push_back(z);
    }
    std::sort(levels_.begin(), levels_.end());
}

std::uint64_t TileCache::hash(const TileKey& k)
{
    return (std::uint64_t(std::uint32_t(k.z)) << 56) ^ (std::uint64_t(std::uint32_t(k.x)) << 28)
           ^ std::uint64_t(std::uint32_t(k.y));
}

const QImage& TileCache::tile(const TileKey& key)
{
    const std::uint64_t h = hash(key);
    const auto found = index_.find(h);
    if (found != index_.end() && found->second->key == key) {
        entries_.splice(entries_.begin(), entries_, found->second);
        return entries_.front().image;
    }
    QImage image;
    if (!folder_.isEmpty()) {
        const QString path = QStringLiteral("%1/%2/%3/%4.png").arg(folder_).arg(key.z).arg(key.x).arg(key.y);
        ++diskReads_;
        QImageReader reader(path, "png");
        if (reader.read(&image) && !image.isNull())
            image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        else
            image = QImage();
    }
    if (found != index_.end()) { // same hash, other tile: replace it
        entries_.erase(found->second);
        index_.erase(found);
    }
    entries_.push_front({key, std::move(image)});
    index_[h] = entries_.begin();
    while (int(entries_.size()) > capacity_) {
        index_.erase(hash(entries_.back().key));
        entries_.pop_back();
    }
    return entries_.front().image;
}

} // namespace lumora
