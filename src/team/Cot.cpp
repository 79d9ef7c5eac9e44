/*
 * Reads and writes Cursor-on-Target XML events for the team link. parseCot walks one event with a
 * single QXmlStreamReader pass and gathers the parts it needs into a RawEvent. It then checks
 * sizes, times and coordinates and sorts the event by type into a resend request, a bearing line
 * (its own u-rb-a with __lumora, another tool's u-rb-a, or a two-point u-d-f), a fix, or a
 * position. positionEvent, bearingEvent, fixEvent and resendEvent build events through startEvent,
 * point and finish, and place in __lumora what parseCot reads back. CotStreamSplitter cuts a byte
 * stream into single events for parseCot.
 */
#include "team/Cot.h"

#include "common/Geodesy.h"
#include "common/VectorState.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <cmath>

namespace lumora {

namespace {

// A well-formed event nests a few levels deep and has a few dozen
// elements; these bounds leave room for rich TAK clients and no more.
constexpr int kMaxDepth = 16;
// This counts every start element at any depth, the event element itself included.
constexpr int kMaxElements = 512;
// An event's time may lie this far ahead of ours (a station's clock may
// be wrong; the clock check shows by how much).
constexpr qint64 kFutureSecs = 24 * 3600;
// The same bound limits the range of a bearing line, the length of a two-point line and the
// semi-major axis of a fix ellipse.
constexpr double kMaxRangeMetres = 2000e3;

// How long what we send stays on a TAK client's map.
constexpr int kPositionStaleSecs = 120;
constexpr int kBearingStaleSecs = 2 * 3600;
constexpr int kFixStaleSecs = 600;
constexpr int kResendStaleSecs = 60;

// This is the only event type that parseCot accepts without a point.
const QString kResendType = QStringLiteral("t-x-lumora-r");

QString timeText(const QDateTime& t) { return t.toUTC().toString(Qt::ISODateWithMs); }

// The form with milliseconds is tried first, then plain ISO. Empty or over-long text, or text
// neither form reads, gives an invalid QDateTime, which the callers treat as a refusal.
QDateTime parseTime(QStringView s)
{
    if (s.isEmpty() || s.size() > 40)
        return {};
    QDateTime t = QDateTime::fromString(s.toString(), Qt::ISODateWithMs);
    if (!t.isValid())
        t = QDateTime::fromString(s.toString(), Qt::ISODate);
    return t.isValid() ? t.toUTC() : QDateTime();
}

QString coordinate(double v) { return QString::number(v, 'f', 7); }
QString figure(double v, int decimals) { return QString::number(v, 'f', decimals); }

std::optional<double> number(QStringView s)
{
    if (s.isEmpty() || s.size() > 32)
        return std::nullopt;
    bool ok = false;
    const double v = s.toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

// Both bounds are inclusive, so the poles and the antimeridian pass.
bool latitudeOk(double v) { return std::isfinite(v) && std::fabs(v) <= 90.0; }
bool longitudeOk(double v) { return std::isfinite(v) && std::fabs(v) <= 180.0; }

// The elements of one event a hunt reads, gathered in one pass.
struct RawEvent {
    // The raw text is kept here and checked only after the whole pass. For the single-valued
    // fields, a later element of the same name overwrites an earlier one; links build up in a list
    // instead.
    QString uid, type, time, stale;
    bool hasPoint = false;
    QString lat, lon, ce;
    QString callsign;
    QString rangeValue, bearingValue, bearingUnits, northRef;
    QString course, speed;
    std::vector<QString> links;
    bool hasLumora = false;
    QXmlStreamAttributes lumora;
    bool hasResend = false;
    QXmlStreamAttributes resend;
    bool hasEllipse = false;
    QXmlStreamAttributes ellipse;
};

// A refusal carries its reason. The third field marks an event that is well formed but of no use
// to a hunt, and that one carries no reason.
CotParse refuse(const QString& why) { return CotParse{std::nullopt, why, false}; }
CotParse ignore() { return CotParse{std::nullopt, QString(), true}; }

// The time and start attributes are both set to now, and stale is now plus staleSecs. The event
// element is left open, and finish closes it together with the detail element the caller opens.
void startEvent(QXmlStreamWriter& w, const QString& uid, const QString& type, const QString& how,
                const QDateTime& now, int staleSecs)
{
    w.writeStartElement(QStringLiteral("event"));
    w.writeAttribute(QStringLiteral("version"), QStringLiteral("2.0"));
    w.writeAttribute(QStringLiteral("uid"), uid);
    w.writeAttribute(QStringLiteral("type"), type);
    w.writeAttribute(QStringLiteral("how"), how);
    w.writeAttribute(QStringLiteral("time"), timeText(now));
    w.writeAttribute(QStringLiteral("start"), timeText(now));
    w.writeAttribute(QStringLiteral("stale"), timeText(now.addSecs(staleSecs)));
}

void point(QXmlStreamWriter& w, const GeoPoint& at, double ce)
{
    w.writeEmptyElement(QStringLiteral("point"));
    w.writeAttribute(QStringLiteral("lat"), coordinate(at.latitude));
    w.writeAttribute(QStringLiteral("lon"), coordinate(at.longitude));
    w.writeAttribute(QStringLiteral("hae"), QStringLiteral("9999999.0"));
    w.writeAttribute(QStringLiteral("ce"), figure(ce, 1));
    w.writeAttribute(QStringLiteral("le"), QStringLiteral("9999999.0"));
}

void valueElement(QXmlStreamWriter& w, const QString& name, const QString& value)
{
    w.writeEmptyElement(name);
    w.writeAttribute(QStringLiteral("value"), value);
}

void contact(QXmlStreamWriter& w, const QString& callsign)
{
    w.writeEmptyElement(QStringLiteral("contact"));
    w.writeAttribute(QStringLiteral("callsign"), callsign);
}

// Expects the detail element to be the innermost open element. The writer fills out as it goes, so
// out holds the whole document once the document end is written.
QByteArray finish(QXmlStreamWriter& w, QByteArray& out)
{
    w.writeEndElement(); // detail
    w.writeEndElement(); // event
    w.writeEndDocument();
    return out;
}

// For example, station VAN1 with ".fix" gives "Lumora.VAN1.fix". A position passes an empty suffix
// and gets "Lumora.VAN1".
QString uidFor(const QString& station, const char* what)
{
    return QStringLiteral("Lumora.") + station + QLatin1String(what);
}

} // namespace

// A valid callsign has 1 to kCallsignMaxLength characters, each an ASCII letter, a digit, or one
// of - _ . and /. Any other character, including a non-ASCII letter, fails the check.
bool isValidCallsign(const QString& callsign)
{
    if (callsign.isEmpty() || callsign.size() > kCallsignMaxLength)
        return false;
    for (QChar c : callsign) {
        const ushort u = c.unicode();
        const bool ok = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '-'
            || u == '_' || u == '.' || u == '/';
        if (!ok)
            return false;
    }
    return true;
}

QString CotEvent::sender() const
{
    switch (kind) {
    case Kind::Position: return position.callsign;
    case Kind::Bearing: return bearing.station;
    case Kind::Fix: return fix.station;
    // An answer is sent by the station that was asked, and a request by the station that asks.
    case Kind::Resend: return resend.answer ? resend.station : resend.requester;
    }
    return {};
}

// A single number is written alone and a span with a dash. For example, (3,3),(5,9) gives "3,5-9".
QString rangesText(const std::vector<std::pair<quint32, quint32>>& ranges)
{
    QStringList parts;
    for (const auto& [a, b] : ranges)
        parts << (a == b ? QString::number(a) : QString::number(a) + QLatin1Char('-') + QString::number(b));
    return parts.join(QLatin1Char(','));
}

// This is the inverse of rangesText. Text over 2048 characters gives nothing, and at most limit
// spans are kept. A part that does not read, that starts at 0, or that runs backwards is skipped.
// For example, "5-9,0,7-2,x,3" gives (5,9),(3,3).
std::vector<std::pair<quint32, quint32>> parseRanges(const QString& text, int limit)
{
    std::vector<std::pair<quint32, quint32>> out;
    if (text.size() > 2048)
        return out;
    for (const QString& part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        if (static_cast<int>(out.size()) >= limit)
            break;
        const qsizetype dash = part.indexOf(QLatin1Char('-'));
        bool ok1 = false, ok2 = false;
        const quint32 a = (dash < 0 ? part : part.left(dash)).toUInt(&ok1);
        const quint32 b = dash < 0 ? a : part.mid(dash + 1).toUInt(&ok2);
        if (!ok1 || (dash >= 0 && !ok2) || a == 0 || b < a)
            continue;
        out.emplace_back(a, b);
    }
    return out;
}

CotParse parseCot(const QByteArray& xml, const QDateTime& now)
{
    // The size is checked before any parsing starts.
    if (xml.size() > kCotMaxBytes)
        return refuse(QStringLiteral("event of %1 bytes, more than %2").arg(xml.size()).arg(kCotMaxBytes));

    // Qt's XML reader leaves the AVX registers dirty, and every later
    // floating-point loop on this thread would pay for it.
    const struct Clean {
        // The destructor runs on every return below, refusals included.
        ~Clean() { clearUpperVectorState(); }
    } clean;
    RawEvent e;
    QXmlStreamReader r(xml);
    int depth = 0, elements = 0;
    bool sawEvent = false;
    QStringList path;
    while (!r.atEnd()) {
        const auto token = r.readNext();
        // Document type declarations and entity references make the whole event refused, not just
        // skipped.
        if (token == QXmlStreamReader::DTD)
            return refuse(QStringLiteral("document type declaration"));
        if (token == QXmlStreamReader::EntityReference)
            return refuse(QStringLiteral("entity reference"));
        // Each end element pops the path, so path.at(1) and path.at(2) always name the ancestors
        // of the current element at depths 2 and 3.
        if (token == QXmlStreamReader::EndElement) {
            --depth;
            path.removeLast();
            continue;
        }
        if (token != QXmlStreamReader::StartElement)
            continue;
        if (++depth > kMaxDepth)
            return refuse(QStringLiteral("elements nested more than %1 deep").arg(kMaxDepth));
        if (++elements > kMaxElements)
            return refuse(QStringLiteral("more than %1 elements").arg(kMaxElements));
        const QStringView name = r.name();
        const QXmlStreamAttributes a = r.attributes();
        path << name.toString();
        if (depth == 1) {
            // A root element other than event, or a second top-level element, makes the input no
            // event.
            if (name != QLatin1String("event") || sawEvent)
                return refuse(QStringLiteral("not a CoT event"));
            sawEvent = true;
            e.uid = a.value(QLatin1String("uid")).toString();
            e.type = a.value(QLatin1String("type")).toString();
            e.time = a.value(QLatin1String("time")).toString();
            e.stale = a.value(QLatin1String("stale")).toString();
        } else if (depth == 2 && name == QLatin1String("point")) {
            e.hasPoint = true;
            e.lat = a.value(QLatin1String("lat")).toString();
            e.lon = a.value(QLatin1String("lon")).toString();
            e.ce = a.value(QLatin1String("ce")).toString();
        } else if (depth == 3 && path.at(1) == QLatin1String("detail")) {
            const auto value = a.value(QLatin1String("value")).toString();
            if (name == QLatin1String("contact"))
                e.callsign = a.value(QLatin1String("callsign")).toString();
            else if (name == QLatin1String("range"))
                e.rangeValue = value;
            else if (name == QLatin1String("bearing"))
                e.bearingValue = value;
            else if (name == QLatin1String("bearingUnits"))
                e.bearingUnits = value;
            else if (name == QLatin1String("northRef"))
                e.northRef = value;
            else if (name == QLatin1String("track")) {
                e.course = a.value(QLatin1String("course")).toString();
                e.speed = a.value(QLatin1String("speed")).toString();
            } else if (name == QLatin1String("link")) {
                if (a.hasAttribute(QLatin1String("point")))
                    e.links.push_back(a.value(QLatin1String("point")).toString());
            } else if (name == QLatin1String("__lumora")) {
                e.hasLumora = true;
                e.lumora = a;
            } else if (name == QLatin1String("__lumora_resend")) {
                e.hasResend = true;
                e.resend = a;
            }
        } else if (depth == 4 && name == QLatin1String("ellipse") && path.at(2) == QLatin1String("shape")) {
            e.hasEllipse = true;
            e.ellipse = a;
        }
    }
    // Input cut short also ends the loop with an error, so a truncated event is refused here.
    if (r.hasError())
        return refuse(QStringLiteral("malformed XML (%1)").arg(r.errorString()));
    if (!sawEvent)
        return refuse(QStringLiteral("not a CoT event"));
    // The uid may hold at most 256 characters and the type at most 64.
    if (e.uid.isEmpty() || e.uid.size() > 256 || e.type.isEmpty() || e.type.size() > 64)
        return refuse(QStringLiteral("event without a usable uid or type"));

    CotEvent ev;
    ev.uid = e.uid;
    ev.type = e.type;
    ev.time = parseTime(e.time);
    ev.stale = parseTime(e.stale);
    if (!ev.time.isValid() || !ev.stale.isValid())
        return refuse(QStringLiteral("event without a valid time or stale time"));
    // An event whose stale time has passed is refused, while its time may run up to a day ahead.
    if (ev.stale < now)
        return refuse(QStringLiteral("stale event (stale %1)").arg(timeText(ev.stale)));
    // secsTo is negative when the event's time lies ahead of now. For example, a time 25 hours
    // ahead gives -90000, which is below -86400, so the event is refused.
    if (ev.time.secsTo(now) < -kFutureSecs)
        return refuse(QStringLiteral("event from the future (%1)").arg(timeText(ev.time)));

    GeoPoint at;
    // Every kind except a resend needs a point. A resend that carries a point still has it
    // checked.
    if (e.hasPoint) {
        const auto lat = number(e.lat), lon = number(e.lon);
        if (!lat || !lon || !latitudeOk(*lat) || !longitudeOk(*lon))
            return refuse(QStringLiteral("position off the globe (%1, %2)").arg(e.lat.left(32), e.lon.left(32)));
        at = {*lat, *lon};
    } else if (e.type != kResendType) {
        return refuse(QStringLiteral("event without a point"));
    }
    // The callsign is cut to one character more than the limit. An over-long callsign then still
    // fails isValidCallsign, instead of being shortened into a valid one.
    const QString callsign = e.callsign.left(kCallsignMaxLength + 1);

    // Our own shape: a range-and-bearing line, a fix or a request, with
    // what another Lumora needs in __lumora.
    if (e.type == kResendType) {
        if (!e.hasResend)
            return refuse(QStringLiteral("resend request without its detail"));
        CotResend rs;
        rs.requester = e.resend.value(QLatin1String("by")).toString();
        rs.station = e.resend.value(QLatin1String("station")).toString();
        // Only the exact text "1" marks an answer.
        rs.answer = e.resend.value(QLatin1String("answer")) == QLatin1String("1");
        rs.ranges = parseRanges(e.resend.value(QLatin1String("seq")).toString());
        rs.last = e.resend.value(QLatin1String("last")).toUInt();
        // An answer needs only a valid station. A request also needs a valid requester and at
        // least one readable range.
        if (!isValidCallsign(rs.station) || (!rs.answer && (!isValidCallsign(rs.requester) || rs.ranges.empty())))
            return refuse(QStringLiteral("resend request without stations or numbers"));
        ev.kind = CotEvent::Kind::Resend;
        ev.resend = rs;
        return CotParse{ev, {}, false};
    }

    if (e.type.startsWith(QLatin1String("u-rb-a"))) {
        CotBearing b;
        const auto brg = number(e.bearingValue), range = number(e.rangeValue);
        if (e.hasLumora) {
            const auto& l = e.lumora;
            b.station = l.value(QLatin1String("station")).toString();
            bool ok = false;
            // The sequence number must read and lie between 1 and 1000000000.
            b.sequence = l.value(QLatin1String("seq")).toUInt(&ok);
            if (!isValidCallsign(b.station) || !ok || b.sequence == 0 || b.sequence > 1000000000u)
                return refuse(QStringLiteral("bearing without a station or number"));
            b.taken = parseTime(l.value(QLatin1String("time")));
            if (!b.taken.isValid() || b.taken.secsTo(now) < -kFutureSecs)
                return refuse(QStringLiteral("bearing %1 without a valid time").arg(b.identity()));
            const auto lat = number(l.value(QLatin1String("lat"))), lon = number(l.value(QLatin1String("lon")));
            const auto lb = number(l.value(QLatin1String("brg")));
            if (!lat || !lon || !latitudeOk(*lat) || !longitudeOk(*lon))
                return refuse(QStringLiteral("bearing %1 with an observer off the globe").arg(b.identity()));
            // The bearing range 0 to 360 is inclusive, and fmod then turns 360 into 0.
            if (!lb || *lb < 0 || *lb > 360)
                return refuse(QStringLiteral("bearing %1 of %2 degrees").arg(b.identity(), l.value(QLatin1String("brg")).left(32).toString()));
            b.observer = {*lat, *lon};
            b.bearingDeg = std::fmod(*lb, 360.0);
            // A quality that does not read or lies outside 0 to 9 is dropped without refusing the
            // bearing.
            if (l.hasAttribute(QLatin1String("q"))) {
                const int q = l.value(QLatin1String("q")).toInt(&ok);
                if (ok && q >= 0 && q <= 9)
                    b.quality = q;
            }
            b.excluded = l.value(QLatin1String("excluded")) == QLatin1String("1");
            b.lumora = true;
        } else {
            // A range-and-bearing line from another tool: its anchor is the
            // observer. Magnetic and grid bearings need a model we lack.
            if (!e.northRef.isEmpty() && e.northRef != QLatin1String("0"))
                return refuse(QStringLiteral("line %1 with a bearing not from true north").arg(e.uid.left(64)));
            if (!brg)
                return refuse(QStringLiteral("line %1 without a bearing").arg(e.uid.left(64)));
            double deg = *brg;
            if (e.bearingUnits == QLatin1String("1"))
                deg = deg * 360.0 / 6400.0; // mils
            else if (!e.bearingUnits.isEmpty() && e.bearingUnits != QLatin1String("0"))
                return refuse(QStringLiteral("line %1 in unknown bearing units").arg(e.uid.left(64)));
            if (deg < 0 || deg > 360)
                return refuse(QStringLiteral("line %1 with a bearing of %2 degrees").arg(e.uid.left(64)).arg(deg));
            // When the callsign is not valid, the line keeps no station.
            b.station = isValidCallsign(callsign) ? callsign : QString();
            b.observer = at;
            b.bearingDeg = std::fmod(deg, 360.0);
            b.taken = ev.time;
            b.lumora = false;
        }
        // The range check applies to both kinds of line. When the range is absent, the default of
        // 8046.72 m is five statute miles.
        if (range && (*range <= 0 || *range > kMaxRangeMetres))
            return refuse(QStringLiteral("line %1 of %2 m").arg(e.uid.left(64)).arg(*range));
        b.rangeMetres = range.value_or(8046.72);
        ev.kind = CotEvent::Kind::Bearing;
        ev.bearing = b;
        return CotParse{ev, {}, false};
    }

    // A drawn line of two points from another DF tool: from the observer
    // along the bearing.
    if (e.type == QLatin1String("u-d-f")) {
        // A line without exactly two links is ignored, not refused.
        if (e.links.size() != 2)
            return ignore();
        GeoPoint ends[2];
        for (int i = 0; i < 2; ++i) {
            const QStringList parts = e.links[static_cast<size_t>(i)].split(QLatin1Char(','));
            // A coordinate that is missing or unreadable becomes 999, which fails the check below,
            // so the event is refused.
            const double lat = parts.size() >= 2 ? number(parts[0].trimmed()).value_or(999.0) : 999.0;
            const double lon = parts.size() >= 2 ? number(parts[1].trimmed()).value_or(999.0) : 999.0;
            if (!latitudeOk(lat) || !longitudeOk(lon))
                return refuse(QStringLiteral("line %1 with a point off the globe").arg(e.uid.left(64)));
            ends[i] = {lat, lon};
        }
        // The observer is the first link, and the bearing and distance run from it to the second
        // link. A line under 1 m is refused.
        const DistanceBearing db = distanceBearing(ends[0], ends[1]);
        if (db.metres < 1.0 || db.metres > kMaxRangeMetres)
            return refuse(QStringLiteral("line %1 of %2 m").arg(e.uid.left(64)).arg(db.metres));
        CotBearing b;
        b.station = isValidCallsign(callsign) ? callsign : QString();
        b.observer = ends[0];
        b.bearingDeg = db.bearingDeg;
        b.rangeMetres = db.metres;
        b.taken = ev.time;
        b.lumora = false;
        ev.kind = CotEvent::Kind::Bearing;
        ev.bearing = b;
        return CotParse{ev, {}, false};
    }

    // This is tested before the general atoms below, so a Lumora fix is never read as a plain
    // position.
    if (e.type.startsWith(QLatin1String("a-")) && e.hasLumora && e.lumora.value(QLatin1String("fix")) == QLatin1String("1")) {
        CotFix f;
        f.station = e.lumora.value(QLatin1String("station")).toString();
        if (!isValidCallsign(f.station))
            return refuse(QStringLiteral("fix without a station"));
        f.where = at;
        // A count that does not read becomes 0.
        f.used = e.lumora.value(QLatin1String("used")).toInt();
        f.total = e.lumora.value(QLatin1String("total")).toInt();
        if (e.hasEllipse) {
            const auto major = number(e.ellipse.value(QLatin1String("major")));
            const auto minor = number(e.ellipse.value(QLatin1String("minor")));
            const auto angle = number(e.ellipse.value(QLatin1String("angle")));
            // All three figures must read. The axes may not be negative, and the semi-major axis
            // is held to the range bound.
            if (!major || !minor || !angle || *major < 0 || *minor < 0 || *major > kMaxRangeMetres)
                return refuse(QStringLiteral("fix of %1 with an absurd ellipse").arg(f.station));
            f.semiMajorM = *major;
            f.semiMinorM = *minor;
            f.majorAzimuthDeg = *angle;
        }
        ev.kind = CotEvent::Kind::Fix;
        ev.fix = f;
        return CotParse{ev, {}, false};
    }

    // Atoms with a callsign: other vehicles and TAK users.
    if (e.type.startsWith(QLatin1String("a-"))) {
        // An atom without a valid callsign is ignored, not refused.
        if (!isValidCallsign(callsign))
            return ignore();
        CotPosition p;
        p.callsign = callsign;
        p.where = at;
        // A course outside 0 to 360, or a speed outside 0 to just under 1000, is left unset
        // instead of refused.
        if (const auto c = number(e.course); c && *c >= 0 && *c <= 360)
            p.courseDeg = *c;
        if (const auto s = number(e.speed); s && *s >= 0 && *s < 1000)
            p.speedMps = *s;
        if (e.hasLumora) {
            p.lumora = true;
            bool ok = false;
            const quint32 last = e.lumora.value(QLatin1String("last")).toUInt(&ok);
            if (ok && last <= 1000000000u)
                p.lastSequence = last;
            // "VAN1:120 VAN4:7": bounded, and an entry that does not read is
            // passed over.
            const QString heldText = e.lumora.value(QLatin1String("held")).toString();
            const QStringList held = heldText.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            for (const QString& entry : held) {
                // At most kHeldStationsMax entries are kept, counting only those that were
                // accepted.
                if (int(p.held.size()) == kHeldStationsMax)
                    break;
                // The last colon splits each entry, so "VAN1:120" gives VAN1 and 120. An entry
                // with no colon, or with the colon first, fails the test colon > 0. An entry
                // naming the sender itself is left out.
                const qsizetype colon = entry.lastIndexOf(QLatin1Char(':'));
                const QString station = entry.left(colon);
                const quint32 newest = entry.mid(colon + 1).toUInt(&ok);
                if (colon > 0 && ok && newest > 0 && newest <= 1000000000u && isValidCallsign(station)
                    && station.compare(callsign, Qt::CaseInsensitive) != 0)
                    p.held.emplace_back(station, newest);
            }
        }
        ev.kind = CotEvent::Kind::Position;
        ev.position = p;
        return CotParse{ev, {}, false};
    }
    return ignore();
}

QByteArray positionEvent(const CotPosition& p, const QDateTime& now, bool fromGps)
{
    QByteArray out;
    QXmlStreamWriter w(&out);
    // A GPS position is sent with how "m-g" and ce 10 m. A manual one is sent with "h-e" and a ce
    // of 9999999.
    startEvent(w, uidFor(p.callsign, ""), QStringLiteral("a-f-G-U-C"), fromGps ? QStringLiteral("m-g") : QStringLiteral("h-e"),
               now, kPositionStaleSecs);
    point(w, p.where, fromGps ? 10.0 : 9999999.0);
    w.writeStartElement(QStringLiteral("detail"));
    contact(w, p.callsign);
    w.writeEmptyElement(QStringLiteral("__group"));
    w.writeAttribute(QStringLiteral("name"), QStringLiteral("Cyan"));
    w.writeAttribute(QStringLiteral("role"), QStringLiteral("Team Member"));
    w.writeEmptyElement(QStringLiteral("takv"));
    w.writeAttribute(QStringLiteral("platform"), QStringLiteral("Lumora"));
    w.writeAttribute(QStringLiteral("device"), QStringLiteral("PC"));
    w.writeAttribute(QStringLiteral("os"), QStringLiteral("Linux"));
    w.writeAttribute(QStringLiteral("version"), QStringLiteral("1"));
    // The track is written when either figure is present, and a missing one is written as 0.
    if (p.courseDeg || p.speedMps) {
        w.writeEmptyElement(QStringLiteral("track"));
        w.writeAttribute(QStringLiteral("course"), figure(p.courseDeg.value_or(0), 1));
        w.writeAttribute(QStringLiteral("speed"), figure(p.speedMps.value_or(0), 1));
    }
    w.writeEmptyElement(QStringLiteral("__lumora"));
    w.writeAttribute(QStringLiteral("station"), p.callsign);
    w.writeAttribute(QStringLiteral("last"), QString::number(p.lastSequence));
    if (!p.held.empty()) {
        QStringList held;
        for (const auto& [station, newest] : p.held)
            if (held.size() < kHeldStationsMax)
                held << station + QLatin1Char(':') + QString::number(newest);
        w.writeAttribute(QStringLiteral("held"), held.join(QLatin1Char(' ')));
    }
    return finish(w, out);
}

QByteArray bearingEvent(const CotBearing& b, const QDateTime& now, qint32 colourArgb)
{
    QByteArray out;
    QXmlStreamWriter w(&out);
    // The uid includes the sequence number, so each bearing becomes its own object on the map.
    startEvent(w, uidFor(b.station, ".brg.") + QString::number(b.sequence), QStringLiteral("u-rb-a"),
               QStringLiteral("m-g"), now, kBearingStaleSecs);
    point(w, b.observer, 10.0);
    w.writeStartElement(QStringLiteral("detail"));
    valueElement(w, QStringLiteral("range"), figure(b.rangeMetres, 1));
    valueElement(w, QStringLiteral("bearing"), figure(b.bearingDeg, 1));
    valueElement(w, QStringLiteral("inclination"), QStringLiteral("0"));
    valueElement(w, QStringLiteral("rangeUnits"), QStringLiteral("1"));
    valueElement(w, QStringLiteral("bearingUnits"), QStringLiteral("0"));
    valueElement(w, QStringLiteral("northRef"), QStringLiteral("0"));
    valueElement(w, QStringLiteral("strokeColor"), QString::number(colourArgb));
    valueElement(w, QStringLiteral("strokeWeight"), QStringLiteral("3.0"));
    contact(w, b.identity());
    w.writeTextElement(QStringLiteral("remarks"),
                       QStringLiteral("%1 bearing %2 at %3").arg(b.identity()).arg(qRound(b.bearingDeg) % 360, 3, 10, QLatin1Char('0'))
                           .arg(timeText(b.taken)));
    w.writeEmptyElement(QStringLiteral("__lumora"));
    w.writeAttribute(QStringLiteral("station"), b.station);
    w.writeAttribute(QStringLiteral("seq"), QString::number(b.sequence));
    w.writeAttribute(QStringLiteral("time"), timeText(b.taken));
    w.writeAttribute(QStringLiteral("lat"), coordinate(b.observer.latitude));
    w.writeAttribute(QStringLiteral("lon"), coordinate(b.observer.longitude));
    // __lumora repeats the observer and the bearing to two decimals, so another Lumora reads the
    // full figures instead of the one-decimal display values.
    w.writeAttribute(QStringLiteral("brg"), figure(b.bearingDeg, 2));
    if (b.quality)
        w.writeAttribute(QStringLiteral("q"), QString::number(*b.quality));
    w.writeAttribute(QStringLiteral("excluded"), b.excluded ? QStringLiteral("1") : QStringLiteral("0"));
    return finish(w, out);
}

QByteArray fixEvent(const CotFix& f, const QDateTime& now)
{
    QByteArray out;
    QXmlStreamWriter w(&out);
    // The ellipse sits under detail and shape, which is where parseCot looks for it. Its station,
    // used and total figures go into __lumora.
    startEvent(w, uidFor(f.station, ".fix"), QStringLiteral("a-u-G"), QStringLiteral("m-f"), now, kFixStaleSecs);
    // ce: the radius that holds the 95 % ellipse.
    point(w, f.where, std::max(f.semiMajorM, 1.0));
    w.writeStartElement(QStringLiteral("detail"));
    contact(w, f.station + QStringLiteral(" FIX"));
    w.writeStartElement(QStringLiteral("shape"));
    w.writeEmptyElement(QStringLiteral("ellipse"));
    w.writeAttribute(QStringLiteral("major"), figure(f.semiMajorM, 1));
    w.writeAttribute(QStringLiteral("minor"), figure(f.semiMinorM, 1));
    w.writeAttribute(QStringLiteral("angle"), figure(f.majorAzimuthDeg, 1));
    w.writeEndElement(); // shape
    w.writeTextElement(QStringLiteral("remarks"), QStringLiteral("Fix of %1 from %2 of %3 bearings, 95 %: %4 x %5 m")
                                                      .arg(f.station).arg(f.used).arg(f.total)
                                                      .arg(qRound(f.semiMajorM)).arg(qRound(f.semiMinorM)));
    w.writeEmptyElement(QStringLiteral("__lumora"));
    w.writeAttribute(QStringLiteral("station"), f.station);
    w.writeAttribute(QStringLiteral("fix"), QStringLiteral("1"));
    w.writeAttribute(QStringLiteral("used"), QString::number(f.used));
    w.writeAttribute(QStringLiteral("total"), QString::number(f.total));
    return finish(w, out);
}

QByteArray resendEvent(const CotResend& r, const QDateTime& now)
{
    QByteArray out;
    QXmlStreamWriter w(&out);
    // The uid suffix is ".absent" for an answer and ".resend" for a request.
    const QString from = r.answer ? r.station : r.requester;
    startEvent(w, uidFor(from, r.answer ? ".absent" : ".resend"), kResendType, QStringLiteral("m-g"), now,
               kResendStaleSecs);
    // A resend needs no place, but the point at 0,0 still passes the coordinate check in parseCot.
    point(w, {0, 0}, 9999999.0);
    w.writeStartElement(QStringLiteral("detail"));
    w.writeEmptyElement(QStringLiteral("__lumora_resend"));
    w.writeAttribute(QStringLiteral("station"), r.station);
    if (!r.answer)
        w.writeAttribute(QStringLiteral("by"), r.requester);
    // A request carries "by", and an answer carries answer="1" and last.
    w.writeAttribute(QStringLiteral("seq"), rangesText(r.ranges));
    if (r.answer) {
        w.writeAttribute(QStringLiteral("answer"), QStringLiteral("1"));
        w.writeAttribute(QStringLiteral("last"), QString::number(r.last));
    }
    return finish(w, out);
}

std::vector<QByteArray> CotStreamSplitter::feed(const QByteArray& bytes)
{
    // The bytes are appended to the buffer, and every complete event is cut out in order. Whatever
    // is left stays in the buffer for the next call.
    std::vector<QByteArray> out;
    buffer_ += bytes;
    static const QByteArray open = "<event", close = "</event>";
    for (;;) {
        const qsizetype start = buffer_.indexOf(open);
        if (start < 0) {
            // Keep a tail that may be the start of "<event".
            if (buffer_.size() > open.size())
                buffer_ = buffer_.right(open.size());
            break;
        }
        if (start > 0)
            buffer_.remove(0, start);
        // A self-closed event ("<event .../>") carries nothing a hunt
        // reads; "</event>" ends every other.
        const qsizetype end = buffer_.indexOf(close);
        if (end < 0) {
            if (buffer_.size() > kCotMaxBytes) {
                // Too long: drop it and look for the next event.
                ++dropped_;
                // Only the opening "<event" is removed, so the next search finds the following
                // event already in the buffer.
                buffer_.remove(0, open.size());
                continue;
            }
            break;
        }
        const qsizetype length = end + close.size();
        // A complete event over the size limit is counted as dropped and discarded like an
        // incomplete one.
        if (length > kCotMaxBytes)
            ++dropped_;
        else
            out.push_back(buffer_.left(length));
        buffer_.remove(0, length);
    }
    return out;
}

} // namespace lumora
