// libFuzzer target for the serial line: whatever arrives, cut into reads
// at arbitrary places, goes through the intake of an application object
// on the test fakes with both sources on their instruments; the RMC
// parser and the framing also get the input on their own. Then an RMC
// sentence built from the input (position, status, speed, course, a right
// or wrong checksum), wrapped in line noise and cut into reads, must put
// exactly its position on the display, or leave everything as it was when
// its checksum is wrong. A broken invariant aborts, so that libFuzzer
// keeps the input.
#include "Broken.h"
#include "serial/Nmea.h"
#include "support/Fakes.h"

#include <QCoreApplication>
#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

using namespace lumora;

namespace {

using fuzz::broken;

// The hunt file grows with every plot and is written whole each time;
// a fresh hunt now and then keeps the executions fast.
constexpr int kPlotsPerHunt = 200;

std::unique_ptr<test::Rig> g_rig;

void newHunt()
{
    g_rig.reset(); // the form goes before its fakes and folder
    g_rig = std::make_unique<test::Rig>();
    Form_Kest_Bearcast& f = g_rig->f();
    if (!g_rig->start())
        broken("start-up failed in %s", qPrintable(g_rig->folder()));
    f.CmdButton_POSIT_SOURCE_Click();
    f.CmdButton_DF_SOURCE_Click();
    if (f.controls().CmdButton_POSIT_SOURCE.value() != QLatin1String("GPS") || f.controls().CmdButton_DF_SOURCE.value() != QLatin1String("DF"))
        broken("sources did not switch to the instruments");
}

void checkForm(const Form_Kest_Bearcast& f)
{
    if (f.instruments().INBUFF().size() > kInbuffLimit)
        broken("INBUFF holds %lld characters", static_cast<long long>(f.instruments().INBUFF().size()));
    for (int i = 0; i < CELL_COUNT; ++i) {
        const DigitCell& c = f.controls().cells[static_cast<size_t>(i)];
        const QString& v = c.readValue();
        const bool digit = v.size() == 1 && v[0] >= QLatin1Char('0') && v[0].unicode() <= u'0' + kCells[i].top;
        if (!digit && c.face() != kCells[i].initialFace)
            broken("cell %s holds \"%s\" (range 0..%d)", kCells[i].name, qPrintable(v), kCells[i].top);
    }
    if (f.instruments().GPS_TIMEOUT() < 0 || f.instruments().GPS_TIMEOUT() > 10)
        broken("GPS_TIMEOUT %d", f.instruments().GPS_TIMEOUT());
    if (f.instruments().DF_TIMEOUT() < 0 || f.instruments().DF_TIMEOUT() > 10)
        broken("DF_TIMEOUT %d", f.instruments().DF_TIMEOUT());
    if (f.instruments().BEARING() < 0 || f.instruments().BEARING() > 359)
        broken("BEARING %d", f.instruments().BEARING());
}

// A fix the parser calls valid must fit the cells.
void checkFix(const RmcFix& fix)
{
    if (fix.kind != RmcFix::Valid)
        return;
    if (fix.latDegrees < 0 || fix.latDegrees > 89 || fix.latHundredths < 0 || fix.latHundredths > 5999
        || fix.longDegrees < 0 || fix.longDegrees > 179 || fix.longHundredths < 0 || fix.longHundredths > 5999)
        broken("valid fix out of range: %d %d / %d %d", fix.latDegrees, fix.latHundredths, fix.longDegrees,
               fix.longHundredths);
}

// Each framing call that succeeds must consume characters and hand back
// what its comment promises.
void checkFraming(QString buffer)
{
    for (const Frame& frame : takeFrames(buffer)) {
        if (frame.kind == Frame::Rmc) {
            if (!isRmcMarkerAt(frame.text, 0) || frame.text.contains(QLatin1Char('\r')))
                broken("an RMC frame \"%s\"", qPrintable(frame.text));
            checkFix(parseRmc(frame.text));
        } else if (frame.kind == Frame::Df && frame.text.contains(QLatin1Char('\r'))) {
            broken("a DF frame \"%s\"", qPrintable(frame.text));
        }
    }
    if (buffer.size() > kInbuffLimit)
        broken("framing left %lld characters", static_cast<long long>(buffer.size()));
}

// A small generator seeded from the input, so that an input always gets
// the same cuts and timer ticks and a crash reproduces.
struct Cuts {
    uint64_t s;
    explicit Cuts(const uint8_t* data, size_t size) : s(1469598103934665603ULL)
    {
        for (size_t i = 0; i < size; ++i)
            s = (s ^ data[i]) * 1099511628211ULL;
        s |= 1;
    }
    uint32_t next()
    {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return static_cast<uint32_t>(s >> 32);
    }
};


// --- one generated sentence and what it must do --------------------------

// Everything a sentence can change, to compare before and after.
struct Snapshot {
    std::array<QString, kPositionCells> values;
    std::array<Face, kPositionCells> faces{};
    QString latHemi, longHemi, gprmc;
    int gpsTimeout = 0, dfTimeout = 0, speed = 0, course = 0, bearing = 0, plots = 0;

    explicit Snapshot(const Form_Kest_Bearcast& f)
    {
        for (int i = 0; i < kPositionCells; ++i) {
            values[static_cast<size_t>(i)] = f.controls().cells[static_cast<size_t>(i)].readValue();
            faces[static_cast<size_t>(i)] = f.controls().cells[static_cast<size_t>(i)].face();
        }
        latHemi = f.controls().CmdButton_LAT_HEMI.caption() + f.controls().CmdButton_LAT_HEMI.value();
        longHemi = f.controls().CmdButton_LONG_HEMI.caption() + f.controls().CmdButton_LONG_HEMI.value();
        gprmc = f.instruments().GPRMC_STRING();
        gpsTimeout = f.instruments().GPS_TIMEOUT();
        dfTimeout = f.instruments().DF_TIMEOUT();
        speed = f.instruments().SPEED();
        course = f.instruments().COURSE();
        bearing = f.instruments().BEARING();
        plots = f.plotter().NUMBER_OF_PLOTS();
    }
    bool operator==(const Snapshot& o) const
    {
        return values == o.values && faces == o.faces && latHemi == o.latHemi && longHemi == o.longHemi
            && gprmc == o.gprmc && gpsTimeout == o.gpsTimeout && dfTimeout == o.dfTimeout && speed == o.speed
            && course == o.course && bearing == o.bearing && plots == o.plots;
    }
};

// An angle field: whole degrees, whole minutes and a fraction of `decimals`
// digits, held exactly as integers.
struct Angle {
    int degrees = 0;
    int minutes = 0;
    int fraction = 0;
    int decimals = 0;

    QByteArray text(int degreeDigits) const
    {
        QByteArray t = QByteArray::number(degrees).rightJustified(degreeDigits, '0')
            + QByteArray::number(minutes).rightJustified(2, '0');
        if (decimals > 0)
            t += '.' + QByteArray::number(fraction).rightJustified(decimals, '0');
        return t;
    }
    // Minutes x 100 rounded: one value, or two when the fraction stands
    // exactly half way (single-precision rounding may go either way).
    std::array<int, 2> hundredths() const
    {
        const int whole = minutes * 100;
        if (decimals <= 2) {
            int scale = 1;
            for (int i = decimals; i < 2; ++i)
                scale *= 10;
            return {whole + fraction * scale, whole + fraction * scale};
        }
        int unit = 1;
        for (int i = 2; i < decimals; ++i)
            unit *= 10;
        const int q = fraction / unit;
        const int r = fraction % unit;
        if (2 * r < unit)
            return {whole + q, whole + q};
        if (2 * r > unit)
            return {whole + q + 1, whole + q + 1};
        return {whole + q, whole + q + 1};
    }
};

Angle makeAngle(FuzzedDataProvider& in, int maxDegrees)
{
    Angle a;
    a.degrees = in.ConsumeIntegralInRange(0, maxDegrees);
    a.minutes = in.ConsumeIntegralInRange(0, 59);
    a.decimals = in.ConsumeIntegralInRange(0, 4);
    int top = 1;
    for (int i = 0; i < a.decimals; ++i)
        top *= 10;
    // Mostly anywhere, sometimes right at the top: 59.995 and up carry.
    a.fraction = in.ConsumeBool() ? top - 1 - in.ConsumeIntegralInRange(0, 9) : in.ConsumeIntegralInRange(0, top - 1);
    if (a.fraction < 0)
        a.fraction = 0;
    return a;
}

struct Generated {
    QByteArray sentence; // from "$" to the last character before the CR
    char status = 'A';
    bool goodChecksum = true;
    bool goodHemispheres = true;
    bool north = true, east = true;
    Angle lat, lon;
    int speed = 0, course = 0; // whole parts
};

Generated makeSentence(FuzzedDataProvider& in)
{
    static const char* const talkers[] = {"GP", "GN", "GL", "GA", "GB", "BD"};
    Generated g;
    QByteArray body = talkers[in.ConsumeIntegralInRange(0, 5)];
    body += "RMC,";
    if (in.ConsumeBool()) {
        body += QByteArray::number(in.ConsumeIntegralInRange(0, 235959)).rightJustified(6, '0');
        if (in.ConsumeBool())
            body += '.' + QByteArray::number(in.ConsumeIntegralInRange(0, 99)).rightJustified(2, '0');
    }
    static const char statuses[] = "AAAAAaVv";
    g.status = statuses[in.ConsumeIntegralInRange(0, 7)];
    body += ',';
    body += g.status;
    g.lat = makeAngle(in, 99);   // 90 and more is no fix
    g.lon = makeAngle(in, 199);  // 180 and more is no fix
    static const char ns[] = "NnSs";
    static const char ew[] = "EeWw";
    char latLetter = ns[in.ConsumeIntegralInRange(0, 3)];
    char longLetter = ew[in.ConsumeIntegralInRange(0, 3)];
    if (in.ConsumeIntegralInRange(0, 15) == 0) {
        g.goodHemispheres = false;
        (in.ConsumeBool() ? latLetter : longLetter) = 'X';
    }
    g.north = latLetter == 'N' || latLetter == 'n';
    g.east = longLetter == 'E' || longLetter == 'e';
    body += ',' + g.lat.text(2) + ',' + latLetter + ',' + g.lon.text(3) + ',' + longLetter + ',';
    if (in.ConsumeIntegralInRange(0, 7) != 0) {
        g.speed = in.ConsumeIntegralInRange(0, 999);
        body += QByteArray::number(g.speed).rightJustified(3, '0') + '.' + QByteArray::number(in.ConsumeIntegralInRange(0, 9));
    }
    body += ',';
    if (in.ConsumeIntegralInRange(0, 7) != 0) {
        g.course = in.ConsumeIntegralInRange(0, 359);
        body += QByteArray::number(g.course).rightJustified(3, '0') + '.' + QByteArray::number(in.ConsumeIntegralInRange(0, 9));
    }
    static const char* const tails[] = {",230394,003.1,W", ",121226,,,A", ",010100,,", ",311299,,,N"};
    body += tails[in.ConsumeIntegralInRange(0, 3)];

    unsigned sum = 0;
    for (char c : body)
        sum ^= static_cast<unsigned char>(c);
    g.sentence = '$' + body;
    switch (in.ConsumeIntegralInRange(0, 4)) {
    case 0: // no checksum at all
        break;
    case 1: // a wrong one
        g.goodChecksum = false;
        sum ^= in.ConsumeIntegralInRange(1u, 255u);
        g.sentence += '*' + QByteArray::number(sum, 16).toUpper().rightJustified(2, '0');
        break;
    case 2:
        g.sentence += '*' + QByteArray::number(sum, 16).rightJustified(2, '0');
        break;
    default:
        g.sentence += '*' + QByteArray::number(sum, 16).toUpper().rightJustified(2, '0');
        break;
    }
    return g;
}

// Line noise: the input's own bytes without the three markers and the
// carriage return, so that it frames nothing.
QByteArray noise(FuzzedDataProvider& in, int most)
{
    QByteArray n;
    for (char c : in.ConsumeBytes<char>(in.ConsumeIntegralInRange(0, most)))
        if (c != '$' && c != '%' && c != '@' && c != '\r')
            n += c;
    return n;
}

// Lets the intake handle whatever complete sentences it still holds.
void drain(Form_Kest_Bearcast& f)
{
    for (int i = 0; i < 64; ++i) {
        const QString before = f.instruments().INBUFF();
        g_rig->port.feed(QByteArray());
        if (f.instruments().INBUFF() == before)
            return;
    }
}

void checkDisplayedFix(const Form_Kest_Bearcast& f, const Generated& g, const Snapshot& before)
{
    const QByteArray sentence = g.sentence;
    const Snapshot after(f);
    if (!g.goodChecksum || (g.status == 'A' || g.status == 'a' ? !g.goodHemispheres : false)) {
        if (!(after == before))
            broken("\"%s\" must be ignored, yet the state changed", sentence.constData());
        return;
    }
    if (g.status != 'A' && g.status != 'a') {
        for (int i = 0; i < kPositionCells; ++i)
            if (f.controls().cells[static_cast<size_t>(i)].face() != Face::Dash
                || f.controls().cells[static_cast<size_t>(i)].readValue() != before.values[static_cast<size_t>(i)])
                broken("no fix in \"%s\": cell %s not dashed over its value", sentence.constData(), kCells[i].name);
        if (f.instruments().GPS_TIMEOUT() != 0 || !f.instruments().GPRMC_STRING().isEmpty() || f.instruments().SPEED() != before.speed || f.instruments().COURSE() != before.course
            || after.latHemi != before.latHemi || after.longHemi != before.longHemi)
            broken("no fix in \"%s\": timeout %d, speed %d, course %d", sentence.constData(), f.instruments().GPS_TIMEOUT(), f.instruments().SPEED(),
                   f.instruments().COURSE());
        return;
    }

    // A valid status: the position shown, or dashes when it lies beyond
    // what the display holds. Either half-way rounding is accepted.
    for (int latH : g.lat.hundredths()) {
        for (int lonH : g.lon.hundredths()) {
            int latDeg = g.lat.degrees, lonDeg = g.lon.degrees;
            if (latH >= 6000) {
                latH -= 6000;
                ++latDeg;
            }
            if (lonH >= 6000) {
                lonH -= 6000;
                ++lonDeg;
            }
            if (latDeg >= 90 || lonDeg >= 180) {
                bool dashed = f.instruments().GPS_TIMEOUT() == 0 && f.instruments().GPRMC_STRING().isEmpty();
                for (int i = 0; i < kPositionCells; ++i)
                    dashed = dashed && f.controls().cells[static_cast<size_t>(i)].face() == Face::Dash
                        && f.controls().cells[static_cast<size_t>(i)].readValue() == before.values[static_cast<size_t>(i)];
                if (dashed)
                    return;
                continue;
            }
            const int digits[kPositionCells] = {latDeg / 10,     latDeg % 10,      latH / 1000,     latH / 100 % 10,
                                                latH / 10 % 10,  latH % 10,        lonDeg / 100,    lonDeg / 10 % 10,
                                                lonDeg % 10,     lonH / 1000,      lonH / 100 % 10, lonH / 10 % 10,
                                                lonH % 10};
            bool shown = true;
            for (int i = 0; i < kPositionCells; ++i) {
                const DigitCell& c = f.controls().cells[static_cast<size_t>(i)];
                shown = shown && c.readValue() == QString::number(digits[i]) && c.face() == digitGlyph(digits[i]);
            }
            const QString ns = g.north ? QStringLiteral("NN") : QStringLiteral("SS");
            const QString ew = g.east ? QStringLiteral("EE") : QStringLiteral("WW");
            if (shown && after.latHemi == ns && after.longHemi == ew && f.instruments().GPS_TIMEOUT() == 10 && f.instruments().SPEED() == g.speed
                && f.instruments().COURSE() == g.course && f.instruments().GPRMC_STRING() == QString::fromLatin1(sentence))
                return;
        }
    }
    QString cells;
    for (int i = 0; i < kPositionCells; ++i)
        cells += f.controls().cells[static_cast<size_t>(i)].readValue() + QLatin1Char(i == 5 ? '/' : ' ');
    broken("\"%s\" shows %s%s %s, timeout %d, speed %d, course %d, GPRMC_STRING \"%s\"", sentence.constData(),
           qPrintable(cells), qPrintable(after.latHemi), qPrintable(after.longHemi), f.instruments().GPS_TIMEOUT(), f.instruments().SPEED(), f.instruments().COURSE(),
           qPrintable(f.instruments().GPRMC_STRING()));
}

void checkGeneratedSentence(Form_Kest_Bearcast& f, FuzzedDataProvider& in)
{
    if (f.controls().CmdButton_POSIT_SOURCE.value() != QLatin1String("GPS"))
        broken("the position source left the GPS");
    // A carriage return closes whatever the line left open.
    g_rig->port.feed("\r");
    drain(f);
    checkForm(f);

    const Generated g = makeSentence(in);
    const QByteArray line = noise(in, 150) + g.sentence + (in.ConsumeBool() ? "\r\n" : "\r");
    const QByteArray after = noise(in, 150);
    const Snapshot before(f);
    // The line in one to four reads, cut anywhere; the noise after it
    // comes in a read of its own.
    const int reads = in.ConsumeIntegralInRange(1, 4);
    qsizetype at = 0;
    for (int r = 0; r < reads; ++r) {
        const qsizetype n = r == reads - 1 ? line.size() - at : in.ConsumeIntegralInRange<qsizetype>(0, line.size() - at);
        g_rig->port.feed(line.mid(at, n));
        at += n;
    }
    if (!after.isEmpty())
        g_rig->port.feed(after);
    drain(f);
    checkForm(f);
    checkDisplayedFix(f, g, before);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The form owns QTimers, which need an application object; libFuzzer's
    // own arguments stay out of its reach.
    static int argc = 1;
    static char name[] = "fuzz_intake";
    static char* argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);
    newHunt();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    Cuts cuts(data, size);

    if (g_rig->f().plotter().NUMBER_OF_PLOTS() >= kPlotsPerHunt)
        newHunt();
    Form_Kest_Bearcast& f = g_rig->f();

    // One to four reads, cut anywhere.
    const int reads = 1 + static_cast<int>(cuts.next() % 4);
    qsizetype at = 0;
    for (int r = 0; r < reads; ++r) {
        const qsizetype left = input.size() - at;
        const qsizetype n = r == reads - 1 ? left : static_cast<qsizetype>(cuts.next() % static_cast<uint32_t>(left + 1));
        g_rig->port.feed(input.mid(at, n));
        at += n;
        checkForm(f);
        // A second passes now and then: the heartbeats count down.
        if (cuts.next() % 8 == 0) {
            f.instruments().Timer_TIMEOUT_Timer();
            checkForm(f);
        }
    }
    // The blink ends the generating state, so that later @PLOTs plot again.
    if (cuts.next() % 4 == 0)
        f.plotter().Timer_BLINK_Timer();
    g_rig->dialogs.messages.clear();

    const QString text = QString::fromLatin1(input);
    checkFix(parseRmc(text));
    checksumAcceptable(text);
    checkFraming(text);

    FuzzedDataProvider in(data, size);
    checkGeneratedSentence(f, in);
    g_rig->dialogs.messages.clear();
    return 0;
}
