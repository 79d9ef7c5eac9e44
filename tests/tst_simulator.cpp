// lumora-sim, run as a program in a home folder of its own and read from
// its link like Lumora would: the sentences, their checksums, the motion,
// the DF bearings against the transmitter, the plot requests, the pacing,
// and the link's life.
#include <QtTest>

#include <QDate>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

// LUMORA_SIM_PATH comes from the build as a preprocessor definition.
const QString kSim = QStringLiteral(LUMORA_SIM_PATH);
constexpr double kPi = 3.14159265358979323846;
// Metres per degree of arc on a sphere of the mean Earth radius, 6371008.8 m.
constexpr double kMetresPerDegree = 6371008.8 * kPi / 180.0;
// One knot is 1852 m per hour, so this is about 0.514 m per second.
constexpr double kMetresPerKnotSecond = 1852.0 / 3600.0;
// Lumora's default position, the centre of the simulator's loop.
constexpr double kCentreLat = 34.0 + 25.11 / 60.0;
// The value is negative because west longitudes are negative throughout.
constexpr double kCentreLon = -(119.0 + 44.50 / 60.0);

// Flat-earth bearing and distance: independent of the simulator's
// great-circle arithmetic and as good over a few miles.
double flatBearing(double lat1, double lon1, double lat2, double lon2)
{
    // East is scaled by the cosine of the mean latitude, and atan2(east, north) gives degrees
    // clockwise from north. Adding 360 and taking fmod brings the result into 0..360, so due west
    // gives 270.
    const double north = lat2 - lat1;
    const double east = (lon2 - lon1) * std::cos((lat1 + lat2) / 2 * kPi / 180.0);
    return std::fmod(std::atan2(east, north) * 180.0 / kPi + 360.0, 360.0);
}

double flatDistance(double lat1, double lon1, double lat2, double lon2)
{
    // The distance is the hypotenuse in degrees, scaled to metres by kMetresPerDegree.
    const double north = lat2 - lat1;
    const double east = (lon2 - lon1) * std::cos((lat1 + lat2) / 2 * kPi / 180.0);
    return std::hypot(north, east) * kMetresPerDegree;
}

// a - b brought into -180..180.
double angleDiff(double a, double b)
{
    // Example: a = 10, b = 350 gives -340, and -340 + 540 = 200, which gives 20 after fmod and
    // -180. The inner fmod keeps the sum positive for any input.
    return std::fmod(std::fmod(a - b, 360.0) + 540.0, 360.0) - 180.0;
}

bool checksumOk(const QByteArray& line)
{
    // A sentence needs a leading $ and exactly two characters after its first *.
    const qsizetype star = line.indexOf('*');
    if (!line.startsWith('$') || star < 0 || star + 3 != line.size())
        return false;
    unsigned sum = 0;
    // The checksum is the XOR of every byte between $ and *.
    for (qsizetype i = 1; i < star; ++i)
        sum ^= static_cast<unsigned char>(line[i]);
    bool ok = false;
    const unsigned given = line.mid(star + 1, 2).toUInt(&ok, 16);
    // Lower-case hex digits are refused even when their value matches.
    const bool upper = line.mid(star + 1, 2) == line.mid(star + 1, 2).toUpper();
    return ok && upper && given == sum;
}

// "ddmm.mmmm" / "dddmm.mmmm" and its hemisphere letter, as signed degrees.
std::optional<double> angleField(const QByteArray& text, int degreeDigits, const QByteArray& hemi, char negative,
                                 char positive)
{
    // The text length is fixed: 9 characters for "ddmm.mmmm" and 10 for "dddmm.mmmm", with the
    // point right after the minutes. The hemisphere must be exactly one of the two letters.
    if (text.size() != degreeDigits + 7 || text[degreeDigits + 2] != '.' || hemi.size() != 1
        || (hemi[0] != negative && hemi[0] != positive))
        return std::nullopt;
    bool okD = false, okM = false;
    const int d = text.left(degreeDigits).toInt(&okD);
    const double m = text.mid(degreeDigits).toDouble(&okM);
    if (!okD || !okM || m >= 60.0)
        return std::nullopt;
    // Example: "11944.5000" with W gives -(119 + 44.5/60) = -119.741667.
    const double v = d + m / 60.0;
    return hemi[0] == negative ? -v : v;
}

struct Second {
    // timeOfDay stays -1 until an RMC sets it.
    int timeOfDay = -1; // seconds
    // lat and lon are in signed degrees, knots is the speed, and course is in degrees true.
    double lat = 0, lon = 0, knots = 0, course = 0;
    QByteArray talker;
    int extras = 0;      // GGA and GSA before the RMC
    // The value -1 means no % line has come yet. The parser uses this to keep RMC, report and
    // @PLOT in order.
    int relative = -1;   // the DF report
    bool plot = false;
};

// The line's grammar: per second [GGA GSA] RMC %nnn [@PLOT], each line
// ended by CR LF. Empty error when it holds.
QList<Second> parseStream(const QByteArray& data, QString* error)
{
    // On failure, the result is an empty list and error holds the reason. error is only written on
    // failure, so callers pass an empty string.
    QList<Second> out;
    auto bad = [&](const QString& why, const QByteArray& line) {
        *error = why + QStringLiteral(": ") + QString::fromLatin1(line.left(90));
        return QList<Second>{};
    };
    // Because the data ends in CR LF, the split leaves an empty piece after the last \n, which
    // removeLast drops.
    if (!data.endsWith("\r\n"))
        return bad(QStringLiteral("stream does not end with CR LF"), data.right(40));
    QList<QByteArray> lines = data.split('\n');
    lines.removeLast();
    int extras = 0;
    double ggaLat = 0, ggaLon = 0;
    bool ggaSeen = false;
    for (QByteArray line : lines) {
        if (!line.endsWith('\r'))
            return bad(QStringLiteral("line feed without carriage return"), line);
        // The line's CR is removed here, so any CR left inside the line is stray.
        line.chop(1);
        if (line.contains('\r'))
            return bad(QStringLiteral("stray carriage return"), line);
        if (line.startsWith('$')) {
            if (!checksumOk(line))
                return bad(QStringLiteral("bad checksum"), line);
            const QList<QByteArray> f = line.left(line.indexOf('*')).split(',');
            // Dropping "$" and the two-letter talker leaves the sentence name, so "$GPGGA" gives
            // "GGA".
            const QByteArray kind = f[0].mid(3);
            if (kind == "GGA" || kind == "GSA") {
                if (kind == "GGA") {
                    // The size check guards fields 2 to 5. The GGA position is kept to compare
                    // with the RMC of the same second.
                    const auto la = f.size() > 5 ? angleField(f[2], 2, f[3], 'S', 'N') : std::nullopt;
                    const auto lo = f.size() > 5 ? angleField(f[4], 3, f[5], 'W', 'E') : std::nullopt;
                    if (!la || !lo)
                        return bad(QStringLiteral("GGA position"), line);
                    ggaLat = *la;
                    ggaLon = *lo;
                    ggaSeen = true;
                }
                ++extras;
                continue;
            }
            if (kind != "RMC")
                return bad(QStringLiteral("unexpected sentence"), line);
            // A new RMC while the previous second still lacks its report means the report was
            // skipped.
            if (!out.isEmpty() && out.last().relative < 0)
                return bad(QStringLiteral("RMC without a DF report before it"), line);
            // name,time,A,lat,N,lon,W,speed,course,date,,,A
            if (f.size() != 13 || f[2] != "A" || !f[10].isEmpty() || !f[11].isEmpty() || f[12] != "A")
                return bad(QStringLiteral("RMC fields"), line);
            Second s;
            s.talker = f[0].left(3);
            // The time must be exactly "hhmmss.00" and is kept in whole seconds of the day.
            const QTime t = QTime::fromString(QString::fromLatin1(f[1].left(6)), QStringLiteral("hhmmss"));
            if (f[1].size() != 9 || f[1].mid(6) != ".00" || !t.isValid())
                return bad(QStringLiteral("RMC time"), line);
            s.timeOfDay = t.msecsSinceStartOfDay() / 1000;
            if (f[9].size() != 6 || !QDate::fromString(QString::fromLatin1(f[9]), QStringLiteral("ddMMyy")).isValid())
                return bad(QStringLiteral("RMC date"), line);
            const auto la = angleField(f[3], 2, f[4], 'S', 'N');
            const auto lo = angleField(f[5], 3, f[6], 'W', 'E');
            bool okS = false, okC = false;
            s.knots = f[7].toDouble(&okS);
            s.course = f[8].toDouble(&okC);
            // The course must lie in 0 ≤ course < 360.
            if (!la || !lo || !okS || !okC || s.course < 0 || s.course >= 360)
                return bad(QStringLiteral("RMC position, speed or course"), line);
            s.lat = *la;
            s.lon = *lo;
            // Both positions come from the same text through angleField, so equal text gives equal
            // doubles, and exact comparison is meaningful.
            if (ggaSeen && (ggaLat != s.lat || ggaLon != s.lon))
                return bad(QStringLiteral("GGA and RMC disagree"), line);
            // Resetting the count and the GGA flag ties each GGA and GSA to the RMC that follows
            // it only.
            s.extras = extras;
            extras = 0;
            ggaSeen = false;
            out << s;
        } else if (line.startsWith('%')) {
            // A % line is allowed only right after an RMC that has no report yet.
            if (out.isEmpty() || out.last().relative >= 0)
                return bad(QStringLiteral("DF report not right after an RMC"), line);
            bool ok = false;
            const int r = line.mid(1).toInt(&ok);
            // The first-digit check refuses a sign such as "%+12", which toInt would accept.
            // Together with the length, this leaves exactly three digits from 000 to 359.
            if (line.size() != 4 || !ok || r < 0 || r > 359 || line[1] < '0' || line[1] > '9')
                return bad(QStringLiteral("DF report not %nnn in 000-359"), line);
            out.last().relative = r;
        } else if (line == "@PLOT") {
            // @PLOT may come at most once per second, and only after that second's report.
            if (out.isEmpty() || out.last().relative < 0 || out.last().plot)
                return bad(QStringLiteral("@PLOT not right after a DF report"), line);
            out.last().plot = true;
        } else {
            return bad(QStringLiteral("unknown line"), line);
        }
    }
    // The stream must end on a whole second, with no GGA or GSA waiting and a report after the
    // last RMC.
    if (extras != 0 || (!out.isEmpty() && out.last().relative < 0))
        return bad(QStringLiteral("stream stops in the middle of a second"), data.right(40));
    return out;
}

// One run of the simulator in a home folder of its own.
class SimRun {
public:
    // The link lives at $HOME/Vantor/COM<port>, so each run writes only into its own temporary
    // home.
    QTemporaryDir home;
    QProcess process;
    QString link;
    QString linkTarget;   // where the link pointed while it ran
    QByteArray data;
    QList<QPair<qint64, qsizetype>> arrivals; // ms since the start, bytes so far
    // sinceStart is started just before the process launches, so arrival times include the
    // simulator's start-up.
    QElapsedTimer sinceStart;

    explicit SimRun(int port = 1) { link = home.path() + QStringLiteral("/Vantor/COM%1").arg(port); }
    ~SimRun()
    {
        // The descriptor is closed and a still-running simulator is killed before the members, and
        // with them the temporary home, are destroyed.
        if (fd_ >= 0)
            ::close(fd_);
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(2000);
        }
    }

    void start(const QStringList& args)
    {
        // The system environment is copied with only HOME replaced, so the simulator finds its
        // Vantor folder in the temporary home.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        process.setProcessEnvironment(env);
        sinceStart.start();
        process.start(kSim, args);
        // The result is not checked here. A simulator that never started shows up as a failed
        // openLink.
        process.waitForStarted(5000);
    }

    // Waits for the link (the simulator makes it before it writes) and
    // opens it raw, as a serial port program would.
    bool openLink(int ms = 5000)
    {
        QElapsedTimer t;
        t.start();
        // waitForFinished(5) acts as a short sleep and also ends the wait early if the simulator
        // has already exited.
        while (!QFileInfo(link).isSymLink()) {
            if (process.waitForFinished(5) || t.elapsed() > ms)
                return false;
        }
        linkTarget = QFileInfo(link).symLinkTarget();
        // O_NONBLOCK keeps open and read from waiting, and O_NOCTTY keeps the pseudo-terminal from
        // becoming the controlling terminal.
        fd_ = ::open(QFile::encodeName(link).constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
        if (fd_ < 0)
            return false;
        termios tio{};
        tcgetattr(fd_, &tio);
        // Raw mode turns off the terminal's line handling, so CR, LF and every other byte arrive
        // unchanged.
        cfmakeraw(&tio);
        tcsetattr(fd_, TCSANOW, &tio); // not TCSAFLUSH: keep what has arrived
        return true;
    }

    // Reads until the far end closes, `until` holds, or the time is up.
    template <typename Stop>
    bool read(int ms, Stop until)
    {
        QElapsedTimer t;
        t.start();
        char buf[4096];
        // poll waits in 50 ms slices, so the deadline is checked at least that often even when
        // nothing arrives.
        while (t.elapsed() < ms) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n > 0) {
                data.append(buf, n);
                // Each chunk records the time since launch and the running byte count. pacing uses
                // these to find when a given byte arrived.
                arrivals.append({sinceStart.elapsed(), data.size()});
                if (until(data))
                    return true;
            } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                return true; // closed: EOF or EIO once the simulator is gone
            }
        }
        // The result is false only when time ran out. A close or a met condition gives true.
        return false;
    }
    bool readToEnd(int ms = 20000)
    {
        // The condition is never met, so only the simulator closing its end, or the deadline,
        // stops the read.
        return read(ms, [](const QByteArray&) { return false; });
    }

    // QFileInfo::exists follows links and is false for a dangling one, so isSymLink is checked
    // too.
    bool linkGone() const { return !QFileInfo(link).isSymLink() && !QFileInfo::exists(link); }

private:
    // The descriptor stays -1 until openLink succeeds.
    int fd_ = -1;
};

QStringList fastArgs(int seconds)
{
    // --fast drops the 4800-baud pacing, so a run of many seconds finishes quickly.
    return {QStringLiteral("--fast"), QStringLiteral("--seconds"), QString::number(seconds)};
}

} // namespace

class TestSimulator : public QObject {
    Q_OBJECT
private slots:
    void stream_data();
    void stream();
    void noise_data();
    void noise();
    void seedRepeats();
    void pacing();
    void stopBySignal_data();
    void stopBySignal();
    void existingLink_data();
    void existingLink();
    void commandLine_data();
    void commandLine();
    void replay_data();
    void replay();
    void replayRefuses_data();
    void replayRefuses();
};

void TestSimulator::stream_data()
{
    // talker is the two letters after $, port selects COM1 to COM8, and plotEvery 0 means no @PLOT
    // lines. extra asks for GGA and GSA before each RMC.
    QTest::addColumn<QString>("talker");
    QTest::addColumn<int>("port");
    QTest::addColumn<int>("seconds");
    QTest::addColumn<int>("plotEvery");
    QTest::addColumn<bool>("extra");
    QTest::addColumn<double>("txLat");
    QTest::addColumn<double>("txLon");

    QTest::newRow("GN, transmitter north-east") << "GN" << 1 << 30 << 15 << false << 34.49 << -119.69;
    QTest::newRow("GP with GGA and GSA, south-west") << "GP" << 3 << 30 << 7 << true << 34.38 << -119.80;
    QTest::newRow("no plots, east") << "GN" << 8 << 30 << 0 << false << 34.42 << -119.60;
    QTest::newRow("plot every second, west") << "GP" << 2 << 45 << 1 << false << 34.43 << -119.85;
    // 1200 seconds are enough to go round the whole loop.
    QTest::newRow("whole loop") << "GN" << 1 << 1200 << 15 << true << 34.49 << -119.69;
}

void TestSimulator::stream()
{
    QFETCH(QString, talker);
    QFETCH(int, port);
    QFETCH(int, seconds);
    QFETCH(int, plotEvery);
    QFETCH(bool, extra);
    QFETCH(double, txLat);
    QFETCH(double, txLon);

    SimRun run(port);
    QStringList args = fastArgs(seconds);
    // Zero noise and a fixed seed make every report the exact bearing up to rounding. The
    // transmitter is passed as "lat,lon" with six decimals.
    args << QStringLiteral("--noise") << QStringLiteral("0") << QStringLiteral("--seed") << QStringLiteral("7")
         << QStringLiteral("--talker") << talker << QStringLiteral("--port") << QString::number(port)
         << QStringLiteral("--plot-every") << QString::number(plotEvery) << QStringLiteral("--transmitter")
         << QStringLiteral("%1,%2").arg(txLat, 0, 'f', 6).arg(txLon, 0, 'f', 6);
    if (extra)
        args << QStringLiteral("--extra");
    run.start(args);
    QVERIFY(run.openLink());
    // The link must point at a pseudo-terminal under /dev/pts.
    QVERIFY2(run.linkTarget.startsWith(QStringLiteral("/dev/pts/")), qPrintable(run.linkTarget));
    QVERIFY(run.readToEnd());
    QVERIFY(run.process.waitForFinished(5000));
    QCOMPARE(run.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(run.process.exitCode(), 0);
    QVERIFY2(run.linkGone(), "the link outlived the simulator");

    const QByteArray err = run.process.readAllStandardError();
    // The simulator writes exactly one line to stderr, and that line names the link it made.
    QCOMPARE(err.count('\n'), 1);
    QVERIFY2(err.contains(QFile::encodeName(run.link)), err.constData());

    QString error;
    const QList<Second> s = parseStream(run.data, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(s.size(), seconds);

    QSet<int> quadrants;
    for (int i = 0; i < s.size(); ++i) {
        const Second& x = s[i];
        const QByteArray where = QByteArray::number(i + 1) + " s";
        QCOMPARE(x.talker, "$" + talker.toLatin1());
        QCOMPARE(x.extras, extra ? 2 : 0);
        QVERIFY2(x.knots >= 20.0 && x.knots <= 35.0, where.constData());
        // 4 × 1609.344 m is four statute miles from the loop's centre.
        QVERIFY2(flatDistance(kCentreLat, kCentreLon, x.lat, x.lon) < 4 * 1609.344, where.constData());
        if (i > 0)
            QCOMPARE((x.timeOfDay - s[i - 1].timeOfDay + 86400) % 86400, 1);

        // The report, turned back from relative to true, points at the
        // transmitter.
        const double truth = flatBearing(x.lat, x.lon, txLat, txLon);
        // Example: course 350 and relative 20 give 370, which fmod brings to 10. One degree allows
        // for the report's whole-degree rounding and the flat-earth bearing.
        const double sent = std::fmod(x.relative + x.course, 360.0);
        QVERIFY2(std::fabs(angleDiff(sent, truth)) <= 1.0,
                 qPrintable(QStringLiteral("%1: course %2 + %3 = %4, transmitter at %5")
                                .arg(where.constData())
                                .arg(x.course)
                                .arg(x.relative)
                                .arg(sent)
                                .arg(truth)));
        // relative / 90 sorts each report into quadrant 0 to 3.
        quadrants.insert(x.relative / 90);

        // Counting seconds from 1, with plotEvery 15 the plots fall on seconds 15, 30 and so on.
        QCOMPARE(x.plot, plotEvery > 0 && (i + 1) % plotEvery == 0);
    }

    // Motion agrees with speed and course: no second covers more than its
    // speed allows, and over ten seconds of a straight stretch the vehicle
    // covers the speeds' distance along the course (long enough for the
    // rounding of the positions not to matter).
    constexpr int kStretch = 10;
    for (int i = 1; i < s.size(); ++i) {
        const double moved = flatDistance(s[i - 1].lat, s[i - 1].lon, s[i].lat, s[i].lon);
        // At 20 knots the limit is 20 × 0.514 + 0.5 ≈ 10.8 m. The 0.5 m covers the rounding of the
        // printed positions.
        QVERIFY2(moved <= s[i].knots * kMetresPerKnotSecond + 0.5,
                 qPrintable(QStringLiteral("%1 s: %2 m at %3 kn").arg(i + 1).arg(moved).arg(s[i].knots)));
        if (i < kStretch)
            continue;
        bool straight = true;
        double expected = 0;
        for (int k = i - kStretch + 1; k <= i; ++k) {
            // A stretch counts as straight when all ten courses lie within 0.5 degrees of the
            // course at its start.
            straight = straight && std::fabs(angleDiff(s[k].course, s[i - kStretch].course)) < 0.5;
            expected += s[k].knots * kMetresPerKnotSecond;
        }
        if (!straight)
            continue;
        const Second& from = s[i - kStretch];
        const double distance = flatDistance(from.lat, from.lon, s[i].lat, s[i].lon);
        const double heading = flatBearing(from.lat, from.lon, s[i].lat, s[i].lon);
        QVERIFY2(std::fabs(distance - expected) <= 0.5,
                 qPrintable(QStringLiteral("%1 s: %2 m in %3 s, expected %4 m").arg(i + 1).arg(distance).arg(kStretch).arg(expected)));
        QVERIFY2(std::fabs(angleDiff(heading, s[i].course)) <= 0.3,
                 qPrintable(QStringLiteral("%1 s: moved towards %2, course %3").arg(i + 1).arg(heading).arg(s[i].course)));
    }

    if (seconds >= 1200) {
        // Round the loop: back at the start, the transmitter seen all round.
        QCOMPARE(quadrants.size(), 4);
        double closest = 1e9;
        // Searching only from second 600 skips the start's own neighbourhood. Coming back within
        // 20 m of the first position shows a closed loop.
        for (int i = 600; i < s.size(); ++i)
            closest = std::min(closest, flatDistance(s[0].lat, s[0].lon, s[i].lat, s[i].lon));
        QVERIFY2(closest < 20.0, qPrintable(QString::number(closest)));
    }
}

void TestSimulator::noise_data()
{
    QTest::addColumn<double>("sigma");
    QTest::addColumn<int>("seed");
    QTest::newRow("3 degrees") << 3.0 << 1;
    QTest::newRow("8 degrees") << 8.0 << 2;
}

void TestSimulator::noise()
{
    QFETCH(double, sigma);
    QFETCH(int, seed);

    SimRun run;
    // Plots are switched off so that only the bearings differ between the two rows.
    run.start(fastArgs(300) << QStringLiteral("--noise") << QString::number(sigma) << QStringLiteral("--seed")
                            << QString::number(seed) << QStringLiteral("--plot-every") << QStringLiteral("0"));
    QVERIFY(run.openLink());
    QVERIFY(run.readToEnd());
    QVERIFY(run.process.waitForFinished(5000));
    QString error;
    const QList<Second> s = parseStream(run.data, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(s.size(), 300);

    // Default transmitter, 34 29.40 N 119 41.40 W.
    double sum = 0, squares = 0, worst = 0;
    for (const Second& x : s) {
        // The error is the sent true bearing minus the flat-earth bearing from the position to the
        // default transmitter, brought into -180..180.
        const double e = angleDiff(x.relative + x.course, flatBearing(x.lat, x.lon, 34.49, -119.69));
        sum += e;
        squares += e * e;
        worst = std::max(worst, std::fabs(e));
    }
    const double n = static_cast<double>(s.size());
    const double mean = sum / n;
    const double rms = std::sqrt(squares / n);
    QVERIFY2(std::fabs(mean) < sigma / 3, qPrintable(QString::number(mean)));
    // The 0.3 leaves room for the whole-degree rounding of each report, which alone has an rms of
    // about 0.29.
    QVERIFY2(rms > 0.8 * sigma && rms < 1.2 * sigma + 0.3, qPrintable(QString::number(rms)));
    QVERIFY2(worst < 5 * sigma + 1, qPrintable(QString::number(worst)));
}

void TestSimulator::seedRepeats()
{
    // On any failure the list comes back empty, which the size checks below catch. parse errors
    // are not checked here.
    auto reports = [](int seed) {
        SimRun run;
        run.start(fastArgs(40) << QStringLiteral("--seed") << QString::number(seed));
        QList<int> r;
        if (!run.openLink() || !run.readToEnd() || !run.process.waitForFinished(5000))
            return r;
        QString error;
        for (const Second& x : parseStream(run.data, &error))
            r << x.relative;
        return r;
    };
    const QList<int> a = reports(5);
    QCOMPARE(a.size(), 40);
    QCOMPARE(reports(5), a);
    const QList<int> c = reports(6);
    QCOMPARE(c.size(), 40);
    // A different seed must give a different series of reports.
    QVERIFY(c != a);
}

// Without --fast the line runs at 4800 baud: a second's characters take
// their time, and the next second starts a second later. Measured from
// before the start, so that a slow test machine cannot make it fail.
void TestSimulator::pacing()
{
    SimRun run;
    // Without --fast the run is paced, and 2 seconds keeps the wait short.
    run.start({QStringLiteral("--seconds"), QStringLiteral("2"), QStringLiteral("--plot-every"), QStringLiteral("0")});
    QVERIFY(run.openLink());
    QVERIFY(run.readToEnd(6000));
    QVERIFY(run.process.waitForFinished(5000));
    QCOMPARE(run.process.exitCode(), 0);
    QVERIFY(run.linkGone());
    QString error;
    QCOMPARE(parseStream(run.data, &error).size(), 2);

    // The search starts at offset 1, which skips the first RMC at offset 0. It relies on the
    // default talker writing $GNRMC.
    const qsizetype second = run.data.indexOf("$GNRMC", 1);
    QVERIFY(second > 0);
    auto arrival = [&](qsizetype offset) {
        // The arrival time is that of the first chunk whose running total passes the offset, that
        // is, when that byte came. It is -1 if it never came.
        for (const auto& a : run.arrivals)
            if (a.second > offset)
                return a.first;
        return qint64(-1);
    };
    const qint64 secondStarts = arrival(second);
    const qint64 last = arrival(run.data.size() - 1);
    // The second second must not start earlier than one second after launch.
    QVERIFY2(secondStarts >= 1000, qPrintable(QString::number(secondStarts)));
    // 480 characters a second, the last 16-character burst written at once.
    const qsizetype chars = run.data.size() - second;
    // Example: 96 characters in the second second give (96 - 16) × 1000 / 480 ≈ 166.7 ms, so the
    // last byte may come no earlier than about 1166.7 ms.
    const double lineMs = static_cast<double>(chars - 16) * 1000.0 / 480.0;
    QVERIFY2(static_cast<double>(last) >= 1000.0 + lineMs,
             qPrintable(QStringLiteral("%1 characters done at %2 ms").arg(chars).arg(last)));
}

void TestSimulator::stopBySignal_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGHUP") << int(SIGHUP);
}

void TestSimulator::stopBySignal()
{
    QFETCH(int, signal);

    SimRun run;
    // With no arguments the run is paced and goes on until a signal stops it.
    run.start({}); // paced, until stopped
    QVERIFY(run.openLink());
    // Waiting for a % line ensures the simulator is running its loop before the signal arrives.
    QVERIFY(run.read(3000, [](const QByteArray& d) { return d.contains("%"); }));
    QVERIFY(QFileInfo(run.link).isSymLink());
    QCOMPARE(run.process.state(), QProcess::Running);

    // Each of these signals must end the run with a normal exit, code 0, and the link removed.
    QCOMPARE(::kill(static_cast<pid_t>(run.process.processId()), signal), 0);
    QVERIFY(run.process.waitForFinished(3000));
    QCOMPARE(run.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(run.process.exitCode(), 0);
    QVERIFY(run.linkGone());
}

// A leftover link is taken over; anything else in its place is left alone.
void TestSimulator::existingLink_data()
{
    QTest::addColumn<bool>("regularFile");
    QTest::newRow("dangling link") << false;
    QTest::newRow("regular file") << true;
}

void TestSimulator::existingLink()
{
    QFETCH(bool, regularFile);

    SimRun run;
    // The Vantor folder is made first so that something can sit in the link's place before the
    // run.
    QVERIFY(QDir().mkpath(run.home.path() + QStringLiteral("/Vantor")));
    const QByteArray content = "keep me";
    if (regularFile) {
        QFile f(run.link);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    } else {
        QVERIFY(QFile::link(run.home.path() + QStringLiteral("/nowhere"), run.link));
    }

    run.start(fastArgs(3));
    if (regularFile) {
        // The simulator refuses with exit code 1 and leaves the regular file's content as it was.
        QVERIFY(run.process.waitForFinished(5000));
        QCOMPARE(run.process.exitCode(), 1);
        QVERIFY(run.process.readAllStandardError().contains("not a symbolic link"));
        QFile f(run.link);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), content);
        return;
    }
    QElapsedTimer t;
    t.start();
    // openLink accepts any symbolic link, so without this wait it could open the dangling one. The
    // loop waits until the link points at a pseudo-terminal, and fails if the simulator exits
    // first.
    while (!QFileInfo(run.link).symLinkTarget().startsWith(QStringLiteral("/dev/pts/")) && t.elapsed() < 5000)
        QVERIFY(!run.process.waitForFinished(5));
    QVERIFY(run.openLink());
    QVERIFY(run.readToEnd());
    QVERIFY(run.process.waitForFinished(5000));
    QCOMPARE(run.process.exitCode(), 0);
    QString error;
    QCOMPARE(parseStream(run.data, &error).size(), 3);
    QVERIFY(run.linkGone());
}

void TestSimulator::commandLine_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    // Exit code 2 marks a bad command line, and the message names the offending option.
    QTest::addColumn<QByteArray>("output"); // in stdout for 0, stderr otherwise

    QTest::newRow("help") << QStringList{"--help"} << 0 << QByteArray("--transmitter LAT,LON");
    QTest::newRow("talker") << QStringList{"--talker", "GL"} << 2 << QByteArray("--talker");
    QTest::newRow("port 0") << QStringList{"--port", "0"} << 2 << QByteArray("--port");
    // The --port=9 form is checked as well as the separate-value form.
    QTest::newRow("port 9") << QStringList{"--port=9"} << 2 << QByteArray("--port");
    QTest::newRow("negative noise") << QStringList{"--noise", "-1"} << 2 << QByteArray("--noise");
    QTest::newRow("zero seconds") << QStringList{"--seconds", "0"} << 2 << QByteArray("--seconds");
    QTest::newRow("latitude 91") << QStringList{"--transmitter", "91,0"} << 2 << QByteArray("--transmitter");
    QTest::newRow("one number") << QStringList{"--transmitter", "34.5"} << 2 << QByteArray("--transmitter");
    QTest::newRow("missing value") << QStringList{"--fast", "--seconds"} << 2 << QByteArray("--seconds");
    QTest::newRow("unknown") << QStringList{"--baud", "9600"} << 2 << QByteArray("--baud");
    // A speed of 0 is refused before the replay file is looked at; x.jsonl does not exist.
    QTest::newRow("speed 0") << QStringList{"--replay", "x.jsonl", "--speed", "0"} << 2 << QByteArray("--speed");
}

void TestSimulator::commandLine()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, output);

    SimRun run;
    run.start(args);
    QVERIFY(run.process.waitForFinished(5000));
    QCOMPARE(run.process.exitCode(), exitCode);
    const QByteArray text = exitCode == 0 ? run.process.readAllStandardOutput() : run.process.readAllStandardError();
    QVERIFY2(text.contains(output), text.constData());
    // No Vantor folder is created, so option errors are found before anything is written to disk.
    QVERIFY(!QFileInfo::exists(run.home.path() + QStringLiteral("/Vantor")));
}

namespace {

// The journal's first line carries format 1. The replayRefuses rows show that format 3 is refused.
const QByteArray kJournalHead =
    R"({"record":"journal","format":1,"program":"Lumora","hunt":"030726_090503","time":"2026-03-07T09:05:03.000+01:00","station":"VAN2"})"
    "\n";

QByteArray serialRecord(const char* time, const QByteArray& json)
{
    // json is pasted in as a raw JSON value, so callers pass the data already quoted and escaped.
    return R"({"record":"serial","time":")" + QByteArray(time) + R"(","data":)" + json + "}\n";
}

} // namespace

// A journal's serial line comes out byte for byte, every byte a character
// of its own (the degree sign a single byte, as the receiver sent it); an
// NMEA log line by line in CR LF, spaced by its sentences' UTC times. Both
// at the recorded pace divided by --speed.
void TestSimulator::replay_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<int>("minMs"); // from the first character to the last
    QTest::addColumn<int>("maxMs");

    // The track record is not replayed, and the torn last line is dropped. The third record's
    // 08:05:05Z is 09:05:05+01:00, so the serial times span 09:05:04 to 09:05:07, 3 s, which is
    // 750 ms at 4x.
    const QByteArray journal = kJournalHead
        + serialRecord("2026-03-07T09:05:04.000+01:00", R"("$GPRMC,080504.00,A*00\r\n%045\r\n")")
        + R"({"record":"track","time":"2026-03-07T09:05:04.500+01:00","latitude":34.4,"longitude":-119.8})" "\n"
        + serialRecord("2026-03-07T08:05:05.000Z", R"("\u0000x°y\"q\\\r\n")")
        + serialRecord("2026-03-07T09:05:07.000+01:00", R"("@PLOT\r\n")")
        + R"({"record":"serial","time":"2026-03-07T09:05:08)"; // torn
    // These are the 9 bytes of the third record: NUL, x, 0xb0, y, a quote, q, a backslash, CR and
    // LF.
    const QByteArray sent = QByteArray("$GPRMC,080504.00,A*00\r\n%045\r\n") + QByteArray("\0x\xb0y\"q\\\r\n", 9)
        + "@PLOT\r\n";
    QTest::newRow("journal at 4x") << journal << QStringList{"--speed", "4"} << sent << 600 << 1600;
    QTest::newRow("journal, fast") << journal << QStringList{"--fast"} << sent << 0 << 500;

    // Line ends vary here: bare LF, one CR LF and an empty line. The UTC times 23:59:58, 23:59:59
    // and 00:00:01 span three seconds across midnight.
    const QByteArray log = "$GPGGA,235958.00,3424.000,N,11948.000,W,1,08,1.0,10.0,M,-33.0,M,,*5B\n"
                           "$GPRMC,235958.00,A,3424.000,N,11948.000,W,20.0,90.0,070326,,,A*72\n"
                           "%045\n"
                           "$GPRMC,235959.00,A,3424.000,N,11947.990,W,20.0,90.0,070326,,,A*7A\r\n"
                           "\n"
                           "$GPRMC,000001.00,A,3424.000,N,11947.980,W,20.0,90.0,080326,,,A*72\n";
    QByteArray crlf;
    // The output is expected to hold each non-empty line, trimmed and ended by CR LF, in order.
    for (const QByteArray& l : log.split('\n'))
        if (!l.trimmed().isEmpty())
            crlf += l.trimmed() + "\r\n";
    // Three seconds over midnight at 2x: about 1.5 s.
    QTest::newRow("NMEA log at 2x") << log << QStringList{"--speed", "2"} << crlf << 1200 << 2600;
}

void TestSimulator::replay()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, args);
    QFETCH(QByteArray, expected);
    QFETCH(int, minMs);
    QFETCH(int, maxMs);

    SimRun run;
    // The file is named without an extension in every row, so a journal and an NMEA log are told
    // apart by their content.
    const QString path = run.home.path() + QStringLiteral("/recorded");
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(file);
    }
    run.start(QStringList{QStringLiteral("--replay"), path} + args);
    QVERIFY(run.openLink());
    QVERIFY(run.readToEnd(10000));
    QVERIFY(run.process.waitForFinished(5000));
    QCOMPARE(run.process.exitCode(), 0);
    QCOMPARE(run.data, expected);
    // The span is measured from the first byte to the last, not from launch, so start-up time does
    // not count.
    const qint64 span = run.arrivals.last().first - run.arrivals.first().first;
    QVERIFY2(span >= minMs && span <= maxMs, qPrintable(QStringLiteral("%1 ms").arg(span)));
    QVERIFY(run.linkGone());
}

void TestSimulator::replayRefuses_data()
{
    // The expected message must appear in stderr.
    QTest::addColumn<QByteArray>("file"); // empty: no file at all
    QTest::addColumn<QByteArray>("message");
    QTest::newRow("no file") << QByteArray() << QByteArray("cannot read");
    QTest::newRow("journal without a serial line")
        << kJournalHead << QByteArray("the journal holds no serial line");
    QTest::newRow("newer journal") << QByteArray(kJournalHead).replace("\"format\":1", "\"format\":3")
                                   << QByteArray("the journal is of format 3");
    QTest::newRow("broken line inside")
        << kJournalHead + "{oops\n" + serialRecord("2026-03-07T09:05:04.000+01:00", R"("x")")
        << QByteArray("line 2 is not a JSON object");
    QTest::newRow("serial record without time")
        << kJournalHead + R"({"record":"serial","data":"x"})" "\n" << QByteArray("line 2: a serial record needs");
}

void TestSimulator::replayRefuses()
{
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, message);
    SimRun run;
    const QString path = run.home.path() + QStringLiteral("/recorded.jsonl");
    // For the empty row no file is written, so the replay path does not exist.
    if (!file.isEmpty()) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(file);
    }
    run.start({QStringLiteral("--replay"), path});
    QVERIFY(run.process.waitForFinished(5000));
    QCOMPARE(run.process.exitCode(), 1);
    const QByteArray err = run.process.readAllStandardError();
    QVERIFY2(err.contains(message), err.constData());
    // A refused replay never makes its link.
    QVERIFY(!QFileInfo::exists(run.link));
}

// QTEST_GUILESS_MAIN runs the class without a GUI application, and the .moc include is required
// for the Q_OBJECT class in this .cpp.
QTEST_GUILESS_MAIN(TestSimulator)
#include "tst_simulator.moc"
