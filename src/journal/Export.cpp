/*
 * Turns a hunt, read from a journal or from a hunt file, into one ExportHunt and writes it as GPX,
 * GeoJSON or CSV. readAnyHunt picks the reader by the bytes' content. The exportFrom functions
 * fill one ExportPlot per plot and compute the fix. The document functions only format what
 * ExportHunt holds, so the three outputs agree on plots, fix and track. Shared helpers keep the
 * text forms alike: UTC times with milliseconds, and coordinates to seven decimals.
 */
#include "journal/Export.h"

#include "map/GeoSampling.h"
#include "plot/NumberText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QXmlStreamWriter>

namespace lumora {

namespace {

// The lower-case words used in the kind field; a value outside the enum gives an empty string.
QString kindText(PlotKind k)
{
    switch (k) {
    case PlotKind::Bearing: return QStringLiteral("bearing");
    case PlotKind::Mark: return QStringLiteral("mark");
    case PlotKind::Timed: return QStringLiteral("timed");
    }
    return {};
}

QString originText(Origin o)
{
    switch (o) {
    case Origin::Manual: return QStringLiteral("manual");
    case Origin::Gps: return QStringLiteral("gps");
    case Origin::Df: return QStringLiteral("df");
    }
    return {};
}

// xsd:dateTime and RFC 3339 alike, in UTC.
QString utcText(const QDateTime& t)
{
    // Converting to UTC first makes the text end in Z, so a local time two hours ahead of UTC is
    // shifted back by two hours.
    return t.toUTC().toString(Qt::ISODateWithMs);
}

QString coordinate(double v)
{
    // Seven decimal places of a degree is about a centimetre of latitude.
    return QString::number(v, 'f', 7);
}

QString plotDescription(const ExportPlot& p)
{
    // The bearing is padded to three digits, so bearing 5 with range 2.5 gives "Bearing 005, 2.5
    // mi". A range of 0 or less describes a mark by its kind, such as "Mark (timed)".
    QString s = p.rangeMiles > 0
        ? QStringLiteral("Bearing %1, %2 mi").arg(p.bearing, 3, 10, QLatin1Char('0')).arg(p.rangeMiles)
        : QStringLiteral("Mark (%1)").arg(p.kind);
    if (!p.origin.isEmpty())
        s += QStringLiteral(", from %1").arg(p.origin);
    if (p.quality)
        s += QStringLiteral(", quality %1").arg(*p.quality);
    if (p.excluded)
        s += QStringLiteral(", excluded from the fix by the operator");
    return s;
}

QJsonValue orNull(const QString& s)
{
    // Empty strings become JSON null rather than "", so readers can tell a missing value from a
    // present one.
    return s.isEmpty() ? QJsonValue() : QJsonValue(s);
}

QJsonArray position(const GeoPoint& p)
{
    // GeoJSON positions are longitude first.
    return QJsonArray{p.longitude, p.latitude};
}

QString csvField(const QString& s)
{
    // A field is quoted only when it holds a comma, a double quote or a newline, and inner quotes
    // are doubled: say "x" becomes "say ""x""".
    if (s.contains(QLatin1Char(',')) || s.contains(QLatin1Char('"')) || s.contains(QLatin1Char('\n')))
        return QLatin1Char('"') + QString(s).replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
    return s;
}

} // namespace

FixResult journalFix(const std::vector<Plot>& plots, const std::set<int>& excluded)
{
    std::vector<FixBearing> bearings;
    // Only plots with a line count toward the fix. Observers go through numberText and back to a
    // double, so the fix uses the same rounded coordinates as the live fix. Excluded plots are
    // passed with a flag rather than dropped.
    for (const Plot& p : plots)
        if (p.hasLine())
            bearings.push_back({p.number, numberText(p.latitude).toDouble(), numberText(p.longitude).toDouble(),
                                static_cast<double>(p.bearing), excluded.count(p.number) > 0});
    return estimateFix(bearings);
}

ExportHunt exportFromJournal(const JournalRead& journal)
{
    ExportHunt h;
    h.name = journal.hunt;
    for (const Plot& p : journal.plots) {
        ExportPlot e;
        e.number = p.number;
        e.id = p.identity();
        e.time = p.time;
        // When the plot has a precise observer, it is used for the exported position instead of
        // the value numberText rounds.
        e.latitude = p.preciseObserver ? p.preciseObserver->latitude : numberText(p.latitude).toDouble();
        e.longitude = p.preciseObserver ? p.preciseObserver->longitude : numberText(p.longitude).toDouble();
        e.bearing = p.bearing;
        e.rangeMiles = p.lengthMiles;
        e.kind = kindText(p.kind);
        // The position source comes first and the bearing source second: Gps and Df give "gps/df".
        e.origin = originText(p.positionFrom) + QLatin1Char('/') + originText(p.bearingFrom);
        e.quality = p.quality;
        e.excluded = journal.excluded.count(p.number) > 0;
        h.plots.push_back(e);
    }
    h.track = journal.track;
    // The fix is computed from the journal's plots, not from the export rows, so it matches the
    // live fix even when the rows hold precise observers.
    h.fix = journalFix(journal.plots, journal.excluded);
    return h;
}

ExportHunt exportFromHuntFile(const std::vector<HuntPlot>& plots, const std::set<int>& excluded)
{
    ExportHunt h;
    for (const HuntPlot& p : plots) {
        ExportPlot e;
        e.number = p.plot;
        e.latitude = p.latitude;
        e.longitude = p.longitude;
        e.bearing = p.bearing;
        e.rangeMiles = p.rangeMiles;
        // A hunt file has no kind, so it is inferred from the range: positive is a bearing,
        // anything else a mark. Time, id, origin and quality stay empty.
        e.kind = p.rangeMiles > 0 ? QStringLiteral("bearing") : QStringLiteral("mark");
        e.excluded = excluded.count(p.plot) > 0;
        h.plots.push_back(e);
    }
    h.fix = estimateFix(huntBearings(plots, excluded));
    return h;
}

bool readAnyHunt(const QByteArray& bytes, ExportHunt& out, QString* error)
{
    // The journal check comes first, and anything else is read as a hunt file. On either failure
    // the reason is written through `error`, so it must not be null then.
    if (looksLikeJournal(bytes)) {
        const JournalRead j = readJournal(bytes);
        if (!j.ok) {
            *error = j.error;
            return false;
        }
        out = exportFromJournal(j);
        return true;
    }
    const HuntRead h = readHunt(bytes);
    if (!h.ok) {
        *error = h.error;
        return false;
    }
    // A hunt file read this way has no plots excluded.
    out = exportFromHuntFile(h.plots, {});
    return true;
}

QByteArray gpxDocument(const ExportHunt& hunt)
{
    QByteArray out;
    QXmlStreamWriter x(&out);
    x.setAutoFormatting(true);
    x.writeStartDocument();
    x.writeStartElement(QStringLiteral("gpx"));
    x.writeAttribute(QStringLiteral("version"), QStringLiteral("1.1"));
    x.writeAttribute(QStringLiteral("creator"), QStringLiteral("Lumora"));
    // The GPX 1.1 namespace and schemaLocation let a validator check the file against the
    // published schema.
    x.writeDefaultNamespace(QStringLiteral("http://www.topografix.com/GPX/1/1"));
    x.writeNamespace(QStringLiteral("http://www.w3.org/2001/XMLSchema-instance"), QStringLiteral("xsi"));
    x.writeAttribute(QStringLiteral("http://www.w3.org/2001/XMLSchema-instance"), QStringLiteral("schemaLocation"),
                     QStringLiteral("http://www.topografix.com/GPX/1/1 http://www.topografix.com/GPX/1/1/gpx.xsd"));
    x.writeStartElement(QStringLiteral("metadata"));
    x.writeTextElement(QStringLiteral("name"), hunt.name.isEmpty() ? QStringLiteral("Lumora hunt") : hunt.name);
    x.writeTextElement(QStringLiteral("desc"), QStringLiteral("Bearings of a Lumora hunt"));
    x.writeEndElement();

    // Writes one wpt element; the time element is left out when the time is invalid.
    auto waypoint = [&x](double lat, double lon, const QDateTime& time, const QString& name, const QString& desc,
                         const QString& type) {
        x.writeStartElement(QStringLiteral("wpt"));
        x.writeAttribute(QStringLiteral("lat"), coordinate(lat));
        x.writeAttribute(QStringLiteral("lon"), coordinate(lon));
        if (time.isValid())
            x.writeTextElement(QStringLiteral("time"), utcText(time));
        x.writeTextElement(QStringLiteral("name"), name);
        x.writeTextElement(QStringLiteral("desc"), desc);
        x.writeTextElement(QStringLiteral("type"), type);
        x.writeEndElement();
    };
    for (const ExportPlot& p : hunt.plots)
        waypoint(p.latitude, p.longitude, p.time, QStringLiteral("Plot %1").arg(p.number), plotDescription(p),
                 p.kind);
    // A fix waypoint is written only when the fix succeeded, with its axes rounded to whole
    // metres. For example, semi-axes 412.6 and 88.2 m at azimuth 37.4, with 4 of 5 bearings used,
    // read "95 %: 413 x 88 m, major axis at 37 deg; 4 of 5 bearings".
    if (hunt.fix.ok)
        waypoint(hunt.fix.latitude, hunt.fix.longitude, {}, QStringLiteral("Fix"),
                 QStringLiteral("95 %: %1 x %2 m, major axis at %3 deg; %4 of %5 bearings")
                     .arg(hunt.fix.ellipse.semiMajor, 0, 'f', 0)
                     .arg(hunt.fix.ellipse.semiMinor, 0, 'f', 0)
                     .arg(hunt.fix.ellipse.majorAzimuth, 0, 'f', 0)
                     .arg(hunt.fix.used.size())
                     .arg(hunt.fix.total),
                 QStringLiteral("fix"));
    // The track is one trk with one trkseg, its points in journal order; no trk element is written
    // when there are no points.
    if (!hunt.track.empty()) {
        x.writeStartElement(QStringLiteral("trk"));
        x.writeTextElement(QStringLiteral("name"), QStringLiteral("Track"));
        x.writeStartElement(QStringLiteral("trkseg"));
        for (const JournalTrackPoint& t : hunt.track) {
            x.writeStartElement(QStringLiteral("trkpt"));
            x.writeAttribute(QStringLiteral("lat"), coordinate(t.latitude));
            x.writeAttribute(QStringLiteral("lon"), coordinate(t.longitude));
            if (t.time.isValid())
                x.writeTextElement(QStringLiteral("time"), utcText(t.time));
            x.writeEndElement();
        }
        x.writeEndElement();
        x.writeEndElement();
    }
    x.writeEndElement();
    x.writeEndDocument();
    return out;
}

QByteArray geoJsonDocument(const ExportHunt& hunt)
{
    QJsonArray features;
    auto feature = [&features](const QJsonObject& geometry, const QJsonObject& properties) {
        features.append(QJsonObject{{QStringLiteral("type"), QStringLiteral("Feature")},
                                    {QStringLiteral("geometry"), geometry},
                                    {QStringLiteral("properties"), properties}});
    };
    for (const ExportPlot& p : hunt.plots) {
        // Each plot's properties repeat its fields; a missing id, origin, time or quality becomes
        // null.
        QJsonObject props{{QStringLiteral("feature"), QStringLiteral("plot")},
                          {QStringLiteral("plot"), p.number},
                          {QStringLiteral("id"), orNull(p.id)},
                          {QStringLiteral("time"), p.time.isValid() ? QJsonValue(utcText(p.time)) : QJsonValue()},
                          {QStringLiteral("latitude"), p.latitude},
                          {QStringLiteral("longitude"), p.longitude},
                          {QStringLiteral("bearing"), p.bearing},
                          {QStringLiteral("range_mi"), p.rangeMiles},
                          {QStringLiteral("kind"), p.kind},
                          {QStringLiteral("origin"), orNull(p.origin)},
                          {QStringLiteral("quality"), p.quality ? QJsonValue(*p.quality) : QJsonValue()},
                          {QStringLiteral("excluded"), p.excluded}};
        QJsonObject geometry;
        // A plot with a range becomes a LineString of points along its bearing from
        // bearingLinePoints; a mark becomes a single Point.
        if (p.rangeMiles > 0) {
            QJsonArray line;
            for (const GeoPoint& g : bearingLinePoints(p.latitude, p.longitude, p.bearing, p.rangeMiles))
                line.append(position(g));
            geometry = {{QStringLiteral("type"), QStringLiteral("LineString")}, {QStringLiteral("coordinates"), line}};
        } else {
            geometry = {{QStringLiteral("type"), QStringLiteral("Point")},
                        {QStringLiteral("coordinates"), position({p.latitude, p.longitude})}};
        }
        feature(geometry, props);
    }
    if (hunt.fix.ok) {
        const QJsonObject props{{QStringLiteral("feature"), QStringLiteral("fix")},
                                {QStringLiteral("semi_major_m"), hunt.fix.ellipse.semiMajor},
                                {QStringLiteral("semi_minor_m"), hunt.fix.ellipse.semiMinor},
                                {QStringLiteral("major_azimuth"), hunt.fix.ellipse.majorAzimuth},
                                {QStringLiteral("used"), static_cast<int>(hunt.fix.used.size())},
                                {QStringLiteral("bearings"), hunt.fix.total}};
        feature({{QStringLiteral("type"), QStringLiteral("Point")},
                 {QStringLiteral("coordinates"), position({hunt.fix.latitude, hunt.fix.longitude})}},
                props);
        // The ring closed and counter-clockwise, as RFC 7946 asks.
        std::vector<GeoPoint> ring = ellipsePolygon(hunt.fix);
        QJsonArray coords;
        // The points are taken in reverse order. ring.back(), the first point of the reversed
        // list, is then appended again, so the ring ends where it began. An empty ring gives an
        // empty array.
        for (auto it = ring.rbegin(); it != ring.rend(); ++it)
            coords.append(position(*it));
        if (!ring.empty())
            coords.append(position(ring.back()));
        // The region copies the fix's properties and changes only the feature name, so both
        // features carry the ellipse numbers.
        QJsonObject region = props;
        region[QStringLiteral("feature")] = QStringLiteral("fix_region_95");
        // Polygon coordinates are an array of rings, so the one outer ring is wrapped in another
        // array.
        feature({{QStringLiteral("type"), QStringLiteral("Polygon")}, {QStringLiteral("coordinates"), QJsonArray{coords}}},
                region);
    }
    const QJsonObject doc{{QStringLiteral("type"), QStringLiteral("FeatureCollection")},
                          {QStringLiteral("name"), hunt.name.isEmpty() ? QStringLiteral("Lumora hunt") : hunt.name},
                          {QStringLiteral("features"), features}};
    return QJsonDocument(doc).toJson(QJsonDocument::Indented);
}

QByteArray csvDocument(const ExportHunt& hunt)
{
    // Every line ends in CR LF, and the header uses the same names as the GeoJSON properties, with
    // id last.
    QString out = QStringLiteral("plot,time,latitude,longitude,bearing,range_mi,kind,origin,quality,excluded,id\r\n");
    for (const ExportPlot& p : hunt.plots) {
        // An invalid time and an absent quality give empty fields; excluded is written as yes or
        // no.
        const QStringList fields{QString::number(p.number),
                                 p.time.isValid() ? utcText(p.time) : QString(),
                                 coordinate(p.latitude),
                                 coordinate(p.longitude),
                                 QString::number(p.bearing),
                                 QString::number(p.rangeMiles),
                                 p.kind,
                                 p.origin,
                                 p.quality ? QString::number(*p.quality) : QString(),
                                 p.excluded ? QStringLiteral("yes") : QStringLiteral("no"),
                                 p.id};
        QStringList quoted;
        for (const QString& f : fields)
            quoted << csvField(f);
        out += quoted.join(QLatin1Char(',')) + QStringLiteral("\r\n");
    }
    // The text is encoded as UTF-8 with no byte order mark.
    return out.toUtf8();
}

} // namespace lumora
