#pragma once
// Taking plots: ADD PLOT, the range and plot-timer selectors with their
// timers, the geometry of one plot, and the hunt files it is written to.

#include "common/Seams.h"
#include "display/Controls.h"
#include "plot/Geometry.h"
#include "plot/Hunt.h"
#include "plot/HuntFiles.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>

namespace lumora {

// What the plot action asks of the rest of the program.
class PlotSource {
public:
    virtual ~PlotSource() = default;
    // A position is there: entered by hand, or the GPS is alive.
    virtual bool positionPresent() const = 0;
    // The bearing may be drawn: entered by hand, or the DF unit is alive.
    virtual bool bearingLive() const = 0;
    virtual Origin positionOrigin() const = 0;
    virtual Origin bearingOrigin() const = 0;
    // The DF unit's quality figure of the bearing on the display.
    virtual std::optional<int> bearingQuality() const { return std::nullopt; }
    // The receiver's position at full precision, while it gives the position.
    virtual std::optional<GeoPoint> preciseObserver() const { return std::nullopt; }
};

enum class RangeSetting : uint8_t { Off, Mi1, Mi2, Mi5, Mi10, Mi20, Mi50 };
enum class TimerSetting : uint8_t { Off, Min1, Min2, Min5, Min10 };

class Plotter : public QObject {
    Q_OBJECT
public:
    Plotter(MainControls& controls, const PlotSource& source, Clock& clock, Dialogs& dialogs,
            QObject* parent = nullptr);
    ~Plotter() override;

    // Names the run's hunt files in the data folder and writes them empty;
    // returns the run's time stamp (MMDDYY_HHMMSS).
    QString startHunt(const QString& dataFolder);
    // Takes up a recorded hunt: its plots are written whole into
    // `huntFile` (the original run's file) and Current_Hunt.kml in
    // `dataFolder`, and numbering goes on after the last.
    void resumeHunt(const QString& dataFolder, const QString& huntFile, std::vector<Plot> plots);
    // The journal, or whatever records a plot before it counts as taken.
    void setLog(PlotLog* log) { log_ = log; }
    // This station's name in the bearings' identities.
    void setStation(const QString& station) { station_ = station; }
    const QString& station() const { return station_; }
    // The timers stopped and the hunt files written whole.
    void stop();

    void CmdButton_ADD_PLOT_Click() { takePlot(false); }
    void CmdButton_RANGE_Click();
    void CmdButton_TIMER_Click();
    void Timer_BLINK_Timer();
    void Timer_PLOT_Timer();
    void POSITION();
    // The position the displays hold, as a plot reads it.
    PositionInput displayedPosition() const;
    // The offsets of a line of `range` statute miles.
    void ENDPOINT(double range);
    // Asks for the hunt files to hold every plot (written at once while
    // the hunt is small, else on the writer's thread).
    void BUILD_KML_FILE();
    const HuntFiles& huntFiles() const { return files_; }
    HuntFiles& huntFiles() { return files_; }

    void setVectorColour(const QString& text) { VECTOR_COLOR_ = text; }

    const Hunt& hunt() const { return hunt_; }
    // Other stations' bearings join the hunt through this.
    Hunt& hunt() { return hunt_; }
    RangeSetting range() const { return range_; }
    int16_t NUMBER_OF_PLOTS() const { return static_cast<int16_t>(hunt_.size()); }
    int16_t NEXT_PLOT_NUMBER() const { return NEXT_PLOT_NUMBER_; }
    int16_t PLOT_TIMER() const { return PLOT_TIMER_; }
    const QString& FILENAME_STRING() const { return FILENAME_STRING_; }
    const QString& CURRENT_FILENAME() const { return CURRENT_FILENAME_; }
    const QString& VECTOR_COLOR() const { return VECTOR_COLOR_; }
    float GLOBE_LATITUDE_DEGREES() const { return GLOBE_LATITUDE_DEGREES_; }
    float GLOBE_LONGITUDE_DEGREES() const { return GLOBE_LONGITUDE_DEGREES_; }
    const QTimer& blinkTimer() const { return Timer_BLINK; }
    const QTimer& plotTimer() const { return Timer_PLOT; }

signals:
    // Something the operator must hear of, once the action is over.
    void problem(const QString& text);
    // A plot is taken and the hunt files hold it (or said why not).
    void plotRecorded(const lumora::Plot& plot);
    // The hunt files hold other stations' bearings up to `plot`, the
    // newest of those that came since the last such signal.
    void othersRecorded(const lumora::Plot& plot);
    // Another station's bearing is in the hunt; its files follow.
    void othersAdded(const lumora::Plot& plot);

private:
    void takePlot(bool timed);
    void plotAdded(const Plot& plot);
    void filesWritten(quint64 generation, const QStringList& failures);

    MainControls& c_;
    const PlotSource& source_;
    Clock& clock_;
    Dialogs& dialogs_;
    Hunt hunt_;
    HuntFiles files_;
    bool takingPlot_ = false;
    // Plots waiting for the hunt files to hold them, with the generation
    // that will: our own each, another station's the newest only.
    std::deque<std::pair<quint64, Plot>> ownWaiting_;
    std::optional<std::pair<quint64, Plot>> othersWaiting_;
    QString lastFailure_; // of the last write, empty when it went well
    QTimer Timer_BLINK, Timer_PLOT;
    RangeSetting range_ = RangeSetting::Mi5;
    TimerSetting timer_ = TimerSetting::Off;

    QString FILENAME_STRING_;
    QString CURRENT_FILENAME_;
    QString VECTOR_COLOR_;
    float GLOBE_LATITUDE_DEGREES_ = 0;
    float GLOBE_LONGITUDE_DEGREES_ = 0;
    float DELTA_LATITUDE_ = 0;
    float DELTA_LONGITUDE_ = 0;
    int16_t NEXT_PLOT_NUMBER_ = 1;
    int16_t PLOT_TIMER_ = 0;

    PlotLog* log_ = nullptr;
    QString station_ = QStringLiteral("LUMORA");
    quint32 nextSequence_ = 1;
};

// The run's time stamp: month, day, year, "_", hours, minutes, seconds.
QString timeStamp(const QDateTime& when);

} // namespace lumora
