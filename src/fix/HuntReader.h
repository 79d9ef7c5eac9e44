#pragma once
// Reading back a hunt file Lumora wrote: each placemark's observer, and the
// bearing and range recovered from its line's end point.

#include "fix/FixEstimate.h"

#include <QByteArray>
#include <QFile>
#include <QIODevice>
#include <QString>
#include <set>
#include <vector>

namespace lumora {

struct HuntPlot {
    int plot = 0;          // 1..n in file order
    double latitude = 0;   // observer
    double longitude = 0;
    int bearing = 0;       // whole degrees, 0..359
    int rangeMiles = 0;    // 0, 1, 2, 5, 10, 20 or 50; 0 is a mark
};

// A placemark that is a plot, but one no fix can use (an observer off the
// globe, a coordinate that is not a finite number): left out and named.
struct SkippedPlot {
    int plot = 0;
    QString reason;
};

struct HuntRead {
    bool ok = false;
    QString error; // why the text is not a hunt file
    std::vector<HuntPlot> plots;
    std::vector<SkippedPlot> skipped;
};

// The most a hunt file may hold. Lumora writes at most 32,767 plots a run,
// well under 1 KB each: 64 MB takes any hunt it can write, twice over.
constexpr qint64 kHuntFileByteLimit = qint64(64) << 20;

// A Lumora hunt file by its structure: a <kml> whose one <Document> holds
// only plot placemarks, each an observer <Point> and a <LineString> of two
// points. Anything else (a <NetworkLink>, as Live_Hunt.kml; a <Folder>; a
// placemark without its bearing line, as Current_Fix.kml and most places
// files) is not a hunt file, and the error says which part tells. The text
// is read as a stream in chunks, never held whole.
HuntRead readHunt(QIODevice& in, qint64 byteLimit = kHuntFileByteLimit);
HuntRead readHunt(const QByteArray& text);
// A regular file only (never waiting on a pipe or reading a device), of
// at most kHuntFileByteLimit bytes.
HuntRead readHuntFile(const QString& path);
// The same checks, the file left open for reading (a journal, say).
bool openHuntFile(const QString& path, QFile& file, QString* error);

// The plots with a line, as bearings; plot numbers in `excluded` are marked
// as left out by the operator.
std::vector<FixBearing> huntBearings(const std::vector<HuntPlot>& plots, const std::set<int>& excluded = {});

} // namespace lumora
