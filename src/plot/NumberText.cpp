/*
 * Writes a float as plain decimal text of at most seven significant digits, no exponent and no
 * trailing zeros; NaN and the infinities get words.
 */
#include "plot/NumberText.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace lumora {

QString numberText(float value)
{
    if (std::isnan(value))
        return QStringLiteral("NaN");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-Infinity") : QStringLiteral("Infinity");
    // Also catches -0.0f, which compares equal and so prints "0".
    if (value == 0.0f)
        return QStringLiteral("0");

    // Seven significant digits, rounded once by printf; the exponent tells
    // where the point goes.
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.6e", static_cast<double>(value));
    const bool negative = buf[0] == '-';
    const char* p = buf + (negative ? 1 : 0);
    char digits[8];
    int n = 0;
    // Collects up to seven digits, skipping the point, and stops p on 'e' so atoi reads the signed
    // exponent.
    for (; *p && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9' && n < 7)
            digits[n++] = *p;
    const int exponent = std::atoi(p + 1);
    while (n > 1 && digits[n - 1] == '0')
        --n;

    QString out;
    if (negative)
        out += QLatin1Char('-');
    // E.g. 0.00125f gives "1.250000e-03": digits 125, exponent -3, so "0.00125"; 1500 pads 15 to
    // "1500"; -73.25 splits 7325 after two digits.
    if (exponent < 0) {
        out += QLatin1String("0.");
        out += QString(-exponent - 1, QLatin1Char('0'));
        out += QLatin1String(digits, n);
    } else if (exponent + 1 >= n) {
        out += QLatin1String(digits, n);
        out += QString(exponent + 1 - n, QLatin1Char('0'));
    } else {
        out += QLatin1String(digits, exponent + 1);
        out += QLatin1Char('.');
        out += QLatin1String(digits + exponent + 1, n - exponent - 1);
    }
    return out;
}

} // namespace lumora
