// lumora-sim: a GPS receiver and a direction finder on one pseudo-terminal,
// so that Lumora can be tried, demonstrated and tested without a vehicle,
// a radio or a serial adapter.
//
// A vehicle drives a loop of waypoints near a hidden transmitter. Once a
// simulated second the line carries an RMC sentence (optionally GGA and GSA
// first), then a DF report relative to the course, and every K seconds a
// plot request, exactly as Lumora reads them from its serial port.
//
// With --replay FILE it plays instead what a Lumora journal recorded of its
// serial line, or any NMEA log, at its original pace or --speed N times
// faster, to study or demonstrate a hunt or to reproduce a fault.

#include <pty.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <poll.h>
#include <pwd.h>
#include <random>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kEarthRadius = 6371008.8; // metres, mean radius
constexpr double kMetresPerMile = 1609.344;
constexpr double kMetresPerKnotSecond = 1852.0 / 3600.0;
constexpr int kCharsPerSecond = 480; // 4800 baud, 8N1
constexpr int kChunk = 16;           // bytes written between pauses
// Lumora's default position, 34 25.11 N 119 44.50 W.
constexpr double kDefaultLat = 34.0 + 25.11 / 60.0;
constexpr double kDefaultLon = -(119.0 + 44.50 / 60.0);

volatile std::sig_atomic_t g_stop = 0;

void onSignal(int)
{
    g_stop = 1;
}

double rad(double deg) { return deg * kPi / 180.0; }
double deg(double r) { return r * 180.0 / kPi; }

double wrap360(double a)
{
    a = std::fmod(a, 360.0);
    return a < 0 ? a + 360.0 : a;
}

struct LatLon {
    double lat = 0; // degrees, north positive
    double lon = 0; // degrees, east positive
};

// Great-circle initial bearing, degrees from true north in [0, 360).
double bearing(const LatLon& from, const LatLon& to)
{
    const double p1 = rad(from.lat), p2 = rad(to.lat), dl = rad(to.lon - from.lon);
    const double y = std::sin(dl) * std::cos(p2);
    const double x = std::cos(p1) * std::sin(p2) - std::sin(p1) * std::cos(p2) * std::cos(dl);
    return wrap360(deg(std::atan2(y, x)));
}

double distance(const LatLon& a, const LatLon& b)
{
    const double dp = rad(b.lat - a.lat), dl = rad(b.lon - a.lon);
    const double h = std::sin(dp / 2) * std::sin(dp / 2)
        + std::cos(rad(a.lat)) * std::cos(rad(b.lat)) * std::sin(dl / 2) * std::sin(dl / 2);
    return 2 * kEarthRadius * std::asin(std::min(1.0, std::sqrt(h)));
}

LatLon destination(const LatLon& from, double bearingDeg, double metres)
{
    const double d = metres / kEarthRadius, t = rad(bearingDeg), p1 = rad(from.lat);
    const double p2 = std::asin(std::sin(p1) * std::cos(d) + std::cos(p1) * std::sin(d) * std::cos(t));
    const double l2 = rad(from.lon)
        + std::atan2(std::sin(t) * std::sin(d) * std::cos(p1), std::cos(d) - std::sin(p1) * std::sin(p2));
    return {deg(p2), wrap360(deg(l2) + 540.0) - 180.0};
}

// A point given in miles east and north of a centre.
LatLon offset(const LatLon& centre, double eastMiles, double northMiles)
{
    const LatLon north = destination(centre, 0.0, northMiles * kMetresPerMile);
    return destination(north, 90.0, eastMiles * kMetresPerMile);
}

// A loop of streets within about three miles of the centre, kept a couple
// of miles away from the default transmitter so that its bearing swings
// all the way round.
std::vector<LatLon> routeAround(const LatLon& c)
{
    static const double legs[][2] = {{0.0, 0.0},  {1.2, 0.1},  {2.0, 0.9},  {2.2, 2.0},
                                     {1.1, 2.6},  {-0.3, 2.2}, {-1.4, 1.3}, {-1.1, 0.2}};
    std::vector<LatLon> route;
    for (const auto& l : legs)
        route.push_back(offset(c, l[0], l[1]));
    return route;
}

class Vehicle {
public:
    explicit Vehicle(std::vector<LatLon> route) : route_(std::move(route)), pos_(route_[0]) {}

    void drive(double metres)
    {
        while (metres > 0) {
            const double left = distance(pos_, route_[target_]);
            if (left <= metres) {
                pos_ = route_[target_];
                metres -= left;
                target_ = (target_ + 1) % route_.size();
            } else {
                pos_ = destination(pos_, bearing(pos_, route_[target_]), metres);
                metres = 0;
            }
        }
    }
    const LatLon& position() const { return pos_; }
    double course() const { return bearing(pos_, route_[target_]); }

private:
    std::vector<LatLon> route_;
    LatLon pos_;
    size_t target_ = 1;
};

// --- sentences ---------------------------------------------------------------

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...)
{
    char buf[256];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
}

// "$" + body + "*hh" CR LF, hh the XOR of the body's bytes.
std::string sentence(const std::string& body)
{
    unsigned sum = 0;
    for (unsigned char c : body)
        sum ^= c;
    return "$" + body + format("*%02X\r\n", sum);
}

// ddmm.mmmm,N or dddmm.mmmm,W; rounded once, on ten-thousandths of a
// minute, so that 59.99995 minutes carries into the degrees.
std::string angle(double value, int degreeDigits, char positive, char negative)
{
    const long long units = std::llround(std::fabs(value) * 60.0 * 10000.0);
    const long long d = units / 600000, m = units % 600000;
    return format("%0*lld%02lld.%04lld,%c", degreeDigits, d, m / 10000, m % 10000, value < 0 ? negative : positive);
}

std::string position(const LatLon& p)
{
    return angle(p.lat, 2, 'N', 'S') + "," + angle(p.lon, 3, 'E', 'W');
}

// Degrees and minutes, as the start line shows the transmitter.
std::string readable(const LatLon& p)
{
    auto part = [](double v, char pos, char neg) {
        const double a = std::fabs(v);
        const double d = std::floor(a);
        return format("%.0f %07.4f %c", d, (a - d) * 60.0, v < 0 ? neg : pos);
    };
    return part(p.lat, 'N', 'S') + " " + part(p.lon, 'E', 'W');
}

// --- options -----------------------------------------------------------------

struct Options {
    int port = 1;
    std::string talker = "GN";
    LatLon centre{kDefaultLat, kDefaultLon};
    LatLon transmitter{34.49, -119.69}; // about 6 miles NNE of the default position
    double noise = 3.0;
    int plotEvery = 15;
    bool extra = false;
    bool fast = false;
    long seconds = -1; // until stopped
    bool seeded = false;
    unsigned long seed = 0;
    std::string replay;  // a journal or NMEA log to play instead
    double speed = 1.0;
};

const char* const kUsage =
    "Usage: lumora-sim [options]\n"
    "Plays a GPS receiver and a direction finder on a pseudo-terminal for Lumora.\n"
    "The pseudo-terminal is linked as $HOME/Vantor/COM<n>, which Lumora opens as port n.\n"
    "\n"
    "  --port N              link name COM<N>, 1 to 8 (default 1)\n"
    "  --talker GN|GP        RMC talker: $GNRMC or $GPRMC (default GN)\n"
    "  --transmitter LAT,LON hidden transmitter, decimal degrees, south and west negative\n"
    "                        (default 34.49,-119.69: 34 29.40 N 119 41.40 W)\n"
    "  --centre LAT,LON      centre of the vehicle's loop, which stays within about\n"
    "                        3 miles of it (default 34.4185,-119.741667: 34 25.11 N 119 44.50 W)\n"
    "  --noise DEG           standard deviation of the DF bearing noise (default 3; 0 = exact)\n"
    "  --plot-every K        send @PLOT every K seconds (default 15; 0 = never)\n"
    "  --extra               send GGA and GSA sentences before each RMC\n"
    "  --fast                no 4800-baud pacing: write as fast as the reader takes it\n"
    "  --seconds S           stop after S simulated seconds (default: run until stopped)\n"
    "  --seed N              seed of the bearing noise, for a repeatable run\n"
    "  --replay FILE         play FILE instead: the serial line a Lumora journal recorded\n"
    "                        (.jsonl), or an NMEA log (lines paced by their UTC times)\n"
    "  --speed N             with --replay: N times the original pace (default 1)\n"
    "  --help                this text\n"
    "\n"
    "Each second: [GGA, GSA,] RMC with checksum, then \"%nnn\" (bearing to the transmitter\n"
    "relative to the course, 000-359), then every K seconds \"@PLOT\"; lines end in CR LF.\n"
    "The vehicle drives at 20 to 35 knots. SIGINT or SIGTERM stops it and removes the link.\n"
    "With --fast and --seconds, it exits once the reader has taken every character.\n";

[[noreturn]] void usageError(const std::string& what)
{
    std::fprintf(stderr, "lumora-sim: %s\nTry 'lumora-sim --help'.\n", what.c_str());
    std::exit(2);
}

bool parseNumber(const std::string& text, double* out)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(text.c_str(), &end);
    if (errno != 0 || *end != '\0' || !std::isfinite(v))
        return false;
    *out = v;
    return true;
}

long parseWhole(const std::string& option, const std::string& text, long low, long high)
{
    double v = 0;
    if (!parseNumber(text, &v) || v != std::floor(v) || v < static_cast<double>(low) || v > static_cast<double>(high))
        usageError(option + " needs a whole number from " + std::to_string(low) + " to " + std::to_string(high)
                   + ", not '" + text + "'");
    return static_cast<long>(v);
}

LatLon parseLatLon(const std::string& option, const std::string& text)
{
    const size_t comma = text.find(',');
    LatLon p;
    if (comma == std::string::npos || !parseNumber(text.substr(0, comma), &p.lat)
        || !parseNumber(text.substr(comma + 1), &p.lon) || std::fabs(p.lat) >= 89.0 || std::fabs(p.lon) > 180.0)
        usageError(option + " needs LAT,LON in decimal degrees (e.g. 34.49,-119.69), not '" + text + "'");
    return p;
}

Options parseOptions(int argc, char** argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string name = argv[i], value;
        bool hasValue = false;
        const size_t eq = name.find('=');
        if (name.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
            hasValue = true;
        }
        auto next = [&]() -> std::string {
            if (hasValue)
                return value;
            if (i + 1 >= argc)
                usageError(name + " needs a value");
            return argv[++i];
        };
        if (name == "--help" || name == "-h") {
            std::fputs(kUsage, stdout);
            std::exit(0);
        } else if (name == "--port") {
            o.port = static_cast<int>(parseWhole(name, next(), 1, 8));
        } else if (name == "--talker") {
            o.talker = next();
            if (o.talker != "GN" && o.talker != "GP")
                usageError("--talker is GN or GP, not '" + o.talker + "'");
        } else if (name == "--transmitter") {
            o.transmitter = parseLatLon(name, next());
        } else if (name == "--centre" || name == "--center") {
            o.centre = parseLatLon(name, next());
        } else if (name == "--noise") {
            const std::string t = next();
            if (!parseNumber(t, &o.noise) || o.noise < 0 || o.noise > 90)
                usageError("--noise needs degrees from 0 to 90, not '" + t + "'");
        } else if (name == "--plot-every") {
            o.plotEvery = static_cast<int>(parseWhole(name, next(), 0, 86400));
        } else if (name == "--seconds") {
            o.seconds = parseWhole(name, next(), 1, 100000000);
        } else if (name == "--seed") {
            o.seed = static_cast<unsigned long>(parseWhole(name, next(), 0, 4294967295L));
            o.seeded = true;
        } else if (name == "--replay") {
            o.replay = next();
            if (o.replay.empty())
                usageError("--replay needs a file");
        } else if (name == "--speed") {
            const std::string t = next();
            if (!parseNumber(t, &o.speed) || o.speed <= 0 || o.speed > 10000)
                usageError("--speed needs a factor above 0 and up to 10000, not '" + t + "'");
        } else if (name == "--extra" && !hasValue) {
            o.extra = true;
        } else if (name == "--fast" && !hasValue) {
            o.fast = true;
        } else {
            usageError("unknown option '" + std::string(argv[i]) + "'");
        }
    }
    return o;
}

// --- replay ------------------------------------------------------------------

// What the line carried, in pieces with their time (seconds from the first).
struct Piece {
    double at = 0;
    std::string bytes;
};

// A flat JSON object's string and number values, as text; false when the
// line is not one.
bool flatJson(const std::string& line, std::vector<std::pair<std::string, std::string>>& out)
{
    out.clear();
    size_t i = 0;
    auto space = [&] {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r'))
            ++i;
    };
    auto str = [&](std::string& s) {
        if (i >= line.size() || line[i] != '"')
            return false;
        ++i;
        s.clear();
        while (i < line.size() && line[i] != '"') {
            char c = line[i++];
            if (c == '\\') {
                if (i >= line.size())
                    return false;
                const char e = line[i++];
                switch (e) {
                case 'n': c = '\n'; break;
                case 'r': c = '\r'; break;
                case 't': c = '\t'; break;
                case 'b': c = '\b'; break;
                case 'f': c = '\f'; break;
                case 'u': {
                    if (i + 4 > line.size())
                        return false;
                    const unsigned long code = std::strtoul(line.substr(i, 4).c_str(), nullptr, 16);
                    i += 4;
                    if (code > 0xFF)
                        return false; // the journal keeps one byte a character
                    c = static_cast<char>(code);
                    break;
                }
                default: c = e; // \" \\ \/
                }
            } else if (static_cast<unsigned char>(c) >= 0x80) {
                // UTF-8 of a character up to U+00FF: one byte on the line.
                if (i >= line.size())
                    return false;
                c = static_cast<char>(((c & 0x03) << 6) | (line[i++] & 0x3F));
            }
            s += c;
        }
        if (i >= line.size())
            return false;
        ++i;
        return true;
    };
    space();
    if (i >= line.size() || line[i++] != '{')
        return false;
    for (;;) {
        space();
        std::string key, value;
        if (!str(key))
            return false;
        space();
        if (i >= line.size() || line[i++] != ':')
            return false;
        space();
        if (i < line.size() && line[i] == '"') {
            if (!str(value))
                return false;
        } else {
            // A number, true, false or null; nested values are passed over.
            int depth = 0;
            while (i < line.size() && (depth > 0 || (line[i] != ',' && line[i] != '}'))) {
                if (line[i] == '[' || line[i] == '{')
                    ++depth;
                else if (line[i] == ']' || line[i] == '}')
                    --depth;
                value += line[i++];
            }
        }
        out.emplace_back(key, value);
        space();
        if (i < line.size() && line[i] == ',') {
            ++i;
            continue;
        }
        return i < line.size() && line[i] == '}';
    }
}

// Seconds since the epoch of "2026-03-07T09:05:03.123+01:00" (or Z); NaN
// for anything else.
double isoSeconds(const std::string& t)
{
    int y, mo, d, h, mi;
    double s;
    int used = 0;
    if (std::sscanf(t.c_str(), "%4d-%2d-%2dT%2d:%2d:%lf%n", &y, &mo, &d, &h, &mi, &s, &used) != 6)
        return std::nan("");
    tm parts{};
    parts.tm_year = y - 1900;
    parts.tm_mon = mo - 1;
    parts.tm_mday = d;
    parts.tm_hour = h;
    parts.tm_min = mi;
    double secs = static_cast<double>(timegm(&parts)) + s;
    const std::string zone = t.substr(static_cast<size_t>(used));
    int zh = 0, zm = 0;
    if (zone.size() >= 6 && (zone[0] == '+' || zone[0] == '-') && std::sscanf(zone.c_str() + 1, "%2d:%2d", &zh, &zm) == 2)
        secs -= (zone[0] == '-' ? -1 : 1) * (zh * 3600 + zm * 60);
    else if (zone != "Z" && !zone.empty())
        return std::nan("");
    return secs;
}

// The serial line of a journal: its "serial" records in order. A torn last
// line is passed over; any other broken line ends the reading with a message.
std::vector<Piece> journalPieces(std::istream& in, std::string& error)
{
    std::vector<Piece> out;
    std::vector<std::pair<std::string, std::string>> fields;
    std::string line;
    int number = 0;
    double first = std::nan("");
    bool torn = false;
    while (std::getline(in, line)) {
        ++number;
        if (line.find_first_not_of(" \t\r") == std::string::npos)
            continue;
        if (torn) {
            error = "line " + std::to_string(number - 1) + " is not a JSON object";
            return {};
        }
        if (!flatJson(line, fields)) {
            torn = true; // fine if it is the last
            continue;
        }
        std::string record, time, data;
        bool hasData = false;
        for (const auto& [k, v] : fields) {
            if (k == "record")
                record = v;
            else if (k == "time")
                time = v;
            else if (k == "data") {
                data = v;
                hasData = true;
            }
        }
        if (record == "journal") {
            for (const auto& [k, v] : fields)
                if (k == "format" && std::atoi(v.c_str()) > 1) {
                    error = "the journal is of format " + v + "; this lumora-sim reads format 1";
                    return {};
                }
        }
        if (record != "serial")
            continue;
        const double at = isoSeconds(time);
        if (std::isnan(at) || !hasData) {
            error = "line " + std::to_string(number) + ": a serial record needs a \"time\" and \"data\"";
            return {};
        }
        if (std::isnan(first))
            first = at;
        out.push_back({std::max(0.0, at - first), data});
    }
    return out;
}

// The UTC time of day (seconds) an NMEA sentence carries, or -1.
double sentenceTime(const std::string& line)
{
    if (line.size() < 7 || (line[0] != '$' && line[0] != '!'))
        return -1;
    const std::string type = line.substr(3, 3);
    int field = 0;
    if (type == "RMC" || type == "GGA" || type == "GNS" || type == "ZDA")
        field = 1;
    else if (type == "GLL")
        field = 5;
    else
        return -1;
    size_t at = 0;
    for (int f = 0; f < field; ++f) {
        at = line.find(',', at);
        if (at == std::string::npos)
            return -1;
        ++at;
    }
    int h, m;
    double s;
    if (std::sscanf(line.c_str() + at, "%2d%2d%lf", &h, &m, &s) != 3 || h > 23 || m > 59 || s >= 61)
        return -1;
    return h * 3600.0 + m * 60.0 + s;
}

// An NMEA log: its lines, each ending in CR LF as a receiver sends them,
// grouped by the UTC time of the sentences; a log without times goes at
// the line's own 4800 baud.
std::vector<Piece> logPieces(std::istream& in)
{
    std::vector<Piece> out;
    std::string line;
    double epoch = -1, at = 0;
    while (std::getline(in, line)) {
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
            line.pop_back();
        if (line.empty())
            continue;
        const double t = sentenceTime(line);
        if (t >= 0 && t != epoch) {
            if (epoch >= 0) {
                double step = t - epoch;
                if (step < 0)
                    step += 86400; // past midnight
                at += step > 0 && step <= 3600 ? step : 1.0;
            }
            epoch = t;
            out.push_back({at, std::string()});
        } else if (out.empty()) {
            out.push_back({at, std::string()});
        }
        out.back().bytes += line + "\r\n";
    }
    return out;
}

// --- the line ----------------------------------------------------------------

[[noreturn]] void fail(const std::string& what)
{
    std::fprintf(stderr, "lumora-sim: %s\n", what.c_str());
    std::exit(1);
}

std::string homeFolder()
{
    if (const char* h = std::getenv("HOME"); h && *h)
        return h;
    if (const passwd* pw = getpwuid(getuid()))
        return pw->pw_dir;
    fail("no home folder (HOME is not set)");
}

timespec addNanos(timespec t, long long ns)
{
    ns += t.tv_nsec;
    t.tv_sec += static_cast<time_t>(ns / 1000000000LL);
    t.tv_nsec = static_cast<long>(ns % 1000000000LL);
    return t;
}

bool later(const timespec& a, const timespec& b)
{
    return a.tv_sec > b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec > b.tv_nsec);
}

// Sleeps until `when` on the monotonic clock; false when told to stop.
bool sleepUntil(const timespec& when)
{
    while (!g_stop) {
        const int rc = clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &when, nullptr);
        if (rc == 0)
            return true;
        if (rc != EINTR)
            return false;
    }
    return false;
}

class Line {
public:
    ~Line() { removeLink(); }

    void open(int port)
    {
        char name[256] = {};
        if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0)
            fail(std::string("cannot open a pseudo-terminal: ") + std::strerror(errno));
        slavePath_ = name;
        // Raw, so that CR and LF reach the reader as they were sent. The
        // slave stays open here: the line lives on while readers come and go.
        termios t{};
        tcgetattr(slave_, &t);
        cfmakeraw(&t);
        cfsetispeed(&t, B4800);
        cfsetospeed(&t, B4800);
        tcsetattr(slave_, TCSANOW, &t);
        fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);

        const std::string folder = homeFolder() + "/Vantor";
        if (mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST)
            fail("cannot create " + folder + ": " + std::strerror(errno));
        link_ = folder + "/COM" + std::to_string(port);
        struct stat st{};
        if (lstat(link_.c_str(), &st) == 0 && !S_ISLNK(st.st_mode))
            fail(link_ + " exists and is not a symbolic link; not replacing it");
        // Made beside it and renamed over it, so a reader never sees no link.
        const std::string temp = folder + "/.COM" + std::to_string(port) + ".lumora-sim." + std::to_string(getpid());
        unlink(temp.c_str());
        if (symlink(slavePath_.c_str(), temp.c_str()) != 0 || rename(temp.c_str(), link_.c_str()) != 0) {
            const int e = errno;
            unlink(temp.c_str());
            fail("cannot link " + link_ + " to " + slavePath_ + ": " + std::strerror(e));
        }
        linked_ = true;
    }

    const std::string& linkPath() const { return link_; }
    const std::string& slavePath() const { return slavePath_; }

    // Writes all of `text`, waiting while the reader is behind; false when
    // told to stop.
    bool writeAll(const char* p, size_t n)
    {
        while (n > 0) {
            if (g_stop)
                return false;
            const ssize_t w = ::write(master_, p, n);
            if (w > 0) {
                p += w;
                n -= static_cast<size_t>(w);
                continue;
            }
            if (w < 0 && errno != EAGAIN && errno != EINTR)
                fail(std::string("cannot write to the pseudo-terminal: ") + std::strerror(errno));
            pollfd pfd{master_, POLLOUT, 0};
            poll(&pfd, 1, 100);
        }
        return true;
    }

    // Characters the reader has not taken yet.
    int waiting() const
    {
        int n = 0;
        return ioctl(slave_, FIONREAD, &n) == 0 ? n : 0;
    }

    // A line with nobody listening loses what is sent: drop what has piled
    // up, so that a program opening the port gets current data and the
    // writes never block.
    void dropStale()
    {
        if (waiting() > kCharsPerSecond)
            tcflush(slave_, TCIFLUSH);
    }

    // Closing the master would throw away what the reader has not taken:
    // wait until the queue stays empty.
    void drain()
    {
        int quiet = 0;
        while (!g_stop && quiet < 3) {
            timespec pause{0, 20 * 1000 * 1000};
            nanosleep(&pause, nullptr);
            quiet = waiting() == 0 ? quiet + 1 : 0;
        }
    }

    void removeLink()
    {
        if (!linked_)
            return;
        linked_ = false;
        // Only our own link: another simulator may have taken the name since.
        char target[512] = {};
        const ssize_t n = readlink(link_.c_str(), target, sizeof target - 1);
        if (n > 0 && slavePath_ == std::string(target, static_cast<size_t>(n)))
            unlink(link_.c_str());
    }

private:
    int master_ = -1;
    int slave_ = -1;
    std::string slavePath_;
    std::string link_;
    bool linked_ = false;
};

// --- the run -----------------------------------------------------------------

class Simulation {
public:
    explicit Simulation(const Options& o)
        : o_(o), vehicle_(routeAround(o.centre)), random_(o.seeded ? o.seed : std::random_device{}())
    {
        start_ = std::time(nullptr);
    }

    // Everything the line carries in simulated second `tick` (1, 2, ...).
    std::string second(long tick)
    {
        // Speed wanders between 20 and 35 knots over a minute and a half.
        const double knots = 27.5 + 7.5 * std::sin(2.0 * kPi * static_cast<double>(tick) / 90.0);
        if (tick > 1)
            vehicle_.drive(knots * kMetresPerKnotSecond);
        const LatLon here = vehicle_.position();
        // The course as sent, so that the report is relative to what the
        // reader sees.
        double course = std::round(vehicle_.course() * 10.0) / 10.0;
        if (course >= 360.0)
            course = 0.0;

        const time_t now = start_ + static_cast<time_t>(tick - 1);
        tm utc{};
        gmtime_r(&now, &utc);
        const std::string hhmmss = format("%02d%02d%02d.00", utc.tm_hour, utc.tm_min, utc.tm_sec);
        const std::string date = format("%02d%02d%02d", utc.tm_mday, utc.tm_mon + 1, utc.tm_year % 100);

        std::string out;
        if (o_.extra) {
            out += sentence(o_.talker + "GGA," + hhmmss + "," + position(here) + ",1,09,0.9,"
                            + format("%.1f", 12.0 + 3.0 * std::sin(static_cast<double>(tick) / 17.0))
                            + ",M,-33.2,M,,");
            out += sentence(o_.talker + "GSA,A,3,02,05,12,14,15,18,24,25,29,,,,1.6,0.9,1.3");
        }
        out += sentence(o_.talker + "RMC," + hhmmss + ",A," + position(here) + format(",%.1f,%.1f,", knots, course)
                        + date + ",,,A");

        double relative = bearing(here, o_.transmitter) - course;
        if (o_.noise > 0)
            relative += std::normal_distribution<double>(0.0, o_.noise)(random_);
        const long r = std::lround(relative);
        out += format("%%%03ld\r\n", ((r % 360) + 360) % 360);

        if (o_.plotEvery > 0 && tick % o_.plotEvery == 0)
            out += "@PLOT\r\n";
        return out;
    }

private:
    const Options& o_;
    Vehicle vehicle_;
    std::mt19937_64 random_;
    time_t start_;
};

// Static, so that an exit on an error still removes the link.
Line line;

int replay(const Options& o)
{
    std::ifstream in(o.replay, std::ios::binary);
    if (!in)
        fail("cannot read " + o.replay + ": " + std::strerror(errno));
    const int first = in.peek();
    std::vector<Piece> pieces;
    std::string error;
    const bool journal = first == '{';
    pieces = journal ? journalPieces(in, error) : logPieces(in);
    if (!error.empty())
        fail(o.replay + ": " + error);
    if (pieces.empty())
        fail(o.replay + (journal ? ": the journal holds no serial line" : ": no lines to play"));

    line.open(o.port);
    size_t bytes = 0;
    for (const Piece& p : pieces)
        bytes += p.bytes.size();
    std::fprintf(stderr, "lumora-sim: %s -> %s; replaying %s: %zu characters over %.0f s at %gx\n",
                 line.linkPath().c_str(), line.slavePath().c_str(), o.replay.c_str(), bytes, pieces.back().at, o.speed);

    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (const Piece& p : pieces) {
        if (g_stop)
            break;
        if (o.fast) {
            if (!line.writeAll(p.bytes.data(), p.bytes.size()))
                break;
            continue;
        }
        timespec due = addNanos(start, static_cast<long long>(p.at / o.speed * 1e9));
        if (!sleepUntil(due))
            break;
        // Within a piece, the line's 4800 baud, sped up alike.
        for (size_t at = 0; at < p.bytes.size() && !g_stop; at += kChunk) {
            const size_t n = std::min<size_t>(kChunk, p.bytes.size() - at);
            line.dropStale();
            if (!line.writeAll(p.bytes.data() + at, n))
                break;
            due = addNanos(due, static_cast<long long>(static_cast<double>(n) * 1e9 / kCharsPerSecond / o.speed));
            if (!sleepUntil(due))
                break;
        }
    }
    if (!g_stop)
        line.drain();
    line.removeLink();
    return 0;
}

int run(const Options& o)
{
    line.open(o.port);
    std::fprintf(stderr, "lumora-sim: %s -> %s; transmitter at %s (%.6f,%.6f)\n", line.linkPath().c_str(),
                 line.slavePath().c_str(), readable(o.transmitter).c_str(), o.transmitter.lat, o.transmitter.lon);

    Simulation sim(o);
    timespec tickStart{};
    clock_gettime(CLOCK_MONOTONIC, &tickStart);
    for (long tick = 1; !g_stop && (o.seconds < 0 || tick <= o.seconds); ++tick) {
        const std::string out = sim.second(tick);
        if (o.fast) {
            if (!line.writeAll(out.data(), out.size()))
                break;
            continue;
        }
        // A 4800-baud line: a chunk, then the time its characters take.
        timespec due = tickStart;
        for (size_t at = 0; at < out.size() && !g_stop; at += kChunk) {
            const size_t n = std::min<size_t>(kChunk, out.size() - at);
            line.dropStale();
            if (!line.writeAll(out.data() + at, n))
                break;
            due = addNanos(due, static_cast<long long>(n) * 1000000000LL / kCharsPerSecond);
            if (!sleepUntil(due))
                break;
        }
        // The next second starts on the second, or late if this one overran.
        const timespec next = addNanos(tickStart, 1000000000LL);
        tickStart = later(due, next) ? due : next;
        if (!sleepUntil(tickStart))
            break;
    }
    if (o.fast && !g_stop)
        line.drain();
    line.removeLink();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const Options o = parseOptions(argc, argv);

    // No SA_RESTART: a signal must wake a blocked poll or sleep.
    struct sigaction sa{};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    return o.replay.empty() ? run(o) : replay(o);
}
