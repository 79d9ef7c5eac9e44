#include "serial/Nmea.h"

#include "app/Numbers.h"

#include <QList>

namespace lumora {

namespace {

const char* const kRmcTalkers[] = {"GPRMC", "GNRMC", "GLRMC", "GARMC", "GBRMC", "BDRMC"};

bool isRmcAt(QStringView buffer, qsizetype i)
{
    if (buffer[i] != QLatin1Char('$') || i + 6 > buffer.size())
        return false;
    const QStringView name = buffer.mid(i + 1, 5);
    for (const char* talker : kRmcTalkers)
        if (name == QLatin1String(talker))
            return true;
    return false;
}

// The carriage return that ends the sentence starting at `marker`, or -1
// while it has not arrived.
qsizetype endOfSentence(const QString& buffer, qsizetype marker)
{
    return buffer.indexOf(QLatin1Char('\r'), marker);
}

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

qsizetype findRmcMarker(QStringView buffer)
{
    for (qsizetype i = 0; i < buffer.size(); ++i)
        if (isRmcAt(buffer, i))
            return i;
    return -1;
}

std::optional<QString> takeRmc(QString& buffer)
{
    const qsizetype f = findRmcMarker(buffer);
    if (f < 0)
        return std::nullopt;
    const qsizetype g = endOfSentence(buffer, f);
    if (g < 0)
        return std::nullopt;
    QString sentence = buffer.mid(f, g - f);
    buffer.remove(0, g + 1);
    return sentence;
}

std::optional<QString> takeDf(QString& buffer)
{
    const qsizetype b = buffer.indexOf(QLatin1Char('%'));
    if (b < 0)
        return std::nullopt;
    const qsizetype g = endOfSentence(buffer, b);
    if (g < 0)
        return std::nullopt;
    // A report cut off on the line runs into the next one: its "%" shows up
    // before the carriage return. Such a report is dropped, not misread.
    const qsizetype next = buffer.indexOf(QLatin1Char('%'), b + 1);
    const bool cutOff = next >= 0 && next < g;
    QString report = buffer.mid(b + 1, 3);
    buffer.remove(0, g + 1);
    if (cutOff)
        return std::nullopt;
    return report;
}

bool takePlotRequest(QString& buffer)
{
    const qsizetype a = buffer.indexOf(QLatin1String("@PLOT"));
    if (a < 0)
        return false;
    const qsizetype g = endOfSentence(buffer, a);
    if (g < 0)
        return false;
    buffer.remove(0, g + 1);
    return true;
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
