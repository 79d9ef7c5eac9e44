#pragma once
// Driving the application object as an operator would: settings files,
// step clicks, and reading the digits back.

#include "app/Form_Kest_Bearcast.h"
#include "app/Settings.h"

#include <QByteArray>
#include <QString>

namespace lumora::test {

// The display's digits from cell `first` to `last`.
inline QString digits(const Form_Kest_Bearcast& f, int first, int last)
{
    QString s;
    for (int i = first; i <= last; ++i)
        s += f.controls().cells[static_cast<size_t>(i)].readValue();
    return s;
}
inline QString latDigits(const Form_Kest_Bearcast& f) { return digits(f, LAT_DEGX10, LAT_MINX001); }
inline QString longDigits(const Form_Kest_Bearcast& f) { return digits(f, LONG_DEGX100, LONG_MINX001); }
inline QString bearingDigits(const Form_Kest_Bearcast& f) { return digits(f, BRGX100, BRGX1); }

// A settings file with the default colours and port and the given position:
// thirteen digits and the two hemisphere letters, as a hand edit may leave
// them.
inline QByteArray settingsWithPosition(const QString& thirteen, const char* lat = "N", const char* lon = "W")
{
    SettingsValues v = defaultSettings();
    for (int i = 0; i < 13; ++i)
        v.position[static_cast<size_t>(i)] = thirteen.mid(i, 1);
    v.latHemisphere = latHemisphereOf(QString::fromLatin1(lat)).value_or(LatHemisphere::North);
    v.longHemisphere = longHemisphereOf(QString::fromLatin1(lon)).value_or(LongHemisphere::East);
    return formatSettings(v);
}

// Steps the bearing cells up from 000 to the three digits given, as the
// operator's clicks would.
inline void setBearing(Form_Kest_Bearcast& f, const char* b)
{
    const CellId ids[3] = {BRGX100, BRGX10, BRGX1};
    for (int i = 0; i < 3; ++i) {
        const int want = b[i] - '0';
        for (int guard = 0; guard < 10 && f.controls().cells[ids[i]].readValue() != QString::number(want); ++guard)
            f.stepUpClick(ids[i]);
    }
}

} // namespace lumora::test
