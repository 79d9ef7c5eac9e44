/*
 * Joins the team hunt to the running program. teamConfig merges the command line over Lumora.ini,
 * and storeTeamConfig and the preference helpers write it back. TeamSession owns the network link
 * and the TeamHunt built on it, and rebuilds both in apply() whenever the config changes. It feeds
 * the team from the form's live fix, GPS and new plots. It turns the team's plots and exclusions
 * back into the form's journal and fix exclusions.
 */
#include "app/TeamSession.h"

#include "app/Form_Kest_Bearcast.h"
#include "common/AtomicFile.h"
#include "common/ColourText.h"
#include "plot/NumberText.h"

#include <algorithm>

#include <QDir>
#include <QFile>

namespace lumora {

namespace {
const QString kIniName = QStringLiteral("Lumora.ini");
// 1852 metres per nautical mile over 3600 seconds, so 10 knots is about 5.14 m/s.
constexpr double kKnotsToMps = 1852.0 / 3600.0;
} // namespace

TeamConfig teamConfig(const Preferences& prefs, const StartOptions& options, QString* why)
{
    TeamConfig c;
    // Either the command line switch or "on" in Lumora.ini turns the team on, and the command
    // line's station and server replace the stored ones only when given.
    c.on = options.team || prefs.value(QString::fromLatin1(Preferences::kTeam)) == QLatin1String("on");
    c.station = options.station.value_or(prefs.value(QString::fromLatin1(Preferences::kStation))).trimmed();
    c.server = options.tak.value_or(prefs.value(QString::fromLatin1(Preferences::kTak))).trimmed();
    c.certificate = prefs.value(QString::fromLatin1(Preferences::kTakCertificate));
    c.key = prefs.value(QString::fromLatin1(Preferences::kTakKey));
    c.authority = prefs.value(QString::fromLatin1(Preferences::kTakAuthority));
    if (c.on && !isValidCallsign(c.station)) {
        if (why)
            *why = c.station.isEmpty()
                ? QStringLiteral("The team hunt needs a station name: start with --station NAME or set it in the map's Team menu.")
                : QStringLiteral("\"%1\" is not a station name (letters, digits and - _ . / up to %2).")
                      .arg(c.station)
                      .arg(kCallsignMaxLength);
        // An invalid or empty station name always leaves the team off, whichever source asked for
        // it; `why` is filled only when the caller passed one.
        c.on = false;
    }
    return c;
}

void storeTeamConfig(Preferences& prefs, const TeamConfig& config)
{
    prefs.setValue(QString::fromLatin1(Preferences::kStation), config.station);
    prefs.setValue(QString::fromLatin1(Preferences::kTeam), config.on ? QStringLiteral("on") : QStringLiteral("off"));
    prefs.setValue(QString::fromLatin1(Preferences::kTak), config.server);
}

QColor teamColour(int index)
{
    // Apart from each other and from the usual red of this station's lines.
    static const QColor palette[] = {QColor(0, 114, 178), QColor(0, 158, 115), QColor(230, 159, 0),
                                     QColor(204, 121, 167), QColor(86, 180, 233), QColor(120, 80, 30),
                                     QColor(90, 90, 200),  QColor(40, 120, 40)};
    constexpr int n = int(sizeof palette / sizeof palette[0]);
    // The double modulo keeps negative indexes in range: with 8 colours, index -1 gives (-1 + 8) %
    // 8 = 7 and index 9 gives 1.
    return palette[((index % n) + n) % n];
}

Preferences readPreferences(const QString& dataFolder)
{
    QFile f(QDir(dataFolder).filePath(kIniName));
    // A missing or unreadable Lumora.ini reads as empty preferences, and at most kByteLimit bytes
    // are parsed.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return Preferences::parse(f.read(Preferences::kByteLimit));
}

bool writePreferences(const QString& dataFolder, const Preferences& prefs, QString* reason)
{
    return writeFileAtomically(QDir(dataFolder).filePath(kIniName), prefs.format(), reason);
}

TeamSession::TeamSession(Form_Kest_Bearcast& form, Clock& clock, LinkFactory links, QObject* parent)
    : QObject(parent), form_(form), clock_(clock), links_(std::move(links))
{
    // An empty factory falls back to makeTeamLink, so callers can hand in their own link maker.
    if (!links_)
        links_ = makeTeamLink;
    // The timer only re-emits changed() each second so the vehicles' ages shown refresh while the
    // team runs.
    ages_.setInterval(1000);
    connect(&ages_, &QTimer::timeout, this, &TeamSession::changed);
    connect(&form_.liveFix(), &LiveFix::fixChanged, this, &TeamSession::fixChanged);
    connect(&form_.instruments(), &Instruments::gpsFix, this, &TeamSession::gpsFix);
    connect(&form_.hunt(), &Hunt::plotAdded, this, &TeamSession::plotAdded);
}

TeamSession::~TeamSession()
{
    // The hunt files hold every bearing that came.
    form_.plotter().huntFiles().flush();
}

void TeamSession::apply(const TeamConfig& config)
{
    // Nothing is rebuilt when the config is unchanged and the running state already matches its
    // switch.
    if (config == config_ && (running() == config.on))
        return;
    config_ = config;
    // team_ is built on a reference to *link_, so it is dropped before the link it uses.
    team_.reset();
    link_.reset();
    ages_.stop();
    if (config_.on) {
        TeamLinkOptions o;
        o.server = config_.server;
        o.certificate = config_.certificate;
        o.key = config_.key;
        o.authority = config_.authority;
        link_ = links_(o);
        // The network's troubles go to the log and the Team menu, not into
        // a box in the middle of a hunt.
        connect(link_.get(), &TeamLink::problem, this, [this](const QString& text) {
            qWarning("%s", qPrintable(text));
            networkProblem_ = text;
            emit changed();
        });
        networkProblem_.clear();
        TeamSettings s;
        s.station = config_.station;
        const Paint colour = form_.options().Picture_VECTOR_COLOR.background();
        // Only a plain colour value is sent. It is unpacked from red + 256 * green + 65536 * blue
        // and repacked as opaque ARGB, so value 255 (red) becomes 0xffff0000. Other paints leave
        // the setting's default.
        if (colour.kind == Paint::Rgb) {
            const QColor c = toQColor(colour.rgb);
            s.colourArgb = static_cast<qint32>(0xff000000u | (uint(c.red()) << 16) | (uint(c.green()) << 8) | uint(c.blue()));
        }
        team_ = std::make_unique<TeamHunt>(s, form_.plotter().hunt(), *link_, clock_);
        connect(team_.get(), &TeamHunt::teamPlotAdded, this, [this](int plot, bool excluded) {
            // In the journal before its operator's exclusion, so that a
            // hunt continued or replayed has it as it stood.
            form_.journal().recordTeamPlot(form_.hunt().plots()[static_cast<size_t>(plot - 1)]);
            if (excluded && !form_.liveFix().isExcluded(plot))
                form_.toggleFixExclusion(plot);
            // The hunt files, then the fix and the map: through the session
            // once the plotter has written them.
        });
        connect(team_.get(), &TeamHunt::teamExclusionChanged, this, [this](int plot, bool excluded) {
            if (form_.liveFix().isExcluded(plot) != excluded)
                form_.toggleFixExclusion(plot);
        });
        connect(team_.get(), &TeamHunt::stationsChanged, this, &TeamSession::changed);
        // With the set emptied, the fixChanged() below sends every own plot already excluded and
        // the current fix to the new team.
        ownExcluded_.clear();
        ages_.start();
        fixChanged();
    }
    emit changed();
}

QString TeamSession::statusText() const
{
    if (!team_)
        return QStringLiteral("TEAM OFF");
    QStringList others;
    int count = 0;
    for (const auto& [callsign, s] : team_->stations()) {
        ++count;
        if (s.clockOff)
            others << QStringLiteral("%1 CLOCK %2%3 S")
                          .arg(callsign, s.clockOffsetSecs > 0 ? QStringLiteral("+") : QString())
                          .arg(qRound(s.clockOffsetSecs));
        // A clock offset of 30.6 s shows as "+31 S", and a negative one keeps its own minus sign.
        if (s.missing() > 0)
            others << QStringLiteral("%1 MISSING %2").arg(callsign).arg(s.missing());
    }
    QString text = QStringLiteral("TEAM %1 ON %2: %3 STATION%4")
                       .arg(config_.station, link_->status())
                       .arg(count)
                       .arg(count == 1 ? QString() : QStringLiteral("S"));
    if (!others.isEmpty())
        text += QStringLiteral("; ") + others.join(QStringLiteral("; "));
    if (team_->refusedCount() > 0)
        text += QStringLiteral("; %1 REFUSED").arg(team_->refusedCount());
    // The last network problem is shown only while the link's status lacks " UP".
    if (!networkProblem_.isEmpty() && !link_->status().contains(QStringLiteral(" UP")))
        text += QStringLiteral("; ") + networkProblem_;
    return text;
}

void TeamSession::store()
{
    // The file is read first so that keys other than the team's three survive the rewrite.
    Preferences prefs = readPreferences(form_.dataFolder());
    storeTeamConfig(prefs, config_);
    QString reason;
    if (!writePreferences(form_.dataFolder(), prefs, &reason))
        emit problem(QStringLiteral("Lumora could not write %1: %2")
                         .arg(QDir::toNativeSeparators(QDir(form_.dataFolder()).filePath(kIniName)), reason));
}

void TeamSession::setStation(const QString& name)
{
    TeamConfig c = config_;
    c.station = name.trimmed();
    // A bad name changes nothing, neither the plotter nor the stored config.
    if (!isValidCallsign(c.station)) {
        emit problem(QStringLiteral("\"%1\" is not a station name (letters, digits and - _ . / up to %2).")
                         .arg(name).arg(kCallsignMaxLength));
        return;
    }
    // The plots taken from now on are this station's.
    form_.plotter().setStation(c.station);
    // restart rather than apply: the link and team are rebuilt with the new name even if apply
    // would otherwise have skipped.
    restart(c);
    store();
}

void TeamSession::restart(const TeamConfig& config)
{
    // Emptying config_ makes apply see a difference unless the new config is itself the empty one
    // with the team already off.
    config_ = TeamConfig{};
    team_.reset();
    apply(config);
}

void TeamSession::setOn(bool on)
{
    TeamConfig c = config_;
    // Switching on without a valid station stays off, but the off state is still applied and
    // stored.
    c.on = on && isValidCallsign(c.station);
    if (on && !c.on)
        emit problem(QStringLiteral("The team hunt needs a station name: set it first (Team, Station name)."));
    apply(c);
    store();
}

void TeamSession::setServer(const QString& hostPort)
{
    TeamConfig c = config_;
    c.server = hostPort.trimmed();
    QString host;
    quint16 port = 0;
    // An empty server is allowed and means none, while anything else must split into host and port
    // or nothing changes.
    if (!c.server.isEmpty() && !splitHostPort(c.server, host, port)) {
        emit problem(QStringLiteral("The TAK server \"%1\" is not HOST:PORT.").arg(hostPort));
        return;
    }
    restart(c);
    store();
}

void TeamSession::fixChanged()
{
    if (!team_)
        return;
    // The operator dropped or restored one of our own bearings: tell the team.
    std::set<int> ownExcluded;
    for (const int plot : form_.liveFix().excluded())
        if (team_->isOwnPlot(plot))
            ownExcluded.insert(plot);
    // Only the differences from what the team last heard are sent: newly dropped own plots as
    // excluded, restored ones as included.
    for (const int plot : ownExcluded)
        if (!ownExcluded_.count(plot))
            team_->setOwnExcluded(plot, true);
    for (const int plot : ownExcluded_)
        if (!ownExcluded.count(plot))
            team_->setOwnExcluded(plot, false);
    ownExcluded_ = std::move(ownExcluded);
    const FixResult& f = form_.liveFix().fix();
    if (!f.ok) {
        // Without a good fix the team is told there is none.
        team_->setFix(std::nullopt);
        return;
    }
    CotFix c;
    c.where = {f.latitude, f.longitude};
    c.semiMajorM = f.ellipse.semiMajor;
    c.semiMinorM = f.ellipse.semiMinor;
    c.majorAzimuthDeg = f.ellipse.majorAzimuth;
    c.used = static_cast<int>(f.used.size());
    c.total = f.total;
    team_->setFix(c);
}

void TeamSession::gpsFix(double latitude, double longitude, int course, int speed)
{
    // Set even while the team is off, so later plots never replace a real GPS position.
    hasGps_ = true;
    // The course goes out only while moving (speed above zero), and speed is converted from knots
    // to m/s.
    if (team_)
        team_->setOwnPosition({latitude, longitude}, speed > 0 ? std::optional<double>(course) : std::nullopt,
                              speed * kKnotsToMps, true);
}

void TeamSession::plotAdded(const Plot& plot)
{
    // Without a GPS this vehicle is where it took its last plot.
    if (team_ && !hasGps_ && !team_->addingTeamPlot())
        team_->setOwnPosition({numberText(plot.latitude).toDouble(), numberText(plot.longitude).toDouble()},
                              std::nullopt, std::nullopt, false);
}

} // namespace lumora
