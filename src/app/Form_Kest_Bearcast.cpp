#include "app/Form_Kest_Bearcast.h"

#include "app/Preferences.h"
#include "app/Settings.h"
#include "display/Stepping.h"
#include "common/AtomicFile.h"
#include "common/ColourText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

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
      liveFix_(plotter_.hunt(), this)
{
    initControls(m_, o_);
    connect(&instruments_, &Instruments::plotRequested, &plotter_, &Plotter::CmdButton_ADD_PLOT_Click);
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

bool Form_Kest_Bearcast::startUp()
{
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

    m_.window.setCaption(QStringLiteral("Lumora ") + plotter_.startHunt(dataFolder_));
    liveFix_.start(dataFolder_);

    readSettings();

    instruments_.probePort();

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
    if (!instruments_.PORT_VALID())
        o_.CmdButton_COMM_PORT.setBackground(Paint::buttonShadow());

    instruments_.startTimeouts();
    return true;
}

bool Form_Kest_Bearcast::closeRequest()
{
    if (!dialogs_.confirmClose(QLatin1String(kCloseText), QLatin1String(kCloseTitle)))
        return false;
    writeSettings();
    o_.window.setVisible(false);
    plotter_.stop();
    instruments_.stop();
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
    if (!instruments_.PORT_VALID())
        dialogs_.message(instruments_.noPortMessage());
}

void Form_Kest_Bearcast::stepUpClick(CellId id)
{
    stepUp(m_.cells, id);
}

void Form_Kest_Bearcast::stepDownClick(CellId id)
{
    stepDown(m_.cells, id);
}

void Form_Kest_Bearcast::CmdButton_LAT_HEMI_Click()
{
    m_.toggleLatHemisphere();
}

void Form_Kest_Bearcast::CmdButton_LONG_HEMI_Click()
{
    m_.toggleLongHemisphere();
}

void Form_Kest_Bearcast::keyDown(int key)
{
    if (key == Qt::Key_Space)
        plotter_.CmdButton_ADD_PLOT_Click();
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

    std::optional<SettingsValues> values;
    if (first.state == SettingsText::Read)
        values = parseSettings(first.bytes);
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
