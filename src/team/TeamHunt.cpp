/*
 * Keeps a hunt in step with a team of stations over a TeamLink. Local plots become numbered
 * bearing events, and position, fix and requests for missing numbers leave from a one-second tick;
 * each sent uid and time is remembered so echoes are recognised. Incoming events are parsed,
 * checked against this station's callsign and turned into hunt plots, station records and resend
 * bookkeeping. Per station, numbers are tracked as have, absent, highest and a contiguous prefix;
 * gaps above the prefix are requested, and answers and relays for silent stations go out in paced
 * batches from the answer timer.
 */
#include "team/TeamHunt.h"

#include "common/Geodesy.h"
#include "plot/NumberText.h"

#include <QLoggingCategory>

#include <algorithm>
#include <cmath>

Q_LOGGING_CATEGORY(lcTeam, "lumora.team")

namespace lumora {

namespace {
// How many sent uid-and-time keys are kept for echo recognition; the oldest is forgotten first.
constexpr int kSentMemory = 8192;
constexpr int kLogGateSecs = 10;
// Cap on both the queued own numbers to answer and the relay entries, so one large request cannot
// grow them without bound.
constexpr int kAnswerQueueLimit = 20000;
constexpr double kDegToRad = 3.14159265358979323846 / 180.0;

bool sameFix(const CotFix& a, const CotFix& b)
{
    // Fixes within a metre in position and both axes, with the same counts, are not sent again;
    // the azimuth is not compared.
    const DistanceBearing d = distanceBearing(a.where, b.where);
    return d.metres < 1.0 && std::fabs(a.semiMajorM - b.semiMajorM) < 1.0
        && std::fabs(a.semiMinorM - b.semiMinorM) < 1.0 && a.used == b.used && a.total == b.total;
}
// A plot as the team sees it, as `station`'s bearing `sequence`.
CotBearing bearingOf(const Plot& plot, const QString& station, quint32 sequence)
{
    CotBearing b;
    b.station = station;
    b.sequence = sequence;
    b.taken = plot.time.toUTC();
    // The receiver's full precision when there was one, else the file's values.
    b.observer = plot.preciseObserver.value_or(
        GeoPoint{numberText(plot.latitude).toDouble(), numberText(plot.longitude).toDouble()});
    b.bearingDeg = plot.bearing;
    // Plots hold their length in miles; the team exchanges metres.
    b.rangeMetres = plot.lengthMiles * kMetresPerMile;
    b.quality = plot.quality;
    return b;
}

} // namespace

quint32 TeamStation::missing() const
{
    // Gives the numbers up to highest that are neither had nor known absent: highest 10 with 6 had
    // and 1 absent leaves 3.
    const quint64 known = have.size() + absent.size();
    return highest > known ? static_cast<quint32>(highest - known) : 0;
}

TeamHunt::TeamHunt(const TeamSettings& settings, Hunt& hunt, TeamLink& link, Clock& clock, QObject* parent)
    : QObject(parent), settings_(settings), hunt_(hunt), link_(link), clock_(clock)
{
    connect(&hunt_, &Hunt::plotAdded, this, &TeamHunt::ownPlotAdded);
    connect(&hunt_, &Hunt::restored, this, &TeamHunt::learnHunt);
    // Restored plots are learnt before the link is connected, so the first incoming events already
    // find them.
    learnHunt();
    connect(&link_, &TeamLink::received, this, &TeamHunt::receive);
    connect(&tick_, &QTimer::timeout, this, &TeamHunt::tick);
    connect(&answer_, &QTimer::timeout, this, &TeamHunt::answerSome);
    tick_.start(1000);
    // The answer timer only gets its interval here; takeResend and relayFor start it when there is
    // something to send.
    answer_.setInterval(kAnswerTickMs);
}

// --- what this station sends ------------------------------------------------

void TeamHunt::send(const QByteArray& event, const QString& uid, const QDateTime& time)
{
    // The key is uid plus millisecond time, so the same uid sent again with a new time is a new
    // key; sent_ counts every send, repeats included.
    const QString key = uid + QLatin1Char('|') + time.toString(Qt::ISODateWithMs);
    if (!sentKeys_.contains(key)) {
        sentKeys_.insert(key);
        sentOrder_.push_back(key);
        if (sentOrder_.size() > kSentMemory) {
            sentKeys_.remove(sentOrder_.front());
            sentOrder_.pop_front();
        }
    }
    ++sent_;
    link_.send(event);
}

// Records the bearing under its number, maps the hunt plot to it and raises ownSequence_; the
// returned reference lives in own_.
const CotBearing& TeamHunt::rememberOwn(const Plot& plot, quint32 sequence)
{
    const CotBearing b = bearingOf(plot, settings_.station, sequence);
    ownSequenceOfPlot_[plot.number] = sequence;
    ownSequence_ = std::max(ownSequence_, sequence);
    return own_[sequence] = b;
}

void TeamHunt::ownPlotAdded(const Plot& plot)
{
    // Every plot but those this model adds is this station's own.
    if (addingTeamPlot_ || !plot.hasLine())
        return;
    const CotBearing& b =
        rememberOwn(plot, plot.sequence > ownSequence_ ? plot.sequence : ownSequence_ + 1);
    const QDateTime t = now();
    send(bearingEvent(b, t, settings_.colourArgb), QStringLiteral("Lumora.%1.brg.%2").arg(b.station).arg(b.sequence), t);
    // The position carries the newest number, so that the others notice a
    // lost bearing at once.
    if (position_)
        positionPending_ = true;
}

void TeamHunt::learnHunt()
{
    // A hunt taken up again: our own bearings to answer for, and the
    // team's that need not come again.
    for (const Plot& p : hunt_.plots()) {
        // Plots with an empty station or our callsign are ours to answer for; others are marked
        // had and held so they are neither asked for nor lost for relaying.
        if (!p.hasLine() || p.sequence == 0)
            continue;
        if (p.station.isEmpty() || p.station == settings_.station) {
            rememberOwn(p, p.sequence);
        } else if (TeamStation* s = knownOrNewStation(p.station)) {
            s->lumora = true;
            s->plotOf[p.sequence] = p.number;
            markHave(*s, p.sequence);
            hold(bearingOf(p, p.station, p.sequence));
        }
    }
}

bool TeamHunt::isOwnPlot(int plot) const { return ownSequenceOfPlot_.count(plot) > 0; }

void TeamHunt::setOwnExcluded(int plot, bool excluded)
{
    const auto seq = ownSequenceOfPlot_.find(plot);
    if (seq == ownSequenceOfPlot_.end())
        return;
    // Sent again under the bearing's uid with a new time, so others take it as a known number
    // whose exclusion changed.
    CotBearing& b = own_[seq->second];
    if (b.excluded == excluded)
        return;
    b.excluded = excluded;
    const QDateTime t = now();
    send(bearingEvent(b, t, settings_.colourArgb), QStringLiteral("Lumora.%1.brg.%2").arg(b.station).arg(b.sequence), t);
}

void TeamHunt::setOwnPosition(const GeoPoint& where, std::optional<double> courseDeg, std::optional<double> speedMps,
                              bool fromGps)
{
    CotPosition p;
    p.callsign = settings_.station;
    p.where = where;
    p.courseDeg = courseDeg;
    p.speedMps = speedMps;
    position_ = p;
    positionFromGps_ = fromGps;
    positionPending_ = true;
    // Sent at once at most once a second; otherwise positionPending_ leaves it for the tick.
    if (!positionSent_.isValid() || positionSent_.msecsTo(now()) >= 1000)
        sendPosition();
}

void TeamHunt::sendPosition()
{
    if (!position_)
        return;
    const QDateTime t = now();
    // Receivers raise their highest for us from this and ask for any number they lack.
    position_->lastSequence = ownSequence_;
    // The gone stations whose bearings we hold: nobody else tells a station
    // that joins after they went.
    position_->held.clear();
    for (const auto& [callsign, bearings] : held_) {
        const auto s = stations_.find(callsign);
        // Only silent stations are listed, since a heard station tells of its own; the newest
        // number is the last key of the held map.
        if (bearings.empty() || s == stations_.end() || !silent(s->second))
            continue;
        if (int(position_->held.size()) == kHeldStationsMax)
            break;
        position_->held.emplace_back(callsign, bearings.rbegin()->first);
    }
    send(positionEvent(*position_, t, positionFromGps_), QStringLiteral("Lumora.") + settings_.station, t);
    positionSent_ = t;
    positionPending_ = false;
}

void TeamHunt::setFix(const std::optional<CotFix>& fix)
{
    // The fix is kept even when unchanged but marked pending only when it differs from the last
    // one sent; an empty fix sends nothing.
    fix_ = fix;
    if (fix_)
        fix_->station = settings_.station;
    if (!fix_ || (fixSent_ && sameFix(*fix_, *fixSent_)))
        return;
    fixPending_ = true;
}

void TeamHunt::tick()
{
    const QDateTime t = now();
    // Sent when pending or when the heartbeat is due, and never within a second of the previous
    // position.
    if (positionPending_ || (positionSent_.isValid() && positionSent_.msecsTo(t) >= kHeartbeatMs))
        if (!positionSent_.isValid() || positionSent_.msecsTo(t) >= 1000)
            sendPosition();
    if (fixPending_ && fix_) {
        send(fixEvent(*fix_, t), QStringLiteral("Lumora.%1.fix").arg(settings_.station), t);
        fixSent_ = fix_;
        fixPending_ = false;
    }
    // Ask each station for what is missing of its bearings.
    for (auto& [callsign, s] : stations_) {
        // Only Lumora stations answer requests, and a station whose contiguous prefix reaches its
        // highest lacks nothing.
        if (!s.lumora || s.contiguous >= s.highest)
            continue;
        if (s.asked.isValid() && s.asked.msecsTo(t) < kAskIntervalMs)
            continue;
        std::vector<std::pair<quint32, quint32>> ranges;
        int count = 0;
        // Gaps are gathered just above the prefix, up to kAskLimit numbers in 64 ranges:
        // contiguous 3, highest 9, have {5,7} gives 4-4, 6-6, 8-9.
        for (quint32 n = s.contiguous + 1; n <= s.highest && count < kAskLimit && ranges.size() < 64; ++n) {
            if (s.have.count(n) || s.absent.count(n))
                continue;
            if (!ranges.empty() && ranges.back().second + 1 == n)
                ranges.back().second = n;
            else
                ranges.emplace_back(n, n);
            ++count;
        }
        if (ranges.empty())
            continue;
        // Stamped only when something is asked, so the interval counts from the last real request.
        s.asked = t;
        CotResend r;
        r.requester = settings_.station;
        r.station = callsign;
        r.ranges = ranges;
        send(resendEvent(r, t), QStringLiteral("Lumora.%1.resend").arg(settings_.station), t);
    }
}

void TeamHunt::answerSome()
{
    const QDateTime t = now();
    int n = 0;
    std::vector<std::pair<quint32, quint32>> absent;
    // Drains requested numbers in order, at most kAnswerBatch bearings a tick; numbers not in own_
    // cost no batch slot and gather into up to 64 absent ranges.
    while (!toAnswer_.empty() && n < kAnswerBatch) {
        const quint32 seq = *toAnswer_.begin();
        toAnswer_.erase(toAnswer_.begin());
        const auto it = own_.find(seq);
        if (it == own_.end()) {
            if (!absent.empty() && absent.back().second + 1 == seq)
                absent.back().second = seq;
            else if (absent.size() < 64)
                absent.emplace_back(seq, seq);
            continue;
        }
        send(bearingEvent(it->second, t, settings_.colourArgb),
             QStringLiteral("Lumora.%1.brg.%2").arg(settings_.station).arg(seq), t);
        ++n;
    }
    // One answer carries the absent ranges and our newest number; it also goes out with no ranges
    // when someone asked beyond our last, so they lower their highest.
    if (!absent.empty() || claimedBeyond_) {
        CotResend r;
        r.station = settings_.station;
        r.ranges = absent;
        r.answer = true;
        r.last = ownSequence_;
        claimedBeyond_ = false;
        send(resendEvent(r, t), QStringLiteral("Lumora.%1.absent").arg(settings_.station), t);
    }
    // For silent stations, those whose time has come.
    for (auto it = relay_.begin(); it != relay_.end() && n < kAnswerBatch;) {
        // Relays not yet due stay; due ones are sent if still held and erased either way.
        if (it->second > t) {
            ++it;
            continue;
        }
        const auto station = held_.find(it->first.first);
        if (station != held_.end()) {
            const auto b = station->second.find(it->first.second);
            if (b != station->second.end()) {
                send(bearingEvent(b->second, t, settings_.colourArgb),
                     QStringLiteral("Lumora.%1.brg.%2").arg(b->second.station).arg(b->second.sequence), t);
                ++relayed_;
                ++n;
            }
        }
        it = relay_.erase(it);
    }
    // Stops when both queues are empty; takeResend and relayFor start it again.
    if (toAnswer_.empty() && relay_.empty())
        answer_.stop();
}

void TeamHunt::hold(const CotBearing& b)
{
    held_[b.station][b.sequence] = b;
}

bool TeamHunt::silent(const TeamStation& s) const
{
    // A station never heard counts as silent.
    return !s.heard.isValid() || s.heard.secsTo(now()) > kSilentSecs;
}

void TeamHunt::relayFor(const CotResend& r)
{
    const auto owner = stations_.find(r.station);
    const auto held = held_.find(r.station);
    // Relays happen only for a known, silent owner whose bearings we hold.
    if (owner == stations_.end() || held == held_.end() || !silent(owner->second))
        return;
    // Every station that holds them would answer: the first in callsign
    // order among those still heard goes first, the next a step later
    // unless it heard the first's answer, and so on.
    int rank = 0;
    // The rank is the number of heard Lumora stations, other than owner and requester, whose
    // callsign sorts before ours: with A and B heard and us as C, ours are due two steps later.
    for (const auto& [callsign, s] : stations_)
        if (s.lumora && callsign != r.station && callsign != r.requester && !silent(s)
            && callsign < settings_.station)
            ++rank;
    const QDateTime due = now().addMSecs(qint64(rank) * kRelayStepMs);
    // The budget caps the numbers walked over all ranges at kAskLimit.
    quint64 budget = kAskLimit;
    for (const auto& [a, b] : r.ranges)
        for (quint32 n = a; n <= b && budget > 0; ++n, --budget)
            if (held->second.count(n) && relay_.size() < size_t(kAnswerQueueLimit))
                relay_.emplace(std::make_pair(r.station, n), due);
    if (!relay_.empty() && !answer_.isActive())
        answer_.start();
}

// --- what comes in ------------------------------------------------------------

void TeamHunt::refuse(const QString& why)
{
    ++refused_;
    const QString line = QStringLiteral("Team: refused %1").arg(why);
    emit refused(line);
    // One line per kind of refusal every few seconds, however fast they come.
    // The kind of refusal: its first plain words, without the names and
    // numbers an attacker can vary.
    QStringList words;
    // The key is the first three all-lowercase words: "event claiming our callsign X (uid y)"
    // gives "event claiming our".
    for (const QString& w : why.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (words.size() == 3)
            break;
        if (std::all_of(w.begin(), w.end(), [](QChar c) { return c >= QLatin1Char('a') && c <= QLatin1Char('z'); }))
            words << w;
    }
    const QString key = words.join(QLatin1Char(' '));
    LogGate& gate = logGates_[key];
    const QDateTime t = now();
    // Within ten seconds of the last logged line of its kind a refusal is only counted; the next
    // logged line reports the count.
    if (gate.last.isValid() && gate.last.secsTo(t) < kLogGateSecs) {
        ++gate.suppressed;
        return;
    }
    if (gate.suppressed > 0)
        qCWarning(lcTeam).noquote() << line << QStringLiteral("(and %1 more like it)").arg(gate.suppressed);
    else
        qCWarning(lcTeam).noquote() << line;
    gate.last = t;
    gate.suppressed = 0;
}

bool TeamHunt::isOwnBearingAgain(const CotEvent& ev) const
{
    // Another station answering for us while we were gone.
    if (ev.kind != CotEvent::Kind::Bearing || !ev.bearing.lumora)
        return false;
    const auto own = own_.find(ev.bearing.sequence);
    // Same number, same taken time and a bearing within 0.05° count as our own line relayed back.
    return own != own_.end() && own->second.taken == ev.bearing.taken
        && std::fabs(own->second.bearingDeg - ev.bearing.bearingDeg) < 0.05;
}

bool TeamHunt::isEcho(const CotEvent& ev) const
{
    return sentKeys_.contains(ev.uid + QLatin1Char('|') + ev.time.toString(Qt::ISODateWithMs));
}

void TeamHunt::receive(const QByteArray& event)
{
    const CotParse parsed = parseCot(event, now());
    if (!parsed.event) {
        if (!parsed.ignored)
            refuse(parsed.refusal);
        return;
    }
    const CotEvent& ev = *parsed.event;
    // Anything speaking for our callsign, including another tool's line named after us, is counted
    // as an echo when we sent it or it is our relayed bearing, and refused otherwise.
    if (ev.sender().compare(settings_.station, Qt::CaseInsensitive) == 0
        || (ev.kind == CotEvent::Kind::Bearing && !ev.bearing.lumora
            && ev.bearing.station.compare(settings_.station, Qt::CaseInsensitive) == 0)) {
        if (isEcho(ev) || isOwnBearingAgain(ev)) {
            ++echoes_;
            return;
        }
        refuse(QStringLiteral("event claiming our callsign %1 (uid %2)").arg(settings_.station, ev.uid.left(64)));
        return;
    }
    switch (ev.kind) {
    case CotEvent::Kind::Bearing: takeBearing(ev); break;
    case CotEvent::Kind::Position: takePosition(ev); break;
    case CotEvent::Kind::Resend: takeResend(ev); break;
    case CotEvent::Kind::Fix: {
        // A fix may be the first sign of a station, so it creates the record.
        TeamStation* s = knownOrNewStation(ev.fix.station);
        if (!s)
            return;
        s->fix = ev.fix;
        emit stationsChanged();
        break;
    }
    }
}

TeamStation* TeamHunt::knownOrNewStation(const QString& callsign)
{
    // Only new stations beyond kMaxStations are refused; known ones always pass.
    if (stations_.count(callsign) == 0 && static_cast<int>(stations_.size()) >= kMaxStations) {
        refuse(QStringLiteral("event of a station beyond the first %1 (%2)").arg(kMaxStations).arg(callsign.left(40)));
        return nullptr;
    }
    return &stationFor(callsign);
}

TeamStation& TeamHunt::stationFor(const QString& callsign)
{
    auto it = stations_.find(callsign);
    if (it == stations_.end()) {
        TeamStation s;
        s.callsign = callsign;
        // The index is the order in which stations were first seen.
        s.index = static_cast<int>(stations_.size());
        it = stations_.emplace(callsign, s).first;
    }
    return it->second;
}

void TeamHunt::advance(TeamStation& s)
{
    // Walks the prefix over numbers either had or known absent, so absent numbers do not block it.
    while (s.have.count(s.contiguous + 1) || s.absent.count(s.contiguous + 1))
        ++s.contiguous;
}

void TeamHunt::markHave(TeamStation& s, quint32 seq)
{
    s.have.insert(seq);
    s.highest = std::max(s.highest, seq);
    advance(s);
}

void TeamHunt::takeBearing(const CotEvent& ev)
{
    CotBearing b = ev.bearing;
    // Lines without a station are grouped under one name.
    if (b.station.isEmpty())
        b.station = QStringLiteral("TAK");
    if (!knownOrNewStation(b.station))
        return;
    if (!b.lumora) {
        // Another DF tool's line: known by what it says, numbered here.
        const QString key = ev.uid + QLatin1Char('|') + QString::number(b.observer.latitude, 'f', 6)
            + QLatin1Char(',') + QString::number(b.observer.longitude, 'f', 6) + QLatin1Char('|')
            + QString::number(b.bearingDeg, 'f', 1);
        if (foreignSeen_.contains(key)) {
            ++duplicates_;
            return;
        }
        foreignSeen_.insert(key);
        TeamStation& s = stationFor(b.station);
        // Numbered here after the station's highest, so other tools' lines fit the same
        // bookkeeping.
        b.sequence = s.highest + 1;
        markHave(s, b.sequence);
    } else {
        // Someone answered for it: no need to send it again.
        relay_.erase(std::make_pair(b.station, b.sequence));
        TeamStation& s = stationFor(b.station);
        s.lumora = true;
        if (s.have.count(b.sequence)) {
            // Known already; its operator may have dropped or restored it.
            const auto plot = s.plotOf.find(b.sequence);
            // A known number only matters when its plot is here and its exclusion differs from
            // what was recorded; anything else is a duplicate.
            if (plot != s.plotOf.end() && (s.dropped.count(b.sequence) > 0) != b.excluded) {
                if (b.excluded)
                    s.dropped.insert(b.sequence);
                else
                    s.dropped.erase(b.sequence);
                // The held copy is updated so relays carry the current exclusion.
                held_[b.station][b.sequence].excluded = b.excluded;
                emit teamExclusionChanged(plot->second, b.excluded);
                return;
            }
            ++duplicates_;
            return;
        }
        // A number once reported absent that now arrives is taken as had.
        s.absent.erase(b.sequence);
        markHave(s, b.sequence);
    }

    Plot p;
    p.time = b.taken.toLocalTime();
    p.latitude = static_cast<float>(b.observer.latitude);
    p.longitude = static_cast<float>(b.observer.longitude);
    p.latHemisphere = b.observer.latitude < 0 ? LatHemisphere::South : LatHemisphere::North;
    p.longHemisphere = b.observer.longitude < 0 ? LongHemisphere::West : LongHemisphere::East;
    // lround before the modulo maps 359.6 to 0, not 360.
    p.bearing = static_cast<int>(std::lround(b.bearingDeg)) % 360;
    p.lengthMiles = b.rangeMetres / kMetresPerMile;
    // The end point as the hunt file draws every line: a nautical mile a
    // minute of arc, widened east-west by the latitude.
    const double arc = p.lengthMiles / 1.152 / 60.0;
    const double theta = (90.0 - p.bearing) * kDegToRad;
    p.endLatitude = static_cast<float>(p.latitude + arc * std::sin(theta));
    p.endLongitude = static_cast<float>(p.longitude + arc * std::cos(theta) / std::cos(p.latitude * kDegToRad));
    p.kind = PlotKind::Bearing;
    p.positionFrom = Origin::Gps;
    p.bearingFrom = Origin::Df;
    p.station = b.station;
    p.sequence = b.sequence;
    p.quality = b.quality;
    p.preciseObserver = b.observer;
    p.row.position = numberText(p.longitude) + QLatin1Char(',') + numberText(p.latitude) + QStringLiteral(",0");
    p.row.endPoint = QLatin1Char(' ') + numberText(p.endLongitude) + QLatin1Char(',') + numberText(p.endLatitude)
        + QStringLiteral(",0");
    p.row.name = b.identity() + QLatin1Char(' ') + p.time.toString(QStringLiteral("HH:mm:ss"));
    // Flagged around add so ownPlotAdded skips this plot.
    addingTeamPlot_ = true;
    const int number = hunt_.add(std::move(p)).number;
    addingTeamPlot_ = false;
    TeamStation& st = stationFor(b.station);
    st.plotOf[b.sequence] = number;
    if (b.lumora)
        hold(b);
    if (b.excluded)
        st.dropped.insert(b.sequence);
    // Kept in the order the bearings were taken, whatever order they came in.
    const auto at = std::upper_bound(team_.begin(), team_.end(), b,
                                     [](const CotBearing& x, const CotBearing& y) { return x.taken < y.taken; });
    team_.insert(at, b);
    emit teamPlotAdded(number, b.excluded);
}

void TeamHunt::takePosition(const CotEvent& ev)
{
    if (!knownOrNewStation(ev.position.callsign))
        return;
    TeamStation& s = stationFor(ev.position.callsign);
    const QDateTime t = now();
    s.where = ev.position.where;
    s.courseDeg = ev.position.courseDeg;
    s.heard = t;
    // Positive when the sender's clock runs ahead of ours.
    s.clockOffsetSecs = static_cast<double>(t.msecsTo(ev.time)) / 1000.0;
    s.clockOff = std::fabs(s.clockOffsetSecs) > kClockToleranceSecs;
    if (ev.position.lumora) {
        s.lumora = true;
        // Only raised, never lowered, by a position.
        if (ev.position.lastSequence > s.highest)
            s.highest = ev.position.lastSequence;
        // Gone stations it holds bearings of: ask for them as for any
        // station's (a station still heard tells of its own).
        for (const auto& [callsign, newest] : ev.position.held) {
            if (callsign.compare(settings_.station, Qt::CaseInsensitive) == 0)
                continue;
            const auto known = stations_.find(callsign);
            if (known != stations_.end() && !silent(known->second))
                continue;
            if (!knownOrNewStation(callsign))
                continue;
            TeamStation& gone = stationFor(callsign);
            gone.lumora = true;
            gone.highest = std::max(gone.highest, newest);
        }
    }
    emit stationsChanged();
}

void TeamHunt::takeResend(const CotEvent& ev)
{
    const CotResend& r = ev.resend;
    if (r.answer) {
        // The owner never had these: stop asking for them.
        TeamStation& s = stationFor(r.station);
        // The owner's newest is below what we thought, so highest falls to the larger of that and
        // our highest had number, and the prefix is clamped and walked again.
        if (r.last < s.highest) {
            // Numbers past its last were claimed by someone else.
            s.highest = std::max(r.last, s.have.empty() ? 0u : *s.have.rbegin());
            s.contiguous = std::min(s.contiguous, s.highest);
            advance(s);
        }
        // Answers may cover four times the request budget; numbers above highest are ignored.
        quint64 budget = kAskLimit * 4;
        for (const auto& [a, b] : r.ranges)
            for (quint32 n = a; n <= b && n <= s.highest && budget > 0; ++n, --budget)
                if (!s.have.count(n))
                    s.absent.insert(n);
        advance(s);
        return;
    }
    if (r.station.compare(settings_.station, Qt::CaseInsensitive) != 0) {
        relayFor(r);
        return;
    }
    // Numbers that were never a bearing are answered as absent; numbers past
    // our last (someone claimed we sent them) with our last, so that nobody
    // asks for them again.
    quint64 budget = kAskLimit;
    for (const auto& [a, b] : r.ranges) {
        // Someone claimed numbers we never sent; the next answer states our last.
        if (b > ownSequence_)
            claimedBeyond_ = true;
        // Only numbers up to our last are queued; which of them we lack is found in answerSome.
        for (quint32 n = a; n <= b && n <= ownSequence_ && budget > 0; ++n, --budget)
            if (toAnswer_.size() < kAnswerQueueLimit)
                toAnswer_.insert(n);
    }
    if ((!toAnswer_.empty() || claimedBeyond_) && !answer_.isActive())
        answer_.start();
}

const TeamStation* TeamHunt::stationOfPlot(int plot) const
{
    // Plots are numbered from 1, so plot n sits at index n - 1.
    if (plot < 1 || plot > hunt_.size())
        return nullptr;
    const QString& station = hunt_.plots()[static_cast<size_t>(plot - 1)].station;
    const auto s = stations_.find(station);
    return s == stations_.end() ? nullptr : &s->second;
}

std::vector<CotBearing> TeamHunt::bearingsByTime() const { return {team_.begin(), team_.end()}; }

} // namespace lumora
