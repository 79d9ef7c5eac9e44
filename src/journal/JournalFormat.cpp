/*
 * Turns each journal event into one JSON line and reads a journal's text back into a JournalRead.
 * Every writer builds a Line, which puts "record" first and appends each key in call order, then
 * closes it with "}\n". readJournal walks the text line by line: the header must come first, and
 * then each record kind is checked field by field through Fields, which keeps only the first
 * error. readPlot also demands that plots arrive numbered 1, 2, 3 in order. goodLength follows the
 * end of the last accepted line, so a torn tail can be cut off before appending.
 */
#include "journal/JournalFormat.h"

#include "plot/NumberText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <array>
#include <charconv>
#include <cmath>

namespace lumora {

namespace {

// Added by journalPathFor and stripped by huntPathFor, case-insensitively in both directions.
const QString kSuffix = QStringLiteral(".jsonl");

// A JSON object with its keys in the order given ("record" first), so that
// a person reading the file sees what each line is at once.
class Line {
public:
    // Every Line therefore begins with {"record":"…", which readJournal relies on to spot serial
    // records by their byte prefix alone.
    explicit Line(const char* record) { add("record", QString::fromLatin1(record)); }
    // QJsonDocument can only serialise an array or an object, so the value is wrapped in a
    // one-element array and the brackets are dropped afterwards: 5 gives "[5]" and then "5", and
    // "a" gives ["a"] and then "a" in quotes.
    Line& add(const char* key, const QJsonValue& value)
    {
        out_ += out_.isEmpty() ? "{" : ",";
        out_ += '"';
        out_ += key;
        out_ += "\":";
        // The array's brackets off: the value's own JSON text.
        const QByteArray a = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
        out_ += a.mid(1, a.size() - 2);
        return *this;
    }
    // Leaves out_ untouched, so text() may be called more than once; the constructor has already
    // written the opening brace.
    QByteArray text() const { return out_ + "}\n"; }

private:
    QByteArray out_;
};

// The shortest decimal that reads back as this very float, so that a plot
// taken up again is drawn from the same single-precision values.
double shortestFloat(float f)
{
    // std::to_chars on a float gives the shortest text that parses back to that same float; 32
    // characters hold any such text.
    std::array<char, 32> buf{};
    const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), f);
    // For example, 0.1f becomes "0.1", so the journal shows 0.1 rather than the float's full
    // double expansion, and casting it back to float yields 0.1f again.
    return std::strtod(std::string(buf.data(), r.ptr).c_str(), nullptr);
}

// The fallback after the switch covers values outside the enum. Each name here is one that kindOf
// accepts back.
const char* kindName(PlotKind k)
{
    switch (k) {
    case PlotKind::Bearing: return "bearing";
    case PlotKind::Mark: return "mark";
    case PlotKind::Timed: return "timed";
    }
    return "bearing";
}

const char* originName(Origin o)
{
    switch (o) {
    case Origin::Manual: return "manual";
    case Origin::Gps: return "gps";
    case Origin::Df: return "df";
    }
    return "manual";
}

// Inverse of kindName; any other text gives nullopt, which readPlot turns into a message.
std::optional<PlotKind> kindOf(const QString& s)
{
    if (s == QLatin1String("bearing"))
        return PlotKind::Bearing;
    if (s == QLatin1String("mark"))
        return PlotKind::Mark;
    if (s == QLatin1String("timed"))
        return PlotKind::Timed;
    return std::nullopt;
}

std::optional<Origin> originOf(const QString& s)
{
    if (s == QLatin1String("manual"))
        return Origin::Manual;
    if (s == QLatin1String("gps"))
        return Origin::Gps;
    if (s == QLatin1String("df"))
        return Origin::Df;
    return std::nullopt;
}

// The only line lengths, in miles, accepted for this station's own plots; a team plot is checked
// against kTeamRangeLimitMiles instead.
constexpr std::array<int, 7> kRanges = {0, 1, 2, 5, 10, 20, 50};
// Longer than any line a receiver's bearing is drawn with.
constexpr double kTeamRangeLimitMiles = 1000;

// Reads one record's fields; the first bad one ends the reading with a
// message naming it.
class Fields {
public:
    // Holds references to both the object and the caller's error string, so both must outlive it.
    // An empty error means everything is fine so far.
    Fields(const QJsonObject& o, QString& error) : o_(o), error_(error) {}

    bool ok() const { return error_.isEmpty(); }

    double number(const char* key, double lo, double hi)
    {
        const QJsonValue v = o_.value(QLatin1String(key));
        // Once a field has failed, every later read returns a default without looking at the
        // value, so the message stays about the first bad field.
        if (!ok())
            return 0;
        if (!v.isDouble()) {
            fail(key, v.isUndefined() ? QStringLiteral("is missing") : QStringLiteral("is not a number"));
            return 0;
        }
        const double d = v.toDouble();
        // An out-of-range value still comes back, but the error is set, and callers check ok()
        // before they use it.
        if (!std::isfinite(d) || d < lo || d > hi)
            fail(key, QStringLiteral("is %1, outside %2 to %3").arg(d).arg(lo).arg(hi));
        return d;
    }
    int integer(const char* key, int lo, int hi)
    {
        // Uses the same bounds as number, then rejects fractions: 3.5 gives "is 3.5, not a whole
        // number". Every bound used fits in an int, so the cast only truncates.
        const double d = number(key, lo, hi);
        if (ok() && d != std::floor(d))
            fail(key, QStringLiteral("is %1, not a whole number").arg(d));
        return static_cast<int>(d);
    }
    QString text(const char* key, bool required = true)
    {
        const QJsonValue v = o_.value(QLatin1String(key));
        if (!ok())
            return {};
        // An optional key that is absent yields an empty string with no error; one that is present
        // but not a string still fails.
        if (v.isUndefined() && !required)
            return {};
        if (!v.isString())
            fail(key, v.isUndefined() ? QStringLiteral("is missing") : QStringLiteral("is not a text"));
        return v.toString();
    }
    QDateTime time(const char* key)
    {
        const QString s = text(key);
        if (!ok())
            return {};
        // Accepts the form that journalTime writes, milliseconds and offset included.
        const QDateTime t = QDateTime::fromString(s, Qt::ISODateWithMs);
        if (!t.isValid())
            fail(key, QStringLiteral("\"%1\" is not a date and time").arg(s));
        return t;
    }
    bool has(const char* key) const { return o_.contains(QLatin1String(key)); }
    QJsonValue value(const char* key) const { return o_.value(QLatin1String(key)); }
    void fail(const char* key, const QString& why)
    {
        // Only the first failure is kept; later calls leave the message alone.
        if (ok())
            error_ = QStringLiteral("\"%1\" %2").arg(QLatin1String(key), why);
    }

private:
    const QJsonObject& o_;
    QString& error_;
};

// `expected` is the count of plots already read plus one, so a gap or a repeat stops the reading
// at once. The later reads run regardless and become no-ops after a failure, which is checked once
// at the end.
bool readPlot(const QJsonObject& o, int expected, Plot& p, QString& error)
{
    Fields f(o, error);
    p.number = f.integer("plot", 1, 1e9);
    if (f.ok() && p.number != expected) {
        f.fail("plot", QStringLiteral("is %1 where plot %2 comes next").arg(p.number).arg(expected));
        return false;
    }
    p.station = f.text("station");
    // The range is the full quint32 range, which a double holds exactly.
    p.sequence = static_cast<quint32>(f.number("sequence", 0, 4294967295.0));
    p.time = f.time("time").toLocalTime();
    const QString timeText = f.text("time_text");
    p.latitude = static_cast<float>(f.number("latitude", -90, 90));
    p.longitude = static_cast<float>(f.number("longitude", -180, 180));
    // Either key brings in both of them, so if one is present without the other the missing one
    // fails as "is missing".
    if (f.has("precise_latitude") || f.has("precise_longitude"))
        p.preciseObserver = GeoPoint{f.number("precise_latitude", -90, 90), f.number("precise_longitude", -180, 180)};
    const QJsonValue digits = f.value("digits");
    if (f.ok()) {
        const QJsonArray a = digits.toArray();
        // There must be exactly as many entries as p.digits holds, each a string of at most two
        // characters.
        if (!digits.isArray() || a.size() != static_cast<int>(p.digits.size()))
            f.fail("digits", QStringLiteral("is not a list of %1 texts").arg(p.digits.size()));
        for (int i = 0; f.ok() && i < a.size(); ++i) {
            if (!a[i].isString() || a[i].toString().size() > 2)
                f.fail("digits", QStringLiteral("holds %1, not a display digit")
                                     .arg(QString::fromUtf8(QJsonDocument(QJsonArray{a[i]}).toJson(
                                         QJsonDocument::Compact))));
            else
                p.digits[static_cast<size_t>(i)] = a[i].toString();
        }
    }
    const QString hemispheres = f.text("hemispheres");
    if (f.ok()) {
        // For "NW", left(1) gives "N" and mid(1) gives "W". The size check rejects "NWX", which
        // mid(1) would otherwise pass on as "WX".
        const auto lat = latHemisphereOf(QStringView(hemispheres).left(1));
        const auto lon = longHemisphereOf(QStringView(hemispheres).mid(1));
        if (hemispheres.size() != 2 || !lat || !lon)
            f.fail("hemispheres", QStringLiteral("is \"%1\", not N or S then E or W").arg(hemispheres));
        else {
            p.latHemisphere = *lat;
            p.longHemisphere = *lon;
        }
    }
    p.bearing = f.integer("bearing", 0, 359);
    const QJsonValue team = f.value("team");
    if (f.ok() && !team.isUndefined() && !team.isBool())
        f.fail("team", QStringLiteral("is not true or false"));
    // An absent "team" key reads as false, which is what plotRecord writes for this station's own
    // plots by leaving the key out. A non-boolean value has already failed by this point.
    if (team.toBool()) {
        // Another station's line, as long as it drew it.
        p.lengthMiles = f.number("range_mi", 0, kTeamRangeLimitMiles);
    } else {
        const int range = f.integer("range_mi", 0, 50);
        // For example, a range of 3 passes integer() but is rejected here because it is not in
        // kRanges.
        if (f.ok() && std::find(kRanges.begin(), kRanges.end(), range) == kRanges.end())
            f.fail("range_mi", QStringLiteral("is %1, not 0, 1, 2, 5, 10, 20 or 50").arg(range));
        p.lengthMiles = range;
    }
    p.endLatitude = static_cast<float>(f.number("end_latitude", -90, 90));
    p.endLongitude = static_cast<float>(f.number("end_longitude", -360, 360));
    const QString kind = f.text("kind");
    if (f.ok()) {
        if (const auto k = kindOf(kind))
            p.kind = *k;
        else
            f.fail("kind", QStringLiteral("is \"%1\", not bearing, mark or timed").arg(kind));
    }
    const QString from = f.text("position_from");
    const QString bearingFrom = f.text("bearing_from");
    if (f.ok()) {
        const auto a = originOf(from);
        const auto b = originOf(bearingFrom);
        // Df is a valid Origin but not a position source, and Gps is not a bearing source, so each
        // of these is refused in its own field.
        if (!a || *a == Origin::Df)
            f.fail("position_from", QStringLiteral("is \"%1\", not manual or gps").arg(from));
        else if (!b || *b == Origin::Gps)
            f.fail("bearing_from", QStringLiteral("is \"%1\", not manual or df").arg(bearingFrom));
        else {
            p.positionFrom = *a;
            p.bearingFrom = *b;
        }
    }
    // When absent, quality keeps whatever value the Plot default gives it.
    if (f.ok() && f.has("quality"))
        p.quality = f.integer("quality", 0, 9);
    if (!f.ok())
        return false;
    // The row is not stored in the record; it is rebuilt from the coordinates just read and the
    // recorded time text.
    p.row = plotRow(p.latitude, p.longitude, p.endLatitude, p.endLongitude, timeText);
    return true;
}

} // namespace

// "hunt.KML" gives "hunt.jsonl". A name without .kml keeps its whole text: "hunt" gives
// "hunt.jsonl".
QString journalPathFor(const QString& huntFile)
{
    QString base = huntFile;
    if (base.endsWith(QLatin1String(".kml"), Qt::CaseInsensitive))
        base.chop(4);
    return base + kSuffix;
}

// "a.jsonl" gives "a.kml"; any other name gets ".kml" appended.
QString huntPathFor(const QString& journalFile)
{
    QString base = journalFile;
    if (base.endsWith(kSuffix, Qt::CaseInsensitive))
        base.chop(kSuffix.size());
    return base + QStringLiteral(".kml");
}

QString journalTime(const QDateTime& when)
{
    // The offset written out, also for local time.
    return when.toOffsetFromUtc(when.offsetFromUtc()).toString(Qt::ISODateWithMs);
}

// readJournal reads format, hunt, time and an optional station from this line; "program" is
// written but never read back.
QByteArray journalHeader(const QString& hunt, const QDateTime& started, const QString& station)
{
    return Line("journal")
        .add("format", kJournalFormat)
        .add("program", QStringLiteral("Lumora"))
        .add("hunt", hunt)
        .add("time", journalTime(started))
        .add("station", station)
        .text();
}

// "team" is written only for other stations' plots, and "id" is not read back by readPlot.
// sequence goes out as a double, which represents every quint32 exactly.
QByteArray plotRecord(const Plot& p, bool team)
{
    Line l("plot");
    l.add("plot", p.number);
    if (team)
        l.add("team", true);
    l.add("station", p.station)
        .add("sequence", static_cast<double>(p.sequence))
        .add("id", p.identity())
        .add("time", journalTime(p.time))
        .add("time_text", p.row.name)
        .add("latitude", shortestFloat(p.latitude))
        .add("longitude", shortestFloat(p.longitude));
    if (p.preciseObserver)
        l.add("precise_latitude", p.preciseObserver->latitude).add("precise_longitude", p.preciseObserver->longitude);
    QJsonArray digits;
    for (const QString& d : p.digits)
        digits.append(d);
    l.add("digits", digits)
        .add("hemispheres", letter(p.latHemisphere) + letter(p.longHemisphere))
        .add("bearing", p.bearing)
        .add("range_mi", p.lengthMiles)
        .add("end_latitude", shortestFloat(p.endLatitude))
        .add("end_longitude", shortestFloat(p.endLongitude))
        .add("kind", QLatin1String(kindName(p.kind)))
        .add("position_from", QLatin1String(originName(p.positionFrom)))
        .add("bearing_from", QLatin1String(originName(p.bearingFrom)));
    // Left out when unset, so that readPlot's has("quality") check sees it as absent.
    if (p.quality)
        l.add("quality", *p.quality);
    return l.text();
}

QByteArray exclusionRecord(int plot, bool excluded, const QDateTime& when)
{
    // Both kinds share the same fields. The reader keeps a set, so restoring a plot that was never
    // excluded changes nothing.
    return Line(excluded ? "exclude" : "restore").add("plot", plot).add("time", journalTime(when)).text();
}

QByteArray trackRecord(const QDateTime& when, double latitude, double longitude)
{
    return Line("track")
        .add("time", journalTime(when))
        .add("latitude", latitude)
        .add("longitude", longitude)
        .text();
}

QByteArray serialRecord(const QDateTime& when, const QByteArray& bytes)
{
    // Each byte as the character of that code: NMEA reads as itself, and
    // any other byte survives as an escape.
    return Line("serial").add("time", journalTime(when)).add("data", QString::fromLatin1(bytes)).text();
}

QByteArray continueRecord(const QDateTime& when, const QString& station)
{
    return Line("continue").add("time", journalTime(when)).add("station", station).text();
}

QByteArray exitRecord(const QDateTime& when)
{
    return Line("exit").add("time", journalTime(when)).text();
}

// Leading whitespace is skipped. Empty or whitespace-only text gives false.
bool looksLikeJournal(const QByteArray& text)
{
    for (const char c : text) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
            continue;
        return c == '{';
    }
    return false;
}

JournalRead readJournal(const QByteArray& text, bool withSerial)
{
    JournalRead r;
    qsizetype pos = 0;
    int lineNumber = 0;
    bool header = false;
    // Matches the exact bytes that Line writes first, so serial records can be skipped without
    // parsing them.
    const QByteArray serialStart = "{\"record\":\"serial\"";
    while (pos < text.size()) {
        qsizetype end = text.indexOf('\n', pos);
        const bool whole = end >= 0;
        if (!whole)
            end = text.size();
        const QByteArray line = text.mid(pos, end - pos);
        const qsizetype next = whole ? end + 1 : end;
        ++lineNumber;
        // True when nothing follows this line, whether it ended in a newline or not.
        const bool last = next >= text.size();
        auto fail = [&](const QString& why) {
            r.ok = false;
            r.error = QStringLiteral("line %1: %2").arg(lineNumber).arg(why);
            return r;
        };
        if (line.trimmed().isEmpty()) {
            pos = next;
            // A blank line counts toward goodLength only when its newline is there.
            if (whole)
                r.goodLength = pos;
            continue;
        }
        // The serial line's records are the bulk of a long hunt and are
        // only read for a replay.
        if (!withSerial && header && whole && line.startsWith(serialStart)) {
            pos = next;
            r.goodLength = pos;
            continue;
        }
        QJsonParseError pe{};
        const QJsonDocument doc = QJsonDocument::fromJson(line, &pe);
        if (pe.error != QJsonParseError::NoError || !doc.isObject()) {
            // A crash in the middle of a write leaves the last line cut short
            // (or, after a power cut, zeros): it is left out.
            if (last && header) {
                r.tornTail = true;
                break;
            }
            return fail(header ? QStringLiteral("not a JSON object (%1)").arg(pe.errorString())
                               : QStringLiteral("not a Lumora journal: the first line is not its header"));
        }
        const QJsonObject o = doc.object();
        QString error;
        Fields f(o, error);
        const QString record = f.text("record");
        if (!header) {
            if (record != QLatin1String("journal"))
                return fail(QStringLiteral("not a Lumora journal: the first line is not its header"));
            // The format must be at least 1. With kJournalFormat at 1, a journal of format 2 is
            // refused with a request for a newer Lumora.
            r.format = f.integer("format", 1, 1e9);
            if (f.ok() && r.format > kJournalFormat)
                return fail(QStringLiteral("the journal is of format %1; this Lumora reads format %2 and older. "
                                           "Use a newer Lumora.")
                                .arg(r.format)
                                .arg(kJournalFormat));
            r.hunt = f.text("hunt");
            r.started = f.time("time");
            r.station = f.text("station", false);
            if (!f.ok())
                return fail(error);
            header = true;
        } else if (record == QLatin1String("plot")) {
            Plot p;
            // With three plots read, the next one must be numbered 4.
            if (!readPlot(o, static_cast<int>(r.plots.size()) + 1, p, error))
                return fail(QStringLiteral("plot: %1").arg(error));
            r.lastTime = p.time;
            r.plots.push_back(std::move(p));
        } else if (record == QLatin1String("exclude") || record == QLatin1String("restore")) {
            const int plot = f.integer("plot", 1, 1e9);
            const QDateTime t = f.time("time");
            // With three plots taken, excluding plot 4 fails; plot 3 is accepted.
            if (f.ok() && plot > static_cast<int>(r.plots.size()))
                f.fail("plot", QStringLiteral("is %1, a plot not yet taken").arg(plot));
            if (!f.ok())
                return fail(QStringLiteral("%1: %2").arg(record, error));
            if (record == QLatin1String("exclude"))
                r.excluded.insert(plot);
            else
                r.excluded.erase(plot);
            r.lastTime = t;
        } else if (record == QLatin1String("track")) {
            JournalTrackPoint t;
            t.time = f.time("time");
            t.latitude = f.number("latitude", -90, 90);
            t.longitude = f.number("longitude", -180, 180);
            if (!f.ok())
                return fail(QStringLiteral("track: %1").arg(error));
            r.lastTime = t.time;
            r.track.push_back(t);
        } else if (record == QLatin1String("serial")) {
            JournalSerial s;
            s.time = f.time("time");
            const QString data = f.text("data");
            if (!f.ok())
                return fail(QStringLiteral("serial: %1").arg(error));
            // toLatin1 keeps only one byte per character, so anything wider would be lost and is
            // refused instead.
            for (const QChar c : data)
                if (c.unicode() > 0xFF)
                    return fail(QStringLiteral("serial: \"data\" holds a character beyond one byte"));
            r.lastTime = s.time;
            // Without withSerial, serial records that reach this point (a torn last line or one
            // that failed the prefix match) are still validated, but they are not kept.
            if (withSerial) {
                s.bytes = data.toLatin1();
                r.serial.push_back(std::move(s));
            }
        } else if (record == QLatin1String("continue") || record == QLatin1String("exit")) {
            const QDateTime t = f.time("time");
            if (!f.ok())
                return fail(QStringLiteral("%1: %2").arg(record, error));
            r.lastTime = t;
        } else if (!f.ok()) {
            return fail(error);
        } // a record of a kind this version does not know is passed over
        // Every later record resets this flag, so it stays true only when the EXIT record comes
        // last.
        r.cleanEnd = record == QLatin1String("exit");
        // A whole object without its newline counts; the writer adds the
        // newline before its next record.
        pos = next;
        r.goodLength = pos;
    }
    // Reached for empty text or text of blank lines only; ok stays false.
    if (!header) {
        r.error = QStringLiteral("empty: not a Lumora journal");
        return r;
    }
    r.ok = true;
    return r;
}

} // namespace lumora
