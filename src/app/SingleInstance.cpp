#include "app/SingleInstance.h"

#include "common/AtomicFile.h"
#include "common/DataFolder.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QThread>

#include <cerrno>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace lumora {

namespace {
const char* const kRaise = "raise\n";
} // namespace

InstanceLock::InstanceLock(const QString& dataFolder) : path_(QDir(dataFolder).filePath(datafolder::kLock)) {}

InstanceLock::~InstanceLock()
{
#ifdef Q_OS_UNIX
    // The file stays: removing it could let a start that opened it just
    // now lock a file no longer in the folder. An unlocked file is free.
    if (fd_ >= 0)
        ::close(fd_);
#endif
}

InstanceLock::State InstanceLock::acquire()
{
#ifdef Q_OS_UNIX
    if (state_ == State::Owner)
        return state_;
    const QByteArray name = QFile::encodeName(path_);
    // Never through a link, never waiting on a pipe.
    const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0) {
        reason_ = errno == ELOOP ? QStringLiteral("a link, not a file") : systemReason(errno);
        return state_ = State::Failed;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        reason_ = notAFile(st.st_mode);
        ::close(fd);
        return state_ = State::Failed;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        if (error == EWOULDBLOCK) {
            char text[32] = {};
            const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
            ownerPid_ = n > 0 ? QByteArray(text, static_cast<int>(n)).trimmed().toLongLong() : 0;
            ::close(fd);
            return state_ = State::HeldElsewhere;
        }
        reason_ = systemReason(error);
        ::close(fd);
        return state_ = State::Failed;
    }
    // Ours now, whatever an owner that is gone left in it.
    const QByteArray pid = QByteArray::number(static_cast<qint64>(::getpid())) + '\n';
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.constData(), static_cast<size_t>(pid.size()), 0) != pid.size()) {
        // Held all the same: the lock is the hold, the number a courtesy.
        reason_ = systemReason(errno);
    }
    fd_ = fd;
    ownerPid_ = 0;
    return state_ = State::Owner;
#else
    return state_ = State::Owner;
#endif
}

SingleInstance::SingleInstance(const QString& dataFolder, QObject* parent)
    : QObject(parent), folder_(dataFolder), lock_(dataFolder)
{
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_.nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                if (socket->readAll().contains(kRaise))
                    emit raiseRequested();
                socket->disconnectFromServer();
            });
        }
    });
}

QString SingleInstance::serverName(const QString& dataFolder)
{
    QString folder = QFileInfo(dataFolder).canonicalFilePath();
    if (folder.isEmpty())
        folder = QDir(dataFolder).absolutePath();
    const QByteArray hash = QCryptographicHash::hash(QFile::encodeName(folder), QCryptographicHash::Sha1).toHex();
    return QStringLiteral("lumora-") + QString::fromLatin1(hash.left(20));
}

InstanceLock::State SingleInstance::acquire(Listen when)
{
    const InstanceLock::State state = lock_.acquire();
    if (when == Listen::Now)
        listen();
    return state;
}

void SingleInstance::listen()
{
    if (lock_.state() != InstanceLock::State::Owner || server_.isListening())
        return;
    const QString name = serverName(folder_);
    // A socket a killed owner left behind; the lock says it is ours.
    if (!server_.listen(name)) {
        QLocalServer::removeServer(name);
        server_.listen(name);
    }
}

bool SingleInstance::askOwnerToRaise(int timeoutMs)
{
    QLocalSocket socket;
    QDeadlineTimer deadline(timeoutMs);
    // An owner that is only starting listens once its window shows.
    for (;;) {
        socket.connectToServer(serverName(folder_));
        if (socket.waitForConnected(int(deadline.remainingTime())))
            break;
        if (deadline.hasExpired())
            return false;
        QThread::msleep(20);
    }
    socket.write(kRaise);
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    // The owner answers by closing.
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(timeoutMs);
    return true;
}

QString SingleInstance::alreadyRunningText() const
{
    QString text = QStringLiteral("Lumora is already running with the data folder %1")
                       .arg(QDir::toNativeSeparators(folder_));
    if (lock_.ownerPid() > 0)
        text += QStringLiteral(" (process %1)").arg(lock_.ownerPid());
    return text + QStringLiteral("; its window is brought to the front. One Lumora runs per data folder.");
}

} // namespace lumora
