// libFuzzer target for what gpsd sends: the line splitter and the JSON
// report reader. Whatever arrives, in pieces of any size, the splitter
// gives the same lines, none longer than its limit, and holds no more than
// that; every fix the reader accepts fits the displays, and a heading is
// a direction. A broken property aborts, so that libFuzzer keeps the input.
#include "Broken.h"
#include "gpsd/GpsdJson.h"

#include <cmath>
#include <cstdint>
#include <vector>

using namespace lumora;
using fuzz::broken;

namespace {

void checkReport(const QByteArray& line)
{
    const GpsdReport r = parseGpsdLine(line, QDateTime());
    if (r.kind == GpsdReport::Heading && !(r.heading.heading >= 0.0 && r.heading.heading < 360.0))
        broken("heading %f", r.heading.heading);
    if (r.kind != GpsdReport::Position || !r.position.valid)
        return;
    const PositionReading& p = r.position;
    if (p.lat.degrees < 0 || p.lat.degrees > 89 || p.lon.degrees < 0 || p.lon.degrees > 179)
        broken("degrees %d %d", p.lat.degrees, p.lon.degrees);
    if (p.lat.hundredths < 0 || p.lat.hundredths > 5999 || p.lon.hundredths < 0 || p.lon.hundredths > 5999)
        broken("hundredths %d %d", p.lat.hundredths, p.lon.hundredths);
    if (!std::isfinite(p.precise.latitude) || !std::isfinite(p.precise.longitude))
        broken("precise position not finite");
    if (p.speed < 0 && p.speedMs && *p.speedMs >= 0)
        broken("speed %d from %f m/s", p.speed, *p.speedMs);
}

std::vector<QByteArray> split(const QByteArray& bytes, qsizetype piece)
{
    GpsdLines lines;
    std::vector<QByteArray> out;
    for (qsizetype at = 0; at < bytes.size(); at += piece) {
        for (const QByteArray& l : lines.take(bytes.mid(at, piece))) {
            if (l.size() > GpsdLines::kLineLimit || l.contains('\n'))
                broken("a line of %lld bytes", static_cast<long long>(l.size()));
            out.push_back(l);
        }
        if (lines.pending() > GpsdLines::kLineLimit)
            broken("%lld bytes pending", static_cast<long long>(lines.pending()));
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte picks the size of the socket's pieces.
    const qsizetype piece = 1 + data[0] % 64;
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    const std::vector<QByteArray> whole = split(bytes, bytes.size() + 1);
    if (split(bytes, piece) != whole)
        broken("pieces of %lld give other lines", static_cast<long long>(piece));
    for (const QByteArray& line : whole)
        checkReport(line);
    return 0;
}
