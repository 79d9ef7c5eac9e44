#include "serial/Nmea.h"

#include "common/Numbers.h"

#include <QList>

#include <algorithm>
#include <cmath>

namespace lumora {

namespace {

int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    return -1;
}

// Degrees from the first `width` characters, minutes x 100 from the rest.
bool readAngle(QStringView field, int width, int* degrees, int* hundredths)
{
    const double deg = roundHalfEven(leadingNumber(field.left(width)));
    // Minutes are rounded on their single-precision value.
    const float minutes = static_cast<float>(leadingNumber(field.mid(width)));
    if (deg < 0 || deg > 1000 || !(minutes >= 0.0f) || minutes >= 60.0f)
        return false;
    int h = static_cast<int>(roundHalfEven(static_cast<double>(minutes) * 100.0));
    int d = static_cast<int>(deg);
    if (h >= 6000) { // 59.995 and above carry into the degrees
        h -= 6000;
        d += 1;
    }
    *degrees = d;
    *hundredths = h;
    return true;
}

} // namespace

bool isRmcMarkerAt(QStringView buffer, qsizetype i)
{
    if (i < 0 || i + 7 > buffer.size() || buffer[i] != QLatin1Char('$'))
        return false;
    auto upper = [](QChar c) { return c >= QLatin1Char('A') && c <= QLatin1Char('Z'); };
    return upper(buffer[i + 1]) && upper(buffer[i + 2]) && buffer.mid(i + 3, 4) == QLatin1String("RMC,");
}

std::vector<Frame> takeFrames(QString& buffer)
{
    std::vector<Frame> frames;
    const QStringView view(buffer);
    qsizetype consumed = 0;
    for (qsizetype cr = buffer.indexOf(QLatin1Char('\r')); cr >= 0;
         cr = buffer.indexOf(QLatin1Char('\r'), consumed)) {
        // The marker must stand where a read of one character at a time
        // would still hold it when the carriage return comes.
        const qsizetype from = std::max(consumed, cr - kInbuffLimit);
        for (qsizetype m = cr - 1; m >= from; --m) {
            const QChar c = view[m];
            if (c == QLatin1Char('%')) {
                frames.push_back({Frame::Df, buffer.mid(m + 1, cr - m - 1)});
                break;
            }
            if (c == QLatin1Char('@') && view.mid(m, 5) == QLatin1String("@PLOT")) {
                frames.push_back({Frame::Plot, QString()});
                break;
            }
            if (isRmcMarkerAt(view, m)) {
                frames.push_back({Frame::Rmc, buffer.mid(m, cr - m)});
                break;
            }
        }
        consumed = cr + 1;
    }
    buffer.remove(0, consumed);
    if (buffer.size() > kInbuffLimit)
        buffer.remove(0, buffer.size() - kInbuffLimit);
    return frames;
}

bool checksumAcceptable(QStringView sentence)
{
    const qsizetype star = sentence.indexOf(QLatin1Char('*'));
    if (star < 0)
        return true;
    if (star + 3 > sentence.size())
        return false;
    const int hi = hexValue(sentence[star + 1]);
    const int lo = hexValue(sentence[star + 2]);
    if (hi < 0 || lo < 0)
        return false;
    unsigned sum = 0;
    for (qsizetype i = 1; i < star; ++i)
        sum ^= sentence[i].unicode() & 0xffu;
    return sum == static_cast<unsigned>(hi * 16 + lo);
}

std::optional<DfReport> parseDfReport(QStringView text)
{
    auto digit = [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); };
    qsizetype n = 0;
    while (n < text.size() && n < 4 && digit(text[n]))
        ++n;
    if (n < 1 || n > 3)
        return std::nullopt;
    DfReport report;
    report.relative = text.left(n).toInt();
    if (n == text.size())
        return report;
    if (text.size() != n + 2 || text[n] != QLatin1Char('/') || !digit(text[n + 1]))
        return std::nullopt;
    report.quality = text[n + 1].unicode() - '0';
    return report;
}

namespace {

// Degrees from "ddmm.mmmm" (width 2) or "dddmm.mmmm" (width 3) at full
// precision; NaN when the field is not such a number.
double fullDegrees(QStringView field, int width)
{
    bool ok = false;
    const double deg = field.left(width).toDouble(&ok);
    if (!ok)
        return std::nan("");
    const double minutes = field.mid(width).toDouble(&ok);
    if (!ok)
        return std::nan("");
    return deg + minutes / 60.0;
}

std::optional<double> timeOfDay(QStringView field)
{
    if (field.size() < 6)
        return std::nullopt;
    bool okH = false, okM = false, okS = false;
    const int h = field.left(2).toInt(&okH);
    const int m = field.mid(2, 2).toInt(&okM);
    const double s = field.mid(4).toDouble(&okS);
    if (!okH || !okM || !okS || h > 23 || m > 59 || !(s >= 0 && s < 61))
        return std::nullopt;
    return h * 3600.0 + m * 60.0 + s;
}

} // namespace

RmcFix parseRmc(QStringView sentence)
{
    RmcFix fix;
    // A sentence cut off on the line runs into the next one, whose "$"
    // then stands inside it.
    if (sentence.indexOf(QLatin1Char('$'), 1) >= 0)
        return fix;
    const QList<QStringView> f = sentence.split(QLatin1Char(','));
    // name, time, status: the status needs the two commas in front of it
    if (f.size() < 3)
        return fix;
    const QStringView status = f[2];
    if (status.isEmpty() || (status[0] != QLatin1Char('A') && status[0] != QLatin1Char('a'))) {
        fix.kind = RmcFix::Invalid;
        return fix;
    }
    // ... lat, N/S, long, E/W, speed, course and the comma after it
    if (f.size() < 10)
        return fix;

    const QStringView ns = f[4];
    const QStringView ew = f[6];
    if (ns.size() != 1 || ew.size() != 1 || !QStringLiteral("NnSs").contains(ns[0])
        || !QStringLiteral("EeWw").contains(ew[0]))
        return fix;
    fix.north = ns[0] == QLatin1Char('N') || ns[0] == QLatin1Char('n');
    fix.east = ew[0] == QLatin1Char('E') || ew[0] == QLatin1Char('e');

    if (f[3].isEmpty() || f[5].isEmpty())
        return fix;
    const bool latOk = readAngle(f[3], 2, &fix.latDegrees, &fix.latHundredths);
    const bool longOk = readAngle(f[5], 3, &fix.longDegrees, &fix.longHundredths);

    fix.latitude = fullDegrees(f[3], 2);
    fix.longitude = fullDegrees(f[5], 3);
    if (!std::isfinite(fix.latitude) || !std::isfinite(fix.longitude)) {
        // Fields the display reads by the leading-number rule, such as
        // "4807.0x": the display's value stands for the receiver's.
        fix.latitude = fix.latDegrees + fix.latHundredths / 6000.0;
        fix.longitude = fix.longDegrees + fix.longHundredths / 6000.0;
    }
    if (!fix.north)
        fix.latitude = -fix.latitude;
    if (!fix.east)
        fix.longitude = -fix.longitude;
    fix.timeOfDay = timeOfDay(f[1]);
    fix.speed = cutToInt16(leadingNumber(f[7]));
    fix.course = cutToInt16(leadingNumber(f[8]));
    // A position beyond what the cells hold is no fix at all.
    const bool holdable = latOk && longOk && fix.latDegrees < 90 && fix.longDegrees < 180;
    fix.kind = holdable ? RmcFix::Valid : RmcFix::Invalid;
    return fix;
}

} // namespace lumora
