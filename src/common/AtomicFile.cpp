#include "common/AtomicFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstring>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace lumora {

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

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

bool writeFileAtomically(const QString& path, const QByteArray& bytes, QString* reason)
{
    auto fail = [reason](const QString& why) {
        if (reason)
            *reason = why;
        return false;
    };
    // QSaveFile would rename its temporary over a pipe, or write beside
    // the device a link points to: neither is a data file of ours.
    const QString notFile = notAFileReason(path);
    if (!notFile.isEmpty())
        return fail(notFile);

    QSaveFile file(path);
    // Unbuffered: a buffered QSaveFile (Qt 6.4) renames its temporary even
    // when the flush inside commit() failed, which leaves an empty or cut
    // file in place of the old one on a full disk.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return fail(fileReason(file, errno));
    qint64 done = 0;
    while (done < bytes.size()) {
        errno = 0;
        const qint64 n = file.write(bytes.constData() + done, bytes.size() - done);
        if (n <= 0) {
            // A short write leaves no error behind; the next one fails and
            // says why (no space left, file too large).
            const int error = errno;
            const QString why = fileReason(file, error);
            file.cancelWriting();
            return fail(why);
        }
        done += n;
    }
    if (!file.commit())
        return fail(fileReason(file, errno));
    return true;
}

} // namespace lumora
