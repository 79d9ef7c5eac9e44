#pragma once
// Reading back what an operator sees: the faces of the digit cells, how
// many time-out ticks a display lasts, and the plots in the hunt file.

#include "app/Form_Kest_Bearcast.h"
#include "support/TestUtil.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

namespace lumora::test {

inline std::vector<Face> faces(const Form_Kest_Bearcast& f, int first, int last)
{
    std::vector<Face> out;
    for (int i = first; i <= last; ++i)
        out.push_back(f.controls().cells[static_cast<size_t>(i)].face());
    return out;
}

// Every cell from `first` to `last` shows a dash.
inline bool dashed(const Form_Kest_Bearcast& f, int first, int last)
{
    for (int i = first; i <= last; ++i)
        if (!f.controls().cells[static_cast<size_t>(i)].showsGlyph(Face::Dash))
            return false;
    return true;
}

// Ticks the time-out timer until the cells show dashes and returns the
// tick that put them there. 0 when the faces changed to anything else on
// the way, or no dashes came within `limit` ticks: a display that blanks
// a tick early or late gives another count than the one expected.
inline int ticksUntilDashed(Form_Kest_Bearcast& f, int first, int last, int limit = 30)
{
    const std::vector<Face> shown = faces(f, first, last);
    for (int tick = 1; tick <= limit; ++tick) {
        f.instruments().Timer_TIMEOUT_Timer();
        if (dashed(f, first, last))
            return tick;
        if (faces(f, first, last) != shown)
            return 0;
    }
    return 0;
}

inline int placemarks(const QString& path)
{
    return static_cast<int>(fileBytes(path).count("<Placemark>"));
}

// The coordinates of placemark n (1-based) in a hunt file: its point, then
// the start and end of its line, each as "longitude,latitude,0".
inline QStringList placemarkCoordinates(const QString& path, int n)
{
    const QByteArray doc = fileBytes(path);
    qsizetype at = -1;
    for (int seen = 0; seen < n; ++seen) {
        at = doc.indexOf("<Placemark>", at + 1);
        if (at < 0)
            return {};
    }
    const qsizetype end = doc.indexOf("</Placemark>", at);
    QStringList out;
    for (qsizetype open = doc.indexOf("<coordinates>", at); open >= 0 && open < end;
         open = doc.indexOf("<coordinates>", open + 1)) {
        const qsizetype from = open + 13;
        const qsizetype close = doc.indexOf("</coordinates>", from);
        for (const QByteArray& item : doc.mid(from, close - from).simplified().split(' '))
            if (!item.isEmpty())
                out << QString::fromLatin1(item);
    }
    return out;
}

// ADD PLOT pressed: the new placemark's point, line start and line end as
// the hunt file holds them; empty when no plot was taken.
inline QStringList addPlot(Form_Kest_Bearcast& f)
{
    const QString path = f.plotter().CURRENT_FILENAME();
    const int before = placemarks(path);
    f.CmdButton_ADD_PLOT_Click();
    if (placemarks(path) != before + 1)
        return {};
    return placemarkCoordinates(path, before + 1);
}

} // namespace lumora::test
