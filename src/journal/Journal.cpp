/*
 * Keeps an append-only journal file of a run. Records gather in pending_ and are written with
 * pwrite at goodSize_, the length known to be good, so a partial or unsynced write is cut back
 * with ftruncate before the next attempt. Plot, exclusion and header records are written and
 * synced at once. Track records, team plots and buffered serial bytes wait for the one-second
 * flush or the next synced write. create or reopen must come first; records are ignored while no
 * path is set.
 */
#include "journal/Journal.h"

#include "common/AtomicFile.h"
#include "journal/JournalFormat.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumora {

Journal::Journal(Clock& clock, QObject* parent) : QObject(parent), clock_(clock)
{
    // The interval bounds how long unsynced records wait before they are written.
    flushTimer_.setInterval(1000);
    connect(&flushTimer_, &QTimer::timeout, this, &Journal::flush);
}

Journal::~Journal()
{
    // Whatever waits is written; a run that ends without EXIT (a test, a
    // crash handler) leaves no clean-end record.
    if (fd_ >= 0) {
        takeSerial();
        write(true);
        ::close(fd_);
    }
}

bool Journal::create(const QString& path, const QString& hunt, const QString& station)
{
    close(false);
    path_ = path;
    pending_ = journalHeader(hunt, clock_.now(), station);
    flushTimer_.start();
    return openFile(true) && write(true);
}

bool Journal::reopen(const QString& path, qint64 goodLength, const QString& station)
{
    close(false);
    path_ = path;
    goodSize_ = goodLength;
    // The first write truncates the file to goodLength, removing any torn tail past it.
    cut_ = true; // a torn last line goes first
    pending_ = continueRecord(clock_.now(), station);
    flushTimer_.start();
    if (!openFile(false))
        return false;
    // A last record whose newline never made it to the disk gets it now.
    char last = '\n';
    // The byte just before goodSize_ is read; if it is not a newline, one is prefixed so the
    // continue record starts its own line. With goodLength 120 and byte 119 being '}', the newline
    // is added.
    if (goodSize_ > 0 && ::pread(fd_, &last, 1, goodSize_ - 1) == 1 && last != '\n')
        pending_.prepend('\n');
    return write(true);
}

void Journal::close(bool clean)
{
    if (path_.isEmpty())
        return;
    flushTimer_.stop();
    takeSerial();
    if (clean)
        pending_ += exitRecord(clock_.now());
    write(true);
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    path_.clear();
    pending_.clear();
    serial_.clear();
    goodSize_ = 0;
    cut_ = false;
    failing_ = false;
    lastTrack_ = QDateTime();
    track_.clear();
}

bool Journal::openFile(bool create)
{
    const QByteArray name = QFile::encodeName(path_);
    // create truncates the file; reopen opens without O_CREAT, so a missing file fails.
    const int flags = O_RDWR | O_CLOEXEC | (create ? O_CREAT | O_TRUNC : 0);
    fd_ = ::open(name.constData(), flags, 0644);
    if (fd_ < 0) {
        failed(systemReason(errno));
        return false;
    }
    struct stat st{};
    // Anything but a regular file is rejected, whether a directory, a device or a FIFO.
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd_);
        fd_ = -1;
        failed(notAFile(st.st_mode));
        return false;
    }
    if (create)
        goodSize_ = 0;
    return true;
}

void Journal::recordPlot(const Plot& plot)
{
    if (path_.isEmpty())
        return;
    // The serial characters that led to the plot go first.
    takeSerial();
    pending_ += plotRecord(plot);
    write(true);
}

void Journal::recordTeamPlot(const Plot& plot)
{
    if (path_.isEmpty())
        return;
    pending_ += plotRecord(plot, true);
}

void Journal::recordExclusion(int plot, bool excluded)
{
    if (path_.isEmpty())
        return;
    pending_ += exclusionRecord(plot, excluded, clock_.now());
    write(true);
}

void Journal::recordTrack(double latitude, double longitude)
{
    if (path_.isEmpty())
        return;
    const QDateTime now = clock_.now();
    // At most one track point is kept per second: a point 400 ms after the last is dropped. When
    // the clock goes backwards, the point is kept.
    if (lastTrack_.isValid() && lastTrack_.msecsTo(now) < 1000 && lastTrack_.msecsTo(now) >= 0)
        return;
    lastTrack_ = now;
    track_.push_back({now, latitude, longitude});
    // Serial bytes gathered so far are recorded before the track point, so records stay in time
    // order.
    takeSerial();
    pending_ += trackRecord(now, latitude, longitude);
}

void Journal::recordSerial(const QByteArray& bytes)
{
    if (path_.isEmpty() || bytes.isEmpty())
        return;
    // serialSince_ stamps the batch with the time of its first bytes.
    if (serial_.isEmpty())
        serialSince_ = clock_.now();
    serial_ += bytes;
}

void Journal::takeSerial()
{
    if (serial_.isEmpty())
        return;
    pending_ += serialRecord(serialSince_, serial_);
    serial_.clear();
}

void Journal::flush()
{
    if (path_.isEmpty())
        return;
    takeSerial();
    if (!pending_.isEmpty() || cut_)
        write(false);
}

bool Journal::write(bool sync)
{
    // A journal that could not be made at the start is made now, header first.
    if (fd_ < 0 && !path_.isEmpty() && !openFile(goodSize_ == 0 && pending_.startsWith("{\"record\":\"journal\"")))
        return false;
    if (fd_ < 0)
        return false;
    // Part of a line from a failed write is cut off before anything more.
    if (cut_) {
        if (::ftruncate(fd_, goodSize_) != 0) {
            failed(systemReason(errno));
            return false;
        }
        cut_ = false;
    }
    qsizetype done = 0;
    while (done < pending_.size()) {
        const ssize_t n = ::pwrite(fd_, pending_.constData() + done, static_cast<size_t>(pending_.size() - done),
                                   goodSize_ + done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int e = n < 0 ? errno : ENOSPC;
            // A later write cuts the file back only if some bytes landed. A write that returns
            // zero is reported as ENOSPC.
            cut_ = done > 0;
            failed(systemReason(e));
            return false;
        }
        done += n;
    }
    if (sync) {
        ++syncs_;
        if (::fdatasync(fd_) != 0) {
            // The data may not be on the disk: written again next time.
            cut_ = true;
            failed(systemReason(errno));
            return false;
        }
    }
    // goodSize_ advances only after every byte is written and, when asked, synced. On failure
    // pending_ is kept and written again at the same offset.
    goodSize_ += pending_.size();
    pending_.clear();
    failing_ = false;
    return true;
}

void Journal::failed(const QString& reason)
{
    // A run of failures raises one problem; the next successful write clears failing_.
    if (failing_)
        return;
    failing_ = true;
    emit problem(QStringLiteral("Lumora could not write the journal %1: %2\n\nNothing is lost: the plots are "
                                "kept and written to it with the next plot.")
                     .arg(QDir::toNativeSeparators(path_), reason));
}

} // namespace lumora
