// One Lumora per data folder: the lock file, its takeover when the owner
// is gone (however it ended), and a second start asking the first to
// show its window.
#include "app/SingleInstance.h"
#include "support/TestUtil.h"

#include <QtTest>

#include <atomic>
#include <csignal>
#include <cstring>
#include <memory>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace lumora;
using namespace lumora::test;

namespace {

// A second start in `folder` asks the owner to raise its window. Both are
// one process here, so it asks from a thread while this one serves; true
// when the owner raised once and the asker heard back.
bool secondStartRaises(const QString& folder, QSignalSpy& raised)
{
    SingleInstance second(folder);
    bool asked = false;
    std::thread ask([&second, &asked] { asked = second.askOwnerToRaise(5000); });
    const bool once = QTest::qWaitFor([&raised] { return raised.count() >= 1; }, 5000) && raised.count() == 1;
    ask.join();
    return once && asked;
}

} // namespace

class TestSingleInstance : public QObject {
    Q_OBJECT
private slots:
    void oneOwnerPerFolder();
    void lockOfAGoneOwnerIsTakenOver();
    void killedOwnerIsTakenOver();
    void lockThatIsALinkIsRefused();
    void secondStartRaisesTheFirst();
    void secondStartWaitsForAnOwnerStillStarting();
    void socketLeftByAKilledOwnerIsTakenOver();
    void strangersOnTheSocketAreTurnedAway();
};

void TestSingleInstance::oneOwnerPerFolder()
{
    QTemporaryDir one, two;
    auto first = std::make_unique<InstanceLock>(one.path());
    QCOMPARE(first->acquire(), InstanceLock::State::Owner);
    QCOMPARE(fileBytes(first->path()), QByteArray::number(qint64(::getpid())) + '\n');

    InstanceLock second(one.path());
    QCOMPARE(second.acquire(), InstanceLock::State::HeldElsewhere);
    QCOMPARE(second.ownerPid(), qint64(::getpid()));
    // Another folder is another Lumora's.
    InstanceLock elsewhere(two.path());
    QCOMPARE(elsewhere.acquire(), InstanceLock::State::Owner);
    // Free again once the owner lets go.
    {
        InstanceLock third(one.path());
        QCOMPARE(third.acquire(), InstanceLock::State::HeldElsewhere);
    }
    first.reset();
    QCOMPARE(second.acquire(), InstanceLock::State::Owner);
}

// A lock file naming a process that is gone, as a crash leaves it.
void TestSingleInstance::lockOfAGoneOwnerIsTakenOver()
{
    QTemporaryDir dir;
    InstanceLock lock(dir.path());
    {
        QFile file(lock.path());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("999999999\n");
    }
    QCOMPARE(lock.acquire(), InstanceLock::State::Owner);
    QCOMPARE(fileBytes(lock.path()), QByteArray::number(qint64(::getpid())) + '\n');
}

// Another process holds the folder; after kill -9 the next start takes it.
void TestSingleInstance::killedOwnerIsTakenOver()
{
    QTemporaryDir dir;
    int ready[2];
    QCOMPARE(::pipe(ready), 0);
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        InstanceLock lock(dir.path());
        const char answer = lock.acquire() == InstanceLock::State::Owner ? 'y' : 'n';
        if (::write(ready[1], &answer, 1) != 1)
            ::_exit(1);
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char answer = 0;
    QCOMPARE(::read(ready[0], &answer, 1), ssize_t(1));
    ::close(ready[0]);
    QCOMPARE(answer, 'y');

    InstanceLock mine(dir.path());
    QCOMPARE(mine.acquire(), InstanceLock::State::HeldElsewhere);
    QCOMPARE(mine.ownerPid(), qint64(child));

    QCOMPARE(::kill(child, SIGKILL), 0);
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QCOMPARE(mine.acquire(), InstanceLock::State::Owner);
    QCOMPARE(fileBytes(mine.path()), QByteArray::number(qint64(::getpid())) + '\n');
}

// The lock file is never written through a link.
void TestSingleInstance::lockThatIsALinkIsRefused()
{
    QTemporaryDir dir, outside;
    const QString target = outside.filePath(QStringLiteral("passwd"));
    {
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("root:x:0:0\n");
    }
    InstanceLock lock(dir.path());
    QVERIFY(QFile::link(target, lock.path()));
    QCOMPARE(lock.acquire(), InstanceLock::State::Failed);
    QVERIFY2(lock.reason().contains(QStringLiteral("link")), qPrintable(lock.reason()));
    QCOMPARE(fileBytes(target), QByteArray("root:x:0:0\n"));
}

void TestSingleInstance::secondStartRaisesTheFirst()
{
    QTemporaryDir dir;
    SingleInstance running(dir.path());
    QCOMPARE(running.acquire(), InstanceLock::State::Owner);
    QSignalSpy raised(&running, &SingleInstance::raiseRequested);

    SingleInstance second(dir.path());
    QCOMPARE(second.acquire(), InstanceLock::State::HeldElsewhere);
    const QString text = second.alreadyRunningText();
    QVERIFY2(text.contains(QStringLiteral("already running")), qPrintable(text));
    QVERIFY2(text.contains(QString::number(::getpid())), qPrintable(text));
    // The second start waits for an answer; here both are one process, so
    // it asks from a thread while this one serves.
    bool asked = false;
    std::thread ask([&second, &asked] { asked = second.askOwnerToRaise(5000); });
    QTRY_COMPARE(raised.count(), 1);
    ask.join();
    QVERIFY(asked);

    // A folder nobody runs on: nobody answers, and nothing hangs.
    QTemporaryDir other;
    SingleInstance lonely(other.path());
    QVERIFY(!lonely.askOwnerToRaise(500));
}

// The owner takes the folder at once but listens only once its window
// shows: a second start in between waits for it rather than giving up.
void TestSingleInstance::secondStartWaitsForAnOwnerStillStarting()
{
    QTemporaryDir dir;
    SingleInstance running(dir.path());
    QCOMPARE(running.acquire(SingleInstance::Listen::Later), InstanceLock::State::Owner);
    QSignalSpy raised(&running, &SingleInstance::raiseRequested);
    SingleInstance second(dir.path());
    QCOMPARE(second.acquire(), InstanceLock::State::HeldElsewhere);
    // Not listening yet: nobody answers.
    QVERIFY(!second.askOwnerToRaise(100));

    std::atomic<bool> asked{false}, done{false};
    std::thread ask([&second, &asked, &done] {
        asked = second.askOwnerToRaise(5000);
        done = true;
    });
    QTest::qWait(200);
    QVERIFY(!done);
    running.listen();
    QTRY_COMPARE(raised.count(), 1);
    ask.join();
    QVERIFY(asked);
}

// A killed owner leaves its socket file; the next owner listens there.
void TestSingleInstance::socketLeftByAKilledOwnerIsTakenOver()
{
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(SingleInstance::serverPath(dir.path()));
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        QVERIFY(fd >= 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.constData(), sizeof address.sun_path - 1);
        QCOMPARE(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(fd); // the file stays, nobody listens
    }
    QVERIFY(QFileInfo::exists(QFile::decodeName(path)));
    {
        SingleInstance running(dir.path());
        QCOMPARE(running.acquire(), InstanceLock::State::Owner);
        QSignalSpy raised(&running, &SingleInstance::raiseRequested);
        // Only this user may call.
        struct stat st {};
        QCOMPARE(::stat(path.constData(), &st), 0);
        QVERIFY(S_ISSOCK(st.st_mode));
        QCOMPARE(st.st_mode & 077, 0u);
        QVERIFY(secondStartRaises(dir.path(), raised));
    }
    // Gone with its owner.
    QVERIFY(!QFileInfo::exists(QFile::decodeName(path)));
}

// Callers that say something else, or too much, are closed on without a
// raise; one that says nothing holds nobody up.
void TestSingleInstance::strangersOnTheSocketAreTurnedAway()
{
    QTemporaryDir dir;
    SingleInstance running(dir.path());
    QCOMPARE(running.acquire(), InstanceLock::State::Owner);
    QSignalSpy raised(&running, &SingleInstance::raiseRequested);
    const QByteArray path = QFile::encodeName(SingleInstance::serverPath(dir.path()));
    const auto call = [&path] {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.constData(), sizeof address.sun_path - 1);
        if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    };
    const int silent = call();
    QVERIFY(silent >= 0);
    const int chatty = call();
    QVERIFY(chatty >= 0);
    const QByteArray junk(200, 'x');
    QCOMPARE(::write(chatty, junk.constData(), size_t(junk.size())), ssize_t(junk.size()));
    // The chatty caller is closed on: it reads the end.
    QTRY_VERIFY([chatty] {
        char c;
        return ::recv(chatty, &c, 1, MSG_DONTWAIT) == 0;
    }());
    QCOMPARE(raised.count(), 0);

    QVERIFY(secondStartRaises(dir.path(), raised));
    ::close(chatty);
    ::close(silent);
}

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_single_instance.moc"
