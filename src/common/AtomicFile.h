#pragma once

#include <QByteArray>
#include <QString>

namespace lumora {

// Writes `bytes` whole to a temporary file beside `path` and renames it
// over `path`, so that a reader never meets half a file and a failed write
// leaves the old one. On failure returns false and the system's reason.
bool writeFileAtomically(const QString& path, const QByteArray& bytes, QString* reason);

} // namespace lumora
