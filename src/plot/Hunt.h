#pragma once
// The hunt: every plot of this run, in order, as numbers. The hunt files
// are rendered from it. plotAdded comes before any file is written; what
// must follow the files (the fix, the map) takes the application's ordered
// path after a plot instead.

#include "common/ControlTypes.h"
#include "common/GeoPoint.h"
#include "plot/KmlDocument.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <array>
#include <deque>
#include <optional>
#include <vector>

namespace lumora {

enum class PlotKind : uint8_t {
    Bearing, // a bearing line of the chosen length
    Mark,    // DX OFF: where the observer stood, no line
    Timed,   // the plot timer's mark, no line
};

enum class Origin : uint8_t { Manual, Gps, Df };

struct Plot {
    int number = 0;
    QDateTime time;   // local date and time, with its zone
    // The observer as the plot computed it: the single-precision values
    // the file shows, and the display's digits they came from.
    float latitude = 0;
    float longitude = 0;
    std::array<QString, 13> digits;
    LatHemisphere latHemisphere = LatHemisphere::North;
    LongHemisphere longHemisphere = LongHemisphere::East;
    int bearing = 0;         // degrees from north, as the display showed it
    double lengthMiles = 0;  // 0: no line
    float endLatitude = 0;   // the line's end as the file shows it
    float endLongitude = 0;
    PlotKind kind = PlotKind::Bearing;
    Origin positionFrom = Origin::Manual;
    Origin bearingFrom = Origin::Manual;
    PlotRow row;             // the plot's text in the hunt file

    // The bearing's identity across a team's hunt: the station that took
    // it and that station's own sequence number ("VAN2-7"). The number
    // above is what the operator sees.
    QString station;
    quint32 sequence = 0;
    // The DF unit's own quality figure 0-9 ("%045/7"), when it sent one.
    std::optional<int> quality;
    // The observer at the receiver's full precision, when a receiver gave
    // the position (the file's values are on the display's 0.01' grid).
    std::optional<GeoPoint> preciseObserver;

    QString identity() const { return station + QLatin1Char('-') + QString::number(sequence); }

    bool hasLine() const { return lengthMiles > 0; }
};

class Hunt : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // A deque: a hunt of a hundred thousand team bearings grows without
    // moving every plot at once (a long stall of the window).
    const std::deque<Plot>& plots() const { return plots_; }
    int size() const { return static_cast<int>(plots_.size()); }
    // Numbers the plot (one more than the last) and announces it.
    const Plot& add(Plot plot);
    // The plots of a hunt taken up again (numbered 1..n, as recorded).
    void restore(std::vector<Plot> plots);

    // The hunt file's text, lines in CR LF, the plots in the order they
    // were taken.
    QByteArray document(const QString& vectorColour) const;

signals:
    void plotAdded(const lumora::Plot& plot);
    // Every plot was replaced (a hunt continued).
    void restored();

private:
    std::deque<Plot> plots_;
};

// Where a plot is recorded before it counts as taken (the journal). A
// failure is the recorder's to report; the plot is taken all the same.
class PlotLog {
public:
    virtual ~PlotLog() = default;
    virtual void recordPlot(const Plot& plot) = 0;
};

// The plot's text in the hunt file, from its numbers.
PlotRow plotRow(float latitude, float longitude, float endLatitude, float endLongitude, const QString& name);

} // namespace lumora
