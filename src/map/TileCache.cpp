/*
 * Provides tile geometry and level choice, and keeps a size-bounded cache of decoded tiles.
 * TileLoader runs on a worker thread and does every folder scan, file read, package query and
 * decode. TileCache runs on its owner's thread: tile() queues a load, and the loader's loaded
 * signal returns through arrived() into an LRU list indexed by a 64-bit key. A generation counter,
 * bumped by setFolder, makes results for an earlier folder ignored. An epoch shared through an
 * atomic lets dropWaiting make queued loads return unread.
 */
#include "map/TileCache.h"

#include "common/RegularFile.h"
#include "map/TilePackage.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QList>
#include <QThread>
#include <QVariant>

#include <algorithm>
#include <cmath>

namespace lumora {

namespace {
// Deepest level accepted anywhere here; the hash relies on z staying below 32.
constexpr int kMaxTileLevel = 22;
}

QImage decodeTile(const QByteArray& bytes)
{
    // Empty or oversized input is refused before any decoding starts.
    if (bytes.isEmpty() || bytes.size() > kTileFileByteLimit)
        return {};
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    const QByteArray format = reader.format();
    if (format != "png" && format != "jpeg" && format != "jpg")
        return {};
    // The header gives the size: a bomb is refused before any pixel is made.
    const QSize size = reader.size();
    if (!size.isValid() || size.width() != size.height() || size.width() < kTileSmallestSide
        || size.width() > kTileLargestSide)
        return {};
    // Any other side, for example 512 or 128, is decoded straight to 256 by the reader.
    if (size.width() != kTileDrawSize)
        reader.setScaledSize(QSize(kTileDrawSize, kTileDrawSize));
    QImage image;
    if (!reader.read(&image) || image.isNull())
        return {};
    // Covers a reader that did not honour the scaled size.
    if (image.size() != QSize(kTileDrawSize, kTileDrawSize))
        image = image.scaled(kTileDrawSize, kTileDrawSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // Gives every tile the same pixel format, whatever the file held.
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}


QRectF tileWorldRect(const TileKey& key)
{
    // Example: at z = 1 the side is 128, so key (1, 1, 0) is the rect (128, 0, 128, 128).
    const double side = kTileSize / std::exp2(key.z);
    return QRectF(key.x * side, key.y * side, side, side);
}

// Example: z = 1 with visible (100, 50)–(200, 100) and side 128 gives columns 0..1 and row 0, so
// two keys, (1,0,0) and (1,1,0). The clamp in cell keeps indices within 0..n−1.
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
    // nextafter pulls the right and bottom edges just inside: an edge at exactly 128 maps to
    // column 0 rather than also taking column 1.
    const int x0 = int(cell(r.left())), x1 = int(cell(std::nextafter(r.right(), r.left())));
    const int y0 = int(cell(r.top())), y1 = int(cell(std::nextafter(r.bottom(), r.top())));
    // Widened because at z = 22 a whole-world rect has about 2^44 tiles.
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
    // Levels above this are skipped. Example: viewZoom 5.4 with levels {3, 6, 7} gives finest 6,
    // so 7 is skipped and 6 (distance 0.6) beats 3 (distance 2.4). With viewZoom 5.5 and {5, 6}
    // the distances tie at 0.5, and 6 wins.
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

// ---- the loading thread ----

// Lives on the cache's thread; every disk access of the tiles is here.
class TileLoader : public QObject {
    Q_OBJECT
public:
    ~TileLoader() override { closePackages(); }

    // Packages are closed first, so each scan reopens them. A directory counts as a level only
    // when its name is the plain decimal: "05" is refused because QString::number(5) is "5".
    // Levels from directories and packages are merged, sorted and de-duplicated before they are
    // emitted.
    void scan(int generation, const QString& folder)
    {
        closePackages();
        QList<int> levels;
        if (!folder.isEmpty()) {
            const QDir dir(folder);
            for (const QString& name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
                bool ok = false;
                const int z = name.toInt(&ok);
                // Decimal digits, range and exact spelling are all checked.
                if (ok && z >= 0 && z <= kMaxTileLevel && name == QString::number(z))
                    levels.push_back(z);
            }
            // Matched by hand: a name filter compiles a regular expression,
            // and its compiler's code alone is half a megabyte of memory.
            for (const QFileInfo& file : dir.entryInfoList(QDir::Files)) {
                if (!file.fileName().endsWith(QLatin1String(".mbtiles"), Qt::CaseInsensitive))
                    continue;
                if (file.isFile()) // not a pipe or device, which SQLite would wait on
                    openPackage(file.filePath(), levels);
            }
        }
        std::sort(levels.begin(), levels.end());
        levels.erase(std::unique(levels.begin(), levels.end()), levels.end());
        emit scanned(generation, levels);
    }

    // Extensions are tried in order. CannotOpen moves on to the next one, while a file that reads
    // ends the search even if it does not decode. Packages are asked, in the order they were
    // opened, only when the folder gave no image. A null image with read = true tells the cache
    // the tile is missing.
    void load(int generation, const QString& folder, int z, int x, int y, int epoch, const std::atomic<int>* wanted)
    {
        if (epoch < wanted->load()) { // the view has moved on
            // read = false: nothing was read, so the cache will not mark the tile missing.
            emit loaded(generation, epoch, z, x, y, QImage(), false);
            return;
        }
        QImage image;
        static const char* const kNames[] = {"png", "jpg", "jpeg"};
        for (const char* ext : kNames) {
            const QString path = QStringLiteral("%1/%2/%3/%4.%5").arg(folder).arg(z).arg(x).arg(y).arg(QLatin1String(ext));
            const RegularFileRead read = readRegularFile(path, kTileFileByteLimit);
            if (read.state == RegularFileRead::Read) {
                image = decodeTile(read.bytes);
                break;
            }
            if (read.state != RegularFileRead::CannotOpen)
                break; // a pipe, a folder, a huge file: not a tile
        }
        for (size_t i = 0; image.isNull() && i < packages_.size(); ++i)
            image = fromPackage(*packages_[i], z, x, y);
        emit loaded(generation, epoch, z, x, y, image, true);
    }

signals:
    void scanned(int generation, const QList<int>& levels);
    void loaded(int generation, int epoch, int z, int x, int y, const QImage& image, bool read);

private:
    // A package with no usable levels is not kept, and its unique_ptr frees it on return.
    void openPackage(const QString& path, QList<int>& levels)
    {
        QString why;
        std::unique_ptr<TilePackage> package = openTilePackage(path, &why);
        if (!package) {
            // Said once: every scan would find the same.
            if (!why.isEmpty() && why != packageProblem_) {
                packageProblem_ = why;
                qWarning("lumora: the tile package %s is not drawn: %s", qPrintable(path), qPrintable(why));
            }
            return;
        }
        const std::vector<int> found = package->levels();
        if (found.empty())
            return;
        levels.append(QList<int>(found.begin(), found.end()));
        packages_.push_back(std::move(package));
    }

    QImage fromPackage(TilePackage& package, int z, int x, int y) { return decodeTile(package.tile(z, x, y)); }

    // Destroying the packages closes their connections on the calling thread.
    void closePackages() { packages_.clear(); }

    std::vector<std::unique_ptr<TilePackage>> packages_;
    QString packageProblem_;

    // Lets TileCache's finished handler call closePackages.
    friend class TileCache;
};

// ---- the cache ----

TileCache::TileCache(qint64 budgetBytes, QObject* parent)
    : QObject(parent), budget_(std::max<qint64>(budgetBytes, 1)), wanted_(std::make_shared<std::atomic<int>>(0))
{
    // The loader is created without a parent so that it can be moved to the new thread. Because
    // the two objects then live on different threads, loaded reaches arrived as a queued call on
    // the cache's thread.
    thread_ = new QThread;
    thread_->setObjectName(QStringLiteral("tiles"));
    loader_ = new TileLoader;
    loader_->moveToThread(thread_);
    connect(loader_, &TileLoader::loaded, this, &TileCache::arrived);
    // SQLite connections are closed on the thread that opened them.
    connect(thread_, &QThread::finished, loader_, [loader = loader_] { loader->closePackages(); }, Qt::DirectConnection);
    // Converts the QList from the loader into the vector that levelsFound takes.
    connect(loader_, &TileLoader::scanned, this,
            [this](int generation, const QList<int>& levels) {
                levelsFound(generation, std::vector<int>(levels.begin(), levels.end()));
            });
    thread_->start();
}

TileCache::~TileCache()
{
    // Disconnected first, so no reply is delivered while the cache is being destroyed.
    disconnect(loader_, nullptr, this, nullptr);
    thread_->quit();
    // A thread stuck on a share that went away is left behind rather than
    // holding up the program's end.
    if (thread_->wait(2000)) {
        delete loader_;
        delete thread_;
    }
}

// Bumping the generation makes every reply already queued for the old folder ignored in arrived
// and levelsFound. Cached images, byte count, requests and missing marks are all reset together,
// so state() answers Unknown for every key until new replies arrive.
void TileCache::setFolder(const QString& folder)
{
    folder_ = folder;
    ++generation_;
    entries_.clear();
    index_.clear();
    pending_.clear();
    missing_.clear();
    rechecking_.clear();
    bytes_ = 0;
    levels_.clear();
    scanned_ = false;
    const int generation = generation_;
    QMetaObject::invokeMethod(loader_, [loader = loader_, generation, folder] { loader->scan(generation, folder); },
                              Qt::QueuedConnection);
}

// Raises the shared epoch, so every load already queued finds epoch < wanted and returns unread.
// Clearing pending_ lets tile() ask again under the new epoch.
void TileCache::dropWaiting()
{
    if (pending_.empty())
        return;
    // Still wanted, they are asked for again in the new epoch.
    wanted_->store(++epoch_);
    pending_.clear();
}

// Missing keys move to rechecking_, so tile() asks for them again. arrived() then stays quiet for
// any that are still missing.
void TileCache::rescan()
{
    rechecking_.insert(missing_.begin(), missing_.end());
    missing_.clear();
    const int generation = generation_;
    const QString folder = folder_;
    QMetaObject::invokeMethod(loader_, [loader = loader_, generation, folder] { loader->scan(generation, folder); },
                              Qt::QueuedConnection);
}

void TileCache::levelsFound(int generation, const std::vector<int>& levels)
{
    if (generation != generation_)
        return;
    // The signal fires on the first scan of a folder and afterwards only when the list differs.
    const bool changed = !scanned_ || levels != levels_;
    levels_ = levels;
    scanned_ = true;
    if (changed)
        emit levelsChanged();
}

// z takes bits 58–62, x bits 29–57 and y bits 0–28.
std::uint64_t TileCache::hash(const TileKey& k)
{
    // z below 32, x and y below 2^23 at level 22: no two keys collide.
    return (std::uint64_t(std::uint32_t(k.z) & 0x1F) << 58) | (std::uint64_t(std::uint32_t(k.x) & 0x1FFFFFFF) << 29)
           | std::uint64_t(std::uint32_t(k.y) & 0x1FFFFFFF);
}

// Moving the entry to the front marks it most recently used. The pointer stays valid until insert
// evicts that entry or setFolder clears the list.
const QImage* TileCache::held(const TileKey& key)
{
    const auto found = index_.find(hash(key));
    if (found == index_.end())
        return nullptr;
    entries_.splice(entries_.begin(), entries_, found->second);
    return &entries_.front().image;
}

const QImage* TileCache::tile(const TileKey& key)
{
    if (const QImage* image = held(key))
        return image;
    const std::uint64_t h = hash(key);
    // A key is asked for once while it is pending; a missing key is not asked for again until
    // rescan. Nothing is requested before setFolder gives a folder.
    if (folder_.isEmpty() || key.z < 0 || key.z > kMaxTileLevel || missing_.count(h) || pending_.count(h))
        return nullptr;
    // Records the epoch of this request, which arrived() checks before clearing it.
    pending_[h] = epoch_;
    // Counts requests queued, not tiles that were found.
    ++diskReads_;
    const int generation = generation_;
    const QString folder = folder_;
    const int epoch = epoch_;
    QMetaObject::invokeMethod(
        loader_,
        [loader = loader_, generation, folder, key, epoch, wanted = wanted_] {
            loader->load(generation, folder, key.z, key.x, key.y, epoch, wanted.get());
        },
        Qt::QueuedConnection);
    return nullptr;
}

TileCache::State TileCache::state(const TileKey& key) const
{
    // Checked in this order, so a held tile reports Loaded even if other sets also hold its key.
    const std::uint64_t h = hash(key);
    if (index_.count(h))
        return State::Loaded;
    if (pending_.count(h))
        return State::Pending;
    if (missing_.count(h))
        return State::Missing;
    return State::Unknown;
}

void TileCache::arrived(int generation, int epoch, int z, int x, int y, const QImage& image, bool read)
{
    if (generation != generation_)
        return;
    const TileKey key{z, x, y};
    const std::uint64_t h = hash(key);
    // Cleared only when the epochs match. Example: a tile asked for at epoch 3, dropped, then
    // asked for again at 4 keeps its epoch-4 entry when the unread epoch-3 reply comes in.
    if (const auto it = pending_.find(h); it != pending_.end() && it->second == epoch)
        pending_.erase(it);
    if (!read)
        return; // dropped unread: asked for again if still wanted
    const bool recheck = rechecking_.erase(h) > 0;
    if (image.isNull()) {
        // Bounded: a view covers a few hundred places at most.
        if (missing_.size() > 20000)
            missing_.clear();
        missing_.insert(h);
        if (recheck)
            return; // still not there: nothing new to draw
    } else {
        insert(key, image);
    }
    emit tilesArrived();
}

// A key already held is replaced and its bytes subtracted first. Eviction works from the least
// recently used end but always keeps the newest entry, even one larger than the budget. Example: a
// 256-pixel ARGB32 tile takes 262144 bytes, so the 48 MB default holds 192 tiles.
void TileCache::insert(const TileKey& key, QImage image)
{
    const std::uint64_t h = hash(key);
    if (const auto found = index_.find(h); found != index_.end()) {
        bytes_ -= found->second->image.sizeInBytes();
        entries_.erase(found->second);
        index_.erase(found);
    }
    bytes_ += image.sizeInBytes();
    entries_.push_front({key, std::move(image)});
    index_[h] = entries_.begin();
    while (bytes_ > budget_ && entries_.size() > 1) {
        bytes_ -= entries_.back().image.sizeInBytes();
        index_.erase(hash(entries_.back().key));
        entries_.pop_back();
    }
}

} // namespace lumora

#include "TileCache.moc"
