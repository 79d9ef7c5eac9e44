#include "app/Settings.h"

#include "common/DataFolder.h"
#include "common/Numbers.h"
#include "common/RegularFile.h"
#include "display/CellTable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QRegularExpression>
#include <QStringList>

#include <cerrno>
#include <cmath>
#include <cstring>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace lumora {

namespace {

const char* const kDefaults[kSettingsLines] = {
    "3", "4", "2", "5", "1", "1",
    "1", "1", "9", "4", "4", "5", "0",
    "N", "W",
    "33410", "44718", "49344", "255",
    "1",
};

constexpr int32_t kMaxColour = 0xFFFFFF;

std::optional<double> number(const QString& line)
{
    return strictNumber(line);
}

// Colour lines: a number, rounded half to even, that is a colour value.
std::optional<int32_t> colourLine(const QString& line)
{
    const std::optional<double> v = number(line);
    if (!v)
        return std::nullopt;
    const double r = roundHalfEven(*v);
    if (r < 0 || r > kMaxColour)
        return std::nullopt;
    return static_cast<int32_t>(r);
}

// Signed text as the shut-down writer puts a number: sign place, digits,
// one trailing space.
QByteArray signedField(qint64 v)
{
    QByteArray s = QByteArray::number(v);
    if (v >= 0)
        s.prepend(' ');
    s.append(' ');
    return s;
}

// The first `count` lines; a line ends with CR LF, LF or CR alone (files
// edited elsewhere). A last line without its end still counts.
QList<QByteArray> firstLines(const QByteArray& bytes, int count)
{
    QList<QByteArray> lines;
    const qsizetype n = bytes.size();
    qsizetype start = 0;
    while (lines.size() < count && start < n) {
        qsizetype end = start;
        while (end < n && bytes[end] != '\r' && bytes[end] != '\n')
            ++end;
        lines << bytes.mid(start, end - start);
        if (end + 1 < n && bytes[end] == '\r' && bytes[end + 1] == '\n')
            ++end;
        start = end + 1;
    }
    return lines;
}

// Keeps whole lines only: a line the byte limit cut in two is dropped.
QByteArray keepWholeLines(QByteArray bytes, qint64 limit)
{
    if (bytes.size() <= limit)
        return bytes;
    bytes.truncate(limit);
    qsizetype lastEnd = bytes.size() - 1;
    while (lastEnd >= 0 && bytes[lastEnd] != '\n' && bytes[lastEnd] != '\r')
        --lastEnd;
    bytes.truncate(lastEnd + 1);
    return bytes;
}

} // namespace

bool SettingsValues::operator==(const SettingsValues& o) const
{
    return position == o.position && latHemisphere == o.latHemisphere && longHemisphere == o.longHemisphere
        && displayBackground == o.displayBackground && buttonBackground == o.buttonBackground
        && legendText == o.legendText && vectorColour == o.vectorColour && port == o.port;
}

std::optional<SettingsValues> parseSettings(const QByteArray& bytes)
{
    const QList<QByteArray> raw = firstLines(bytes, kSettingsLines);
    if (raw.size() < kSettingsLines)
        return std::nullopt;

    QString lines[kSettingsLines];
    for (int i = 0; i < kSettingsLines; ++i)
        lines[i] = QString::fromLatin1(raw[i]).trimmed();

    SettingsValues v;
    for (int i = 0; i < 13; ++i)
        v.position[static_cast<size_t>(i)] = lines[i];
    v.latHemisphere = lines[13] == QLatin1String("S") ? LatHemisphere::South : LatHemisphere::North;
    v.longHemisphere = lines[14] == QLatin1String("W") ? LongHemisphere::West : LongHemisphere::East;

    const auto c16 = colourLine(lines[15]);
    const auto c17 = colourLine(lines[16]);
    const auto c18 = colourLine(lines[17]);
    const auto c19 = colourLine(lines[18]);
    if (!c16 || !c17 || !c18 || !c19)
        return std::nullopt;
    v.displayBackground = *c16;
    v.buttonBackground = *c17;
    v.legendText = *c18;
    v.vectorColour = *c19;

    // An empty port line counts as 0. The range holds for the number as
    // written: 0.6 and 8.4 are no ports, even though they round to 1 and 8.
    const std::optional<double> port = lines[19].isEmpty() ? std::optional<double>(0.0) : number(lines[19]);
    if (!port || !(*port >= 1 && *port <= 8))
        return std::nullopt;
    v.port = static_cast<int16_t>(roundHalfEven(*port));
    return v;
}

QList<DamagedLine> repairPositionLines(SettingsValues& v)
{
    QList<DamagedLine> damaged;
    for (int i = 0; i < kPositionCells; ++i) {
        const CellDef& def = kCells[static_cast<size_t>(i)];
        int top = def.top;
        // A limited tens cell (longitude tens after a hundreds of 1) goes
        // no higher than the display lets it.
        if (def.kind == StepKind::LimitedTens
            && digitInRange(v.position[static_cast<size_t>(def.partner)], kCells[static_cast<size_t>(def.partner)].top)
                == def.limitValue)
            top = def.loweredTop;
        QString& value = v.position[static_cast<size_t>(i)];
        if (digitInRange(value, top) >= 0)
            continue;
        damaged.append({i + 1, value});
        value = QLatin1String(kDefaults[i]);
    }
    return damaged;
}

QString damagedLinesText(const QString& path, const QList<DamagedLine>& lines)
{
    QStringList parts;
    for (const DamagedLine& d : lines) {
        QString shown = d.text;
        for (QChar& c : shown)
            if (!c.isPrint())
                c = QLatin1Char('?');
        if (shown.size() > 12)
            shown = shown.left(12) + QStringLiteral("...");
        parts << QStringLiteral("line %1 (\"%2\")").arg(d.line).arg(shown);
    }
    return QStringLiteral("%1 holds position digits the displays cannot show: %2. Lumora uses the default "
                          "digits for %3 and saves them at the next close.")
        .arg(QDir::toNativeSeparators(path), parts.join(QStringLiteral(", ")),
             lines.size() == 1 ? QStringLiteral("it") : QStringLiteral("them"));
}

QByteArray defaultSettingsFile()
{
    QByteArray out;
    for (const char* line : kDefaults) {
        out.append(line);
        out.append("\r\n");
    }
    return out;
}

SettingsValues defaultSettings()
{
    return *parseSettings(defaultSettingsFile());
}

QByteArray formatSettings(const SettingsValues& v)
{
    QByteArray out;
    auto line = [&out](const QByteArray& text) {
        out.append(text);
        out.append("\r\n");
    };
    for (const QString& p : v.position)
        line(p.toLatin1());
    line(letter(v.latHemisphere).toLatin1());
    line(letter(v.longHemisphere).toLatin1());
    line(signedField(v.displayBackground));
    line(signedField(v.buttonBackground));
    line(signedField(v.legendText));
    line(signedField(v.vectorColour));
    line(signedField(v.port));
    return out;
}

SettingsText readSettingsText(const QString& path)
{
    SettingsText t;
    // Looked at before opening: opening a pipe waits for a writer, and
    // opening a device may do something to it.
    t.reason = notAFileReason(path);
    if (!t.reason.isEmpty()) {
        t.state = SettingsText::NotAFile;
        return t;
    }
    // A link to a file elsewhere (another user's, the system's) is not
    // read: the file read here is the one shut-down replaces.
    t.reason = linkOutOfFolderReason(path);
    if (!t.reason.isEmpty()) {
        t.state = SettingsText::LinkOut;
        return t;
    }
    // One byte past the limit tells a line the limit cut from a whole one.
    RegularFileRead r = readRegularFile(path, kSettingsByteLimit + 1, false);
    if (r.state != RegularFileRead::Read) {
        t.reason = r.reason;
        if (r.state == RegularFileRead::NotAFile)
            t.state = SettingsText::NotAFile;
        return t;
    }
    t.bytes = keepWholeLines(std::move(r.bytes), kSettingsByteLimit);
    t.state = SettingsText::Read;
    return t;
}

bool isLeftoverTemporary(const QString& fileName)
{
    // QSaveFile's temporary is the target's name, ".", and six random
    // ASCII letters of either case. Only our own data files' names count.
    // The shape of the end first: most names fail it, and then the pattern
    // is never compiled while the window is about to show.
    const qsizetype n = fileName.size();
    if (n < 8 || fileName[n - 7] != QLatin1Char('.'))
        return false;
    for (qsizetype i = n - 6; i < n; ++i) {
        const char16_t c = fileName[i].unicode();
        if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')))
            return false;
    }
    static const QRegularExpression rule(
        QRegularExpression::anchoredPattern(datafolder::atomicallyWrittenPattern() + QStringLiteral("\\.[A-Za-z]{6}")));
    if (!rule.match(fileName).hasMatch())
        return false;
    // Six letters that read as a word ("backup", "BEFORE", "Backup") are
    // an operator's copy. Random letters take those shapes only 3 times in
    // 64; such a leftover stays, which is harmless.
    const QStringView letters = QStringView(fileName).right(6);
    int upper = 0;
    for (const QChar c : letters)
        upper += c.isUpper() ? 1 : 0;
    const bool capitalised = upper == 1 && letters[0].isUpper();
    return upper != 0 && upper != 6 && !capitalised;
}

int removeLeftoverTemporaries(const QString& folder)
{
    int removed = 0;
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        if (!entry.isFile() || entry.isSymLink() || !isLeftoverTemporary(entry.fileName()))
            continue;
        if (QFile::remove(entry.filePath()))
            ++removed;
    }
    return removed;
}

} // namespace lumora
