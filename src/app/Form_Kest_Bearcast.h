#pragma once
// The application object: it holds the state of every control, owns the
// subsystems (the instruments on the serial line, the plotter and its
// hunt) and connects them. The windows in src/ui show its state and hand
// clicks, keys and close requests here.

#include "app/CommandLine.h"
#include "app/HuntSession.h"
#include "common/DataFolder.h"
#include "common/Seams.h"
#include "display/Controls.h"
#include "fix/LiveFix.h"
#include "journal/Journal.h"
#include "journal/JournalFormat.h"
#include "plot/Plotter.h"
#include "app/Instruments.h"
#include "serial/SerialPort.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>

namespace lumora {

struct SettingsValues;

class Form_Kest_Bearcast : public QObject, private PlotSource {
    Q_OBJECT
public:
    // dataFolder ends with a separator; the port, clock and dialogs are
    // the platform's (fakes in tests). Nothing is read or written before
    // startUp().
    Form_Kest_Bearcast(const QString& dataFolder, SerialPort& port, Clock& clock, Dialogs& dialogs,
                       QObject* parent = nullptr);
    ~Form_Kest_Bearcast() override;

    // --- start-up and shut-down ----------------------------------------------
    // Runs the start-up sequence; false when the data folder cannot be
    // made (already reported), and the program must end. With
    // FixFiles::Later the new hunt's files, its journal, the fix's files
    // and icon, the defaults written over a missing or damaged settings
    // file, the look for an unfinished earlier hunt and the serial port's
    // probe wait for finishStartUp(), so that the main window can show
    // first; a plot or a close before then brings them first, and anything
    // that asks whether the port is free probes it first.
    enum class FixFiles { Now, Later };
    bool startUp(FixFiles fixFiles = FixFiles::Now);
    void finishStartUp();
    // A close request from any cause: the confirmation, then on OK the
    // shut-down. True when the window may close.
    bool closeRequest();
    void CmdButton_EXIT_Click();
    void CmdButton_SHOW_OPTIONS_Click();
    // The main window became active coming back from the options window.
    void Form_Activate();
    // Space adds a plot; every key is discarded either way.
    void keyDown(int key);
    static QString dataFolderPath();
    QString preferencesPath() const { return dataFolder_ + QStringLiteral("Lumora.ini"); }

    // --- where the position comes from -------------------------------------------
    // `lumora --gpsd [HOST[:PORT]]`: gpsd for this run and the next ones.
    // Set before startUp(); without it Lumora.ini's choice stands.
    void setGpsdFromCommandLine(const GpsdServer& server) { commandLineGpsd_ = server; }
    // The operator's choice (a menu): the serial line or gpsd, remembered
    // in Lumora.ini.
    void choosePositionFeed(PositionFeed feed);
    PositionFeed positionFeed() const { return instruments_.positionFeed(); }
    const GpsdServer& gpsdServer() const { return gpsdServer_; }
    const QString& dataFolder() const { return dataFolder_; }
    QString settingsPath() const { return dataFolder_ + datafolder::kSettings; }

    // --- stepping --------------------------------------------------------------
    void stepUpClick(CellId id);
    void stepDownClick(CellId id);
    void CmdButton_LAT_HEMI_Click();
    void CmdButton_LONG_HEMI_Click();
#define LUMORA_STEP(CELL)                                      \
    void CmdButton_##CELL##_UP_Click() { stepUpClick(CELL); }  \
    void CmdButton_##CELL##_DN_Click() { stepDownClick(CELL); }
    LUMORA_STEP(LAT_DEGX10) LUMORA_STEP(LAT_DEGX1) LUMORA_STEP(LAT_MINX10) LUMORA_STEP(LAT_MINX1)
    LUMORA_STEP(LAT_MINX01) LUMORA_STEP(LAT_MINX001) LUMORA_STEP(LONG_DEGX100) LUMORA_STEP(LONG_DEGX10)
    LUMORA_STEP(LONG_DEGX1) LUMORA_STEP(LONG_MINX10) LUMORA_STEP(LONG_MINX1) LUMORA_STEP(LONG_MINX01)
    LUMORA_STEP(LONG_MINX001) LUMORA_STEP(BRGX100) LUMORA_STEP(BRGX10) LUMORA_STEP(BRGX1)
#undef LUMORA_STEP

    // --- the subsystems' buttons -------------------------------------------------
    void CmdButton_POSIT_SOURCE_Click()
    {
        probePortIfPending();
        instruments_.CmdButton_POSIT_SOURCE_Click();
    }
    void CmdButton_DF_SOURCE_Click()
    {
        probePortIfPending();
        instruments_.CmdButton_DF_SOURCE_Click();
    }
    void CmdButton_COMM_PORT_Click()
    {
        probePortIfPending();
        instruments_.CmdButton_COMM_PORT_Click();
    }
    void CmdButton_ADD_PLOT_Click()
    {
        finishStartUp();
        plotter_.CmdButton_ADD_PLOT_Click();
    }
    void CmdButton_RANGE_Click() { plotter_.CmdButton_RANGE_Click(); }
    void CmdButton_TIMER_Click() { plotter_.CmdButton_TIMER_Click(); }
    // The operator drops a bearing from the fix, or brings it back.
    void toggleFixExclusion(int plot) { liveFix_.toggleExcluded(plot); }

    // --- colours ------------------------------------------------------------------
    void cmdbutton_DISPLAY_BACKGROUND_COLOR_Click();
    void cmdbutton_BUTTON_BACKGROUND_COLOR_Click();
    void cmdbutton_LEGEND_TEXT_COLOR_Click();
    void CmdButton_VECTOR_COLOR_Click();
    void CmdButton_DEFAULT_COLORS_Click();
    void Picture_BUTTON_BACKGROUND_COLOR_Click();
    void Picture_LEGEND_TEXT_COLOR_Click();
    void Picture_DISPLAY_BACKGROUND_COLOR_Click() {}
    void Picture_VECTOR_COLOR_Click() {}
    void cmdbutton_EXIT_Click(); // HIDE OPTIONS

    // --- what the windows show ------------------------------------------------------
    const MainControls& controls() const { return m_; }
    const OptionsControls& options() const { return o_; }
    const Instruments& instruments() const { return instruments_; }
    Instruments& instruments() { return instruments_; }
    const Plotter& plotter() const { return plotter_; }
    Plotter& plotter() { return plotter_; }
    const Hunt& hunt() const { return plotter_.hunt(); }
    const LiveFix& liveFix() const { return liveFix_; }
    const HuntSession& session() const { return session_; }
    HuntSession& session() { return session_; }

    // --- the journal and continuing a hunt ------------------------------------------
    // Chosen on the command line; read by startUp().
    void setStartOptions(const StartOptions& options) { start_ = options; }
    // Takes up the hunt in `file` (a journal or its hunt file; empty: the
    // most recent journal in the data folder that holds a plot). On failure the current
    // hunt goes on and `error` says why.
    bool continueHunt(const QString& file, QString* error = nullptr);
    const Journal& journal() const { return journal_; }
    Journal& journal() { return journal_; }
    // The track recorded before the hunt was taken up again.
    const std::vector<JournalTrackPoint>& continuedTrack() const { return continuedTrack_; }
    // The run before this one ended without EXIT: its journal, when it
    // had plots, and the text that offers to continue it (empty: none).
    const QString& unfinishedJournal() const { return unfinishedJournal_; }
    const QString& unfinishedText() const { return unfinishedText_; }
    // The hunt under way as GPX, GeoJSON or CSV.
    enum class ExportFormat { Gpx, GeoJson, Csv };
    QByteArray exportDocument(ExportFormat format) const;
    // This station's name in the bearings' identities (Lumora.ini's
    // "station", else from the host name).
    static QString defaultStation(const QString& hostName);

signals:
    // A recorded hunt was taken up: plots, exclusions, track and fix.
    void huntContinued();
    // EXIT asks the main window to close, through the same confirmation as
    // any other close.
    void closeWanted();
    // The position's line changed (start-up, the command line, a menu).
    void positionFeedChanged(lumora::PositionFeed feed);

private:
    // PlotSource
    bool positionPresent() const override;
    bool bearingLive() const override;
    Origin positionOrigin() const override;
    Origin bearingOrigin() const override;
    std::optional<int> bearingQuality() const override;
    std::optional<GeoPoint> preciseObserver() const override;

    void followDisplayedPosition();
    void readSettings();
    void applyPositionFeed(PositionFeed feed, const GpsdServer& server, bool remember);
    void writeSettings();
    void applySettings(const SettingsValues& v);
    SettingsValues currentSettings() const;

    void applyDisplayBackground(int32_t c);
    void applyButtonBackground(int32_t c);
    void applyLegendText(int32_t c);
    void applyVectorColour(int32_t c);

    void reportFileError(const QString& path, const QString& reason);
    // Messages wait until the action that raised them is over: a box's
    // event loop runs the timers and the line.
    void report(const QString& text);
    void showReports();

    QString dataFolder_;
    SerialPort& MSComm1;
    Clock& clock_;
    Dialogs& dialogs_;
    MainControls m_;
    OptionsControls o_;
    Instruments instruments_;
    Plotter plotter_;
    LiveFix liveFix_;
    HuntSession session_;

    std::optional<GpsdServer> commandLineGpsd_;
    GpsdServer gpsdServer_;
    QString identBeforeNotice_; // the label a bearing notice stands in for

    void probePort();
    void probePortIfPending();
    void startJournal(const QString& stamp);
    void findUnfinished();
    QString stationName() const;

    Journal journal_;
    StartOptions start_;
    std::vector<JournalTrackPoint> continuedTrack_;
    QString unfinishedJournal_, unfinishedText_;
    bool freshHunt_ = false; // this run's own hunt, with nothing taken yet
    bool huntPending_ = false;       // the new hunt's files wait for finishStartUp()
    bool unfinishedPending_ = false; // and so does the look for an unfinished hunt
    bool defaultsPending_ = false;   // and the defaults for a missing or damaged Vantor.ini
    bool deferWrites_ = false;       // startUp(FixFiles::Later) until finishStartUp()
    bool probePending_ = false;      // the port's probe too

    QStringList pendingReports_;
    QString reportShown_;
    bool reportsPosted_ = false;
    bool showingReports_ = false;
};

} // namespace lumora
