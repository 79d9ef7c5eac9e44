#pragma once
// A hunt in the formats other programs read: GPX 1.1 (the track, and each
// plot as a waypoint), GeoJSON (each plot as a geodesic line with its
// properties, the fix as a point and its 95 % region as a polygon) and CSV
// (a row per plot). The hunt comes from a journal or a hunt file.

#include "fix/FixEstimate.h"
#include "fix/HuntReader.h"
#include "journal/JournalFormat.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <optional>
#include <set>
#include <vector>

namespace lumora {

struct ExportPlot {
    int number = 0;
    QString id;              // station-sequence; empty from a hunt file
    QDateTime time;          // invalid when the file does not hold it
    double latitude = 0;     // the observer, at the best precision known
    double longitude = 0;
    int bearing = 0;
    double rangeMiles = 0;   // 0: a mark
    QString kind;            // bearing, mark or timed
    QString origin;          // position and bearing source, "gps/df"; empty when unknown
    std::optional<int> quality;
    bool excluded = false;   // by the operator
};

struct ExportHunt {
    QString name;            // the run's time stamp or the file's base name
    std::vector<ExportPlot> plots;
    std::vector<JournalTrackPoint> track;
    FixResult fix;
};

// The fix of a journal's plots, as the live fix finds it (observers as the
// hunt file shows them).
FixResult journalFix(const std::vector<Plot>& plots, const std::set<int>& excluded);

ExportHunt exportFromJournal(const JournalRead& journal);
// A hunt file holds neither times nor sources: only where, which way, how far.
ExportHunt exportFromHuntFile(const std::vector<HuntPlot>& plots, const std::set<int>& excluded);

// A journal or a hunt file, whichever `bytes` is; false and why when neither.
bool readAnyHunt(const QByteArray& bytes, ExportHunt& out, QString* error);

QByteArray gpxDocument(const ExportHunt& hunt);
QByteArray geoJsonDocument(const ExportHunt& hunt);
QByteArray csvDocument(const ExportHunt& hunt);

} // namespace lumora
