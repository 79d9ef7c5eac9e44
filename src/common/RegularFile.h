#pragma once
// Reading a file that a person or another program may have replaced by a
// named pipe, a device or a huge file: only a regular file is read, the
// open never waits, and no more than a given number of bytes come in.

#include <QByteArray>
#include <QString>

namespace lumora {

struct RegularFileRead {
    enum State {
        Read,       // `bytes` holds the file (or its first `limit` bytes)
        CannotOpen, // missing or unreadable
        NotAFile,   // a folder, pipe or device
        TooLarge,   // larger than the limit; `bytes` is empty
    };
    State state = CannotOpen;
    QByteArray bytes;
    QString reason;
};

// A link to a regular file is followed. With refuseLarger, a file over
// `limit` bytes is refused as TooLarge instead of read in part.
RegularFileRead readRegularFile(const QString& path, qint64 limit, bool refuseLarger = true);

} // namespace lumora
