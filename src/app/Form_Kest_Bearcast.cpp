#include "app/Form_Kest_Bearcast.h"

#include "app/Preferences.h"
#include "app/Settings.h"
#include "journal/Export.h"
#include "display/Stepping.h"
#include "common/AtomicFile.h"
#include "common/ColourText.h"
#include "plot/Geometry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <QTimer>

#include <cmath>
#include <filesystem>
#include <optional>
#include <system_error>

namespace lumora {

namespace {
const char* const kCloseText = "This will close the program... Are you SURE ?";
const char* const kCloseTitle = "Close Program";
} // namespace

Form_Kest_Bearcast::Form_Kest_Bearcast(const QString& dataFolder, SerialPort& port, Clock& clock,
                                       Dialogs& dialogs, QObject* parent)
    : QObject(parent),
      dataFolder_(dataFolder.endsWith(QLatin1Char('/')) ? dataFolder : dataFolder + QLatin1Char('/')),
      MSComm1(port),
      clock_(clock),
      dialogs_(dialogs),
      instruments_(port, m_, o_, dialogs, this),
      plotter_(m_, *this, clock, dialogs, this),
      liveFix_(plotter_.hunt(), this),
      session_(plotter_, liveFix_, this),
      journal_(clock, this)
{
    initControls(m_, o_);
    connect(&instruments_, &Instruments::plotRequested, this, &Form_Kest_Bearcast::CmdButton_ADD_PLOT_Click);
    connect(&plotter_, &Plotter::problem, this, &Form_Kest_Bearcast::report);
    // The fix after every plot, and the way to it from each GPS fix.
    connect(&instruments_, &Instruments::gpsFix, &liveFix_,
            [this](double lat, double lon) { liveFix_.setOperatorPosition(lat, lon); });
    connect(&liveFix_, &LiveFix::labelChanged, &m_.Label_IDENT, &Element::setCaption);
    // Why a DF report made no bearing stands in the label until one does.
    connect(&instruments_, &Instruments::bearingNoticeChanged, this, [this](const QString& text) {
        if (text.isEmpty()) {
            m_.Label_IDENT.setCaption(liveFix_.label().isEmpty() ? identBeforeNotice_ : liveFix_.label());
            return;
        }
        if (!m_.Label_IDENT.caption().startsWith(QLatin1String("TURNING")))
            identBeforeNotice_ = m_.Label_IDENT.caption();
        m_.Label_IDENT.setCaption(text);
    });
    connect(&liveFix_, &LiveFix::problem, this, &Form_Kest_Bearcast::report);
    // The journal: each plot before it counts, the operator's exclusions,
    // the track and the line's characters.
    plotter_.setLog(&journal_);
    connect(&journal_, &Journal::problem, this, &Form_Kest_Bearcast::report);
    connect(&liveFix_, &LiveFix::exclusionChanged, &journal_, &Journal::recordExclusion);
    // The track at the receiver's full precision, from whichever line.
    connect(&instruments_, &Instruments::positionReading, &journal_, [this](const PositionReading& r) {
        if (r.valid)
            journal_.recordTrack(r.precise.latitude, r.precise.longitude);
    });
    connect(&instruments_, &Instruments::lineRead, &journal_, &Journal::recordSerial);
    connect(&plotter_.hunt(), &Hunt::plotAdded, this, [this] { freshHunt_ = false; });
}

Form_Kest_Bearcast::~Form_Kest_Bearcast() = default;

bool Form_Kest_Bearcast::positionPresent() const
{
    return instruments_.positionSource() == Source::Manual || instruments_.GPS_TIMEOUT() != 0;
}

bool Form_Kest_Bearcast::bearingLive() const
{
    // No line from a direction finder that has gone silent.
    return instruments_.bearingSource() == Source::Manual || instruments_.DF_TIMEOUT() > 0;
}

Origin Form_Kest_Bearcast::positionOrigin() const
{
    return instruments_.positionSource() == Source::Manual ? Origin::Manual : Origin::Gps;
}

Origin Form_Kest_Bearcast::bearingOrigin() const
{
    return instruments_.bearingSource() == Source::Manual ? Origin::Manual : Origin::Df;
}

std::optional<int> Form_Kest_Bearcast::bearingQuality() const
{
    return instruments_.bearingSource() == Source::Manual ? std::nullopt : instruments_.bearingQuality();
}

std::optional<GeoPoint> Form_Kest_Bearcast::preciseObserver() const
{
    return instruments_.positionSource() == Source::Manual ? std::nullopt : instruments_.preciseFix();
}

QString Form_Kest_Bearcast::dataFolderPath()
{
#ifdef Q_OS_WIN
    return QStringLiteral("c:/Vantor/");
#else
    return QDir::homePath() + QStringLiteral("/Vantor/");
#endif
}

bool Form_Kest_Bearcast::startUp(FixFiles fixFiles)
{
    deferWrites_ = fixFiles == FixFiles::Later && !start_.continueHunt;
    // A missing data folder is made; one that cannot be made ends the run.
    std::error_code ec;
    std::filesystem::create_directories(QFile::encodeName(dataFolder_).toStdString(), ec);
    if (ec || !QFileInfo(dataFolder_).isDir()) {
        const QString reason = ec ? QString::fromLocal8Bit(ec.message().c_str()) : QStringLiteral("not a folder");
        dialogs_.message(QStringLiteral("Lumora cannot create its data folder %1: %2")
                             .arg(QDir::toNativeSeparators(dataFolder_), reason));
        return false;
    }

    // Temporaries of writes that a crash cut short.
    removeLeftoverTemporaries(dataFolder_);

    plotter_.setStation(stationName());
    // An earlier run's journal may be megabytes: read once the window shows.
    if (fixFiles == FixFiles::Now || start_.continueHunt)
        findUnfinished();
    else
        unfinishedPending_ = true;
    // A new hunt unless the operator asked to continue one.
    bool continued = false;
    if (start_.continueHunt) {
        // The hunt files are written at once, in the settings' colour.
        readSettings();
        liveFix_.start(dataFolder_);
        QString error;
        continued = continueHunt(start_.continueFile, &error);
        if (!continued)
            report(error + QStringLiteral("\n\nLumora begins a new hunt."));
    }
    if (!continued) {
        // The new hunt's files, its journal and the fix's files: written
        // now, or once the main window shows.
        huntPending_ = true;
        if (fixFiles == FixFiles::Now || start_.continueHunt)
            finishStartUp();
    }

    if (!start_.continueHunt)
        readSettings();

    // Opening a serial device takes a millisecond or more: once the main
    // window shows, unless everything is done now.
    if (deferWrites_)
        probePending_ = true;
    else
        probePort();

    // Where the position comes from: the command line, else Lumora.ini.
    const Preferences prefs = Preferences::load(preferencesPath());
    if (commandLineGpsd_) {
        applyPositionFeed(PositionFeed::Gpsd, *commandLineGpsd_, true);
    } else {
        const std::optional<GpsdServer> remembered =
            parseGpsdServer(prefs.value(QLatin1String(Preferences::kGpsd)));
        const bool gpsd = prefs.value(QLatin1String(Preferences::kPositionSource)) == QLatin1String("gpsd");
        applyPositionFeed(gpsd ? PositionFeed::Gpsd : PositionFeed::Serial, remembered.value_or(GpsdServer{}),
                          false);
    }

    for (int i = 0; i < kPositionCells; ++i)
        m_.cells[static_cast<size_t>(i)].showValue();

    applyDisplayBackground(o_.Picture_DISPLAY_BACKGROUND_COLOR.background().rgb);
    applyButtonBackground(o_.Picture_BUTTON_BACKGROUND_COLOR.background().rgb);
    applyLegendText(o_.Picture_LEGEND_TEXT_COLOR.background().rgb);
    if (!probePending_ && !instruments_.PORT_VALID())
        o_.CmdButton_COMM_PORT.setBackground(Paint::buttonShadow());

    instruments_.startTimeouts();
    return true;
}

void Form_Kest_Bearcast::probePort()
{
    probePending_ = false;
    if (!instruments_.probePort())
        o_.CmdButton_COMM_PORT.setBackground(Paint::buttonShadow());
}

void Form_Kest_Bearcast::probePortIfPending()
{
    if (probePending_)
        probePort();
}

void Form_Kest_Bearcast::finishStartUp()
{
    deferWrites_ = false;
    probePortIfPending();
    if (defaultsPending_) {
        // A missing or damaged settings file is replaced by the defaults.
        defaultsPending_ = false;
        QString reason;
        if (!writeFileAtomically(settingsPath(), defaultSettingsFile(), &reason))
            reportFileError(settingsPath(), reason);
    }
    if (unfinishedPending_) {
        unfinishedPending_ = false;
        findUnfinished();
    }
    if (!huntPending_)
        return;
    huntPending_ = false;
    const QString stamp = plotter_.startHunt(dataFolder_);
    m_.window.setCaption(QStringLiteral("Lumora ") + stamp);
    startJournal(stamp);
    // A hunt that could not be continued has its fix's files already.
    if (!start_.continueHunt)
        liveFix_.start(dataFolder_);
}

bool Form_Kest_Bearcast::closeRequest()
{
    finishStartUp();
    if (!dialogs_.confirmClose(QLatin1String(kCloseText), QLatin1String(kCloseTitle)))
        return false;
    writeSettings();
    o_.window.setVisible(false);
    plotter_.stop();
    instruments_.stop();
    journal_.close(true);
    return true;
}

// --- the journal ---------------------------------------------------------------------

QString Form_Kest_Bearcast::defaultStation(const QString& hostName)
{
    QString name;
    for (const QChar c : hostName.section(QLatin1Char('.'), 0, 0).toUpper())
        if ((c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9')))
            name += c;
    name.truncate(8);
    return name.isEmpty() ? QStringLiteral("LUMORA") : name;
}

QString Form_Kest_Bearcast::stationName() const
{
    // --station names this run's plots as it names the station in a team.
    if (start_.station && !start_.station->trimmed().isEmpty())
        return start_.station->trimmed();
    // A pipe or device in its place is not opened: it would not end.
    QFile f(dataFolder_ + QStringLiteral("Lumora.ini"));
    if (notAFileReason(f.fileName()).isEmpty() && f.open(QIODevice::ReadOnly)) {
        const QString s = Preferences::parse(f.read(Preferences::kByteLimit))
                              .value(QLatin1String(Preferences::kStation))
                              .trimmed();
        if (!s.isEmpty())
            return s;
    }
    return defaultStation(QSysInfo::machineHostName());
}

QByteArray Form_Kest_Bearcast::exportDocument(ExportFormat format) const
{
    JournalRead r;
    r.hunt = QFileInfo(plotter_.FILENAME_STRING()).completeBaseName();
    r.plots.assign(plotter_.hunt().plots().begin(), plotter_.hunt().plots().end());
    r.excluded = liveFix_.excluded();
    r.track = journal_.track();
    const ExportHunt hunt = exportFromJournal(r);
    switch (format) {
    case ExportFormat::Gpx: return gpxDocument(hunt);
    case ExportFormat::GeoJson: return geoJsonDocument(hunt);
    case ExportFormat::Csv: return csvDocument(hunt);
    }
    return {};
}

void Form_Kest_Bearcast::startJournal(const QString& stamp)
{
    journal_.create(journalPathFor(plotter_.FILENAME_STRING()), stamp, plotter_.station());
    continuedTrack_.clear();
    freshHunt_ = true;
}

namespace {

// The journals in a folder, the most recently written first.
QFileInfoList journalsIn(const QString& folder)
{
    // Matched by hand: a name filter compiles a regular expression, and
    // its compiler's code alone is half a megabyte of memory.
    QFileInfoList journals = QDir(folder).entryInfoList(QDir::Files, QDir::Time);
    journals.removeIf([](const QFileInfo& fi) {
        return !fi.fileName().endsWith(QLatin1String(".jsonl"), Qt::CaseInsensitive);
    });
    return journals;
}

QByteArray readWhole(const QString& path, QString* reason)
{
    *reason = notAFileReason(path);
    if (!reason->isEmpty())
        return {};
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *reason = f.errorString();
        return {};
    }
    return f.readAll();
}

// The most recent hunt: the newest journal with a plot in it (runs that
// took none are passed over), or a broken one, whose reading then says why.
QString mostRecentHunt(const QString& folder, const QString& exclude, JournalRead* read)
{
    int looked = 0;
    for (const QFileInfo& fi : journalsIn(folder)) {
        if (fi.filePath() == exclude)
            continue;
        if (++looked > 50)
            break;
        QString reason;
        *read = readJournal(readWhole(fi.filePath(), &reason));
        if (!read->ok || !read->plots.empty())
            return fi.filePath();
    }
    return {};
}

} // namespace

void Form_Kest_Bearcast::findUnfinished()
{
    unfinishedJournal_.clear();
    unfinishedText_.clear();
    JournalRead r;
    const QString path = mostRecentHunt(dataFolder_, journal_.path(), &r);
    if (path.isEmpty() || !r.ok || r.cleanEnd || r.plots.empty())
        return;
    unfinishedJournal_ = path;
    unfinishedText_ = QStringLiteral("The hunt of %1 (%2 %3) ended unexpectedly. Continue it?")
                          .arg(r.started.toLocalTime().toString(QStringLiteral("HH:mm")))
                          .arg(r.plots.size())
                          .arg(r.plots.size() == 1 ? QStringLiteral("plot") : QStringLiteral("plots"));
}

bool Form_Kest_Bearcast::continueHunt(const QString& file, QString* error)
{
    finishStartUp();
    auto fail = [&](const QString& path, const QString& why) {
        if (error)
            *error = QStringLiteral("Lumora cannot continue the hunt in %1: %2")
                         .arg(QDir::toNativeSeparators(path), why);
        return false;
    };
    QString path = file;
    if (path.isEmpty()) {
        JournalRead latest;
        path = mostRecentHunt(dataFolder_, journal_.path(), &latest);
        if (path.isEmpty())
            return fail(dataFolder_, QStringLiteral("there is no journal of an earlier hunt with a plot in it."));
    }
    path = QFileInfo(path).absoluteFilePath();
    QString journalPath = path;
    QString reason;
    QByteArray bytes = readWhole(path, &reason);
    if (!reason.isEmpty())
        return fail(path, reason);
    if (!looksLikeJournal(bytes) && !path.endsWith(QLatin1String(".jsonl"), Qt::CaseInsensitive)) {
        // A hunt file: its journal is beside it.
        journalPath = journalPathFor(path);
        if (!QFileInfo::exists(journalPath))
            return fail(path, QStringLiteral("it has no journal beside it (%1); only a hunt recorded in a "
                                             "journal can be continued.")
                                  .arg(QFileInfo(journalPath).fileName()));
        bytes = readWhole(journalPath, &reason);
        if (!reason.isEmpty())
            return fail(journalPath, reason);
    }
    JournalRead r = readJournal(bytes);
    if (!r.ok)
        return fail(journalPath, r.error);
    if (journalPath == journal_.path())
        return fail(journalPath, QStringLiteral("it is the hunt under way."));

    // The hunt under way ends here; one with nothing in it leaves no files.
    const QString ownHunt = plotter_.FILENAME_STRING();
    const QString ownJournal = journal_.path();
    const bool dropOwn = freshHunt_ && plotter_.hunt().size() == 0;
    journal_.close(true);
    if (dropOwn && !ownJournal.isEmpty()) {
        QFile::remove(ownJournal);
        QFile::remove(ownHunt);
    }

    journal_.reopen(journalPath, r.goodLength, plotter_.station());
    freshHunt_ = false;
    continuedTrack_ = r.track;
    journal_.setTrack(std::move(r.track));
    plotter_.resumeHunt(dataFolder_, huntPathFor(journalPath), std::move(r.plots));
    liveFix_.restoreExclusions(r.excluded);
    m_.window.setCaption(QStringLiteral("Lumora ") + QFileInfo(huntPathFor(journalPath)).completeBaseName());
    if (journalPath == unfinishedJournal_) {
        unfinishedJournal_.clear();
        unfinishedText_.clear();
    }
    emit huntContinued();
    return true;
}

void Form_Kest_Bearcast::choosePositionFeed(PositionFeed feed)
{
    applyPositionFeed(feed, gpsdServer_, true);
}

void Form_Kest_Bearcast::applyPositionFeed(PositionFeed feed, const GpsdServer& server, bool remember)
{
    gpsdServer_ = server;
    instruments_.setGpsdServer(server);
    instruments_.usePositionFeed(feed);
    emit positionFeedChanged(feed);
    if (!remember)
        return;
    // Other keys in the file (a newer Lumora's too) stay as they are.
    const QString path = preferencesPath();
    Preferences prefs = Preferences::load(path);
    prefs.setValue(QLatin1String(Preferences::kPositionSource),
                   feed == PositionFeed::Gpsd ? QStringLiteral("gpsd") : QStringLiteral("serial"));
    prefs.setValue(QLatin1String(Preferences::kGpsd), server.text());
    QString reason;
    if (!prefs.save(path, &reason))
        report(QStringLiteral("Lumora could not write %1: %2").arg(QDir::toNativeSeparators(path), reason));
}

void Form_Kest_Bearcast::CmdButton_EXIT_Click()
{
    emit closeWanted();
}

void Form_Kest_Bearcast::CmdButton_SHOW_OPTIONS_Click()
{
    o_.window.setVisible(true);
}

void Form_Kest_Bearcast::Form_Activate()
{
    probePortIfPending();
    if (!instruments_.PORT_VALID())
        dialogs_.message(instruments_.noPortMessage());
}

void Form_Kest_Bearcast::stepUpClick(CellId id)
{
    stepUp(m_.cells, id);
    if (id <= LONG_MINX001)
        followDisplayedPosition();
}

void Form_Kest_Bearcast::stepDownClick(CellId id)
{
    stepDown(m_.cells, id);
    if (id <= LONG_MINX001)
        followDisplayedPosition();
}

void Form_Kest_Bearcast::CmdButton_LAT_HEMI_Click()
{
    m_.toggleLatHemisphere();
    followDisplayedPosition();
}

void Form_Kest_Bearcast::CmdButton_LONG_HEMI_Click()
{
    m_.toggleLongHemisphere();
    followDisplayedPosition();
}

void Form_Kest_Bearcast::followDisplayedPosition()
{
    // With the position set by hand, the way to the fix is measured from
    // where the displays say the operator stands now, as the map does.
    if (instruments_.positionSource() != Source::Manual)
        return;
    const PositionInput in = plotter_.displayedPosition();
    for (const QString& digit : in.digits)
        if (digit.size() != 1 || !digit.at(0).isDigit())
            return;
    const Position p = computePosition(in);
    if (!std::isfinite(p.latitude) || !std::isfinite(p.longitude) || std::fabs(p.latitude) > 90.0f
        || std::fabs(p.longitude) > 180.0f)
        return;
    liveFix_.setOperatorPosition(p.latitude, p.longitude);
}

void Form_Kest_Bearcast::keyDown(int key)
{
    if (key == Qt::Key_Space)
        CmdButton_ADD_PLOT_Click();
}

// --- settings file --------------------------------------------------------------

void Form_Kest_Bearcast::readSettings()
{
    const QString path = settingsPath();
    const SettingsText first = readSettingsText(path);
    if (first.state == SettingsText::NotAFile) {
        // A pipe, folder or device is the operator's: it is neither read
        // nor written over. The run goes on with the defaults.
        dialogs_.message(QStringLiteral("Lumora cannot read %1: %2. It runs on the default settings.")
                             .arg(QDir::toNativeSeparators(path), first.reason));
        applySettings(defaultSettings());
        return;
    }

    if (first.state == SettingsText::LinkOut)
        dialogs_.message(QStringLiteral("Lumora does not read %1: it is %2. The link is replaced by a settings "
                                        "file of Lumora's own; the file it pointed to is left as it is.")
                             .arg(QDir::toNativeSeparators(path), first.reason));

    std::optional<SettingsValues> values;
    if (first.state == SettingsText::Read)
        values = parseSettings(first.bytes);
    if (!values && deferWrites_) {
        // The defaults, stored once the main window shows.
        values = defaultSettings();
        defaultsPending_ = true;
    }
    if (!values) {
        QString reason;
        if (!writeFileAtomically(path, defaultSettingsFile(), &reason))
            reportFileError(path, reason);
        const SettingsText second = readSettingsText(path);
        if (second.state == SettingsText::Read)
            values = parseSettings(second.bytes);
        if (!values) // the defaults could not be stored; run on them anyway
            values = defaultSettings();
    }
    const QList<DamagedLine> damaged = repairPositionLines(*values);
    if (!damaged.isEmpty())
        dialogs_.message(damagedLinesText(path, damaged));
    applySettings(*values);
}

void Form_Kest_Bearcast::applySettings(const SettingsValues& v)
{
    for (int i = 0; i < kPositionCells; ++i)
        m_.cells[static_cast<size_t>(i)].writeValue(v.position[static_cast<size_t>(i)]);
    m_.setLatHemisphere(v.latHemisphere);
    m_.setLongHemisphere(v.longHemisphere);
    o_.Picture_DISPLAY_BACKGROUND_COLOR.setBackground(Paint::value(v.displayBackground));
    o_.Picture_BUTTON_BACKGROUND_COLOR.setBackground(Paint::value(v.buttonBackground));
    m_.BUTTON_BC = v.buttonBackground;
    o_.Picture_LEGEND_TEXT_COLOR.setBackground(Paint::value(v.legendText));
    applyVectorColour(v.vectorColour);
    MSComm1.setPortNumber(v.port);
}

SettingsValues Form_Kest_Bearcast::currentSettings() const
{
    SettingsValues v;
    for (int i = 0; i < kPositionCells; ++i)
        v.position[static_cast<size_t>(i)] = m_.cells[static_cast<size_t>(i)].readValue();
    v.latHemisphere = m_.latHemisphere();
    v.longHemisphere = m_.longHemisphere();
    v.displayBackground = o_.Picture_DISPLAY_BACKGROUND_COLOR.background().rgb;
    v.buttonBackground = o_.Picture_BUTTON_BACKGROUND_COLOR.background().rgb;
    v.legendText = o_.Picture_LEGEND_TEXT_COLOR.background().rgb;
    v.vectorColour = o_.Picture_VECTOR_COLOR.background().rgb;
    v.port = MSComm1.portNumber();
    return v;
}

void Form_Kest_Bearcast::writeSettings()
{
    QString reason;
    if (!writeFileAtomically(settingsPath(), formatSettings(currentSettings()), &reason))
        reportFileError(settingsPath(), reason);
}

void Form_Kest_Bearcast::report(const QString& text)
{
    // The box on screen, or one waiting, already says it.
    if (text == reportShown_ || pendingReports_.contains(text))
        return;
    pendingReports_ << text;
    if (!reportsPosted_) {
        reportsPosted_ = true;
        QTimer::singleShot(0, this, &Form_Kest_Bearcast::showReports);
    }
}

void Form_Kest_Bearcast::showReports()
{
    reportsPosted_ = false;
    // Inside an open box's event loop: the loop below shows the rest.
    if (showingReports_)
        return;
    showingReports_ = true;
    while (!pendingReports_.isEmpty()) {
        reportShown_ = pendingReports_.takeFirst();
        dialogs_.message(reportShown_);
    }
    reportShown_.clear();
    showingReports_ = false;
}

void Form_Kest_Bearcast::reportFileError(const QString& path, const QString& reason)
{
    dialogs_.message(QStringLiteral("Lumora could not write %1: %2").arg(QDir::toNativeSeparators(path), reason));
}

} // namespace lumora
