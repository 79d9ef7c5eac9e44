#pragma once
// The journal's text: one JSON object a line, the first a header with the
// format version. Writing turns each event into a line; reading gives the
// hunt back (plots, the operator's exclusions, the track, the serial line)
// or a message that names the line and what is wrong with it.

#include "common/GeoPoint.h"
#include "plot/Hunt.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <set>
#include <vector>

namespace lumora {

// The version this program writes; a journal with a higher one is refused.
constexpr int kJournalFormat = 1;

// The journal beside a hunt file: same base name, ".jsonl".
QString journalPathFor(const QString& huntFile);
// The hunt file beside a journal.
QString huntPathFor(const QString& journalFile);

// Date and time with the zone's offset, to the millisecond.
QString journalTime(const QDateTime& when);

// --- writing: each returns one line, ending in '\n' -------------------------------
QByteArray journalHeader(const QString& hunt, const QDateTime& started, const QString& station);
// `team`: another station's bearing, whose line is as long as that
// station drew it and whose position and bearing came with it.
QByteArray plotRecord(const Plot& plot, bool team = false);
QByteArray exclusionRecord(int plot, bool excluded, const QDateTime& when);
QByteArray trackRecord(const QDateTime& when, double latitude, double longitude);
QByteArray serialRecord(const QDateTime& when, const QByteArray& bytes);
QByteArray continueRecord(const QDateTime& when, const QString& station);
QByteArray exitRecord(const QDateTime& when);

// --- reading --------------------------------------------------------------------------
struct JournalTrackPoint {
    QDateTime time;
    double latitude = 0;
    double longitude = 0;
};

struct JournalSerial {
    QDateTime time;
    QByteArray bytes;
};

struct JournalRead {
    bool ok = false;
    QString error;             // why the text is not a journal this program can use
    int format = 0;
    QString hunt;              // the original run's time stamp, MMDDYY_HHMMSS
    QDateTime started;
    QString station;
    std::vector<Plot> plots;   // numbered 1..n
    std::set<int> excluded;    // by the operator, as last set
    std::vector<JournalTrackPoint> track;
    std::vector<JournalSerial> serial; // only when asked for
    QDateTime lastTime;        // of the last record with a time
    bool cleanEnd = false;     // the last record is the EXIT one
    bool tornTail = false;     // a last line cut short was left out
    qint64 goodLength = 0;     // bytes up to the end of the last whole line
};

// `withSerial`: also keep the serial line's records (replay); a hunt taken
// up again does not need them.
JournalRead readJournal(const QByteArray& text, bool withSerial = false);

// True when `text` starts like a journal (its first character is '{').
bool looksLikeJournal(const QByteArray& text);

} // namespace lumora
