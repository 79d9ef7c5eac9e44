/*
 * Builds the map's scene from the hunt, the live fix, the GPS receiver and the team link, and
 * signals how much of it changed. Settled plots, fix changes and the vector colour go through
 * rebuildStill, which redoes only the plots past those the scene already holds. Receiver fixes
 * move the vehicle and grow the track, and the once-a-second time-out tick marks the vehicle
 * stale. sceneChanged is emitted for a full change, moved when only the vehicle or the track's end
 * changed, and teamMoved for the team's vehicles. hasGps_ decides whether the vehicle follows the
 * receiver or the last own plot, and a continued hunt clears it until the receiver speaks again.
 */
#include "app/MapFeed.h"

#include "app/Form_Kest_Bearcast.h"
#include "app/TeamSession.h"
#include "common/ColourText.h"
#include "journal/Export.h"
#include "plot/Geometry.h"

#include <algorithm>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cmath>

namespace lumora {

namespace {
// Manual, and any value the switch does not list, falls out of the switch and shows as MAN.
QString originText(Origin o)
{
    switch (o) {
    case Origin::Gps:
        return QStringLiteral("GPS");
    case Origin::Df:
        return QStringLiteral("DF");
    case Origin::Manual:
        break;
    }
    return QStringLiteral("MAN");
}
} // namespace

MapFeed::MapFeed(Form_Kest_Bearcast& form, QObject* parent) : QObject(parent), form_(form)
{
    // One scene per plot, once its files and fix are written.
    connect(&form.session(), &HuntSession::plotSettled, this, &MapFeed::plotAdded);
    connect(&form.session(), &HuntSession::fixChanged, this, &MapFeed::rebuildStill);
    connect(&form.options().Picture_VECTOR_COLOR, &Element::changed, this, &MapFeed::rebuildStill);
    connect(&form.instruments(), &Instruments::gpsFix, this, &MapFeed::gpsFix);
    connect(&form.instruments().timeoutTimer(), &QTimer::timeout, this, &MapFeed::tick);
    connect(&form, &Form_Kest_Bearcast::huntContinued, this, &MapFeed::huntContinued);
    // Run once here so the scene holds the hunt's plots, fix and colour before any signal arrives.
    rebuildStill();
    // Built after start-up: a hunt taken up then brings its track along.
    if (!form.continuedTrack().empty())
        huntContinued();
    else if (!form.hunt().plots().empty())
        plotAdded(form.hunt().plots().back());
}

void MapFeed::rebuildStill()
{
    const LiveFix& live = form_.liveFix();
    const auto& plots = form_.hunt().plots();
    const bool team = team_ && team_->team();
    // The plots made before stay, unless the hunt is another, an exclusion
    // changed or the team's colours came or went: a team's hunt grows by
    // thousands, and is not gone through at every plot.
    size_t same = std::min(scene_.plots.size(), plots.size());
    // The kept prefix counts only if its last plot still matches by number and time and the first
    // plot by number. For example, with 10 plots shown and 11 in the hunt, and plot index 9
    // unchanged, same stays 10 and only index 10 is filled in.
    if (same > 0) {
        const Plot& last = plots[same - 1];
        const MapPlot& was = scene_.plots[same - 1];
        if (last.number != was.number || last.time != was.time || plots.front().number != scene_.plots.front().number)
            same = 0;
    }
    // An exclusion change, or a team coming or going, alters how lines are drawn, so every plot is
    // redone.
    if (live.excluded() != excludedSeen_ || team != teamSeen_)
        same = 0;
    excludedSeen_ = live.excluded();
    teamSeen_ = team;
    scene_.plots.resize(plots.size());
    // This tells the view how many leading plots it can keep as already drawn.
    scene_.plotsUnchanged = same;
    for (size_t i = same; i < plots.size(); ++i) {
        const Plot& p = plots[i];
        MapPlot& m = scene_.plots[i];
        m.number = p.number;
        m.latitude = double(p.latitude);
        m.longitude = double(p.longitude);
        m.bearingDeg = p.bearing;
        m.lengthMiles = p.hasLine() ? p.lengthMiles : 0.0;
        m.excluded = live.isExcluded(p.number);
        m.time = p.time;
        m.origin = originText(p.positionFrom) + QLatin1Char('/') + originText(p.bearingFrom);
        // Cleared first because a reused slot can still hold an earlier plot's team colour and
        // label.
        m.colour.reset();
        m.label.clear();
        if (team && !p.station.isEmpty()) {
            // A team station's line (ours never is one of them).
            const auto& stations = team_->team()->stations();
            const auto s = stations.find(p.station);
            if (s != stations.end() && !team_->team()->isOwnPlot(p.number)) {
                m.colour = teamColour(s->second.index);
                m.label = p.identity();
            }
        }
    }
    const FixResult& fix = live.fix();
    if (fix.ok)
        scene_.fix = MapFix{fix.latitude, fix.longitude, fix.ellipse.semiMajor, fix.ellipse.semiMinor,
                            fix.ellipse.majorAzimuth};
    else
        scene_.fix.reset();
    const Paint colour = form_.options().Picture_VECTOR_COLOR.background();
    // Any other paint kind leaves the previous vector colour in place.
    if (colour.kind == Paint::Rgb)
        scene_.vectorColour = toQColor(colour.rgb);
    emit sceneChanged();
}

void MapFeed::plotAdded(const Plot& plot)
{
    // With no GPS the vehicle is where the last own plot was taken.
    if (!hasGps_ && !(team_ && team_->team() && team_->team()->addingTeamPlot()))
        scene_.vehicle = MapVehicle{double(plot.latitude), double(plot.longitude), 0.0, false};
    // Each settled plot goes through the prefix check, so a normal plot costs one new MapPlot.
    rebuildStill();
}

void MapFeed::gpsFix(double latitude, double longitude, int course, int speed)
{
    // A receiver standing still reports a course that means nothing.
    receiverPosition(latitude, longitude, speed > 0 ? std::optional<double>(course) : std::nullopt);
}

// Once hasGps_ is set, plots no longer move the vehicle, and secondsSinceFix_ restarts the count
// that tick uses for staleness.
void MapFeed::receiverPosition(double latitude, double longitude, std::optional<double> courseDeg)
{
    hasGps_ = true;
    secondsSinceFix_ = 0;
    scene_.vehicle = MapVehicle{latitude, longitude, courseDeg.value_or(0.0), courseDeg.has_value()};
    const TrackRecorder::Change change = track_.add(latitude, longitude);
    // With None or Appended only the vehicle and at most one new point differ, so moved is enough.
    // Any other change copies the recorder's whole track and asks for a full redraw.
    if (change == TrackRecorder::Change::None || change == TrackRecorder::Change::Appended) {
        if (change == TrackRecorder::Change::Appended)
            scene_.track.push_back(track_.points().back());
        emit moved();
        return;
    }
    scene_.track = track_.points();
    emit sceneChanged();
}

void MapFeed::showTeam(const TeamSession& team)
{
    team_ = &team;
    connect(&team, &TeamSession::changed, this, &MapFeed::teamChanged);
    rebuildStill();
    teamChanged();
}

void MapFeed::teamChanged()
{
    scene_.team.clear();
    if (team_ && team_->team()) {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        for (const auto& [callsign, s] : team_->team()->stations()) {
            if (!s.where)
                continue;
            // The age is clamped at 0, so a heard time ahead of our clock shows 0 S. Under two
            // minutes it shows in seconds, otherwise in whole minutes: 150 s shows 2 MIN.
            const qint64 age = std::max<qint64>(0, s.heard.secsTo(now));
            QString text = QStringLiteral("%1 %2").arg(callsign, age < 120 ? QStringLiteral("%1 S").arg(age)
                                                                            : QStringLiteral("%1 MIN").arg(age / 60));
            if (s.clockOff)
                text += QStringLiteral(" CLOCK %1%2 S").arg(s.clockOffsetSecs > 0 ? QStringLiteral("+") : QString())
                            .arg(qRound(s.clockOffsetSecs));
            scene_.team.push_back(MapTeamVehicle{s.where->latitude, s.where->longitude, text, teamColour(s.index)});
        }
    }
    emit teamMoved();
}

void MapFeed::tick()
{
    // A signal goes out only while the fix is lost or on the tick that clears staleness.
    // staleSeconds counts ticks since the last fix, so five silent ticks show 5.
    if (!hasGps_ || !scene_.vehicle)
        return;
    ++secondsSinceFix_;
    const bool lost = form_.instruments().GPS_TIMEOUT() < 1;
    if (!lost && !scene_.vehicle->stale)
        return;
    scene_.vehicle->stale = lost;
    scene_.vehicle->staleSeconds = lost ? secondsSinceFix_ : 0;
    emit moved();
}

void MapFeed::huntContinued()
{
    // The recorded track replaces this run's; the vehicle is where the
    // hunt stopped until the GPS speaks.
    track_ = TrackRecorder(track_.minStepM(), track_.maxPoints());
    for (const JournalTrackPoint& t : form_.continuedTrack())
        track_.add(t.latitude, t.longitude);
    scene_.track = track_.points();
    // With hasGps_ cleared, plots place the vehicle again until a fresh receiver fix arrives.
    hasGps_ = false;
    if (!track_.points().empty())
        scene_.vehicle = MapVehicle{track_.points().back().latitude, track_.points().back().longitude, 0.0, false};
    else if (!form_.hunt().plots().empty())
        plotAdded(form_.hunt().plots().back());
    rebuildStill();
}

bool MapFeed::addReference(const QString& path, QString* error)
{
    QFile file(path);
    // error must point to a string: it is written on each failure and left untouched on success.
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("Lumora cannot read %1: %2").arg(QDir::toNativeSeparators(path), file.errorString());
        return false;
    }
    ExportHunt hunt;
    QString why;
    if (!readAnyHunt(file.readAll(), hunt, &why)) {
        *error = QStringLiteral("Lumora cannot show %1: %2").arg(QDir::toNativeSeparators(path), why);
        return false;
    }
    MapReference ref;
    ref.name = QFileInfo(path).completeBaseName();
    for (const ExportPlot& p : hunt.plots)
        ref.plots.push_back(MapPlot{p.number, p.latitude, p.longitude, double(p.bearing), p.rangeMiles, p.excluded, {}, {}});
    if (hunt.fix.ok)
        ref.fix = MapFix{hunt.fix.latitude, hunt.fix.longitude, hunt.fix.ellipse.semiMajor, hunt.fix.ellipse.semiMinor,
                         hunt.fix.ellipse.majorAzimuth};
    // References accumulate until clearReferences, so adding the same file twice shows it twice.
    scene_.references.push_back(std::move(ref));
    emit sceneChanged();
    return true;
}

void MapFeed::clearReferences()
{
    scene_.references.clear();
    emit sceneChanged();
}

void MapFeed::toggleExclusion(int plot) { form_.toggleFixExclusion(plot); }

void MapFeed::showDisplayedPosition()
{
    // The typed-in position is shown only when there is no receiver fix and no plot to show.
    if (hasGps_ || !form_.hunt().plots().empty())
        return;
    const PositionInput in = form_.plotter().displayedPosition();
    // Each cell must hold exactly one digit, and a dashed cell means there is no position.
    for (const QString& digit : in.digits)
        if (digit.size() != 1 || !digit.at(0).isDigit())
            return; // dashes: no position to show
    const Position p = computePosition(in);
    if (std::fabs(p.latitude) > 85.0f || std::fabs(p.longitude) > 180.0f)
        return; // beyond what Web Mercator shows
    scene_.vehicle = MapVehicle{double(p.latitude), double(p.longitude), 0.0, false};
    emit sceneChanged();
}

} // namespace lumora
