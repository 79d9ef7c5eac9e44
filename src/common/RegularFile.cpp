/*
 * Reads at most a limit of bytes from a path, and only when the path names a regular file. On Unix
 * the file is opened without blocking and checked with fstat on the same descriptor, so the check
 * and the read concern one file. It is then read in a loop into a buffer sized from the reported
 * length. Elsewhere QFile does the work, with a size check only.
 */
#include "common/RegularFile.h"

#include "common/AtomicFile.h"

#include <QFile>

#include <algorithm>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace lumora {

RegularFileRead readRegularFile(const QString& path, qint64 limit, bool refuseLarger)
{
    RegularFileRead r;
    // A negative limit reads as zero, so with refuseLarger only an empty file is accepted.
    if (limit < 0)
        limit = 0;
#ifdef Q_OS_UNIX
    // Non-blocking: opening a pipe for reading would otherwise wait for a writer.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        r.reason = systemReason(errno);
        return r;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        r.reason = notAFile(st.st_mode);
        r.state = RegularFileRead::NotAFile;
        ::close(fd);
        return r;
    }
    if (refuseLarger && st.st_size > limit) {
        r.state = RegularFileRead::TooLarge;
        r.reason = QStringLiteral("larger than %1 bytes").arg(limit);
        ::close(fd);
        return r;
    }
    // Buffer size example: limit 100 with a 40-byte file gives 41 bytes, and with a 500-byte file
    // gives 101.
    QByteArray bytes(qsizetype(std::min<qint64>(limit, qint64(st.st_size)) + 1), Qt::Uninitialized);
    qint64 got = 0;
    // One byte more than the size said: a file that grew is still bounded.
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, static_cast<size_t>(bytes.size() - got));
        // A read interrupted by a signal is retried, not reported.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            r.reason = systemReason(errno);
            ::close(fd);
            return r;
        }
        if (n == 0)
            break;
        got += n;
    }
    ::close(fd);
    // got exceeds the limit only when the spare byte was filled, meaning the file holds more than
    // limit bytes. Without refuseLarger that extra byte is dropped.
    if (got > limit) {
        if (refuseLarger) {
            r.state = RegularFileRead::TooLarge;
            r.reason = QStringLiteral("larger than %1 bytes").arg(limit);
            return r;
        }
        got = limit;
    }
    bytes.truncate(qsizetype(got));
    r.bytes = std::move(bytes);
    r.state = RegularFileRead::Read;
#else
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        r.reason = file.errorString();
        return r;
    }
    if (refuseLarger && file.size() > limit) {
        r.state = RegularFileRead::TooLarge;
        return r;
    }
    r.bytes = file.read(limit);
    r.state = RegularFileRead::Read;
#endif
    return r;
}

} // namespace lumora
