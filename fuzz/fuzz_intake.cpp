// libFuzzer target for the serial line: whatever arrives, cut into reads
// at arbitrary places, goes through the intake of an application object
// on the test fakes with both sources on their instruments; the RMC
// parser and the framing also get the input on their own. A broken
// invariant aborts, so that libFuzzer keeps the input.
#include "serial/Nmea.h"
#include "support/Fakes.h"

#include <QCoreApplication>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

using namespace lumora;

namespace {

[[noreturn]] void broken(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void broken(const char* fmt, ...)
{
    std::fputs("invariant broken: ", stderr);
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(stderr, fmt, ap);
    va_end(ap);
    std::fputc('\n', stderr);
    std::abort();
}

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
    if (f.CmdButton_POSIT_SOURCE.value() != QLatin1String("GPS") || f.CmdButton_DF_SOURCE.value() != QLatin1String("DF"))
        broken("sources did not switch to the instruments");
}

void checkForm(const Form_Kest_Bearcast& f)
{
    if (f.INBUFF.size() > kInbuffLimit)
        broken("INBUFF holds %lld characters", static_cast<long long>(f.INBUFF.size()));
    for (int i = 0; i < CELL_COUNT; ++i) {
        const DigitCell& c = f.cells[static_cast<size_t>(i)];
        const QString& v = c.readValue();
        const bool digit = v.size() == 1 && v[0] >= QLatin1Char('0') && v[0].unicode() <= u'0' + kCells[i].top;
        if (!digit && c.face() != kCells[i].initialFace)
            broken("cell %s holds \"%s\" (range 0..%d)", kCells[i].name, qPrintable(v), kCells[i].top);
    }
    if (f.GPS_TIMEOUT < 0 || f.GPS_TIMEOUT > 10)
        broken("GPS_TIMEOUT %d", f.GPS_TIMEOUT);
    if (f.DF_TIMEOUT < 0 || f.DF_TIMEOUT > 10)
        broken("DF_TIMEOUT %d", f.DF_TIMEOUT);
    if (f.BEARING < 0 || f.BEARING > 359)
        broken("BEARING %d", f.BEARING);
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
    for (;;) {
        const qsizetype before = buffer.size();
        bool took = false;
        if (const std::optional<QString> rmc = takeRmc(buffer)) {
            took = true;
            if (findRmcMarker(*rmc) != 0 || rmc->contains(QLatin1Char('\r')))
                broken("takeRmc returned \"%s\"", qPrintable(*rmc));
            checkFix(parseRmc(*rmc));
        }
        if (const std::optional<QString> df = takeDf(buffer)) {
            took = true;
            if (df->size() > 3)
                broken("takeDf returned \"%s\"", qPrintable(*df));
        }
        if (takePlotRequest(buffer))
            took = true;
        if (!took)
            return;
        if (buffer.size() >= before)
            broken("framing took a sentence but the buffer did not shrink");
    }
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

    if (g_rig->f().NUMBER_OF_PLOTS >= kPlotsPerHunt)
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
            f.Timer_TIMEOUT_Timer();
            checkForm(f);
        }
    }
    // The blink ends the generating state, so that later @PLOTs plot again.
    if (cuts.next() % 4 == 0)
        f.Timer_BLINK_Timer();
    g_rig->dialogs.messages.clear();

    const QString text = QString::fromLatin1(input);
    checkFix(parseRmc(text));
    checksumAcceptable(text);
    checkFraming(text);
    return 0;
}
