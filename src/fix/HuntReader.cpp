/*
 * Reads a KML hunt file back into plots. A streaming XmlScanner walks the document once: readHunt
 * checks its structure (a kml root, then a Document whose placemarks each hold one observer Point
 * and one two-point LineString), and readPlacemark gathers each placemark's parts. For each plot,
 * recover inverts the flat-earth drawing of its line to get a whole-degree bearing and the nearest
 * range step, while the observer comes from the Point. A structural fault rejects the whole file
 * with an error naming the part, while a plot whose coordinates are no place on the globe is only
 * skipped and listed. openHuntFile and readHuntFile add file checks before reading, and
 * huntBearings turns the plots that have a line into bearings for the fix.
 */
#include "fix/HuntReader.h"

#include "common/AtomicFile.h"
#include "fix/XmlScanner.h"

#include <QBuffer>
#include <QFile>
#include <QStringList>
#include <array>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <charconv>
#include <limits>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace lumora {

namespace {

// The hunt files' flat-earth constants, as they were drawn.
constexpr double kTurn = 6.283;
// Statute miles per nautical mile, and degrees of arc per nautical mile (one sixtieth), used to
// turn a line's length in degrees back into statute miles.
constexpr double kStatutePerNautical = 1.152;
constexpr double kDegreesPerNauticalMile = 0.0166666666666667;
// The range steps a line can be drawn at, in statute miles; recover snaps to the nearest of these
// by ratio.
constexpr std::array<int, 6> kRanges = {1, 2, 5, 10, 20, 50};

struct Tuple {
    double longitude = 0;
    double latitude = 0;
};

// One number as KML writes it, whatever the locale; nan, inf and numbers
// too large for a double come back as such for the range check to name.
bool parseNumber(const char* first, const char* last, double& out)
{
    // std::from_chars does not accept a leading plus sign, so it is stepped over; a lone + is then
    // empty and fails.
    if (first < last && *first == '+')
        ++first;
    if (first == last)
        return false;
    const auto [end, ec] = std::from_chars(first, last, out);
    // The whole field must be the number: 1.5x fails here instead of reading as 1.5.
    if (end != last)
        return false;
    // An out-of-range value is stored as infinity, so offTheGlobe skips that one plot instead of
    // the whole file failing as malformed.
    if (ec == std::errc::result_out_of_range)
        out = std::numeric_limits<double>::infinity();
    else if (ec != std::errc())
        return false;
    return true;
}

bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

// Tuples "lon,lat[,alt]" separated by white space.
bool parseTuples(const QByteArray& text, std::vector<Tuple>& out)
{
    out.clear();
    const char* p = text.constData();
    const char* const end = p + text.size();
    for (;;) {
        while (p < end && isSpace(*p))
            ++p;
        if (p == end)
            return true;
        const char* tupleEnd = p;
        while (tupleEnd < end && !isSpace(*tupleEnd))
            ++tupleEnd;
        // Up to three field starts: longitude, latitude and an optional altitude, which is never
        // parsed. A third comma fails the tuple, and so does a tuple with no comma.
        const char* fields[4] = {p, nullptr, nullptr, nullptr};
        int count = 1;
        for (const char* q = p; q < tupleEnd; ++q) {
            if (*q != ',')
                continue;
            if (count == 3)
                return false;
            fields[count++] = q + 1;
        }
        if (count < 2)
            return false;
        Tuple t;
        // Each field ends just before the comma that opens the next; for 1.5,2.5,0 the longitude
        // is 1.5 and the latitude 2.5.
        if (!parseNumber(fields[0], fields[1] - 1, t.longitude)
            || !parseNumber(fields[1], count > 2 ? fields[2] - 1 : tupleEnd, t.latitude))
            return false;
        out.push_back(t);
        p = tupleEnd;
    }
}

// Why a plot's coordinates are no place on the globe, or empty.
QString offTheGlobe(const Tuple& observer, const Tuple& end)
{
    // Finiteness is checked for both points, but the latitude and longitude ranges only for the
    // first argument, which is why readHunt calls this once with the observer and once with the
    // line's start.
    if (!std::isfinite(observer.latitude) || !std::isfinite(observer.longitude) || !std::isfinite(end.latitude)
        || !std::isfinite(end.longitude))
        return QStringLiteral("a coordinate is not a finite number");
    if (std::fabs(observer.latitude) > 90)
        return QStringLiteral("latitude %1 is off the globe").arg(observer.latitude, 0, 'g', 10);
    if (std::fabs(observer.longitude) > 180)
        return QStringLiteral("longitude %1 is off the globe").arg(observer.longitude, 0, 'g', 10);
    return {};
}

// Inverse of the flat-earth end point: bearing in whole degrees and the
// range step it came from.
void recover(const Tuple& start, const Tuple& end, HuntPlot& plot)
{
    plot.latitude = start.latitude;
    plot.longitude = start.longitude;
    const double dLat = end.latitude - start.latitude;
    const double dLon = end.longitude - start.longitude;
    // A line of no length is a mark: bearing 0 and range 0, which huntBearings later leaves out.
    if (dLat == 0 && dLon == 0) {
        plot.bearing = 0;
        plot.rangeMiles = 0;
        return;
    }
    // With kTurn near 2π this is about the cosine of the latitude, which shrinks a longitude
    // difference to the scale of a latitude difference.
    const double c = std::sin(((90 - start.latitude) / 360) * kTurn);
    const double east = dLon * c;
    const double theta = std::atan2(dLat, east);
    // theta runs counter-clockwise from east, and 90 minus it in degrees is a compass bearing.
    // Because kTurn is not exactly 2π, due north comes out just below 0; the wrap makes that about
    // 359.997, rounding gives 360, and the final % 360 yields 0.
    double b = 90 - theta / kTurn * 360;
    b = std::fmod(b, 360.0);
    if (b < 0)
        b += 360;
    plot.bearing = static_cast<int>(std::lround(b)) % 360;
    // The length in degrees, times 60 nautical miles per degree, times 1.152 statute miles per
    // nautical mile.
    const double miles = std::hypot(dLat, east) / kDegreesPerNauticalMile * kStatutePerNautical;
    int best = kRanges[0];
    // Nearest step by ratio, not by difference: 3.3 miles is 1.65 times 2 but only 1.52 times less
    // than 5, so it snaps to 5. On a tie the earlier, smaller step stays.
    for (const int r : kRanges)
        if (std::fabs(std::log(miles / r)) < std::fabs(std::log(miles / best)))
            best = r;
    plot.rangeMiles = best;
}

// What a placemark holds, gathered in one pass over its elements.
struct Placemark {
    QString name;
    // The last coordinates text seen inside a Point and inside a LineString; each stays null until
    // one is seen.
    QByteArray point, line; // coordinates texts
    // How many of each geometry the placemark held; readHunt needs exactly one of each.
    int points = 0, lines = 0;
    // The name of the first other geometry found, which on its own rejects the file.
    QString otherGeometry;
};

bool isOtherGeometry(QByteArrayView name)
{
    return name == "Polygon" || name == "LinearRing" || name == "Model" || name == "Track" || name == "MultiTrack";
}

// Reads from just after <Placemark> to its end; false on a broken document.
bool readPlacemark(XmlScanner& xml, Placemark& m)
{
    // Tracks which geometry is open so that a coordinates element goes to the right field;
    // coordinates outside both are ignored.
    enum { None, InPoint, InLine } inside = None;
    // The scanner's depth just inside the Placemark; the loop ends at the end element that takes
    // the depth below it.
    const int depth = xml.depth();
    for (;;) {
        const XmlScanner::Token t = xml.next();
        if (t == XmlScanner::Invalid || t == XmlScanner::EndOfDocument)
            return false;
        if (t == XmlScanner::StartElement) {
            const QByteArrayView name = xml.name();
            if (name == "coordinates") {
                const QByteArray text = xml.elementText();
                if (text.isNull())
                    return false;
                if (inside == InPoint)
                    m.point = text;
                else if (inside == InLine)
                    m.line = text;
            } else if (name == "name" && xml.depth() == depth + 1) {
                // Only a name directly under the placemark counts, so a name in a nested element
                // cannot replace it; the trimmed name serves the fix-file hint.
                const QByteArray text = xml.elementText();
                if (text.isNull())
                    return false;
                m.name = QString::fromUtf8(text).trimmed();
            } else if (name == "Point") {
                ++m.points;
                inside = InPoint;
            } else if (name == "LineString") {
                ++m.lines;
                inside = InLine;
            } else if (isOtherGeometry(name) && m.otherGeometry.isEmpty()) {
                m.otherGeometry = QString::fromUtf8(name);
            }
        } else if (t == XmlScanner::EndElement) {
            if (xml.depth() < depth)
                return true;
            if (xml.name() == "Point" || xml.name() == "LineString")
                inside = None;
        }
    }
}

QString fixFileHint(const Placemark& m)
{
    // FIX and NO FIX are the names currentFixKml gives its placemark, so the error points the
    // operator to the hunt file instead.
    if (m.name == QLatin1String("FIX") || m.name == QLatin1String("NO FIX"))
        return QStringLiteral(" (a fix file, such as Current_Fix.kml; give the hunt file itself)");
    return {};
}

} // namespace

HuntRead readHunt(QIODevice& in, qint64 byteLimit)
{
    HuntRead result;
    XmlScanner xml(in, byteLimit);
    // Each failure clears plots and skipped, so a failed read never hands back part of a hunt; the
    // lambda returns a copy of the result for the caller to return.
    auto fail = [&](const QString& why) {
        result.ok = false;
        result.plots.clear();
        result.skipped.clear();
        result.error = why;
        return result;
    };
    auto notXml = [&] {
        // The scanner's byte limit is told apart from broken XML; byteLimit >> 20 is whole
        // megabytes, 64 with the default limit.
        if (xml.tooLarge())
            return fail(QStringLiteral("too large for a hunt file (more than %1 MB)").arg(byteLimit >> 20));
        return fail(QStringLiteral("not XML: %1").arg(xml.error()));
    };

    // Text before the root is stepped over; the first element must be kml, and the first element
    // inside it the Document.
    XmlScanner::Token t = xml.next();
    while (t == XmlScanner::Text) // cannot happen outside the root; kept simple
        t = xml.next();
    if (t != XmlScanner::StartElement)
        return notXml();
    if (xml.name() != "kml")
        return fail(QStringLiteral("not KML: the document element is <%1>").arg(QString::fromUtf8(xml.name())));
    // The Document, the first element inside <kml>.
    for (t = xml.next(); t == XmlScanner::Text; t = xml.next()) {
    }
    if (t == XmlScanner::Invalid || t == XmlScanner::EndOfDocument)
        return notXml();
    if (t != XmlScanner::StartElement || xml.name() != "Document") {
        if (t == XmlScanner::StartElement && xml.name() == "Folder")
            return fail(QStringLiteral("not a hunt file: no Document in the KML, its placemarks are in a Folder"));
        return fail(QStringLiteral("not a hunt file: no Document in the KML"));
    }

    // Elements deeper than this are inside the Document; the loop ends on the Document's own end
    // element.
    const int documentDepth = xml.depth();
    int number = 0;
    for (;;) {
        t = xml.next();
        if (t == XmlScanner::Invalid || t == XmlScanner::EndOfDocument)
            return notXml();
        if (t == XmlScanner::EndElement && xml.depth() < documentDepth)
            break;
        if (t != XmlScanner::StartElement)
            continue;
        const QByteArrayView name = xml.name();
        if (name == "NetworkLink")
            return fail(QStringLiteral("not a hunt file: it links to other files (<NetworkLink>), as Live_Hunt.kml "
                                       "does; give the hunt file itself, such as Current_Hunt.kml"));
        if (name == "Folder")
            return fail(QStringLiteral("not a hunt file: its placemarks are in a <Folder> (a Lumora hunt file "
                                       "holds them straight in its Document)"));
        if (name != "Placemark") {
            // A name, a style: what viewers add; they hold no plots.
            if (!xml.skipElement())
                return notXml();
            continue;
        }
        // The count takes in every placemark, skipped ones too, so plot numbers follow the file's
        // order.
        ++number;
        Placemark m;
        if (!readPlacemark(xml, m))
            return notXml();
        if (!m.otherGeometry.isEmpty())
            return fail(QStringLiteral("not a hunt file: placemark %1 is a <%2>, not a plot%3")
                            .arg(number)
                            .arg(m.otherGeometry, fixFileHint(m)));
        // Exactly one Point and one LineString, each with a coordinates text; more of either is as
        // bad as none.
        if (m.points != 1 || m.lines != 1 || m.point.isNull() || m.line.isNull())
            return fail(QStringLiteral("not a hunt file: placemark %1 has no observer point and bearing line%2")
                            .arg(number)
                            .arg(fixFileHint(m)));
        std::vector<Tuple> p, l;
        if (!parseTuples(m.point, p) || p.size() != 1 || !parseTuples(m.line, l) || l.size() != 2)
            return fail(QStringLiteral("not a hunt file: placemark %1 has malformed coordinates").arg(number));
        // The observer is checked with the line's end, then the line's start with the line's end;
        // a failing plot is listed as skipped and its number stays used.
        QString off = offTheGlobe(p[0], l[1]);
        if (off.isEmpty())
            off = offTheGlobe(l[0], l[1]);
        if (!off.isEmpty()) {
            result.skipped.push_back({number, off});
            continue;
        }
        HuntPlot plot;
        plot.plot = number;
        // recover sets the position from the line's start; the Point, which is the observer, then
        // replaces it.
        recover(l[0], l[1], plot);
        plot.latitude = p[0].latitude;
        plot.longitude = p[0].longitude;
        result.plots.push_back(plot);
    }
    // Nothing but the document's end may follow.
    for (;;) {
        t = xml.next();
        if (t == XmlScanner::EndOfDocument)
            break;
        if (t == XmlScanner::Invalid)
            return notXml();
        // Text and end elements such as </kml> may follow; any further element fails the file.
        if (t == XmlScanner::StartElement)
            return fail(QStringLiteral("not a hunt file: <%1> after the Document").arg(QString::fromUtf8(xml.name())));
    }
    result.ok = true;
    return result;
}

HuntRead readHunt(const QByteArray& text)
{
    // QBuffer needs a non-const array, hence the copy; the limit is raised to the text's size so
    // an in-memory text is never refused for size alone.
    QByteArray copy = text;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    return readHunt(buffer, std::max<qint64>(kHuntFileByteLimit, text.size()));
}

bool openHuntFile(const QString& path, QFile& file, QString* error)
{
    auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
#ifdef Q_OS_UNIX
    // Looked at once open, without waiting: opening a pipe would wait for
    // a writer, reading a device would not end.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return fail(QStringLiteral("cannot read: %1").arg(systemReason(errno)));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail(QStringLiteral("cannot read: %1").arg(notAFile(st.st_mode)));
    }
    if (st.st_size > kHuntFileByteLimit) {
        ::close(fd);
        return fail(QStringLiteral("too large for a hunt file: %1 MB (Lumora's stay below %2 MB)")
                        .arg(st.st_size >> 20)
                        .arg(kHuntFileByteLimit >> 20));
    }
    // Once opened with AutoCloseHandle, the QFile owns the descriptor and closes it; if the open
    // fails, the descriptor is closed here.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return fail(QStringLiteral("cannot read: %1").arg(file.errorString()));
    }
#else
    // Without descriptors, the file's type is checked by path before opening and its size after.
    const QString notFile = notAFileReason(path);
    if (!notFile.isEmpty())
        return fail(QStringLiteral("cannot read: %1").arg(notFile));
    file.setFileName(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot read: %1").arg(file.errorString()));
    if (file.size() > kHuntFileByteLimit)
        return fail(QStringLiteral("too large for a hunt file"));
#endif
    return true;
}

HuntRead readHuntFile(const QString& path)
{
    QFile file;
    HuntRead result;
    // openHuntFile's error lands in result.error, with ok left false.
    if (!openHuntFile(path, file, &result.error))
        return result;
    return readHunt(file);
}

std::vector<FixBearing> huntBearings(const std::vector<HuntPlot>& plots, const std::set<int>& excluded)
{
    std::vector<FixBearing> out;
    for (const HuntPlot& p : plots) {
        // Marks, with range 0, have no line and give no bearing; plot numbers are kept, so
        // exclusions refer to the file's numbering.
        if (p.rangeMiles <= 0)
            continue;
        FixBearing b;
        b.plot = p.plot;
        b.latitude = p.latitude;
        b.longitude = p.longitude;
        b.bearing = p.bearing;
        b.operatorExcluded = excluded.count(p.plot) > 0;
        out.push_back(b);
    }
    return out;
}

} // namespace lumora
