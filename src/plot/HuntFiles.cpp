#include "plot/HuntFiles.h"

#include "common/AtomicFile.h"
#include "plot/KmlDocument.h"

#include <QDir>
#include <QElapsedTimer>

#include <algorithm>
#include <ctime>

namespace lumora {

namespace {

// Placemarks a chunk holds before it is split: a change copies at most
// this many (shared) texts, and a write hands over a few hundred chunks.
constexpr size_t kChunkSplit = 1024;

qint64 threadCpuNs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

qint64 keyOf(const Plot& p) { return p.time.isValid() ? p.time.toMSecsSinceEpoch() : 0; }

} // namespace

HuntFiles::HuntFiles(QObject* parent) : QObject(parent)
{
    pause_.setSingleShot(true);
    connect(&pause_, &QTimer::timeout, this, [this] {
        if (again_ && !busy()) {
            again_ = false;
            start(false);
        }
    });
}

HuntFiles::~HuntFiles()
{
    // Whoever listened may be half gone by now.
    blockSignals(true);
    flush();
}

void HuntFiles::setPaths(const QStringList& paths)
{
    settle();
    paths_ = paths;
}

void HuntFiles::settle()
{
    // What comes after the write under way is written by whoever asks
    // next (or by flush()), not by a write started from in here.
    pause_.stop();
    again_ = false;
    while (busy())
        join();
    pause_.stop();
    again_ = false;
}

void HuntFiles::setColour(const QString& vectorColour)
{
    const QByteArray c = kmlColour(vectorColour);
    if (c == colour_)
        return;
    colour_ = c;
    ++generation_;
}

void HuntFiles::clear()
{
    chunks_.clear();
    bytes_ = 0;
    count_ = 0;
    ++generation_;
}

HuntFiles::Chunk& HuntFiles::writable(size_t index)
{
    std::shared_ptr<Chunk>& c = chunks_[index];
    if (c->frozen) {
        auto copy = std::make_shared<Chunk>();
        copy->entries = c->entries; // the texts are shared, not copied
        c = std::move(copy);
    }
    return *c;
}

void HuntFiles::add(const Plot& plot)
{
    Entry e;
    e.key = keyOf(plot);
    e.text = placemarkText(plot.row, &e.colourAt);
    bytes_ += e.text.size();
    ++count_;
    ++generation_;
    // The last chunk whose first bearing is not later than this one; equal
    // times keep the order they came in.
    auto at = std::upper_bound(chunks_.begin(), chunks_.end(), e.key,
                               [](qint64 key, const std::shared_ptr<Chunk>& c) { return key < c->entries.front().key; });
    if (at != chunks_.begin())
        --at;
    if (at == chunks_.end()) {
        chunks_.push_back(std::make_shared<Chunk>());
        at = chunks_.end() - 1;
    }
    const size_t index = static_cast<size_t>(at - chunks_.begin());
    Chunk& c = writable(index);
    const auto pos = std::upper_bound(c.entries.begin(), c.entries.end(), e.key,
                                      [](qint64 key, const Entry& x) { return key < x.key; });
    c.entries.insert(pos, std::move(e));
    if (c.entries.size() >= kChunkSplit) {
        auto tail = std::make_shared<Chunk>();
        const auto half = c.entries.begin() + static_cast<long>(c.entries.size() / 2);
        tail->entries.assign(std::make_move_iterator(half), std::make_move_iterator(c.entries.end()));
        c.entries.erase(half, c.entries.end());
        chunks_.insert(chunks_.begin() + static_cast<long>(index) + 1, std::move(tail));
    }
}

void HuntFiles::reset(const std::deque<Plot>& plots)
{
    clear();
    for (const Plot& p : plots)
        add(p);
}

HuntFiles::Job HuntFiles::job() const
{
    Job j;
    j.chunks = chunks_;
    j.colour = colour_;
    j.paths = paths_;
    j.generation = generation_;
    j.bytes = bytes_ + static_cast<qsizetype>(count_) * colour_.size();
    return j;
}

std::function<bool(QByteArray&)> HuntFiles::pieces(const Job& job)
{
    return [&job, chunk = size_t(0), entry = size_t(0), headDue = true, tailDue = true](QByteArray& piece) mutable {
        if (!tailDue)
            return false;
        piece.resize(0);
        if (headDue) {
            piece += kmlHead();
            headDue = false;
        }
        while (chunk < job.chunks.size() && piece.size() < kPieceBytes) {
            const auto& entries = job.chunks[chunk]->entries;
            if (entry >= entries.size()) {
                ++chunk;
                entry = 0;
                continue;
            }
            const Entry& e = entries[entry++];
            appendPlacemark(piece, e.text, e.colourAt, job.colour);
        }
        if (chunk >= job.chunks.size()) {
            piece += kmlTail();
            tailDue = false;
        }
        return true;
    };
}

QByteArray HuntFiles::compose(const Job& job)
{
    QByteArray out;
    out.reserve(kmlHead().size() + job.bytes + kmlTail().size());
    const auto next = pieces(job);
    QByteArray piece;
    while (next(piece))
        out += piece;
    return out;
}

QStringList HuntFiles::writeAll(const Job& job)
{
    QStringList failures;
    QString written; // the first file written whole: the others are its names
    for (const QString& path : job.paths) {
        if (!written.isEmpty() && linkFileAtomically(written, path))
            continue;
        QString reason;
        if (!writeFileAtomically(path, pieces(job), &reason))
            failures << QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), reason);
        else if (written.isEmpty())
            written = path;
    }
    return failures;
}

QByteArray HuntFiles::document() const { return compose(job()); }

void HuntFiles::write(bool mayWriteHere)
{
    if (busy() || pause_.isActive()) {
        again_ = true;
        return;
    }
    start(mayWriteHere);
}

void HuntFiles::start(bool mayWriteHere)
{
    if (paths_.isEmpty())
        return;
    if (mayWriteHere && bytes_ < backgroundFrom_) {
        const quint64 generation = generation_;
        const QStringList failures = writeAll(job());
        ++writesDone_;
        writtenGeneration_ = generation;
        emit written(generation, failures);
        return;
    }
    for (auto& c : chunks_)
        c->frozen = true;
    Job j = job();
    thread_ = std::thread([this, j = std::move(j)]() mutable {
        const qint64 cpu0 = threadCpuNs();
        QElapsedTimer wall;
        wall.start();
        const QStringList failures = writeAll(j);
        const quint64 generation = j.generation;
        j.chunks.clear(); // the chunks are the GUI thread's again
        {
            std::lock_guard<std::mutex> lock(mutex_);
            doneGeneration_ = generation;
            doneFailures_ = failures;
            doneNs_ = threadCpuNs() - cpu0;
            doneWallNs_ = wall.nsecsElapsed();
            doneReady_ = true;
        }
        QMetaObject::invokeMethod(this, &HuntFiles::finished, Qt::QueuedConnection);
    });
}

void HuntFiles::join()
{
    if (!thread_.joinable())
        return;
    thread_.join();
    finished();
}

void HuntFiles::finished()
{
    quint64 generation = 0;
    QStringList failures;
    qint64 ns = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Already taken (joined, then the queued call came), or a later
        // write still runs.
        if (!doneReady_)
            return;
        doneReady_ = false;
        generation = doneGeneration_;
        failures = doneFailures_;
        ns = doneNs_;
        lastWallNs_ = doneWallNs_;
    }
    lastCpuNs_ = ns;
    // It has nothing left to do but end.
    if (thread_.joinable())
        thread_.join();
    ++writesDone_;
    writtenGeneration_ = generation;
    for (auto& c : chunks_)
        c->frozen = false;
    emit written(generation, failures);
    // The rest follows every write, not only one that plots overtook: a
    // team's bearings come a second's worth at a time, and a write between
    // two of them would otherwise start the next at once.
    const int pauseMs = static_cast<int>(std::min<qint64>(kPauseFactor * ns / 1000000, 10000));
    if (pauseMs > 0) {
        pause_.start(pauseMs);
    } else if (again_) {
        again_ = false;
        start(false);
    }
}

void HuntFiles::flush()
{
    settle();
    if (generation_ == writtenGeneration_ || paths_.isEmpty())
        return;
    const quint64 generation = generation_;
    const QStringList failures = writeAll(job());
    ++writesDone_;
    writtenGeneration_ = generation;
    emit written(generation, failures);
}

} // namespace lumora
