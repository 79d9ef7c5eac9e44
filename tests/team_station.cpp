// A headless team station for the multi-process tests: the real network
// layer (QtTeamLink), the team model, a hunt and its live fix, driven by
// lines on standard input:
//   take LAT LON BRG     an own bearing line
//   pos LAT LON          where this vehicle is
//   deaf TEXT N          lose the next N datagrams that contain TEXT (answers DEAF)
//   dump                 prints "HUNT id id ..." (sorted), "FIX ok used lat lon", a
//                        "TEAMFIX station lat lon used" per station's fix, and "END"
//   quit
// Prints "READY" once the mesh is open and "PLOT id" for each team plot.
#include "fix/LiveFix.h"
#include "plot/Hunt.h"
#include "team/QtTeamLink.h"
#include "team/TeamHunt.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTextStream>

#include <cstdio>
#include <unistd.h>

using namespace lumora;

namespace {
class SystemClock : public Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
    QString timeOfDayText() const override { return now().toString(QStringLiteral("HH:mm:ss")); }
};

void say(const QString& line)
{
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}
} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4) {
        std::fputs("usage: team_station CALLSIGN GROUP PORT [TTL]\n", stderr);
        return 2;
    }
    TeamLinkOptions options;
    options.group = args[2];
    options.port = static_cast<quint16>(args[3].toUInt());
    options.ttl = args.size() > 4 ? args[4].toInt() : 1;
    QtTeamLink link(options);
    QObject::connect(&link, &TeamLink::problem, [](const QString& t) { std::fprintf(stderr, "%s\n", qPrintable(t)); });

    // Datagrams this station is told to lose pass through a filter link.
    class Filter : public TeamLink {
    public:
        explicit Filter(TeamLink& real) : real_(real)
        {
            connect(&real_, &TeamLink::received, this, [this](const QByteArray& e) {
                if (lose > 0 && e.contains(loseText)) {
                    --lose;
                    return;
                }
                emit received(e);
            });
        }
        void send(const QByteArray& e) override { real_.send(e); }
        QString status() const override { return real_.status(); }
        QByteArray loseText;
        int lose = 0;

    private:
        TeamLink& real_;
    } filter(link);

    SystemClock clock;
    Hunt hunt;
    LiveFix fix(hunt);
    // As the program's session does once a plot is in the hunt.
    QObject::connect(&hunt, &Hunt::plotAdded, &fix, [&fix] { fix.update(); });
    TeamSettings settings;
    settings.station = args[1];
    TeamHunt team(settings, hunt, filter, clock);
    QObject::connect(&team, &TeamHunt::teamPlotAdded, [&hunt](int plot, bool) {
        say(QStringLiteral("PLOT ") + hunt.plots()[static_cast<size_t>(plot - 1)].identity());
    });
    if (!link.open())
        return 1;

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buf[4096];
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n <= 0) {
            QCoreApplication::quit();
            return;
        }
        pending.append(buf, static_cast<qsizetype>(n));
        qsizetype nl;
        while ((nl = pending.indexOf('\n')) >= 0) {
            const QStringList w = QString::fromUtf8(pending.left(nl)).simplified().split(QLatin1Char(' '));
            pending.remove(0, nl + 1);
            if (w[0] == QLatin1String("take") && w.size() == 4) {
                Plot p;
                p.time = clock.now();
                p.latitude = w[1].toFloat();
                p.longitude = w[2].toFloat();
                p.preciseObserver = GeoPoint{w[1].toDouble(), w[2].toDouble()};
                p.bearing = w[3].toInt();
                p.lengthMiles = 5;
                hunt.add(p);
            } else if (w[0] == QLatin1String("pos") && w.size() == 3) {
                team.setOwnPosition({w[1].toDouble(), w[2].toDouble()}, std::nullopt, std::nullopt, true);
            } else if (w[0] == QLatin1String("deaf") && w.size() == 3) {
                filter.loseText = w[1].toUtf8();
                filter.lose = w[2].toInt();
                say(QStringLiteral("DEAF"));
            } else if (w[0] == QLatin1String("dump")) {
                // The estimate is worked out off this thread.
                while (fix.busy())
                    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
                // Own lines are numbered 1, 2, ... as the team model numbers them.
                QStringList ids;
                int own = 0;
                for (const Plot& p : hunt.plots())
                    ids << (p.station.isEmpty() ? settings.station + QLatin1Char('-') + QString::number(++own)
                                                : p.identity());
                ids.sort();
                say(QStringLiteral("HUNT ") + ids.join(QLatin1Char(' ')));
                say(QStringLiteral("FIX %1 %2 %3 %4")
                        .arg(fix.fix().ok ? 1 : 0)
                        .arg(fix.fix().used.size())
                        .arg(fix.fix().latitude, 0, 'f', 4)
                        .arg(fix.fix().longitude, 0, 'f', 4));
                for (const auto& [callsign, st] : team.stations())
                    if (st.fix)
                        say(QStringLiteral("TEAMFIX %1 %2 %3 %4")
                                .arg(callsign)
                                .arg(st.fix->where.latitude, 0, 'f', 4)
                                .arg(st.fix->where.longitude, 0, 'f', 4)
                                .arg(st.fix->used));
                say(QStringLiteral("RELAYED %1").arg(team.relayedCount()));
                say(QStringLiteral("END"));
            } else if (w[0] == QLatin1String("quit")) {
                QCoreApplication::quit();
            }
        }
    });
    say(QStringLiteral("READY"));
    return app.exec();
}
