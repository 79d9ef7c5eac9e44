#include "app/SingleInstance.h"

#include "common/AtomicFile.h"
#include "common/DataFolder.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSocketNotifier>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cstring>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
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

// One caller on the socket: what it sent so far, until it has said its
// word or gone.
struct SingleInstance::Caller {
    int fd = -1;
    QSocketNotifier* notifier = nullptr;
    QByteArray said;
};

namespace {
// More than the one word is not a caller of ours.
constexpr int kMaxSaid = 64;
// Callers at once; more are turned away until some are done.
constexpr size_t kMaxCallers = 8;

#ifdef Q_OS_UNIX
bool socketAddress(const QString& path, sockaddr_un& address)
{
    const QByteArray name = QFile::encodeName(path);
    address = {};
    address.sun_family = AF_UNIX;
    if (name.isEmpty() || size_t(name.size()) >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    return true;
}
#endif
} // namespace

SingleInstance::SingleInstance(const QString& dataFolder, QObject* parent)
    : QObject(parent), folder_(dataFolder), lock_(dataFolder)
{
}

SingleInstance::~SingleInstance()
{
#ifdef Q_OS_UNIX
    while (!callers_.empty())
        drop(callers_.back().get());
    if (listenFd_ >= 0) {
        delete listening_;
        ::close(listenFd_);
        // Ours while the lock is held: no later start finds a dead socket.
        ::unlink(QFile::encodeName(socketPath_).constData());
    }
#endif
}

QString SingleInstance::serverName(const QString& dataFolder)
{
    QString folder = QFileInfo(dataFolder).canonicalFilePath();
    if (folder.isEmpty())
        folder = QDir(dataFolder).absolutePath();
    const QByteArray hash = QCryptographicHash::hash(QFile::encodeName(folder), QCryptographicHash::Sha1).toHex();
    return QStringLiteral("lumora-") + QString::fromLatin1(hash.left(20));
}

QString SingleInstance::serverPath(const QString& dataFolder)
{
    return QDir(QDir::tempPath()).filePath(serverName(dataFolder));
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
#ifdef Q_OS_UNIX
    if (lock_.state() != InstanceLock::State::Owner || listenFd_ >= 0)
        return;
    const QString path = serverPath(folder_);
    sockaddr_un address;
    if (!socketAddress(path, address))
        return;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    const auto bindTo = [&] { return ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0; };
    // A socket a killed owner left behind; the lock says it is ours.
    bool bound = bindTo();
    if (!bound && errno == EADDRINUSE) {
        ::unlink(address.sun_path);
        bound = bindTo();
    }
    // Only this user may ask: the socket is closed to others before it
    // takes calls.
    if (!bound || ::chmod(address.sun_path, S_IRUSR | S_IWUSR) != 0 || ::listen(fd, 4) != 0) {
        if (bound)
            ::unlink(address.sun_path);
        ::close(fd);
        return;
    }
    listenFd_ = fd;
    socketPath_ = path;
    listening_ = new QSocketNotifier(qintptr(fd), QSocketNotifier::Read, this);
    connect(listening_, &QSocketNotifier::activated, this, [this] { accept(); });
#endif
}

void SingleInstance::accept()
{
#ifdef Q_OS_UNIX
    for (;;) {
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            return;
        if (callers_.size() >= kMaxCallers) {
            ::close(fd);
            continue;
        }
        auto caller = std::make_unique<Caller>();
        caller->fd = fd;
        caller->notifier = new QSocketNotifier(qintptr(fd), QSocketNotifier::Read, this);
        Caller* c = caller.get();
        connect(caller->notifier, &QSocketNotifier::activated, this, [this, c] { read(c); });
        callers_.push_back(std::move(caller));
    }
#endif
}

void SingleInstance::read(Caller* caller)
{
#ifdef Q_OS_UNIX
    char buffer[kMaxSaid];
    for (;;) {
        const ssize_t n = ::read(caller->fd, buffer, sizeof buffer);
        if (n > 0) {
            caller->said.append(buffer, int(n));
            if (caller->said.contains(kRaise)) {
                // The answer is the close, after the window is asked for.
                drop(caller);
                emit raiseRequested();
                return;
            }
            if (caller->said.size() > kMaxSaid)
                break;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        break; // gone, or an error
    }
    drop(caller);
#else
    Q_UNUSED(caller);
#endif
}

void SingleInstance::drop(Caller* caller)
{
#ifdef Q_OS_UNIX
    const auto it = std::find_if(callers_.begin(), callers_.end(),
                                 [caller](const std::unique_ptr<Caller>& c) { return c.get() == caller; });
    if (it == callers_.end())
        return;
    std::unique_ptr<Caller> gone = std::move(*it);
    callers_.erase(it);
    gone->notifier->setEnabled(false);
    gone->notifier->deleteLater();
    ::close(gone->fd);
#else
    Q_UNUSED(caller);
#endif
}

bool SingleInstance::askOwnerToRaise(int timeoutMs)
{
#ifdef Q_OS_UNIX
    sockaddr_un address;
    if (!socketAddress(serverPath(folder_), address))
        return false;
    QDeadlineTimer deadline(timeoutMs);
    int fd = -1;
    // An owner that is only starting listens once its window shows.
    for (;;) {
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
            break;
        ::close(fd);
        fd = -1;
        if (deadline.hasExpired())
            return false;
        QThread::msleep(20);
    }
    const auto closeFd = qScopeGuard([fd] { ::close(fd); });
    const auto waitFor = [&](short events) {
        pollfd p{fd, events, 0};
        for (;;) {
            const int r = ::poll(&p, 1, int(qMax<qint64>(0, deadline.remainingTime())));
            if (r < 0 && errno == EINTR)
                continue;
            return r > 0;
        }
    };
    // Time to write and to be answered runs anew from the connection.
    deadline = QDeadlineTimer(timeoutMs);
    const qsizetype length = qsizetype(std::strlen(kRaise));
    qsizetype sent = 0;
    while (sent < length) {
        const ssize_t n = ::send(fd, kRaise + sent, size_t(length - sent), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += n;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!waitFor(POLLOUT))
                return false;
        } else {
            return false;
        }
    }
    // The owner answers by closing.
    deadline = QDeadlineTimer(timeoutMs);
    char ignored[16];
    while (waitFor(POLLIN)) {
        const ssize_t n = ::recv(fd, ignored, sizeof ignored, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN))
            break;
    }
    return true;
#else
    Q_UNUSED(timeoutMs);
    return false;
#endif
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
