#include "app/Settings.h"

#include "common/Numbers.h"

#include <QList>
#include <QSaveFile>

#include <cmath>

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

} // namespace

bool SettingsValues::operator==(const SettingsValues& o) const
{
    return position == o.position && latHemisphere == o.latHemisphere && longHemisphere == o.longHemisphere
        && displayBackground == o.displayBackground && buttonBackground == o.buttonBackground
        && legendText == o.legendText && vectorColour == o.vectorColour && port == o.port;
}

std::optional<SettingsValues> parseSettings(const QByteArray& bytes)
{
    // Lines end in CR LF; a file edited elsewhere may have bare LF.
    QList<QByteArray> raw = bytes.split('\n');
    if (!raw.isEmpty() && raw.last().isEmpty())
        raw.removeLast(); // the line end of the last line
    if (raw.size() < kSettingsLines)
        return std::nullopt;

    QString lines[kSettingsLines];
    for (int i = 0; i < kSettingsLines; ++i) {
        QByteArray l = raw[i];
        if (l.endsWith('\r'))
            l.chop(1);
        lines[i] = QString::fromLatin1(l).trimmed();
    }

    SettingsValues v;
    for (int i = 0; i < 13; ++i)
        v.position[static_cast<size_t>(i)] = lines[i];
    v.latHemisphere = lines[13] == QLatin1String("S") ? QStringLiteral("S") : QStringLiteral("N");
    v.longHemisphere = lines[14] == QLatin1String("W") ? QStringLiteral("W") : QStringLiteral("E");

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

    // An empty port line counts as 0, which is out of range.
    const std::optional<double> port = lines[19].isEmpty() ? std::optional<double>(0.0) : number(lines[19]);
    if (!port)
        return std::nullopt;
    const double p = roundHalfEven(*port);
    if (p < 1 || p > 8)
        return std::nullopt;
    v.port = static_cast<int16_t>(p);
    return v;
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
    line(v.latHemisphere.toLatin1());
    line(v.longHemisphere.toLatin1());
    line(signedField(v.displayBackground));
    line(signedField(v.buttonBackground));
    line(signedField(v.legendText));
    line(signedField(v.vectorColour));
    line(signedField(v.port));
    return out;
}

bool writeFileAtomically(const QString& path, const QByteArray& bytes, QString* reason)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (reason)
            *reason = file.errorString();
        return false;
    }
    if (file.write(bytes) != bytes.size()) {
        if (reason)
            *reason = file.errorString();
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        if (reason)
            *reason = file.errorString();
        return false;
    }
    return true;
}

} // namespace lumora
