#pragma once
// The text of the hunt files: a KML 2.2 document with one placemark per
// plot (a target icon at the observer and a line to the bearing's end).

#include <QByteArray>
#include <QString>
#include <vector>

namespace lumora {

struct PlotRow {
    QString position; // "lon,lat,0"
    QString endPoint; // " lon,lat,0"
    QString name;     // time of day of the plot
};

// One placemark per row, in order. Lines end in CR LF.
QByteArray kmlDocument(const std::vector<const PlotRow*>& rows, const QString& vectorColour);
// Rows 1..count of `table` (row 0 is never used).
QByteArray kmlDocument(const std::vector<PlotRow>& table, int count, const QString& vectorColour);

// The parts of a hunt file, for a writer that keeps each plot's placemark
// and puts the document together itself: the text before the first
// placemark, one placemark without its line colour (which goes in at
// `*colourAt`), and the text after the last.
const QByteArray& kmlHead();
QByteArray placemarkText(const PlotRow& row, qsizetype* colourAt);
QByteArray kmlColour(const QString& vectorColour);
void appendPlacemark(QByteArray& out, const QByteArray& placemark, qsizetype colourAt, const QByteArray& colour);
const QByteArray& kmlTail();

inline QByteArray emptyKmlDocument() { return kmlDocument({}, 0, QString()); }

} // namespace lumora
