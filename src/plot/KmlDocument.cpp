#include "plot/KmlDocument.h"

#include <algorithm>

namespace lumora {

namespace {

// Hunt files are single-byte text; anything outside ASCII (a regional
// time text, say) goes in as a character reference so the file stays
// valid for its UTF-8 declaration.
QByteArray text(const QString& s)
{
    QByteArray out;
    out.reserve(s.size());
    for (const QChar c : s) {
        const char16_t u = c.unicode();
        if (u == '&')
            out += "&amp;";
        else if (u == '<')
            out += "&lt;";
        else if (u == '>')
            out += "&gt;";
        else if (u >= 0x20 && u < 0x7f)
            out += static_cast<char>(u);
        else if (u >= 0xa0)
            out += "&#" + QByteArray::number(u) + ';';
        // control characters are not allowed in XML and are dropped
    }
    return out;
}

void line(QByteArray& out, const QByteArray& composed)
{
    out += composed;
    out += "\r\n";
}

} // namespace

QByteArray kmlDocument(const std::vector<PlotRow>& table, int count, const QString& vectorColour)
{
    std::vector<const PlotRow*> rows;
    const int n = std::min<int>(count, static_cast<int>(table.size()) - 1);
    for (int i = 1; i <= n; ++i)
        rows.push_back(&table[static_cast<size_t>(i)]);
    return kmlDocument(rows, vectorColour);
}

QByteArray kmlDocument(const std::vector<const PlotRow*>& rows, const QString& vectorColour)
{
    QByteArray out;
    out.reserve(200 + static_cast<qsizetype>(rows.size()) * 560);
    line(out, R"(<?xml version="1.0" encoding="UTF-8"?>)");
    line(out, R"(<kml xmlns="http://www.opengis.net/kml/2.2")");
    line(out, R"(xmlns:gx="http://www.google.com/kml/ext/2.2")");
    line(out, R"(xmlns:kml="http://www.opengis.net/kml/2.2")");
    line(out, R"(xmlns:atom="http://www.w3.org/2005/Atom">)");
    line(out, "<Document>");

    const QByteArray colour = text(vectorColour);
    for (const PlotRow* r : rows) {
        const PlotRow& row = *r;
        const QByteArray position = text(row.position);
        line(out, "<Placemark>");
        line(out, "<name>" + text(row.name) + "</name>");
        line(out, "<Style>");
        // KML 2.2 wants IconStyle and LabelStyle before LineStyle.
        line(out, "<IconStyle><Icon>");
        line(out, "<href>http://maps.google.com/mapfiles/kml/shapes/target.png</href>");
        line(out, "</Icon></IconStyle>");
        line(out, "<LabelStyle><color>ff00ffff</color></LabelStyle>");
        line(out, "<LineStyle><color>" + colour + "</color><width>3</width></LineStyle>");
        line(out, "</Style>");
        line(out, "<MultiGeometry>");
        line(out, "<Point><coordinates>");
        line(out, position);
        line(out, "</coordinates></Point>");
        line(out, "<LineString>");
        line(out, "<coordinates>");
        line(out, position);
        line(out, text(row.endPoint));
        line(out, "</coordinates>");
        line(out, "</LineString>");
        line(out, "</MultiGeometry>");
        line(out, "</Placemark>");
    }

    line(out, "</Document>");
    line(out, "</kml>");
    return out;
}

} // namespace lumora
