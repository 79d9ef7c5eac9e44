/*
 * Finds the network module, opens it with dlopen at most once per process, and hands out its
 * functions by name through dlsym. load() tries the program's own folder first, then the install
 * folder beneath it when the build defines one. The outcome, a handle or a reason, is kept in a
 * function-local static guarded by a once_flag. Every later call therefore sees the same result,
 * and a failed load is not retried.
 */
#include "common/NetworkModule.h"

#include <QFile>
#include <QStringList>

#include <mutex>

#ifdef Q_OS_UNIX
#include <dlfcn.h>
#include <climits>
#include <unistd.h>
#endif

namespace lumora {

namespace {

// On success handle is set and why stays empty; on failure handle is null and why holds the
// message.
struct Loaded {
    void* handle = nullptr;
    QString why;
};

// The folder of the running program, from the system rather than argv[0].
QString programFolder()
{
#ifdef Q_OS_LINUX
    char path[PATH_MAX];
    // readlink writes no terminating zero, so the returned length n bounds the text. Off Linux, or
    // when the link cannot be read, the folder is empty and no candidate is built.
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n > 0) {
        const QString program = QFile::decodeName(QByteArray(path, int(n)));
        // Drops the file name: "/a/b/prog" gives "/a/b".
        return program.left(program.lastIndexOf(QLatin1Char('/')));
    }
#endif
    return {};
}

Loaded load()
{
    Loaded loaded;
#ifdef Q_OS_UNIX
    const QString folder = programFolder();
    QStringList tried;
    QStringList candidates;
    if (!folder.isEmpty()) {
        candidates << folder + QLatin1Char('/') + networkModuleFileName();
#ifdef LUMORA_INSTALLED_MODULE_DIR
        candidates << folder + QStringLiteral("/" LUMORA_INSTALLED_MODULE_DIR "/") + networkModuleFileName();
#endif
    }
    QString errors;
    for (const QString& path : candidates) {
        // A missing candidate is only recorded and the search goes on. An existing file that fails
        // to open ends the search with the dlopen error, so a broken file beside the program keeps
        // the installed copy from being tried.
        if (!QFile::exists(path)) {
            tried << path;
            continue;
        }
        ::dlerror();
        // RTLD_NOW resolves every symbol at once, so an incomplete module fails here rather than
        // on a later call. RTLD_LOCAL keeps its symbols out of the global namespace.
        loaded.handle = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
        if (loaded.handle)
            return loaded;
        const char* error = ::dlerror();
        loaded.why = QStringLiteral("the network module %1 could not be loaded (%2)")
                         .arg(path, error ? QString::fromLocal8Bit(error) : QStringLiteral("unknown error"));
        return loaded;
    }
    // tried is empty only when there were no candidates, that is, when the program folder is
    // unknown.
    loaded.why = tried.isEmpty() ? QStringLiteral("the network module %1 was not found").arg(networkModuleFileName())
                                 : QStringLiteral("the network module is missing (looked for %1)")
                                       .arg(tried.join(QStringLiteral(" and ")));
#else
    loaded.why = QStringLiteral("the network module cannot be loaded on this system");
#endif
    return loaded;
}

} // namespace

QString networkModuleFileName()
{
    return QStringLiteral("liblumora_network.so");
}

void* networkModuleFunction(const char* name, QString* why)
{
    static std::once_flag once;
    static Loaded loaded;
    // Concurrent first callers wait until load() has finished, so all of them see the same result.
    std::call_once(once, [] { loaded = load(); });
    if (!loaded.handle) {
        if (why)
            *why = loaded.why;
        return nullptr;
    }
#ifdef Q_OS_UNIX
    void* function = ::dlsym(loaded.handle, name);
    // A module that opened but lacks the symbol gives null with a reason of its own; why is left
    // untouched on success.
    if (!function && why)
        *why = QStringLiteral("the network module %1 lacks %2 (from another build?)")
                   .arg(networkModuleFileName(), QLatin1String(name));
    return function;
#else
    Q_UNUSED(name);
    return nullptr;
#endif
}

} // namespace lumora
