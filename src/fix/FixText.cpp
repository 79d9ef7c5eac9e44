/*
 * Turns a FixResult into the operator's text and the files a virtual globe reads: a one-line
 * label, a KML document for the current fix, a KML document that reloads the hunt and fix files
 * every two seconds, and the fix icon copied out of the program's resources. The label and the fix
 * KML share small formatters for miles, the region's size and the bearing offset, so both give the
 * region in the same units. Each KML document is built as UTF-8 bytes, line by line, each line
 * ending in CR LF, with header and footer around it.
 */
#include "fix/FixText.h"

#include "common/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <cmath>

namespace lumora {

namespace {

// The international foot; with regionSize's cut-off below a tenth of a mile, foot figures stay
// under 528.
constexpr double kMetresPerFoot = 0.3048;

// Miles with one decimal; beyond any sensible hunt the figure is capped so
// the label keeps its width.
QString miles(double metres)
{
    const double m = metres / kMetresPerMile;
    // Written as a negated comparison so that NaN, as well as a huge distance, falls to the capped
    // text; 9999.95 is the first value that would round to 10000.0 at one decimal and widen the
    // label.
    if (!(m < 9999.95))
        return QStringLiteral(">9999");
    return QString::number(m, 'f', 1);
}

// The region's half-axes: feet below a tenth of a mile, where miles would
// read 0.0.
QString regionSize(const FixEllipse& e)
{
    // The unit is chosen by the major half-axis alone, so both axes always share one unit; 120 m
    // by 80 m gives 394 x 262 FT.
    if (e.semiMajor < 0.1 * kMetresPerMile)
        return QStringLiteral("%1 x %2 FT")
            .arg(std::lround(e.semiMajor / kMetresPerFoot))
            .arg(std::lround(e.semiMinor / kMetresPerFoot));
    return QStringLiteral("%1 x %2 MI").arg(miles(e.semiMajor), miles(e.semiMinor));
}

QString offsetText(const FixResult& fix, bool withSd)
{
    // The plus sign is added by hand for zero and positive offsets, and QString::number supplies
    // the minus; an offset of 2.34 with a deviation of 0.8 gives OFFSET +2.3±0.8°.
    QString text = QStringLiteral("OFFSET %1%2").arg(fix.offsetDeg >= 0 ? QStringLiteral("+") : QString(),
                                                      QString::number(fix.offsetDeg, 'f', 1));
    if (withSd)
        text += QStringLiteral("\u00b1") + QString::number(std::min(fix.offsetSdDeg, 99.9), 'f', 1);
    return text + QStringLiteral("\u00b0");
}

// Runs of three or more plots in a row as "first-last": a team's hunt of
// a hundred thousand bearings lists them in a line, not a megabyte.
QString joined(const std::vector<int>& plots)
{
    if (plots.empty())
        return QStringLiteral("none");
    QString out;
    // i is advanced inside the body, past a whole run or by one. 1,2,3,5,6 gives "1-3, 5, 6": a
    // run of two stays two numbers, and only values that each rise by one join a run.
    for (size_t i = 0; i < plots.size();) {
        size_t j = i;
        while (j + 1 < plots.size() && plots[j + 1] == plots[j] + 1)
            ++j;
        if (!out.isEmpty())
            out += QStringLiteral(", ");
        if (j >= i + 2) {
            out += QString::number(plots[i]) + QLatin1Char('-') + QString::number(plots[j]);
            i = j + 1;
        } else {
            out += QString::number(plots[i]);
            ++i;
        }
    }
    return out;
}

QByteArray escaped(const QString& s)
{
    return s.toHtmlEscaped().toUtf8();
}

void line(QByteArray& out, const QByteArray& text)
{
    out += text;
    out += "\r\n";
}

QByteArray coordinate(double longitude, double latitude)
{
    // KML puts longitude before latitude; seven decimals of a degree are about a centimetre, and
    // the altitude is always 0.
    return QByteArray::number(longitude, 'f', 7) + ',' + QByteArray::number(latitude, 'f', 7) + ",0";
}

void header(QByteArray& out)
{
    line(out, R"(<?xml version="1.0" encoding="UTF-8"?>)");
    line(out, R"(<kml xmlns="http://www.opengis.net/kml/2.2">)");
    line(out, "<Document>");
}

void footer(QByteArray& out)
{
    line(out, "</Document>");
    line(out, "</kml>");
}

} // namespace

// Builds the label piece by piece. When a significant estimated offset must be shown, the gaps
// shrink to two spaces and the bearing count is shortened to BRG; if the line with the offset's
// deviation would pass 100 characters, the deviation is left off.
QString fixLabel(const FixResult& fix, const std::optional<GeoPoint>& from)
{
    if (!fix.ok)
        return QStringLiteral("NO FIX: ") + fix.reason;
    // With an offset to name the parts close up so that the line still fits.
    const bool offset = fix.offsetEstimated && fix.offsetSignificant;
    const QString gap = offset ? QStringLiteral("  ") : QStringLiteral("   ");
    QString text = QStringLiteral("FIX ") + latitudeText(fix.latitude) + QLatin1Char(' ')
        + longitudeText(fix.longitude);
    if (from) {
        const DistanceBearing way = distanceBearing(*from, {fix.latitude, fix.longitude});
        // The distance in miles, then the bearing zero-padded to three digits, so 7 is written
        // 007.
        text += gap
            + QStringLiteral("%1 MI AT %2").arg(miles(way.metres)).arg(way.bearingDeg, 3, 10, QLatin1Char('0'));
    }
    text += gap + QStringLiteral("95 %: ") + regionSize(fix.ellipse);
    if (!offset) {
        // Without an offset to show, the long form of the bearing count is used and the label ends
        // here.
        text += gap + QStringLiteral("%1 OF %2 BEARINGS").arg(fix.used.size()).arg(fix.total);
        return text;
    }
    text += gap + QStringLiteral("%1/%2 BRG").arg(fix.used.size()).arg(fix.total);
    const QString full = text + gap + offsetText(fix, true);
    return full.size() <= 100 ? full : text + gap + offsetText(fix, false);
}

// With no fix, writes one placemark that carries only the reason and the time. Otherwise it writes
// one placemark holding the fix point and the region as a polygon, with a description of the
// region, the plots used and left out, the offset and the time.
QByteArray currentFixKml(const FixResult& fix, const QDateTime& time)
{
    QByteArray out;
    header(out);
    line(out, "<name>Lumora fix</name>");
    const QString when = time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!fix.ok) {
        line(out, "<Placemark>");
        line(out, "<name>NO FIX</name>");
        line(out, "<description>" + escaped(fix.reason + QStringLiteral(" (") + when + QLatin1Char(')'))
                 + "</description>");
        line(out, "</Placemark>");
        footer(out);
        return out;
    }

    const FixEllipse& e = fix.ellipse;
    // The major axis is a line, so its direction is reduced to 0..179 and given with its opposite:
    // an azimuth of 200.4 rounds to 200, becomes 20 and is written 020/200.
    int axis = static_cast<int>(std::lround(e.majorAzimuth)) % 180;
    // The markers skip %2; QString::arg fills the lowest-numbered markers still left, so the five
    // values land on %1, %3, %4, %5 and %6 in order.
    QString description =
        QStringLiteral("95 % ellipse %1 (%3 x %4 M), major axis %5/%6 degrees. ")
            .arg(regionSize(e))
            .arg(QString::number(e.semiMajor, 'f', 0), QString::number(e.semiMinor, 'f', 0))
            .arg(axis, 3, 10, QLatin1Char('0'))
            .arg(axis + 180, 3, 10, QLatin1Char('0'));
    description += QStringLiteral("%1 of %2 bearings used: plots %3; excluded by the method: %4; "
                                  "excluded by the operator: %5. ")
                       .arg(fix.used.size())
                       .arg(fix.total)
                       .arg(joined(fix.used), joined(fix.excludedByMethod), joined(fix.excludedByOperator));
    if (fix.offsetEstimated)
        description += QStringLiteral("Bearing offset %1 \u00b1 %2 degrees (%3). ")
                           .arg((fix.offsetDeg >= 0 ? QStringLiteral("+") : QString())
                                    + QString::number(fix.offsetDeg, 'f', 1),
                                QString::number(fix.offsetSdDeg, 'f', 1),
                                fix.offsetSignificant ? QStringLiteral("significant; the fix allows for it")
                                                      : QStringLiteral("not significant; the region allows for it"));
    description += QStringLiteral("Time %1.").arg(when);

    line(out, "<Placemark>");
    line(out, "<name>" + escaped(fix.offsetEstimated && fix.offsetSignificant
                                     ? QStringLiteral("FIX, ") + offsetText(fix, true)
                                     : QStringLiteral("FIX"))
                 + "</name>");
    line(out, "<description>" + escaped(description) + "</description>");
    line(out, "<Style>");
    line(out, "<IconStyle><Icon><href>" + kFixIconFile.toUtf8() + "</href></Icon></IconStyle>");
    // KML colours are aabbggrr: ff0000ff is opaque red, and 400000ff fills the region with the
    // same red at a quarter opacity.
    line(out, "<LabelStyle><color>ff0000ff</color></LabelStyle>");
    line(out, "<LineStyle><color>ff0000ff</color><width>2</width></LineStyle>");
    line(out, "<PolyStyle><color>400000ff</color></PolyStyle>");
    line(out, "</Style>");
    line(out, "<MultiGeometry>");
    line(out, "<Point><coordinates>" + coordinate(fix.longitude, fix.latitude) + "</coordinates></Point>");
    line(out, "<Polygon><outerBoundaryIs><LinearRing><coordinates>");
    const std::vector<GeoPoint> ring = ellipsePolygon(fix, 72);
    for (const GeoPoint& p : ring)
        line(out, coordinate(p.longitude, p.latitude));
    // A KML LinearRing must end on its first point, so the first point is written again; an empty
    // ring is left empty.
    if (!ring.empty())
        line(out, coordinate(ring.front().longitude, ring.front().latitude));
    line(out, "</coordinates></LinearRing></outerBoundaryIs></Polygon>");
    line(out, "</MultiGeometry>");
    line(out, "</Placemark>");
    footer(out);
    return out;
}

// The two network links name their files alone, so a globe looks for them beside this document;
// each reloads every 2 s without moving the view.
QByteArray liveHuntKml()
{
    QByteArray out;
    header(out);
    line(out, "<name>Lumora live hunt</name>");
    const char* const links[][2] = {{"Hunt", "Current_Hunt.kml"}, {"Fix", "Current_Fix.kml"}};
    for (const auto& link : links) {
        line(out, "<NetworkLink>");
        line(out, QByteArray("<name>") + link[0] + "</name>");
        line(out, "<refreshVisibility>0</refreshVisibility>");
        line(out, "<flyToView>0</flyToView>");
        line(out, "<Link>");
        line(out, QByteArray("<href>") + link[1] + "</href>");
        line(out, "<refreshMode>onInterval</refreshMode>");
        line(out, "<refreshInterval>2</refreshInterval>");
        line(out, "</Link>");
        line(out, "</NetworkLink>");
    }
    footer(out);
    return out;
}

QByteArray fixIconPng()
{
    QFile f(QStringLiteral(":/fix/Lumora_Fix.png"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// An empty read of the resource counts as a missing icon; otherwise the icon goes through the same
// atomic write as the other data files.
bool writeFixIcon(const QString& folder, QString* reason)
{
    const QByteArray png = fixIconPng();
    if (png.isEmpty()) {
        if (reason)
            *reason = QStringLiteral("the icon is missing from the program");
        return false;
    }
    return writeFileAtomically(QDir(folder).filePath(kFixIconFile), png, reason);
}

} // namespace lumora
