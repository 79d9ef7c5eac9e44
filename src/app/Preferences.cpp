/*
 * Reads, edits and writes a list of key/value pairs that keeps file order. load checks that the
 * path is a regular file, reads a bounded prefix, drops a line the limit cut, and hands the rest
 * to parse. parse and the editors go through setValue, which keeps one entry per key. format
 * writes the entries back one per line, and save replaces the file with that text.
 */
#include "app/Preferences.h"

#include "common/AtomicFile.h"
#include "common/RegularFile.h"

#include <QFileInfo>

namespace lumora {

Preferences Preferences::parse(const QByteArray& bytes)
{
    Preferences p;
    // A CR before the LF is removed by trimmed() below.
    const QList<QByteArray> lines = bytes.left(kByteLimit).split('\n');
    for (const QByteArray& raw : lines) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // A line with no '=' gives -1 and one starting with '=' gives 0, an empty key; both are
        // skipped.
        if (eq <= 0)
            continue;
        // A repeated key overwrites the earlier value but keeps the earlier position.
        p.setValue(line.left(eq).trimmed(), line.mid(eq + 1).trimmed());
    }
    return p;
}

Preferences Preferences::load(const QString& path, QString* reason)
{
    const QFileInfo info(path);
    // A missing file gives no values and leaves reason untouched.
    if (!info.exists())
        return {};
    if (!info.isFile()) {
        if (reason)
            *reason = QStringLiteral("not a regular file");
        return {};
    }
    const RegularFileRead r = readRegularFile(path, kByteLimit, false);
    if (r.state != RegularFileRead::Read) {
        if (reason)
            *reason = r.reason;
        return {};
    }
    QByteArray bytes = r.bytes;
    // A line cut by the limit is not a value.
    if (bytes.size() == kByteLimit) {
        const qsizetype end = bytes.lastIndexOf('\n');
        bytes.truncate(end < 0 ? 0 : end + 1);
    }
    return parse(bytes);
}

bool Preferences::save(const QString& path, QString* reason) const
{
    return writeFileAtomically(path, format(), reason);
}

QByteArray Preferences::format() const
{
    QByteArray out;
    for (const auto& e : entries_) {
        out += e.first.toUtf8();
        out += '=';
        out += e.second.toUtf8();
        out += '\n';
    }
    return out;
}

QString Preferences::value(const QString& key, const QString& fallback) const
{
    for (const auto& e : entries_)
        if (e.first == key)
            return e.second;
    return fallback;
}

bool Preferences::contains(const QString& key) const
{
    for (const auto& e : entries_)
        if (e.first == key)
            return true;
    return false;
}

void Preferences::setValue(const QString& key, const QString& value)
{
    // One line, whatever the caller hands in.
    QString v = value;
    // This keeps format's one-line-per-entry rule.
    v.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    for (auto& e : entries_) {
        if (e.first == key) {
            e.second = v;
            return;
        }
    }
    // New keys go last, so keys from the file keep their order.
    entries_.append({key, v});
}

void Preferences::remove(const QString& key)
{
    for (qsizetype i = 0; i < entries_.size(); ++i) {
        if (entries_[i].first == key) {
            entries_.removeAt(i);
            return;
        }
    }
}

} // namespace lumora
