/*
 * Finds whether a gpsd process has a given serial device open, by walking a proc-style directory
 * tree, and builds the text shown when that device's port is busy. gpsdHolding returns a GpsdHold,
 * and busyPortMessage turns that value into advice. The two functions share nothing else.
 */
#include "gpsd/PortHolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace lumora {

GpsdHold gpsdHolding(const QString& device, const QString& procRoot)
{
    GpsdHold hold;
    if (device.isEmpty())
        return hold;
    // The canonical path lets a device name reached through symlinks match the real node a
    // descriptor points to; when the path does not resolve, the name as given is used.
    const QString wanted = QFileInfo(device).canonicalFilePath().isEmpty() ? device
                                                                         : QFileInfo(device).canonicalFilePath();
    const QStringList pids = QDir(procRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& pid : pids) {
        bool numeric = false;
        const qint64 n = pid.toLongLong(&numeric);
        // Only directories with numeric names are processes; everything else under the root is
        // skipped.
        if (!numeric)
            continue;
        QFile comm(procRoot + QLatin1Char('/') + pid + QStringLiteral("/comm"));
        if (!comm.open(QIODevice::ReadOnly))
            continue;
        // At most 64 bytes of the process name are read, and trimming drops the trailing newline
        // before the comparison.
        if (comm.read(64).trimmed() != "gpsd")
            continue;
        const QDir fds(procRoot + QLatin1Char('/') + pid + QStringLiteral("/fd"));
        const QStringList entries = fds.entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot);
        // Another user's gpsd (the system's) hides its descriptors: it may
        // be the holder.
        if (entries.isEmpty()) {
            // The scan goes on after this: a later gpsd with readable descriptors that holds the
            // device still returns Holds. Of several unreadable gpsd processes, the last one seen
            // is reported.
            hold = {GpsdHold::Running, n};
            continue;
        }
        for (const QString& fd : entries) {
            const QString target = QFileInfo(fds.filePath(fd)).symLinkTarget();
            // The canonical path and the name as given are both tried, since the link target may
            // match either form.
            if (target == wanted || target == device)
                return {GpsdHold::Holds, n};
        }
    }
    return hold;
}

QString busyPortMessage(const QString& base, const QString& device, const GpsdHold& hold, bool gpsdChosen)
{
    if (hold.kind == GpsdHold::None)
        return base;
    // With process 812 holding /dev/ttyUSB0, Holds gives "/dev/ttyUSB0 is held by gpsd (process
    // 812)."; Running words it as a possibility.
    const QString who = hold.kind == GpsdHold::Holds
        ? QStringLiteral("%1 is held by gpsd (process %2).").arg(device).arg(hold.pid)
        : QStringLiteral("gpsd is running (process %1) and may hold %2.").arg(hold.pid).arg(device);
    const QString what = gpsdChosen
        ? QStringLiteral("The position already comes from gpsd: choose the DF unit's own port with COMM PORT "
                         "in the options window.")
        : QStringLiteral("To take the position from gpsd, choose gpsd in the map window's Position menu (or "
                         "start Lumora with --gpsd) and connect the DF unit to a port of its own.");
    // Paragraphs are separated by blank lines: the base text, who holds the device, then the
    // advice, with the gpsdctl command at the end for either choice.
    return base + QStringLiteral("\n\n") + who + QStringLiteral("\n\n") + what
        + QStringLiteral(" Or release the device from gpsd: sudo gpsdctl remove %1").arg(device);
}

} // namespace lumora
