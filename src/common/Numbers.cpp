#include "common/Numbers.h"

#include <cmath>
#include <limits>

namespace lumora {

namespace {

bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

// Length of the decimal number at the start of text (0 when none).
qsizetype numberLength(QStringView text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    if (i < n && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-')))
        ++i;
    qsizetype digits = 0;
    // unicode() < 128 keeps out the digits of other scripts that isDigit accepts.
    while (i < n && text[i].isDigit() && text[i].unicode() < 128) {
        ++i;
        ++digits;
    }
    if (i < n && text[i] == QLatin1Char('.')) {
        qsizetype j = i + 1;
        qsizetype frac = 0;
        while (j < n && text[j].isDigit() && text[j].unicode() < 128) {
            ++j;
            ++frac;
        }
        // A point counts only beside a digit: "5." reads as 5 and ".5" as 0.5, but "." and "-."
        // give length 0.
        if (frac > 0 || digits > 0) {
            i = j;
            digits += frac;
        }
    }
    // A sign with no digits counts as no number.
    return digits > 0 ? i : 0;
}

} // namespace

double leadingNumber(QStringView text)
{
    qsizetype start = 0;
    while (start < text.size() && isBlank(text[start]))
        ++start;
    const QStringView rest = text.mid(start);
    const qsizetype len = numberLength(rest);
    if (len == 0)
        return 0.0;
    bool ok = false;
    const double v = rest.left(len).toString().toDouble(&ok);
    // Example: "  12.5abc" skips two blanks and converts "12.5"; "abc" gives 0.
    return ok ? v : 0.0;
}

std::optional<double> strictNumber(QStringView text)
{
    const QStringView t = text.trimmed();
    // trimmed drops any whitespace, newlines included, not only the blanks and tabs that
    // leadingNumber skips.
    if (t.isEmpty() || numberLength(t) != t.size())
        return std::nullopt;
    bool ok = false;
    const double v = t.toString().toDouble(&ok);
    if (!ok)
        return std::nullopt;
    return v;
}

double roundHalfEven(double v)
{
    // The default floating-point rounding mode rounds halves to even.
    return std::nearbyint(v);
}

int16_t saturateInt16(double v)
{
    if (std::isnan(v))
        return 0;
    // The comparisons are made as doubles before any cast, because converting an out-of-range
    // value is undefined; 40000.0 gives 32767.
    if (v >= std::numeric_limits<int16_t>::max())
        return std::numeric_limits<int16_t>::max();
    if (v <= std::numeric_limits<int16_t>::min())
        return std::numeric_limits<int16_t>::min();
    // Within range the cast truncates toward zero, so 2.9 gives 2 and -2.9 gives -2.
    return static_cast<int16_t>(v);
}

int16_t cutToInt16(double v)
{
    return saturateInt16(std::trunc(v));
}

} // namespace lumora
