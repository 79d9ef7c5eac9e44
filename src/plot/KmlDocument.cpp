/*
 * Escapes row text into single-byte XML and renders one placemark per row with its line colour
 * left out and the colour's offset recorded. The colour is spliced in when a document is put
 * together, so it can change without rendering placemarks again. kmlDocument joins head,
 * placemarks and tail in one buffer; other writers call the parts themselves.
 */
#include "plot/KmlDocument.h"

#include <algorithm>

namespace lumora {

namespace {

// Hunt files are single-byte text; anything outside ASCII (a regional
// time text, say) goes in as a character reference so the file stays
// valid for its UTF-8 declaration.
void appendText(QByteArray& out, const QString& s)
{
    for (const QChar c : s) {
        const char16_t u = c.unicode();
        // Tab, CR, LF and 0x7f-0x9f match no branch and are dropped; from 0xa0 up each UTF-16 unit
        // becomes a decimal reference, e.g. é (0xe9) gives "&#233;".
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
}

QByteArray text(const QString& s)
{
    QByteArray out;
    out.reserve(s.size());
    appendText(out, s);
    return out;
}

} // namespace

QByteArray kmlDocument(const std::vector<PlotRow>& table, int count, const QString& vectorColour)
{
    std::vector<const PlotRow*> rows;
    // For an empty table size()-1 is -1 and nothing is added; a count beyond the table stops at
    // its last row.
    const int n = std::min<int>(count, static_cast<int>(table.size()) - 1);
    for (int i = 1; i <= n; ++i)
        rows.push_back(&table[static_cast<size_t>(i)]);
    return kmlDocument(rows, vectorColour);
}

QByteArray placemarkText(const PlotRow& row, qsizetype* colourAt)
{
    QByteArray out;
    out.reserve(560);
    // Escaped once, used twice: as the Point and as the line's first coordinate.
    QByteArray position;
    appendText(position, row.position);
    out += "<Placemark>\r\n<name>";
    appendText(out, row.name);
    out += "</name>\r\n"
           "<Style>\r\n"
           // KML 2.2 wants IconStyle and LabelStyle before LineStyle.
           "<IconStyle><Icon>\r\n"
           "<href>http://maps.google.com/mapfiles/kml/shapes/target.png</href>\r\n"
           "</Icon></IconStyle>\r\n"
           "<LabelStyle><color>ff00ffff</color></LabelStyle>\r\n"
           "<LineStyle><color>";
    *colourAt = out.size();
    // The text so far ends at LineStyle's <color>, the offset given in *colourAt; the label colour
    // stays fixed.
    out += "</color><width>3</width></LineStyle>\r\n"
           "</Style>\r\n"
           "<MultiGeometry>\r\n"
           "<Point><coordinates>\r\n";
    out += position;
    out += "\r\n</coordinates></Point>\r\n"
           "<LineString>\r\n"
           "<coordinates>\r\n";
    out += position;
    out += "\r\n";
    // endPoint brings its own leading space, giving " lon,lat,0" on the line's second row.
    appendText(out, row.endPoint);
    out += "\r\n</coordinates>\r\n"
           "</LineString>\r\n"
           "</MultiGeometry>\r\n"
           "</Placemark>\r\n";
    return out;
}

QByteArray kmlColour(const QString& vectorColour) { return text(vectorColour); }

void appendPlacemark(QByteArray& out, const QByteArray& placemark, qsizetype colourAt, const QByteArray& colour)
{
    // colourAt must come from placemarkText for this same text: the bytes before it, the colour,
    // then the rest.
    out.append(placemark.constData(), colourAt);
    out += colour;
    out.append(placemark.constData() + colourAt, placemark.size() - colourAt);
}

const QByteArray& kmlHead()
{
    // Built on first use; the language has concurrent first calls initialise it only once, and the
    // writer's thread calls it as well.
    static const QByteArray head = R"(<?xml version="1.0" encoding="UTF-8"?>)"
                                   "\r\n"
                                   R"(<kml xmlns="http://www.opengis.net/kml/2.2")"
                                   "\r\n"
                                   R"(xmlns:gx="http://www.google.com/kml/ext/2.2")"
                                   "\r\n"
                                   R"(xmlns:kml="http://www.opengis.net/kml/2.2")"
                                   "\r\n"
                                   R"(xmlns:atom="http://www.w3.org/2005/Atom">)"
                                   "\r\n"
                                   "<Document>\r\n";
    return head;
}

const QByteArray& kmlTail()
{
    static const QByteArray tail = "</Document>\r\n</kml>\r\n";
    return tail;
}

QByteArray kmlDocument(const std::vector<const PlotRow*>& rows, const QString& vectorColour)
{
    QByteArray out;
    out.reserve(200 + static_cast<qsizetype>(rows.size()) * 560);
    out += kmlHead();
    // Escaped once for the whole document, not per placemark.
    const QByteArray colour = kmlColour(vectorColour);
    for (const PlotRow* r : rows) {
        qsizetype colourAt = 0;
        const QByteArray placemark = placemarkText(*r, &colourAt);
        appendPlacemark(out, placemark, colourAt, colour);
    }
    out += kmlTail();
    return out;
}

} // namespace lumora
