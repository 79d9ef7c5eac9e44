/*
 * Reads and writes Map.ini's window place and view flags. parseMapIni gathers every Group/key line
 * into a map, then takes each value it knows through range or truth checks and falls back to
 * defaults otherwise. formatMapIni writes the same layout back, with the Window group only when
 * there is a place.
 */
#include "map/MapIni.h"

#include <QList>

#include <map>

namespace lumora {

namespace {

// Read as a 64-bit number before the range test, so a huge value is rejected instead of wrapping
// into range.
std::optional<int> wholeNumber(const QByteArray& text, int lowest, int highest)
{
    bool ok = false;
    const qlonglong v = text.trimmed().toLongLong(&ok);
    if (!ok || v < lowest || v > highest)
        return std::nullopt;
    return int(v);
}

std::optional<bool> truth(const QByteArray& text)
{
    // Case-insensitive, so "Yes" and "ON" read as true; any other text is unknown and leaves the
    // caller's fallback.
    const QByteArray t = text.trimmed().toLower();
    if (t == "true" || t == "1" || t == "yes" || t == "on")
        return true;
    if (t == "false" || t == "0" || t == "no" || t == "off")
        return false;
    return std::nullopt;
}

} // namespace

MapIniValues parseMapIni(const QByteArray& bytes)
{
    MapIniValues v;
    // Oversized input yields all the defaults: no place, the day palette, tiles on.
    if (bytes.size() > kMapIniByteLimit)
        return v;
    std::map<QByteArray, QByteArray> keys; // "Group/key" -> value; the last line wins
    QByteArray group;
    for (QByteArray line : bytes.split('\n')) {
        // Trimming also drops a trailing '\r', so a file with CRLF line ends reads the same.
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(';') || line.startsWith('#'))
            continue;
        if (line.startsWith('[') && line.endsWith(']')) {
            group = line.mid(1, line.size() - 2).trimmed();
            continue;
        }
        const qsizetype eq = line.indexOf('=');
        // A line with no '=' or with an empty key is skipped; the value is everything after the
        // first '=', so it may itself contain '='.
        if (eq <= 0)
            continue;
        keys[group + '/' + line.left(eq).trimmed()] = line.mid(eq + 1);
    }
    const auto number = [&](const char* key, int lowest, int highest) -> std::optional<int> {
        const auto it = keys.find(QByteArray(key));
        return it == keys.end() ? std::nullopt : wholeNumber(it->second, lowest, highest);
    };
    const auto x = number("Window/x", -kMapFarthestCorner, kMapFarthestCorner);
    const auto y = number("Window/y", -kMapFarthestCorner, kMapFarthestCorner);
    const auto w = number("Window/width", kMapSmallestSide, kMapLargestSide);
    const auto h = number("Window/height", kMapSmallestSide, kMapLargestSide);
    // The place is all or nothing: width=50, below kMapSmallestSide, leaves no place at all.
    if (x && y && w && h)
        v.place = QRect(*x, *y, *w, *h);
    const auto flag = [&](const char* key, bool fallback) {
        const auto it = keys.find(QByteArray(key));
        if (it == keys.end())
            return fallback;
        return truth(it->second).value_or(fallback);
    };
    v.night = flag("View/night", false);
    v.tiles = flag("View/tiles", true);
    return v;
}

QByteArray formatMapIni(const MapIniValues& v)
{
    QByteArray out;
    // Without a place the Window group is left out, so it reads back as none.
    if (v.place) {
        out += "[Window]\n";
        out += "x=" + QByteArray::number(v.place->x()) + '\n';
        out += "y=" + QByteArray::number(v.place->y()) + '\n';
        out += "width=" + QByteArray::number(v.place->width()) + '\n';
        out += "height=" + QByteArray::number(v.place->height()) + '\n';
        out += '\n';
    }
    out += "[View]\n";
    out += QByteArray("night=") + (v.night ? "true" : "false") + '\n';
    out += QByteArray("tiles=") + (v.tiles ? "true" : "false") + '\n';
    return out;
}

} // namespace lumora
