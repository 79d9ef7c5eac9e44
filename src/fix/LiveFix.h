#pragma once
// The fix kept up to date as the hunt grows: a new estimate at every plot,
// the label text from where the operator stands now, and the files for the
// globe (Current_Fix.kml, Live_Hunt.kml and the fix icon).

#include "fix/FixEstimate.h"
#include "plot/Hunt.h"

#include <QObject>
#include <QString>
#include <optional>
#include <set>

namespace lumora {

class LiveFix : public QObject {
    Q_OBJECT
public:
    LiveFix(const Hunt& hunt, QObject* parent = nullptr);

    // Writes the live document, the icon and an empty fix into `folder`.
    void start(const QString& folder);
    // Where the operator stands now (a GPS fix); the label follows.
    void setOperatorPosition(double latitude, double longitude);

    // The operator drops a bearing from the fix (the map's click) or brings
    // it back; the fix, the label and Current_Fix.kml follow at once. The
    // plot stays in the hunt file.
    void setExcluded(int plot, bool excluded);
    void toggleExcluded(int plot) { setExcluded(plot, !isExcluded(plot)); }
    bool isExcluded(int plot) const { return excluded_.count(plot) > 0; }
    const std::set<int>& excluded() const { return excluded_; }
    // The exclusions of a hunt taken up again; the fix follows.
    void restoreExclusions(const std::set<int>& excluded);

    const FixResult& fix() const { return fix_; }
    const QString& label() const { return label_; }

signals:
    void labelChanged(const QString& text);
    // A new estimate (after a plot or an exclusion).
    void fixChanged();
    // The operator dropped a plot from the fix, or brought it back.
    void exclusionChanged(int plot, bool excluded);
    // A file for the globe could not be written.
    void problem(const QString& text);

private:
    void update();
    void showLabel();
    void write(const QString& name, const QByteArray& bytes);

    const Hunt& hunt_;
    QString folder_;
    FixResult fix_;
    std::optional<GeoPoint> here_;
    QString label_;
    std::set<int> excluded_;
};

} // namespace lumora
