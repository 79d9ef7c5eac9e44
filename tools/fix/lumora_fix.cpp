// lumora-fix: the fix of one or more hunt files or journals, as Lumora's
// label shows it, as JSON lines, or as the fix file for the virtual globe;
// and a hunt exported as GPX, GeoJSON or CSV.
#include "fix/FixEstimate.h"
#include "fix/FixText.h"
#include "fix/HuntReader.h"
#include "journal/Export.h"
#include "journal/JournalFormat.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>

using namespace lumora;

namespace {

// Copies the plot numbers into a JSON array in the order the vector holds them.
QJsonArray plots(const std::vector<int>& v)
{
    QJsonArray a;
    for (const int p : v)
        a.append(p);
    return a;
}

// Builds one JSON object for a file's fix. A failed fix carries only the file and the reason; a
// good one adds the position, the error ellipse, the used and excluded plots, the total and sigma.
QByteArray json(const QString& file, const FixResult& f)
{
    QJsonObject o;
    o.insert(QStringLiteral("file"), file);
    if (!f.ok) {
        o.insert(QStringLiteral("reason"), f.reason);
    } else {
        o.insert(QStringLiteral("latitude"), f.latitude);
        o.insert(QStringLiteral("longitude"), f.longitude);
        o.insert(QStringLiteral("semi_major_m"), f.ellipse.semiMajor);
        o.insert(QStringLiteral("semi_minor_m"), f.ellipse.semiMinor);
        o.insert(QStringLiteral("major_azimuth_deg"), f.ellipse.majorAzimuth);
        o.insert(QStringLiteral("used"), plots(f.used));
        o.insert(QStringLiteral("total"), f.total);
        o.insert(QStringLiteral("excluded"), plots(f.excludedByMethod));
        o.insert(QStringLiteral("excluded_by_operator"), plots(f.excludedByOperator));
        o.insert(QStringLiteral("sigma_deg"), f.sigmaDeg);
    }
    // The bearing offset estimated with the fix; null when it was not.
    const bool offset = f.ok && f.offsetEstimated;
    // Both offset keys are written on every object, as null for a failed fix or one without an
    // estimated offset, so each line has the same keys.
    o.insert(QStringLiteral("offset_deg"), offset ? QJsonValue(f.offsetDeg) : QJsonValue(QJsonValue::Null));
    o.insert(QStringLiteral("offset_sd_deg"), offset ? QJsonValue(f.offsetSdDeg) : QJsonValue(QJsonValue::Null));
    // Compact output has no line breaks, so the newline main prints after it gives exactly one
    // object per line.
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// Every message goes to stderr with the program's name, which keeps stdout to the fix lines alone.
void error(const QString& text)
{
    std::fprintf(stderr, "lumora-fix: %s\n", qPrintable(text));
}

// The DF unit's quality digits of a hunt file's plots, which the file does
// not carry, from the journal beside it, by plot number: only for plots the
// journal holds at the same place with the same bearing (a journal of
// another hunt gives none). Empty without a readable journal.
std::map<int, int> journalQualities(const QString& huntPath, const std::vector<HuntPlot>& plots)
{
    std::map<int, int> out;
    // When the journal path for the hunt file is the hunt file itself, there is no separate
    // journal to read, and the map stays empty.
    const QString path = journalPathFor(huntPath);
    if (path == huntPath || !QFileInfo::exists(path))
        return out;
    QFile f;
    QString why;
    if (!openHuntFile(path, f, &why)) {
        error(QStringLiteral("%1: %2; the quality digits are not used").arg(path, why));
        return out;
    }
    const JournalRead journal = readJournal(f.readAll());
    if (!journal.ok) {
        error(QStringLiteral("%1: %2; the quality digits are not used").arg(path, journal.error));
        return out;
    }
    // The pointers are into the caller's plots, which outlive this function. With two plots of the
    // same number, the later one is the one matched.
    std::map<int, const HuntPlot*> byNumber;
    for (const HuntPlot& p : plots)
        byNumber[p.plot] = &p;
    for (const Plot& p : journal.plots) {
        const auto it = byNumber.find(p.number);
        // Plots without a quality digit, or whose number the hunt file lacks, give nothing.
        if (!p.quality || it == byNumber.end())
            continue;
        const HuntPlot& h = *it->second;
        // The file's coordinates are the journal's single-precision ones as text.
        if (h.bearing != p.bearing % 360 || std::fabs(h.latitude - p.latitude) > 1e-4
            || std::fabs(h.longitude - p.longitude) > 1e-4)
            continue;
        out[p.number] = *p.quality;
    }
    return out;
}

// QSaveFile writes to a temporary file and replaces the target only on commit, so a failed write
// leaves any existing file as it was.
bool writeOut(const QString& path, const QByteArray& bytes)
{
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) < 0 || !out.commit()) {
        error(QStringLiteral("%1: cannot write: %2").arg(path, out.errorString()));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("lumora-fix"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Estimates the transmitter's position from Lumora hunt files: one line per file, as the fix label "
        "reads, or \"NO FIX: <reason>\"."));
    parser.addHelpOption();
    const QCommandLineOption jsonOption(QStringLiteral("json"), QStringLiteral("One JSON object per file and line."));
    const QCommandLineOption kmlOption(QStringLiteral("kml"),
                                       QStringLiteral("Write the fix of the last file as KML (and the icon beside it)."),
                                       QStringLiteral("OUT"));
    const QCommandLineOption excludeOption(QStringLiteral("exclude"),
                                           QStringLiteral("Plot numbers to leave out, as the operator would (3,7)."),
                                           QStringLiteral("PLOTS"));
    const QCommandLineOption gpxOption(QStringLiteral("gpx"),
                                       QStringLiteral("Write the last file's hunt as GPX 1.1 (track and plots)."),
                                       QStringLiteral("OUT"));
    const QCommandLineOption geojsonOption(
        QStringLiteral("geojson"), QStringLiteral("Write the last file's hunt as GeoJSON (lines, fix, 95 % region)."),
        QStringLiteral("OUT"));
    const QCommandLineOption csvOption(QStringLiteral("csv"),
                                       QStringLiteral("Write the last file's plots as CSV, one row per plot."),
                                       QStringLiteral("OUT"));
    parser.addOption(jsonOption);
    parser.addOption(kmlOption);
    parser.addOption(excludeOption);
    parser.addOption(gpxOption);
    parser.addOption(geojsonOption);
    parser.addOption(csvOption);
    parser.addPositionalArgument(QStringLiteral("FILE"),
                                 QStringLiteral("Hunt files (.kml) or journals (.jsonl) Lumora wrote; a hunt file's "
                                                "quality digits come from its journal beside it."),
                                 QStringLiteral("FILE..."));
    // process() prints the help and exits, or reports an unknown option and exits, before anything
    // below runs.
    parser.process(app);

    const QStringList files = parser.positionalArguments();
    if (files.isEmpty()) {
        error(QStringLiteral("no hunt file given (see --help)"));
        // Exit code 2 marks a usage or file error throughout.
        return 2;
    }
    std::set<int> excluded;
    // For example, "3, 7,,3" gives {3, 7}: empty pieces are dropped, spaces are trimmed and the
    // set merges repeats. Without the option, the value is empty and nothing is excluded. Zero,
    // negative or non-numeric pieces stop the run before any file is read.
    for (const QString& part : parser.value(excludeOption).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const int n = part.trimmed().toInt(&ok);
        if (!ok || n < 1) {
            error(QStringLiteral("--exclude wants plot numbers such as 3,7, not \"%1\"").arg(part));
            return 2;
        }
        excluded.insert(n);
    }

    const bool exporting = parser.isSet(gpxOption) || parser.isSet(geojsonOption) || parser.isSet(csvOption);
    // A file that fails sets status to 2, and the remaining files are still processed.
    int status = 0;
    // last and lastHunt end up holding the last file that was read successfully; the KML and the
    // exports are made from them after the loop.
    FixResult last;
    ExportHunt lastHunt;
    bool any = false;
    for (const QString& path : files) {
        QFile f;
        QString why;
        if (!openHuntFile(path, f, &why)) {
            error(QStringLiteral("%1: %2").arg(path, why));
            status = 2;
            continue;
        }
        // peek() leaves the bytes unread, so readJournal and readHunt still see the whole file.
        // Only its first 4096 bytes decide which reader is used.
        if (looksLikeJournal(f.peek(4096))) {
            // A journal: its own exclusions, and those given here.
            JournalRead journal = readJournal(f.readAll());
            if (!journal.ok) {
                error(QStringLiteral("%1: %2").arg(path, journal.error));
                status = 2;
                continue;
            }
            // The command-line exclusions are added to those the journal already holds, so a plot
            // excluded in either place stays out.
            journal.excluded.insert(excluded.begin(), excluded.end());
            // For a journal, the export is always built, and its fix is the one printed below.
            lastHunt = exportFromJournal(journal);
        } else {
            const HuntRead hunt = readHunt(f);
            if (!hunt.ok) {
                error(QStringLiteral("%1: %2").arg(path, hunt.error));
                status = 2;
                continue;
            }
            // Named and left out; the fix goes on without them.
            for (const SkippedPlot& s : hunt.skipped)
                error(QStringLiteral("%1: plot %2 skipped: %3").arg(path).arg(s.plot).arg(s.reason));
            // The excluded plots are left out of the bearings before the fix is estimated.
            std::vector<FixBearing> bearings = huntBearings(hunt.plots, excluded);
            const std::map<int, int> qualities = journalQualities(path, hunt.plots);
            // Bearings whose plot has a quality digit from the journal get it; the rest keep their
            // default.
            for (FixBearing& b : bearings)
                if (const auto q = qualities.find(b.plot); q != qualities.end())
                    b.quality = q->second;
            const FixResult fix = estimateFix(bearings);
            // The export holds the same fix; made only when asked for.
            if (exporting) {
                // The export takes the same exclusions and quality digits as the fix, so its plots
                // match the printed result.
                lastHunt = exportFromHuntFile(hunt.plots, excluded);
                for (ExportPlot& p : lastHunt.plots)
                    if (const auto q = qualities.find(p.number); q != qualities.end())
                        p.quality = q->second;
                lastHunt.name = QFileInfo(path).completeBaseName();
            }
            // Without an export, lastHunt's plots may still be those of an earlier journal, but
            // only its fix is read when no export is asked for.
            lastHunt.fix = fix;
        }
        last = lastHunt.fix;
        any = true;
        // Without --json, the line is the fix label's text, which for a failed fix reads "NO FIX:
        // <reason>".
        const QByteArray out = parser.isSet(jsonOption) ? json(path, last) : fixLabel(last).toUtf8();
        std::printf("%s\n", out.constData());
    }
    // The fix lines are flushed before any file is written, so they are out even if a write below
    // fails and returns early.
    std::fflush(stdout);

    // The KML holds only the last read file's fix, stamped with the current time; when no file
    // could be read, nothing is written.
    if (parser.isSet(kmlOption) && any) {
        const QString out = parser.value(kmlOption);
        QSaveFile kml(out);
        if (!kml.open(QIODevice::WriteOnly) || kml.write(currentFixKml(last, QDateTime::currentDateTime())) < 0
            || !kml.commit()) {
            error(QStringLiteral("%1: cannot write: %2").arg(out, kml.errorString()));
            return 2;
        }
        // The icon goes into the KML's own directory, so the KML finds it beside it.
        if (!writeFixIcon(QFileInfo(out).absolutePath())) {
            error(QStringLiteral("cannot write %1 beside %2").arg(kFixIconFile, out));
            return 2;
        }
    }
    if (any) {
        // Each export is written from the last read file. The first one that fails exits with 2
        // and skips the exports after it.
        if (parser.isSet(gpxOption) && !writeOut(parser.value(gpxOption), gpxDocument(lastHunt)))
            return 2;
        if (parser.isSet(geojsonOption) && !writeOut(parser.value(geojsonOption), geoJsonDocument(lastHunt)))
            return 2;
        if (parser.isSet(csvOption) && !writeOut(parser.value(csvOption), csvDocument(lastHunt)))
            return 2;
    }
    // 0 when every file was read, 2 when any could not be.
    return status;
}
