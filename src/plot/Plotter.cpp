#include "plot/Plotter.h"

#include "common/DataFolder.h"
#include "common/Numbers.h"
#include "plot/Geometry.h"
#include "plot/NumberText.h"

#include <QDir>

#include <algorithm>
#include <cmath>
#include <limits>

namespace lumora {

namespace {

struct RangeStep {
    const char* value;
    const char* caption; // shown once the selector has stepped onto it
    double miles;
};

// In selector order; a click moves one row on.
const RangeStep kRanges[] = {
    {"0", " DX   OFF", 0}, {"1", " DX   1 MI", 1},   {"2", " DX   2 MI", 2},   {"5", " DX   5 MI", 5},
    {"10", " DX  10 MI", 10}, {"20", " DX  20 MI", 20}, {"50", " DX  50 MI", 50},
};

struct TimerStep {
    const char* value;
    const char* caption;
    int seconds;
};

const TimerStep kTimers[] = {
    {"0", " TMR OFF", 0}, {"60", " TMR 1M", 60}, {"120", " TMR 2M", 120}, {"300", " TMR 5M", 300},
    {"600", " TMR 10M", 600},
};

template <typename Setting, size_t N, typename Step>
Setting next(Setting s, const Step (&)[N])
{
    return static_cast<Setting>((static_cast<size_t>(s) + 1) % N);
}

const RangeStep& rangeStep(RangeSetting s) { return kRanges[static_cast<size_t>(s)]; }
const TimerStep& timerStep(TimerSetting s) { return kTimers[static_cast<size_t>(s)]; }

} // namespace

QString timeStamp(const QDateTime& when)
{
    const QDate d = when.date();
    const QTime t = when.time();
    return QString::asprintf("%02d%02d%02d_%02d%02d%02d", d.month(), d.day(), d.year() % 100, t.hour(),
                             t.minute(), t.second());
}

Plotter::Plotter(MainControls& controls, const PlotSource& source, Clock& clock, Dialogs& dialogs, QObject* parent)
    : QObject(parent), c_(controls), source_(source), clock_(clock), dialogs_(dialogs), hunt_(this)
{
    Timer_BLINK.setInterval(3000);
    Timer_PLOT.setInterval(10000);
    connect(&Timer_BLINK, &QTimer::timeout, this, &Plotter::Timer_BLINK_Timer);
    connect(&Timer_PLOT, &QTimer::timeout, this, &Plotter::Timer_PLOT_Timer);
    connect(&hunt_, &Hunt::plotAdded, this, &Plotter::plotAdded);
    connect(&hunt_, &Hunt::restored, this, [this] { files_.reset(hunt_.plots()); });
    connect(&files_, &HuntFiles::written, this, &Plotter::filesWritten);
}

Plotter::~Plotter()
{
    // Those who hear of written plots may be gone already.
    QObject::disconnect(&files_, nullptr, this, nullptr);
    files_.flush();
}

QString Plotter::startHunt(const QString& dataFolder)
{
    const QString stamp = timeStamp(clock_.now());
    FILENAME_STRING_ = dataFolder + datafolder::keptHunt(stamp);
    CURRENT_FILENAME_ = dataFolder + datafolder::kCurrentHunt;
    files_.setPaths({FILENAME_STRING_, CURRENT_FILENAME_});
    files_.setColour(VECTOR_COLOR_);
    files_.clear();
    files_.flush();
    NEXT_PLOT_NUMBER_ = 1;
    nextSequence_ = 1;
    return stamp;
}

void Plotter::resumeHunt(const QString& dataFolder, const QString& huntFile, std::vector<Plot> plots)
{
    FILENAME_STRING_ = huntFile;
    CURRENT_FILENAME_ = dataFolder + QStringLiteral("Current_Hunt.kml");
    files_.setPaths({FILENAME_STRING_, CURRENT_FILENAME_});
    nextSequence_ = 1;
    for (const Plot& p : plots)
        if (p.station == station_)
            nextSequence_ = std::max(nextSequence_, p.sequence + 1);
    hunt_.restore(std::move(plots));
    BUILD_KML_FILE();
    Timer_BLINK_Timer();
}

void Plotter::stop()
{
    Timer_BLINK.stop();
    Timer_PLOT.stop();
    files_.flush();
}

// One plot from start to end. Nothing here opens a box: a box's event loop
// would run the timers and the serial line, and with them a plot inside
// this one. Problems are signalled, and shown once the action is over.
void Plotter::takePlot(bool timed)
{
    if (!source_.positionPresent())
        return;
    if (hunt_.size() == std::numeric_limits<int16_t>::max()) {
        emit problem(QStringLiteral("This hunt holds %1 plots, as many as one run can take. "
                                    "Restart Lumora to begin a new hunt file.")
                         .arg(hunt_.size()));
        return;
    }

    dialogs_.beep();
    c_.CmdButton_ADD_PLOT.setBackground(Paint::buttonFace());
    Timer_BLINK.start(3000);
    c_.CmdButton_ADD_PLOT.setEnabled(false);

    POSITION();
    // A timed plot marks where the observer was: no line, whatever the
    // range selector shows.
    const double miles = timed ? 0.0 : rangeStep(range_).miles;
    const bool live = source_.bearingLive();
    ENDPOINT(live ? miles : 0.0);
    const float endLongitude = DELTA_LONGITUDE_ + GLOBE_LONGITUDE_DEGREES_;
    const float endLatitude = DELTA_LATITUDE_ + GLOBE_LATITUDE_DEGREES_;
    if (!std::isfinite(GLOBE_LATITUDE_DEGREES_) || !std::isfinite(GLOBE_LONGITUDE_DEGREES_)
        || !std::isfinite(endLongitude) || !std::isfinite(endLatitude)) {
        emit problem(QStringLiteral("No plot was taken: at latitude %1 the bearing line has no end point. "
                                    "Set a latitude below 90 degrees.")
                         .arg(numberText(GLOBE_LATITUDE_DEGREES_)));
        return;
    }
    // Only a hand-edited settings file gets the digits past the poles or
    // the date line; no viewer takes such a position.
    if (std::fabs(GLOBE_LATITUDE_DEGREES_) > 90.0f || std::fabs(GLOBE_LONGITUDE_DEGREES_) > 180.0f) {
        emit problem(QStringLiteral("No plot was taken: latitude %1, longitude %2 lies beyond the globe. "
                                    "Set a latitude of at most 90 and a longitude of at most 180 degrees.")
                         .arg(numberText(GLOBE_LATITUDE_DEGREES_), numberText(GLOBE_LONGITUDE_DEGREES_)));
        return;
    }

    Plot p;
    p.time = clock_.now();
    p.latitude = GLOBE_LATITUDE_DEGREES_;
    p.longitude = GLOBE_LONGITUDE_DEGREES_;
    const PositionInput shown = displayedPosition();
    p.digits = shown.digits;
    p.latHemisphere = shown.latHemisphere;
    p.longHemisphere = shown.longHemisphere;
    p.bearing = static_cast<int>(100 * leadingNumber(c_.cells[BRGX100].readValue())
                                 + 10 * leadingNumber(c_.cells[BRGX10].readValue())
                                 + leadingNumber(c_.cells[BRGX1].readValue()));
    p.lengthMiles = live ? miles : 0.0;
    p.kind = timed ? PlotKind::Timed : p.lengthMiles > 0 ? PlotKind::Bearing : PlotKind::Mark;
    p.endLatitude = endLatitude;
    p.endLongitude = endLongitude;
    p.positionFrom = source_.positionOrigin();
    p.bearingFrom = source_.bearingOrigin();
    if (p.bearingFrom == Origin::Df && p.hasLine())
        p.quality = source_.bearingQuality();
    if (p.positionFrom == Origin::Gps)
        p.preciseObserver = source_.preciseObserver();
    p.row = plotRow(GLOBE_LATITUDE_DEGREES_, GLOBE_LONGITUDE_DEGREES_, endLatitude, endLongitude,
                    clock_.timeOfDayText());
    p.station = station_;
    p.sequence = nextSequence_++;

    // On disk before the plot counts as taken: before the hunt files and
    // the fix.
    p.number = hunt_.size() + 1;
    if (log_)
        log_->recordPlot(p);

    // Every plot takes a number of its own, also during the generating state.
    takingPlot_ = true;
    const Plot& added = hunt_.add(std::move(p));
    takingPlot_ = false;
    c_.CmdButton_ADD_PLOT.setCaption(QStringLiteral("GENERATING PLOT %1").arg(added.number));
    // Recorded once the hunt files hold it: at once while the hunt is
    // small, else when the writer's thread is done.
    ownWaiting_.emplace_back(files_.generation(), added);
    BUILD_KML_FILE();
}

void Plotter::plotAdded(const Plot& plot)
{
    files_.add(plot);
    if (takingPlot_)
        return;
    // Another station's bearing (the team adds them to the hunt).
    // Written on the writer's thread, however small: twenty stations
    // plotting every second would otherwise wait on the disk here.
    othersWaiting_.emplace(files_.generation(), plot);
    emit othersAdded(plot);
    files_.setColour(VECTOR_COLOR_);
    files_.write(false);
}

void Plotter::filesWritten(quint64 generation, const QStringList& failures)
{
    // Each of our plots hears of a failure; other stations' bearings, which
    // may come many a second, only of a new one.
    const bool ours = !ownWaiting_.empty() && ownWaiting_.front().first <= generation;
    const QString failure = failures.join(QLatin1Char('\n'));
    if (!failure.isEmpty() && (ours || failure != lastFailure_))
        emit problem(QStringLiteral("Lumora could not write the hunt file:\n%1\n\nThe plots are kept and are "
                                    "written with the next plot.")
                         .arg(failure));
    lastFailure_ = failure;
    while (!ownWaiting_.empty() && ownWaiting_.front().first <= generation) {
        const Plot plot = std::move(ownWaiting_.front().second);
        ownWaiting_.pop_front();
        emit plotRecorded(plot);
    }
    if (othersWaiting_ && othersWaiting_->first <= generation) {
        const Plot plot = std::move(othersWaiting_->second);
        othersWaiting_.reset();
        emit othersRecorded(plot);
    }
}

PositionInput Plotter::displayedPosition() const
{
    PositionInput in;
    for (int i = 0; i < kPositionCells; ++i)
        in.digits[static_cast<size_t>(i)] = c_.cells[static_cast<size_t>(i)].readValue();
    in.latHemisphere = c_.latHemisphere();
    in.longHemisphere = c_.longHemisphere();
    return in;
}

void Plotter::POSITION()
{
    const Position p = computePosition(displayedPosition());
    GLOBE_LATITUDE_DEGREES_ = p.latitude;
    GLOBE_LONGITUDE_DEGREES_ = p.longitude;
}

void Plotter::ENDPOINT(double range)
{
    const Offsets o = computeEndpoint(
        {c_.cells[BRGX100].readValue(), c_.cells[BRGX10].readValue(), c_.cells[BRGX1].readValue()},
        QString::number(range), GLOBE_LATITUDE_DEGREES_);
    DELTA_LATITUDE_ = o.deltaLatitude;
    DELTA_LONGITUDE_ = o.deltaLongitude;
}

void Plotter::BUILD_KML_FILE()
{
    files_.setColour(VECTOR_COLOR_);
    files_.write();
}

void Plotter::Timer_BLINK_Timer()
{
    c_.CmdButton_ADD_PLOT.setBackground(Paint::value(c_.BUTTON_BC));
    Timer_BLINK.stop();
    c_.CmdButton_ADD_PLOT.setEnabled(true);
    NEXT_PLOT_NUMBER_ = saturateInt16(hunt_.size() + 1.0);
    c_.CmdButton_ADD_PLOT.setCaption(QStringLiteral("ADD PLOT %1").arg(NEXT_PLOT_NUMBER_));
}

void Plotter::CmdButton_RANGE_Click()
{
    range_ = next(range_, kRanges);
    c_.CmdButton_RANGE.setCaption(QLatin1String(rangeStep(range_).caption));
    c_.CmdButton_RANGE.setValue(QLatin1String(rangeStep(range_).value));
}

void Plotter::CmdButton_TIMER_Click()
{
    PLOT_TIMER_ = 0;
    timer_ = next(timer_, kTimers);
    c_.CmdButton_TIMER.setCaption(QLatin1String(timerStep(timer_).caption));
    c_.CmdButton_TIMER.setValue(QLatin1String(timerStep(timer_).value));
    if (timer_ == TimerSetting::Off)
        Timer_PLOT.stop();
    else
        Timer_PLOT.start();
}

void Plotter::Timer_PLOT_Timer()
{
    PLOT_TIMER_ = saturateInt16(PLOT_TIMER_ + 10.0);
    if (timerStep(timer_).seconds > PLOT_TIMER_)
        return;
    PLOT_TIMER_ = 0;
    if (c_.cells[LAT_DEGX10].showsGlyph(Face::Dash))
        return;
    takePlot(true);
}

} // namespace lumora
