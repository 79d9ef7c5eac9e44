/*
 * Turns gpsd's JSON lines into position and heading reports, splits the daemon's byte stream into
 * lines of bounded length, and formats and parses the host:port text of a server. Only TPV and ATT
 * objects yield reports; any other line, or a broken one, gives an empty report.
 */
#include "gpsd/GpsdJson.h"

#include "common/Numbers.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <cmath>

namespace lumora {

QByteArray gpsdWatchRequest()
{
    return QByteArrayLiteral("?WATCH={\"enable\":true,\"json\":true};\n");
}

namespace {

// A missing key or a value that is not a finite number gives nothing.
std::optional<double> number(const QJsonObject& o, const char* key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isDouble() || !std::isfinite(v.toDouble()))
        return std::nullopt;
    return v.toDouble();
}

// An ISO time string becomes seconds since the epoch, keeping the milliseconds.
std::optional<double> epochSeconds(const QJsonObject& o)
{
    const QJsonValue v = o.value(QLatin1String("time"));
    if (v.isString()) {
        const QDateTime t = QDateTime::fromString(v.toString(), Qt::ISODateWithMs);
        if (t.isValid())
            return static_cast<double>(t.toMSecsSinceEpoch()) / 1000.0;
    } else if (v.isDouble() && std::isfinite(v.toDouble())) {
        return v.toDouble(); // gpsd before 3.20 sent seconds
    }
    return std::nullopt;
}

GpsdReport position(const QJsonObject& o, const QByteArray& line, const QDateTime& received)
{
    GpsdReport out;
    const std::optional<double> mode = number(o, "mode");
    // Without a mode the object tells nothing, and the report stays empty.
    if (!mode)
        return out;
    PositionReading& r = out.position;
    r.feed = PositionFeed::Gpsd;
    r.received = received;
    r.text = line;
    r.receiverTime = epochSeconds(o);
    r.device = o.value(QLatin1String("device")).toString().left(256);
    out.kind = GpsdReport::Position;
    // A report with mode below 2 is still passed on as a position, but it is not marked valid.
    if (*mode < 2) // no fix
        return out;
    const std::optional<double> lat = number(o, "lat");
    const std::optional<double> lon = number(o, "lon");
    if (!lat || !lon) // a fix report without its position tells nothing
        return GpsdReport{};
    r.lat = displayAngle(*lat);
    r.lon = displayAngle(*lon);
    r.north = *lat >= 0;
    r.east = *lon >= 0;
    // The displays hold less than 90 and 180 degrees, as for RMC.
    r.valid = r.lat.degrees < 90 && r.lon.degrees < 180;
    if (!r.valid)
        return out;
    // The unrounded coordinates are kept only for a valid fix.
    r.precise = {*lat, *lon};
    r.speedMs = number(o, "speed");
    r.track = number(o, "track");
    // gpsd gives m/s to three decimals: 3.0 knots from RMC come as 1.543,
    // 2.9994 knots. Rounded to the hundredth first, the cut gives the
    // whole knots RMC would have given.
    if (r.speedMs)
        r.speed = cutToInt16(std::round(*r.speedMs / kMetresPerSecondPerKnot * 100.0) / 100.0);
    // The course is cut to a whole number of degrees, as for the knots.
    if (r.track)
        r.course = cutToInt16(*r.track);
    return out;
}

} // namespace

GpsdReport parseGpsdLine(const QByteArray& line, const QDateTime& received)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
    // A line that is not one JSON object yields an empty report.
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return {};
    const QJsonObject o = doc.object();
    const QString kind = o.value(QLatin1String("class")).toString();
    if (kind == QLatin1String("TPV"))
        return position(o, line, received);
    if (kind == QLatin1String("ATT")) {
        const std::optional<double> heading = number(o, "heading");
        // A heading outside 0 to just under 360 degrees is dropped.
        if (!heading || *heading < 0.0 || *heading >= 360.0)
            return {};
        GpsdReport out;
        out.kind = GpsdReport::Heading;
        out.heading.heading = *heading;
        out.heading.receiverTime = epochSeconds(o);
        out.heading.received = received;
        out.heading.text = line;
        return out;
    }
    return {};
}

// With "ab" held from the last chunk, the chunk "c\nde" gives the line "abc" and keeps "de". A
// line longer than kLineLimit is dropped whole: skipping_ throws away its bytes up to the next
// newline. A trailing '\r' is removed.
std::vector<QByteArray> GpsdLines::take(const QByteArray& chunk)
{
    std::vector<QByteArray> lines;
    qsizetype from = 0;
    for (qsizetype nl = chunk.indexOf('\n'); nl >= 0; nl = chunk.indexOf('\n', from)) {
        if (!skipping_ && buffer_.size() + (nl - from) <= kLineLimit) {
            buffer_ += chunk.mid(from, nl - from);
            if (buffer_.endsWith('\r'))
                buffer_.chop(1);
            lines.push_back(buffer_);
        }
        buffer_.clear();
        skipping_ = false;
        from = nl + 1;
    }
    if (!skipping_) {
        if (buffer_.size() + (chunk.size() - from) <= kLineLimit) {
            buffer_ += chunk.mid(from);
        } else {
            buffer_.clear();
            skipping_ = true;
        }
    }
    return lines;
}

void GpsdLines::clear()
{
    buffer_.clear();
    skipping_ = false;
}

QString GpsdServer::text() const
{
    // An IPv6 host is bracketed: "::1" with port 2947 gives "[::1]:2947".
    const QString h = host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
    return h + QLatin1Char(':') + QString::number(port);
}

std::optional<GpsdServer> parseGpsdServer(const QString& text)
{
    GpsdServer s;
    const QString t = text.trimmed();
    QString host = t;
    QString port;
    // "[::1]:2947" sets both host and port, while "[::1]" sets the host alone.
    if (t.startsWith(QLatin1Char('['))) {
        const qsizetype close = t.indexOf(QLatin1Char(']'));
        if (close < 0)
            return std::nullopt;
        host = t.mid(1, close - 1);
        const QString rest = t.mid(close + 1);
        if (!rest.isEmpty()) {
            if (!rest.startsWith(QLatin1Char(':')))
                return std::nullopt;
            port = rest.mid(1);
        }
    } else if (t.count(QLatin1Char(':')) == 1) {
        const qsizetype colon = t.indexOf(QLatin1Char(':'));
        host = t.left(colon);
        port = t.mid(colon + 1);
    }
    // An empty host or a missing port keeps the default already in s.
    if (!host.isEmpty())
        s.host = host;
    // "host:" leaves an empty port that fails to parse, so the whole text is refused; ports
    // outside 1 to 65535 are refused too.
    if (!port.isNull()) {
        bool ok = false;
        const uint p = port.toUInt(&ok);
        if (!ok || p < 1 || p > 65535)
            return std::nullopt;
        s.port = static_cast<quint16>(p);
    }
    return s;
}

} // namespace lumora
