/*
 * Reads the words after the program name into StartOptions, in order, and stops at the first help
 * request or error. Help returns the usage text. An unknown word returns an error with the usage
 * text added. When an option is given twice, the later value wins.
 */
#include "app/CommandLine.h"

namespace lumora {

namespace {

const char* const kUsage =
    "Usage: lumora [options]\n"
    "\n"
    "  --continue [FILE]       continue the most recent hunt, or the one in FILE\n"
    "  --gpsd [HOST[:PORT]]    take the position from gpsd (default localhost:2947)\n"
    "  --station NAME          this station's callsign in a team hunt\n"
    "  --team                  share bearings and fixes with the team\n"
    "  --tak HOST:PORT         also stream to a TAK server\n"
    "  -h, --help              this text\n";

bool isOption(const QString& s)
{
    // Among words with a single dash, only -h counts as an option. So "--gpsd -x" takes "-x" as
    // the gpsd value.
    return s.startsWith(QLatin1String("--")) || s == QLatin1String("-h");
}

} // namespace

CommandLineResult parseCommandLine(const QStringList& arguments)
{
    CommandLineResult r;
    auto& o = r.options;
    // An option's optional value is the next word when that is no option.
    auto optionalValue = [&arguments](int& i) -> QString {
        // With "lumora --gpsd --team", the word after --gpsd is an option, so --gpsd gets no value
        // and falls back to localhost:2947.
        if (i + 1 < arguments.size() && !isOption(arguments[i + 1]))
            return arguments[++i];
        return {};
    };
    for (int i = 1; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        // Help is checked when it is reached. An unknown word before it returns an error instead
        // of help, and words after it are never read.
        if (a == QLatin1String("-h") || a == QLatin1String("--help")) {
            r.help = QString::fromLatin1(kUsage);
            return r;
        }
        if (a == QLatin1String("--continue")) {
            o.continueHunt = true;
            o.continueFile = optionalValue(i);
        } else if (a == QLatin1String("--gpsd")) {
            const QString v = optionalValue(i);
            o.gpsd = v.isEmpty() ? QStringLiteral("localhost:2947") : v;
        } else if (a == QLatin1String("--station") || a == QLatin1String("--tak")) {
            const QString v = optionalValue(i);
            // A trailing --station or --tak, or one followed by another option, stops the parse
            // with this error.
            if (v.isEmpty()) {
                r.error = a + QStringLiteral(" needs a value");
                return r;
            }
            (a == QLatin1String("--station") ? o.station : o.tak) = v;
        } else if (a == QLatin1String("--team")) {
            o.team = true;
        } else {
            r.error = QStringLiteral("unknown option: ") + a + QLatin1Char('\n') + QString::fromLatin1(kUsage);
            return r;
        }
    }
    return r;
}

} // namespace lumora
