// libFuzzer target for lumora-fix's hunt-file reader. The input is read in
// two ways:
//  - as a file: the reader refuses it or gives plots a fix can use (on the
//    globe, whole-degree bearings, a range step), numbered in file order;
//    and read through a device that hands out a few bytes at a time it
//    gives exactly the same answer;
//  - as a hunt: its bytes pick plots (digits, hemispheres, bearing,
//    range, time text) that go through the plot geometry and the hunt
//    file writer as ADD PLOT takes them; the file read back must give the
//    same plots: observer, bearing and range.
// A broken property aborts, so that libFuzzer keeps the input.
#include "Broken.h"
#include "fix/HuntReader.h"
#include "plot/Geometry.h"
#include "plot/KmlDocument.h"
#include "plot/NumberText.h"

#include <QBuffer>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

using namespace lumora;

namespace {

using fuzz::broken;

// Hands out 1 to 8 bytes per read, as the input's own bytes say, so that
// every token meets a chunk boundary somewhere.
class Trickle : public QIODevice {
public:
    explicit Trickle(const QByteArray& bytes) : bytes_(bytes) { open(QIODevice::ReadOnly); }

protected:
    qint64 readData(char* data, qint64 max) override
    {
        if (at_ >= bytes_.size())
            return 0;
        const qint64 step = 1 + static_cast<unsigned char>(bytes_[at_]) % 8;
        const qint64 n = std::min({max, step, bytes_.size() - at_});
        std::memcpy(data, bytes_.constData() + at_, static_cast<size_t>(n));
        at_ += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }
    bool isSequential() const override { return true; }

private:
    QByteArray bytes_;
    qint64 at_ = 0;
};

bool same(const HuntRead& a, const HuntRead& b)
{
    if (a.ok != b.ok || a.error != b.error || a.plots.size() != b.plots.size() || a.skipped.size() != b.skipped.size())
        return false;
    for (size_t i = 0; i < a.plots.size(); ++i) {
        const HuntPlot &p = a.plots[i], &q = b.plots[i];
        if (p.plot != q.plot || p.latitude != q.latitude || p.longitude != q.longitude || p.bearing != q.bearing
            || p.rangeMiles != q.rangeMiles)
            return false;
    }
    return true;
}

void checkAsFile(const QByteArray& bytes)
{
    const HuntRead read = readHunt(bytes);
    if (!read.ok && read.error.isEmpty())
        broken("refused without a reason");
    if (!read.ok && (!read.plots.empty() || !read.skipped.empty()))
        broken("a refused file left plots behind");
    int last = 0;
    for (const HuntPlot& p : read.plots) {
        if (p.plot <= last)
            broken("plot numbers out of order: %d after %d", p.plot, last);
        last = p.plot;
        if (!std::isfinite(p.latitude) || !std::isfinite(p.longitude) || std::fabs(p.latitude) > 90
            || std::fabs(p.longitude) > 180)
            broken("plot %d off the globe: %g %g", p.plot, p.latitude, p.longitude);
        if (p.bearing < 0 || p.bearing > 359)
            broken("plot %d bearing %d", p.plot, p.bearing);
        const int r = p.rangeMiles;
        if (r != 0 && r != 1 && r != 2 && r != 5 && r != 10 && r != 20 && r != 50)
            broken("plot %d range %d", p.plot, r);
    }
    Trickle trickle(bytes);
    if (!same(read, readHunt(trickle)))
        broken("read in small pieces, the file reads differently");
}

// The plots a hunt's bytes describe: 8 bytes a plot.
struct PlotRecipe {
    PositionInput in;
    QString bearing;
    QString range;
    QString name;
};

std::vector<PlotRecipe> recipes(const uint8_t* data, size_t size)
{
    static const char* const kRangeTexts[] = {"0", "1", "2", "5", "10", "20", "50"};
    std::vector<PlotRecipe> out;
    for (size_t at = 0; at + 8 <= size && out.size() < 24; at += 8) {
        const uint8_t* b = data + at;
        PlotRecipe s;
        // Degrees 0..89 and 0..179; minutes 0..59.99, as the displays hold them.
        const int lat = b[0] % 90, lon = (b[1] | (b[2] & 1) << 8) % 180;
        const int latMin = (b[3] | b[4] << 8) % 6000, lonMin = (b[5] | b[6] << 8) % 6000;
        const QString digits = QStringLiteral("%1%2%3%4")
                                   .arg(lat, 2, 10, QLatin1Char('0'))
                                   .arg(latMin, 4, 10, QLatin1Char('0'))
                                   .arg(lon, 3, 10, QLatin1Char('0'))
                                   .arg(lonMin, 4, 10, QLatin1Char('0'));
        for (int i = 0; i < 13; ++i)
            s.in.digits[static_cast<size_t>(i)] = digits.mid(i, 1);
        s.in.latHemisphere = (b[2] & 2) ? LatHemisphere::South : LatHemisphere::North;
        s.in.longHemisphere = (b[2] & 4) ? LongHemisphere::West : LongHemisphere::East;
        const int bearing = (b[7] | (b[2] >> 3) << 8) % 360;
        s.bearing = QStringLiteral("%1").arg(bearing, 3, 10, QLatin1Char('0'));
        s.range = QLatin1String(kRangeTexts[(b[2] >> 5) % 7]);
        // A time text as the clock gives it, at times with a character
        // outside ASCII.
        s.name = QStringLiteral("%1:%2 %3").arg(b[0] % 24).arg(b[1] % 60).arg(QChar(0x20 + b[7] % 0xe0));
        out.push_back(s);
    }
    return out;
}

void checkRoundTrip(const uint8_t* data, size_t size)
{
    const std::vector<PlotRecipe> plots = recipes(data, size);
    std::vector<PlotRow> rows(plots.size());
    std::vector<const PlotRow*> pointers;
    std::vector<Position> where;
    for (size_t i = 0; i < plots.size(); ++i) {
        const PlotRecipe& s = plots[i];
        // As a plot is taken: the position, the line's end, the file's text.
        const Position p = computePosition(s.in);
        const Offsets o = computeEndpoint({s.bearing.mid(0, 1), s.bearing.mid(1, 1), s.bearing.mid(2, 1)},
                                          s.range, p.latitude);
        const float endLongitude = o.deltaLongitude + p.longitude;
        const float endLatitude = o.deltaLatitude + p.latitude;
        rows[i].position = numberText(p.longitude) + QLatin1Char(',') + numberText(p.latitude) + QStringLiteral(",0");
        rows[i].endPoint =
            QLatin1Char(' ') + numberText(endLongitude) + QLatin1Char(',') + numberText(endLatitude) + QStringLiteral(",0");
        rows[i].name = s.name;
        pointers.push_back(&rows[i]);
        where.push_back(p);
    }
    const QByteArray file = kmlDocument(pointers, QStringLiteral("ff0000ff"));
    const HuntRead read = readHunt(file);
    if (!read.ok)
        broken("a hunt file Lumora wrote is refused: %s", qPrintable(read.error));
    if (read.plots.size() != plots.size() || !read.skipped.empty())
        broken("%zu plots written, %zu read, %zu skipped", plots.size(), read.plots.size(), read.skipped.size());
    for (size_t i = 0; i < plots.size(); ++i) {
        const HuntPlot& h = read.plots[i];
        const PlotRecipe& s = plots[i];
        if (h.plot != static_cast<int>(i) + 1)
            broken("plot %zu read as number %d", i + 1, h.plot);
        if (numberText(where[i].latitude).toDouble() != h.latitude
            || numberText(where[i].longitude).toDouble() != h.longitude)
            broken("plot %zu observer %s,%s read as %.9g,%.9g", i + 1, qPrintable(numberText(where[i].latitude)),
                   qPrintable(numberText(where[i].longitude)), h.latitude, h.longitude);
        const int range = s.range.toInt();
        if (h.rangeMiles != range)
            broken("plot %zu range %d read as %d (bearing %s, at %s)", i + 1, range, h.rangeMiles,
                   qPrintable(s.bearing), qPrintable(rows[i].position));
        if (range > 0 && h.bearing != s.bearing.toInt())
            broken("plot %zu bearing %s read as %d (range %d, at %s)", i + 1, qPrintable(s.bearing), h.bearing, range,
                   qPrintable(rows[i].position));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    checkAsFile(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    checkRoundTrip(data, size);
    return 0;
}
