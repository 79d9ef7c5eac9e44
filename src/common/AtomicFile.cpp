#include "common/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#ifndef Q_OS_UNIX
#include <QSaveFile>
#endif

#include <cerrno>
#include <csignal>
#include <cstring>

#ifdef Q_OS_UNIX
#include <QRandomGenerator>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace lumora {

void failWritesPastFileSizeLimit()
{
#ifdef SIGXFSZ
    std::signal(SIGXFSZ, SIG_IGN);
#endif
}

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

#ifndef Q_OS_UNIX
namespace {

// What a file error says, with the system's words when Qt has none.
QString fileReason(const QFileDevice& file, int error)
{
    if (file.error() != QFileDevice::NoError && !file.errorString().isEmpty()
        && file.errorString() != QLatin1String("Unknown error"))
        return file.errorString();
    return error != 0 ? systemReason(error) : QStringLiteral("the data could not be written");
}

} // namespace
#endif

#ifdef Q_OS_UNIX
QString notAFile(unsigned mode)
{
    if (S_ISREG(mode))
        return {};
    if (S_ISDIR(mode))
        return QStringLiteral("a folder, not a file");
    if (S_ISFIFO(mode))
        return QStringLiteral("a named pipe, not a file");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("a device, not a file");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket, not a file");
    return QStringLiteral("not a regular file");
}
#endif

QString notAFileReason(const QString& path)
{
#ifdef Q_OS_UNIX
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return notAFile(st.st_mode);
#else
    const QFileInfo info(path);
    if (!info.exists() || info.isFile())
        return {};
    return info.isDir() ? QStringLiteral("a folder, not a file") : QStringLiteral("not a regular file");
#endif
}

QString linkOutOfFolderReason(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isSymLink())
        return {};
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    const QString target = info.canonicalFilePath();
    // A dangling link, or one that leaves the folder the file is named in.
    if (target.isEmpty() || folder.isEmpty() || !target.startsWith(folder + QLatin1Char('/')))
        return QStringLiteral("a link to %1, outside the data folder")
            .arg(QDir::toNativeSeparators(info.symLinkTarget()));
    return {};
}

#ifdef Q_OS_UNIX
namespace {

// A name beside `target` as QSaveFile names its temporaries (the file's
// name, ".", six letters), so that the start-up sweep knows it.
QByteArray temporaryName(const QByteArray& target)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    QByteArray name = target + '.';
    for (int i = 0; i < 6; ++i)
        name += letters[QRandomGenerator::global()->bounded(52)];
    return name;
}

// A temporary by such a name, made exclusively and never through a link.
int createTemporary(const QString& path, QByteArray* name)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        QByteArray candidate = temporaryName(QFile::encodeName(path));
        const int fd = ::open(candidate.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) {
            *name = candidate;
            return fd;
        }
    }
    errno = EEXIST;
    return -1;
}

} // namespace
#endif

bool linkFileAtomically(const QString& written, const QString& path)
{
#ifdef Q_OS_UNIX
    const QByteArray from = QFile::encodeName(written);
    const QByteArray target = QFile::encodeName(path);
    struct stat made {}, old {};
    if (::lstat(from.constData(), &made) != 0 || !S_ISREG(made.st_mode))
        return false;
    if (::lstat(target.constData(), &old) == 0) {
        // A link at `path` is replaced; what it points at must be a file.
        if (!notAFileReason(path).isEmpty())
            return false;
        if (S_ISREG(old.st_mode) && (old.st_mode & 07777) != (made.st_mode & 07777))
            return false;
    } else if (errno != ENOENT) {
        return false;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray temporary = temporaryName(target);
        if (::link(from.constData(), temporary.constData()) != 0) {
            if (errno == EEXIST)
                continue;
            return false;
        }
        if (::rename(temporary.constData(), target.constData()) != 0) {
            ::unlink(temporary.constData());
            return false;
        }
        return true;
    }
    return false;
#else
    Q_UNUSED(written);
    Q_UNUSED(path);
    return false;
#endif
}

bool writeFileAtomically(const QString& path, const QByteArray& bytes, QString* reason)
{
    bool given = false;
    return writeFileAtomically(
        path,
        [&](QByteArray& piece) {
            if (given)
                return false;
            given = true;
            piece = bytes;
            return true;
        },
        reason);
}

bool writeFileAtomically(const QString& path, const std::function<bool(QByteArray&)>& next, QString* reason)
{
    auto fail = [reason](const QString& why) {
        if (reason)
            *reason = why;
        return false;
    };
    // Never renamed over a pipe or a device, nor over a link to one: neither
    // is a data file of ours.
    const QString notFile = notAFileReason(path);
    if (!notFile.isEmpty())
        return fail(notFile);

#ifdef Q_OS_UNIX
    // Written beside the name and renamed onto it, so that a link standing
    // there is replaced by the file and whatever it pointed at stays as it
    // was. (QSaveFile would follow the link and write over its target.)
    const QByteArray target = QFile::encodeName(path);
    struct stat old {};
    const bool replacesFile = ::lstat(target.constData(), &old) == 0 && S_ISREG(old.st_mode);
    QByteArray temporary;
    const int fd = createTemporary(path, &temporary);
    if (fd < 0)
        return fail(systemReason(errno));
    auto abandon = [&](int error) {
        ::close(fd);
        ::unlink(temporary.constData());
        return fail(systemReason(error));
    };
    // A file replaced keeps its permissions (a private hunt stays private).
    if (replacesFile && ::fchmod(fd, old.st_mode & 07777) != 0)
        return abandon(errno);
    QByteArray bytes;
    while (next(bytes)) {
        qint64 done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return abandon(n < 0 ? errno : ENOSPC);
            done += n;
        }
    }
    if (::fsync(fd) != 0)
        return abandon(errno);
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temporary.constData());
        return fail(systemReason(error));
    }
    if (::rename(temporary.constData(), target.constData()) != 0) {
        const int error = errno;
        ::unlink(temporary.constData());
        return fail(systemReason(error));
    }
    return true;
#else
    QSaveFile file(path);
    // Unbuffered: a buffered QSaveFile (Qt 6.4) renames its temporary even
    // when the flush inside commit() failed, which leaves an empty or cut
    // file in place of the old one on a full disk.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return fail(fileReason(file, errno));
    QByteArray bytes;
    while (next(bytes)) {
        qint64 done = 0;
        while (done < bytes.size()) {
            errno = 0;
            const qint64 n = file.write(bytes.constData() + done, bytes.size() - done);
            if (n <= 0) {
                const int error = errno;
                const QString why = fileReason(file, error);
                file.cancelWriting();
                return fail(why);
            }
            done += n;
        }
    }
    if (!file.commit())
        return fail(fileReason(file, errno));
    return true;
#endif
}

} // namespace lumora
