#pragma once
// Every file Lumora keeps in its data folder (~/Vantor/), by name.

#include <QRegularExpression>
#include <QString>

namespace lumora::datafolder {

inline const QString kSettings = QStringLiteral("Vantor.ini");     // the 20-line settings
inline const QString kPreferences = QStringLiteral("Lumora.ini");  // the settings that came after
inline const QString kMapPlace = QStringLiteral("Map.ini");        // the map window's place
inline const QString kLock = QStringLiteral("Lumora.lock");        // one Lumora per folder
inline const QString kCurrentHunt = QStringLiteral("Current_Hunt.kml");
inline const QString kCurrentFix = QStringLiteral("Current_Fix.kml");
inline const QString kLiveHunt = QStringLiteral("Live_Hunt.kml");
inline const QString kFixIcon = QStringLiteral("Lumora_Fix.png");
inline const QString kTiles = QStringLiteral("tiles");

// A run's kept hunt file and its journal: the time stamp MMDDYY_HHMMSS.
inline const QString kStampPattern =
    QStringLiteral("(?:0[1-9]|1[0-2])(?:0[1-9]|[12][0-9]|3[01])[0-9]{2}_(?:[01][0-9]|2[0-3])[0-5][0-9][0-5][0-9]");
inline QString keptHunt(const QString& stamp) { return stamp + QStringLiteral(".kml"); }
inline QString journal(const QString& stamp) { return stamp + QStringLiteral(".jsonl"); }

// The files written whole through a temporary beside them (name, ".", six
// letters), which the start-up sweep removes when a crash left one: a
// regular expression for the names, the stamped ones included.
inline QString atomicallyWrittenPattern()
{
    QString names;
    for (const QString* n : {&kSettings, &kPreferences, &kMapPlace, &kCurrentHunt, &kCurrentFix, &kLiveHunt, &kFixIcon})
        names += QRegularExpression::escape(*n) + QLatin1Char('|');
    return QStringLiteral("(?:") + names + kStampPattern + QStringLiteral("\\.kml)");
}

} // namespace lumora::datafolder
