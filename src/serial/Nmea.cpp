#include "serial/Nmea.h"

#include "common/Numbers.h"

#include <QList>

#include <algorithm>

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
                frames.push_back({Frame::Df, buffer.mid(m + 1, std::min<qsizetype>(3, cr - m))});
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

    fix.speed = cutToInt16(leadingNumber(f[7]));
    fix.course = cutToInt16(leadingNumber(f[8]));
    // A position beyond what the cells hold is no fix at all.
    const bool holdable = latOk && longOk && fix.latDegrees < 90 && fix.longDegrees < 180;
    fix.kind = holdable ? RmcFix::Valid : RmcFix::Invalid;
    return fix;
}

} // namespace lumora
