// libFuzzer target for the settings file reader. Whatever the file holds,
// the reader either refuses it or gives values the program can use; those
// values written back the way shut-down writes them read back the same;
// bare LF line ends read like CR LF; nothing after the twentieth line
// counts; and a colour is the number its line holds, rounded. A broken
// property aborts, so that libFuzzer keeps the input.
#include "app/Settings.h"

#include <QList>

#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace lumora;

namespace {

[[noreturn]] void broken(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void broken(const char* fmt, ...)
{
    std::fputs("property broken: ", stderr);
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(stderr, fmt, ap);
    va_end(ap);
    std::fputc('\n', stderr);
    std::abort();
}

bool sameOutcome(const std::optional<SettingsValues>& a, const std::optional<SettingsValues>& b)
{
    return a.has_value() == b.has_value() && (!a || *a == *b);
}

// Line n (from 1) as the file holds it, line end and surrounding blanks
// removed.
QString lineOf(const QByteArray& bytes, int n)
{
    QByteArray l = bytes.split('\n').value(n - 1);
    if (l.endsWith('\r'))
        l.chop(1);
    return QString::fromLatin1(l).trimmed();
}

void checkUsable(const QByteArray& bytes, const SettingsValues& v)
{
    if (v.port < 1 || v.port > 8)
        broken("port %d", v.port);
    const int32_t colours[] = {v.displayBackground, v.buttonBackground, v.legendText, v.vectorColour};
    for (int i = 0; i < 4; ++i) {
        if (colours[i] < 0 || colours[i] > 0xFFFFFF)
            broken("colour of line %d is %d", 16 + i, colours[i]);
        // The line is one decimal number; the colour is that number rounded.
        const std::string text = lineOf(bytes, 16 + i).toStdString();
        char* end = nullptr;
        const double read = std::strtod(text.c_str(), &end);
        if (text.empty() || *end != '\0' || std::nearbyint(read) != colours[i])
            broken("line %d \"%s\" gave colour %d", 16 + i, text.c_str(), colours[i]);
    }
    if ((v.latHemisphere != QLatin1String("N") && v.latHemisphere != QLatin1String("S"))
        || (v.longHemisphere != QLatin1String("E") && v.longHemisphere != QLatin1String("W")))
        broken("hemispheres \"%s\" \"%s\"", qPrintable(v.latHemisphere), qPrintable(v.longHemisphere));
    for (const QString& p : v.position)
        if (p != p.trimmed() || p.contains(QLatin1Char('\n')))
            broken("position line \"%s\" kept a line feed or blanks", qPrintable(p));

    const QByteArray written = formatSettings(v);
    if (written.count("\r\n") != kSettingsLines || !written.endsWith("\r\n"))
        broken("the written file does not have %d CR LF lines", kSettingsLines);
    const std::optional<SettingsValues> back = parseSettings(written);
    if (!back || !(*back == v))
        broken("the file as written at shut-down does not read back the same");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const std::optional<SettingsValues> v = parseSettings(bytes);
    if (v)
        checkUsable(bytes, *v);

    // Bare LF line ends read like CR LF.
    QByteArray bare = bytes;
    bare.replace("\r\n", "\n");
    if (!sameOutcome(v, parseSettings(bare)))
        broken("CR LF and bare LF line ends read differently");

    // Only the first twenty lines count.
    qsizetype end = -1;
    for (int line = 0; line < kSettingsLines; ++line) {
        end = bytes.indexOf('\n', end + 1);
        if (end < 0)
            break;
    }
    if (end >= 0 && !sameOutcome(v, parseSettings(bytes.left(end + 1))))
        broken("what follows line %d changed the reading", kSettingsLines);
    return 0;
}
