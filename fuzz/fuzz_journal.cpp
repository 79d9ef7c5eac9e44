// libFuzzer target for the journal reader. Whatever the file holds, the
// reader either refuses it with a message naming a line or gives a hunt the
// program can take up: plots numbered 1..n with values in range, exclusions
// of plots it holds, a whole-line length within the text. Each plot written
// back reads back the same, and a torn line after the last whole one changes
// nothing. A broken property aborts, so that libFuzzer keeps the input.
#include "Broken.h"
#include "journal/JournalFormat.h"

#include <cmath>
#include <cstdint>

using namespace lumora;
using fuzz::broken;

namespace {

void checkPlot(const Plot& p, int number)
{
    if (p.number != number)
        broken("plot %d read as number %d", number, p.number);
    if (!(std::fabs(p.latitude) <= 90.0f) || !(std::fabs(p.longitude) <= 180.0f))
        broken("plot %d at %g, %g", number, double(p.latitude), double(p.longitude));
    if (p.bearing < 0 || p.bearing > 359)
        broken("plot %d bearing %d", number, p.bearing);
    if (p.quality && (*p.quality < 0 || *p.quality > 9))
        broken("plot %d quality %d", number, *p.quality);
    if (!std::isfinite(p.endLatitude) || !std::isfinite(p.endLongitude))
        broken("plot %d has no end point", number);
}

bool samePlot(const Plot& a, const Plot& b)
{
    return a.number == b.number && a.identity() == b.identity() && a.latitude == b.latitude
        && a.longitude == b.longitude && a.bearing == b.bearing && a.lengthMiles == b.lengthMiles
        && a.kind == b.kind && a.positionFrom == b.positionFrom && a.bearingFrom == b.bearingFrom
        && a.quality == b.quality && a.digits == b.digits && a.row.position == b.row.position
        && a.row.endPoint == b.row.endPoint && a.row.name == b.row.name && a.time == b.time;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const JournalRead r = readJournal(bytes, true);
    if (!r.ok) {
        if (r.error.isEmpty())
            broken("refused without a message");
        return 0;
    }
    if (r.format < 1 || r.format > kJournalFormat)
        broken("format %d read", r.format);
    if (r.goodLength < 0 || r.goodLength > bytes.size())
        broken("whole lines end at %lld of %lld", static_cast<long long>(r.goodLength),
               static_cast<long long>(bytes.size()));
    for (size_t i = 0; i < r.plots.size(); ++i)
        checkPlot(r.plots[i], static_cast<int>(i) + 1);
    for (const int e : r.excluded)
        if (e < 1 || e > static_cast<int>(r.plots.size()))
            broken("plot %d excluded of %zu", e, r.plots.size());

    // Written back, the plots read back the same.
    QByteArray again = journalHeader(r.hunt, r.started, r.station);
    for (const Plot& p : r.plots)
        again += plotRecord(p);
    const JournalRead back = readJournal(again);
    if (!back.ok || back.plots.size() != r.plots.size())
        broken("the plots written back do not read back: %s", qPrintable(back.error));
    for (size_t i = 0; i < r.plots.size(); ++i)
        if (!samePlot(r.plots[i], back.plots[i]))
            broken("plot %zu reads back otherwise", i + 1);

    // A line cut short after the whole ones is left out.
    if (!r.tornTail && bytes.endsWith('\n')) {
        const JournalRead torn = readJournal(bytes + "{\"record\":\"plot\",\"plot\":", true);
        if (!torn.ok || torn.plots.size() != r.plots.size() || !torn.tornTail)
            broken("a torn last line changed the reading");
    }
    return 0;
}
