#pragma once
// The fix as the operator sees it: the one-line label, the fix file for the
// virtual globe, the live document that reloads both files, and its icon.

#include "common/DataFolder.h"
#include "common/Geodesy.h"
#include "fix/FixEstimate.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <optional>

namespace lumora {

inline const QString kFixIconFile = datafolder::kFixIcon;
inline const QString kCurrentFixFile = datafolder::kCurrentFix;
inline const QString kLiveHuntFile = datafolder::kLiveHunt;

// "FIX ... n OF m BEARINGS" or "NO FIX: REASON"; at most 100 characters.
// With the operator's position, the distance and bearing to the fix.
QString fixLabel(const FixResult& fix, const std::optional<GeoPoint>& from = std::nullopt);

// Current_Fix.kml: the fix, its ellipse and what went into it. Lines end in CR LF.
QByteArray currentFixKml(const FixResult& fix, const QDateTime& time);

// Live_Hunt.kml: network links that reload the hunt and the fix every 2 s.
QByteArray liveHuntKml();

// The fix icon, shipped with the program.
QByteArray fixIconPng();
// Writes the icon into `folder` beside the fix file, as every data file is
// written (whole, never through a link); false and why when it cannot.
bool writeFixIcon(const QString& folder, QString* reason = nullptr);

} // namespace lumora
