#pragma once
// A hunt shared by a team over CoT. This station's bearings go out as it
// takes them, its vehicle at most once a second and its fix when it
// changes; other stations' bearings join the hunt as theirs ("VAN2-7") and
// so enter the fix. Each bearing is known by its identity, so a bearing
// that comes twice (or comes back to its owner) counts once; a station
// that misses some asks their owner for them, and one that joins late
// catches up the same way.

#include "common/GeoPoint.h"
#include "common/Seams.h"
#include "plot/Hunt.h"
#include "team/Cot.h"
#include "team/TeamLink.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QTimer>

#include <deque>
#include <map>
#include <optional>
#include <set>

namespace lumora {

struct TeamStation {
    QString callsign;
    int index = 0;           // order of first appearance, for its colour
    bool lumora = false;     // a Lumora (bearings with numbers), not only a TAK user
    std::optional<GeoPoint> where;
    std::optional<double> courseDeg;
    QDateTime heard;         // our clock, UTC: last position
    double clockOffsetSecs = 0; // its clock minus ours, from its latest position
    bool clockOff = false;   // more than kClockToleranceSecs
    // Its bearings: the highest number it has announced, those we have,
    // and those it told us it never had.
    quint32 highest = 0;
    quint32 contiguous = 0; // 1..contiguous are all here or absent
    std::set<quint32> have;
    std::set<quint32> absent;
    QDateTime asked;
    std::optional<CotFix> fix;
    std::map<quint32, int> plotOf; // its bearings' plot numbers here
    std::set<quint32> dropped;     // those its own operator dropped from the fix
    quint32 missing() const;
};

struct TeamSettings {
    QString station;
    // Line colour of this station's bearings in TAK clients.
    qint32 colourArgb = -65536;
};

class TeamHunt : public QObject {
    Q_OBJECT
public:
    static constexpr double kClockToleranceSecs = 5.0;
    static constexpr int kAskIntervalMs = 2000;
    static constexpr int kAskLimit = 500;       // numbers per request
    static constexpr int kAnswerBatch = 50;     // bearings per answer tick
    static constexpr int kAnswerTickMs = 100;
    static constexpr int kHeartbeatMs = 5000;   // position even when standing still
    // A station not heard for this long is gone: the others answer for
    // its bearings, one after another by callsign, this far apart.
    static constexpr int kSilentSecs = 15;
    static constexpr int kRelayStepMs = 400;
    // Stations (and TAK users) a hunt keeps track of; the mesh is open to
    // anyone, so there is a bound.
    static constexpr int kMaxStations = 128;

    TeamHunt(const TeamSettings& settings, Hunt& hunt, TeamLink& link, Clock& clock, QObject* parent = nullptr);

    const QString& station() const { return settings_.station; }
    // Where this vehicle is; sent at most once a second.
    void setOwnPosition(const GeoPoint& where, std::optional<double> courseDeg, std::optional<double> speedMps,
                        bool fromGps);
    // A bearing line of this station (not one the team sent).
    bool isOwnPlot(int plot) const;
    // True while a team bearing is being added to the hunt.
    bool addingTeamPlot() const { return addingTeamPlot_; }
    // This station's operator dropped one of its own bearings from the fix
    // or brought it back: the others hear of it.
    void setOwnExcluded(int plot, bool excluded);
    // The fix as it stands; sent when it changes.
    void setFix(const std::optional<CotFix>& fix);
    // Runs the once-a-second work now (requests, pending position, fix);
    // the timer calls it too.
    void tick();
    // Sends the queued answers to requests now (the timer paces them).
    void answerSome();

    const std::map<QString, TeamStation>& stations() const { return stations_; }
    // The station and number of a hunt plot that came from the team.
    const TeamStation* stationOfPlot(int plot) const;
    // This station's bearings as sent, by number.
    const std::map<quint32, CotBearing>& ownBearings() const { return own_; }
    // Every team bearing, in the order they were taken.
    std::vector<CotBearing> bearingsByTime() const;
    int refusedCount() const { return refused_; }
    int duplicateCount() const { return duplicates_; }
    int echoCount() const { return echoes_; }
    // Bearings of silent stations this one sent for them.
    int relayedCount() const { return relayed_; }
    quint64 sentCount() const { return sent_; }

    // One event from the network, as the link hands it on.
    void receive(const QByteArray& event);

signals:
    // A bearing of another station joined the hunt as plot `plot`;
    // `excluded`: its own operator dropped it from the fix.
    void teamPlotAdded(int plot, bool excluded);
    // Another station's operator dropped its bearing `plot` or brought it back.
    void teamExclusionChanged(int plot, bool excluded);
    // Positions, clocks or fixes of the stations changed.
    void stationsChanged();
    // A refused event, one log line (also written to the log, rate-limited).
    void refused(const QString& line);

private:
    // Our own bearing as the team sees it, kept to answer for it later.
    const CotBearing& rememberOwn(const Plot& plot, quint32 sequence);
    // Another station's bearing kept to answer for it when it is gone.
    void hold(const CotBearing& b);
    // Queues the held bearings of `r.station` that `r` asks for, when that
    // station is silent; the earlier in callsign order among those still
    // heard, the sooner.
    void relayFor(const CotResend& r);
    bool silent(const TeamStation& s) const;
    void ownPlotAdded(const Plot& plot);
    void learnHunt();
    void takeBearing(const CotEvent& ev);
    void takePosition(const CotEvent& ev);
    void takeResend(const CotEvent& ev);
    TeamStation& stationFor(const QString& callsign);
    // The station, or nullptr (refused) when it would be one too many.
    TeamStation* knownOrNewStation(const QString& callsign);
    void markHave(TeamStation& s, quint32 seq);
    void advance(TeamStation& s);
    void send(const QByteArray& event, const QString& uid, const QDateTime& time);
    void sendPosition();
    void refuse(const QString& why);
    bool isEcho(const CotEvent& ev) const;
    bool isOwnBearingAgain(const CotEvent& ev) const;
    QDateTime now() const { return clock_.now().toUTC(); }

    TeamSettings settings_;
    Hunt& hunt_;
    TeamLink& link_;
    Clock& clock_;
    QTimer tick_, answer_;
    bool addingTeamPlot_ = false;

    std::map<QString, TeamStation> stations_;
    // Lines of other DF tools, known by uid and content.
    QSet<QString> foreignSeen_;
    // In the order taken; a deque grows without moving them all at once.
    std::deque<CotBearing> team_;

    std::map<quint32, CotBearing> own_;
    std::map<int, quint32> ownSequenceOfPlot_;
    quint32 ownSequence_ = 0;
    std::set<quint32> toAnswer_;
    // Other stations' bearings by station and number, and those of a
    // silent station queued to be sent for it, each with its time to go.
    std::map<QString, std::map<quint32, CotBearing>> held_;
    std::map<std::pair<QString, quint32>, QDateTime> relay_;
    bool claimedBeyond_ = false; // asked for numbers past our last
    // uid|time of what we sent, to know it when it comes back.
    QSet<QString> sentKeys_;
    std::deque<QString> sentOrder_;

    std::optional<CotPosition> position_;
    bool positionFromGps_ = false;
    bool positionPending_ = false;
    QDateTime positionSent_;
    std::optional<CotFix> fix_, fixSent_;
    bool fixPending_ = false;

    int refused_ = 0, duplicates_ = 0, echoes_ = 0, relayed_ = 0;
    quint64 sent_ = 0;
    struct LogGate { QDateTime last; int suppressed = 0; };
    QHash<QString, LogGate> logGates_;
};

} // namespace lumora
