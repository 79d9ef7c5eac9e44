#include "fix/HuntReader.h"

#include <QStringList>
#include <QXmlStreamReader>
#include <array>
#include <cmath>

namespace lumora {

namespace {

// The hunt files' flat-earth constants, as they were drawn.
constexpr double kTurn = 6.283;
constexpr double kStatutePerNautical = 1.152;
constexpr double kDegreesPerNauticalMile = 0.0166666666666667;
constexpr std::array<int, 6> kRanges = {1, 2, 5, 10, 20, 50};

struct Tuple {
    double longitude = 0;
    double latitude = 0;
};

bool parseTuples(const QString& text, std::vector<Tuple>& out)
{
    out.clear();
    const QStringList tuples = text.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString& t : tuples) {
        const QStringList parts = t.split(QLatin1Char(','));
        if (parts.size() < 2 || parts.size() > 3)
            return false;
        bool okLon = false, okLat = false;
        Tuple p;
        p.longitude = parts[0].toDouble(&okLon);
        p.latitude = parts[1].toDouble(&okLat);
        if (!okLon || !okLat || !std::isfinite(p.longitude) || !std::isfinite(p.latitude))
            return false;
        out.push_back(p);
    }
    return true;
}

// Inverse of the flat-earth end point: bearing in whole degrees and the
// range step it came from.
void recover(const Tuple& start, const Tuple& end, HuntPlot& plot)
{
    plot.latitude = start.latitude;
    plot.longitude = start.longitude;
    const double dLat = end.latitude - start.latitude;
    const double dLon = end.longitude - start.longitude;
    if (dLat == 0 && dLon == 0) {
        plot.bearing = 0;
        plot.rangeMiles = 0;
        return;
    }
    const double c = std::sin(((90 - start.latitude) / 360) * kTurn);
    const double east = dLon * c;
    const double theta = std::atan2(dLat, east);
    double b = 90 - theta / kTurn * 360;
    b = std::fmod(b, 360.0);
    if (b < 0)
        b += 360;
    plot.bearing = static_cast<int>(std::lround(b)) % 360;
    const double miles = std::hypot(dLat, east) / kDegreesPerNauticalMile * kStatutePerNautical;
    int best = kRanges[0];
    for (const int r : kRanges)
        if (std::fabs(std::log(miles / r)) < std::fabs(std::log(miles / best)))
            best = r;
    plot.rangeMiles = best;
}

} // namespace

HuntRead readHunt(const QByteArray& text)
{
    HuntRead result;
    QXmlStreamReader xml(text);
    auto fail = [&](const QString& why) {
        result.ok = false;
        result.plots.clear();
        result.error = why;
        return result;
    };

    if (!xml.readNextStartElement())
        return fail(xml.hasError() ? QStringLiteral("not XML: %1 (line %2)").arg(xml.errorString()).arg(xml.lineNumber())
                                   : QStringLiteral("not XML: no element"));
    if (xml.name() != QLatin1String("kml"))
        return fail(QStringLiteral("not KML: the document element is <%1>").arg(xml.name().toString()));
    if (!xml.readNextStartElement() || xml.name() != QLatin1String("Document"))
        return fail(QStringLiteral("not a hunt file: no Document in the KML"));

    while (xml.readNextStartElement()) {
        if (xml.name() != QLatin1String("Placemark")) {
            xml.skipCurrentElement();
            continue;
        }
        const int number = static_cast<int>(result.plots.size()) + 1;
        QString point, lineString;
        int depth = 1;
        QString inside;
        while (depth > 0 && !xml.atEnd()) {
            const QXmlStreamReader::TokenType t = xml.readNext();
            if (t == QXmlStreamReader::StartElement) {
                ++depth;
                if (xml.name() == QLatin1String("Point") || xml.name() == QLatin1String("LineString"))
                    inside = xml.name().toString();
                else if (xml.name() == QLatin1String("coordinates")) {
                    const QString coords = xml.readElementText();
                    --depth;
                    if (inside == QLatin1String("Point"))
                        point = coords;
                    else if (inside == QLatin1String("LineString"))
                        lineString = coords;
                }
            } else if (t == QXmlStreamReader::EndElement) {
                --depth;
                if (xml.name() == QLatin1String("Point") || xml.name() == QLatin1String("LineString"))
                    inside.clear();
            }
        }
        if (xml.hasError())
            break;
        std::vector<Tuple> p, l;
        if (point.isNull() || lineString.isNull())
            return fail(QStringLiteral("not a hunt file: placemark %1 has no observer point and bearing line")
                            .arg(number));
        if (!parseTuples(point, p) || p.size() != 1 || !parseTuples(lineString, l) || l.size() != 2)
            return fail(QStringLiteral("not a hunt file: placemark %1 has malformed coordinates").arg(number));
        HuntPlot plot;
        plot.plot = number;
        recover(l[0], l[1], plot);
        plot.latitude = p[0].latitude;
        plot.longitude = p[0].longitude;
        result.plots.push_back(plot);
    }
    while (!xml.atEnd() && !xml.hasError())
        xml.readNext();
    if (xml.hasError())
        return fail(QStringLiteral("not XML: %1 (line %2)").arg(xml.errorString()).arg(xml.lineNumber()));
    result.ok = true;
    return result;
}

std::vector<FixBearing> huntBearings(const std::vector<HuntPlot>& plots, const std::set<int>& excluded)
{
    std::vector<FixBearing> out;
    for (const HuntPlot& p : plots) {
        if (p.rangeMiles <= 0)
            continue;
        FixBearing b;
        b.plot = p.plot;
        b.latitude = p.latitude;
        b.longitude = p.longitude;
        b.bearing = p.bearing;
        b.operatorExcluded = excluded.count(p.plot) > 0;
        out.push_back(b);
    }
    return out;
}

} // namespace lumora
