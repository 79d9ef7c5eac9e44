#pragma once
// The hunt files, kept from each plot's placemark rendered once, in the
// order the bearings were taken (a late bearing from another station goes
// where its time puts it). A small hunt is written at once on the calling
// thread; a big one on a thread of its own, and plots that come while a
// write runs are all covered by the one write after it. Each file is
// replaced whole by the checked atomic writer, so that a viewer never
// reads half a hunt.

#include "plot/Hunt.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace lumora {

class HuntFiles : public QObject {
    Q_OBJECT
public:
    // Below this many bytes a write is done at once on the calling thread.
    static constexpr qsizetype kBackgroundFrom = 512 * 1024;
    // After a big hunt's write the writer rests this many times its CPU
    // time, so that a long team hunt leaves the machine alone: the fix does
    // not wait for the files, only Current_Fix.kml and the map do.
    static constexpr qint64 kPauseFactor = 59;
    // Written a piece of about this size at a time.
    static constexpr qsizetype kPieceBytes = 1 << 20;

    explicit HuntFiles(QObject* parent = nullptr);
    // Waits for the write under way and writes what is still to be written.
    ~HuntFiles() override;

    // The files every write replaces (waits for a write under way first).
    void setPaths(const QStringList& paths);
    void setColour(const QString& vectorColour);
    void setBackgroundFrom(qsizetype bytes) { backgroundFrom_ = bytes; }

    // No placemarks.
    void clear();
    // The plot's placemark, rendered now, in time order.
    void add(const Plot& plot);
    // Every plot of `plots` (a hunt taken up again).
    void reset(const std::deque<Plot>& plots);

    // The count of changes so far: a write announced with a generation at
    // least this holds every plot added until now.
    quint64 generation() const { return generation_; }
    // Asks for the files to hold what was added so far: with `mayWriteHere`
    // written now when small and nothing is under way, else on the
    // writer's thread.
    void write(bool mayWriteHere = true);
    // Waits for the write under way, then writes anything newer here.
    void flush();
    bool busy() const { return thread_.joinable(); }
    // The files hold every change and nothing is being written.
    bool upToDate() const { return writtenGeneration_ == generation_ && !busy(); }

    int placemarks() const { return count_; }
    qsizetype bytes() const { return bytes_; }
    int writesDone() const { return writesDone_; }
    // The last write on the writer's thread: its CPU time and wall time.
    qint64 lastWriteCpuNs() const { return lastCpuNs_; }
    qint64 lastWriteWallNs() const { return lastWallNs_; }
    // The document as the files get it.
    QByteArray document() const;

signals:
    // The files hold every change up to `generation`; `failures` says
    // which could not be written and why.
    void written(quint64 generation, const QStringList& failures);

private:
    struct Entry {
        qint64 key;         // time taken, ms since the epoch (UTC)
        QByteArray text;    // the placemark without its colour
        qsizetype colourAt;
    };
    // A run of placemarks in time order. Chunks given to the writer's
    // thread are frozen: a change copies the chunk first.
    struct Chunk {
        std::vector<Entry> entries;
        bool frozen = false;
    };
    using Chunks = std::vector<std::shared_ptr<Chunk>>;
    struct Job {
        Chunks chunks;
        QByteArray colour;
        QStringList paths;
        quint64 generation = 0;
        qsizetype bytes = 0;
    };

    // The document a piece of about kPieceBytes at a time, as it is
    // written: a team's hunt of 72 MB is never held whole, which cost as
    // much again in memory taken and given back at each write.
    static std::function<bool(QByteArray&)> pieces(const Job& job);
    static QByteArray compose(const Job& job);
    static QStringList writeAll(const Job& job);
    Job job() const;
    void start(bool mayWriteHere);
    void finished();
    void join();
    // Waits for the write under way; no other is started or waiting.
    void settle();
    Chunk& writable(size_t index);

    Chunks chunks_;
    QByteArray colour_;
    QStringList paths_;
    qsizetype backgroundFrom_ = kBackgroundFrom;
    quint64 generation_ = 0;
    quint64 writtenGeneration_ = 0;
    qsizetype bytes_ = 0;
    int count_ = 0;
    int writesDone_ = 0;
    bool again_ = false; // changes came while a write ran
    QTimer pause_;       // keeps a big hunt's writes to a share of the time

    std::thread thread_;
    std::mutex mutex_;
    bool doneReady_ = false;     // the writer's result, under mutex_
    quint64 doneGeneration_ = 0;
    QStringList doneFailures_;
    qint64 doneNs_ = 0;
    qint64 doneWallNs_ = 0;
    qint64 lastCpuNs_ = 0, lastWallNs_ = 0;
};

} // namespace lumora
