#pragma once
// The hunt's journal beside its hunt file: every plot, every exclusion and
// restoration by the operator, the GPS track (at most a point a second) and
// the raw characters of the serial line, appended as they happen. A plot's
// record is on disk (fdatasync) before the plot counts as taken; the track
// and the serial line are written once a second.
//
// A write that fails (a full disk) loses nothing: the records wait in
// memory, a half-written line is cut off again, and everything is written
// with the next record or the next second's flush. The reason is reported
// once, and again only after the journal was writable in between.

#include "common/Seams.h"
#include "journal/JournalFormat.h"
#include "plot/Hunt.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>
#include <vector>

namespace lumora {

class Journal : public QObject, public PlotLog {
    Q_OBJECT
public:
    explicit Journal(Clock& clock, QObject* parent = nullptr);
    ~Journal() override;

    // A new hunt's journal with its header. False (and a problem signalled)
    // when the file cannot be made; records then wait for a later attempt.
    bool create(const QString& path, const QString& hunt, const QString& station);
    // Appends to a recorded journal from `goodLength` on (a torn last line
    // is cut off first), starting with a "continue" record.
    bool reopen(const QString& path, qint64 goodLength, const QString& station);
    // Writes what waits; with `clean`, the EXIT record first. The journal
    // is closed afterwards.
    void close(bool clean);
    bool isOpen() const { return !path_.isEmpty(); }
    const QString& path() const { return path_; }

    void recordPlot(const Plot& plot) override;
    // Another station's bearing as it joined the hunt. Written with the
    // next record or second: the team holds it too, and a station that
    // lost it asks again.
    void recordTeamPlot(const Plot& plot);
    void recordExclusion(int plot, bool excluded);
    void recordTrack(double latitude, double longitude);
    void recordSerial(const QByteArray& bytes);

    // The track as recorded (a hunt continued: from its start).
    const std::vector<JournalTrackPoint>& track() const { return track_; }
    void setTrack(std::vector<JournalTrackPoint> track) { track_ = std::move(track); }

    // Writes the track and serial records waiting (the one-second timer).
    void flush();
    // Records not yet on disk, in bytes.
    qsizetype waiting() const { return pending_.size() + serial_.size(); }
    // Calls of fdatasync so far (for the bench).
    int syncs() const { return syncs_; }

signals:
    void problem(const QString& text);

private:
    bool openFile(bool create);
    bool write(bool sync);
    void takeSerial();
    void failed(const QString& reason);

    Clock& clock_;
    QString path_;
    int fd_ = -1;
    qint64 goodSize_ = 0;   // the file's length up to its last whole record
    bool cut_ = false;      // a failed write may have left part of a line
    QByteArray pending_;    // whole records not yet written
    QByteArray serial_;     // serial characters of this second
    QDateTime serialSince_;
    QDateTime lastTrack_;
    std::vector<JournalTrackPoint> track_;
    QTimer flushTimer_;
    bool failing_ = false;
    int syncs_ = 0;
};

} // namespace lumora
