#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

namespace lumora {

// Writes `bytes` whole to a temporary file beside `path` and renames it
// over `path`, so that a reader never meets half a file and a failed write
// leaves the old one. On failure returns false and the system's reason.
// The old file also stays when `path` is not a regular file. A link at
// `path` is replaced by the file, never written through.
bool writeFileAtomically(const QString& path, const QByteArray& bytes, QString* reason);
// The same for a file given a piece at a time: `next` puts the next bytes in
// its argument and returns false once there are none. A file of tens of
// megabytes is then never held whole.
bool writeFileAtomically(const QString& path, const std::function<bool(QByteArray&)>& next, QString* reason);

// Gives the file just written at `written` a second name, `path`, renamed
// over it as writeFileAtomically does: the same bytes without writing them
// again. False, leaving `path` as it was, where that cannot be done (no
// such names on the folder's file system, another folder, a file at `path`
// whose permissions differ or that is not a regular file): the caller then
// writes it.
bool linkFileAtomically(const QString& written, const QString& path);

// Empty unless `path` is a symbolic link whose target lies outside the
// folder `path` is in (or is missing); then what it links to, for a
// message. Files the program rewrites are read only through links that
// stay in the data folder.
QString linkOutOfFolderReason(const QString& path);

// Past a file-size limit (ulimit -f) a write would end the process with
// SIGXFSZ, losing the plot and the run. Ignored, the write fails with
// EFBIG instead and is reported and retried like a full disk. Called once
// at program start.
void failWritesPastFileSizeLimit();

// The system's text for an errno value.
QString systemReason(int error);
// Empty for a regular file (or none); else what stands at `path`, e.g.
// "a named pipe, not a file".
QString notAFileReason(const QString& path);
#ifdef Q_OS_UNIX
// The same for a stat mode.
QString notAFile(unsigned mode);
#endif

} // namespace lumora
