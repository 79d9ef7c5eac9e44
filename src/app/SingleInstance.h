#pragma once
// One Lumora per data folder. Two runs on one folder would share the kept
// hunt file (same second, same name) and overwrite each other's
// Current_Hunt.kml and Current_Fix.kml, so the second start gives way: it
// says so and asks the running one to bring its window to the front.

#include <QObject>
#include <QString>

#include <memory>
#include <vector>

class QSocketNotifier;

namespace lumora {

// The lock file in the data folder, holding the owner's process id. The
// hold is an advisory lock on the open file, which the system lets go
// when the owner ends however it ends (kill -9, a crash): a lock file
// whose owner is gone is taken over without asking.
class InstanceLock {
public:
    enum class State { Unlocked, Owner, HeldElsewhere, Failed };

    explicit InstanceLock(const QString& dataFolder);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    State acquire();
    State state() const { return state_; }
    // The owner's process id as its lock file says (HeldElsewhere), else 0.
    qint64 ownerPid() const { return ownerPid_; }
    // Why the lock could not be taken (Failed).
    const QString& reason() const { return reason_; }
    const QString& path() const { return path_; }

private:
    QString path_;
    int fd_ = -1;
    State state_ = State::Unlocked;
    qint64 ownerPid_ = 0;
    QString reason_;
};

// The lock and a local socket named after the data folder, on which a
// second start asks this one to raise its main window. A plain Unix
// socket watched by the event loop: the start needs no network library.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(const QString& dataFolder, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Takes the folder; Owner also listens for later starts, now or (Later)
    // once listen() is called: a start that shows its window first.
    enum class Listen { Now, Later };
    InstanceLock::State acquire(Listen when = Listen::Now);
    void listen();
    const InstanceLock& lock() const { return lock_; }
    // A second start: asks the running one to show itself, waiting for it
    // to listen if it is only starting; true when it took the request.
    bool askOwnerToRaise(int timeoutMs = 2000);
    // The text a second start prints.
    QString alreadyRunningText() const;

    // The local socket's name for a data folder (same folder, same name).
    static QString serverName(const QString& dataFolder);
    // Where that socket is: in the temporary folder, user-only.
    static QString serverPath(const QString& dataFolder);

signals:
    // Another start on this folder gave way: show the main window.
    void raiseRequested();

private:
    struct Caller;
    void accept();
    void read(Caller* caller);
    void drop(Caller* caller);

    QString folder_;
    InstanceLock lock_;
    int listenFd_ = -1;
    QString socketPath_;
    QSocketNotifier* listening_ = nullptr;
    std::vector<std::unique_ptr<Caller>> callers_;
};

} // namespace lumora
