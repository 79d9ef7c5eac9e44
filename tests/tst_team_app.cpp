// The team hunt in the program: which options start it, other stations'
// bearings in the hunt files, the fix and the map in their colours, our
// plots going out, vehicles with their age, and the map's Team menu.
#include "app/MapFeed.h"
#include "app/TeamSession.h"
#include "plot/NumberText.h"
#include "support/Fakes.h"
#include "support/FakeTeamLink.h"
#include "support/Observe.h"
#include "support/TestUtil.h"
#include "ui/TeamMenu.h"

#include <QAction>
#include <QMenu>
#include <QVBoxLayout>
#include <QtTest>

using namespace lumora;
using namespace lumora::test;

namespace {

struct Peer {
    Peer(FakeTeamBus& bus, const QString& callsign) : link(bus)
    {
        clock.when = QDateTime::currentDateTime();
        TeamSettings s;
        s.station = callsign;
        team = std::make_unique<TeamHunt>(s, hunt, link, clock);
    }
    void take(double lat, double lon, int bearing)
    {
        Plot p;
        p.time = clock.when;
        p.latitude = static_cast<float>(lat);
        p.longitude = static_cast<float>(lon);
        p.bearing = bearing;
        p.lengthMiles = 10;
        hunt.add(p);
    }
    FakeClock clock;
    Hunt hunt;
    FakeTeamLink link;
    std::unique_ptr<TeamHunt> team;
};

TeamSession::LinkFactory busLinks(FakeTeamBus& bus)
{
    return [&bus](const TeamLinkOptions&) { return std::make_unique<FakeTeamLink>(bus); };
}

// The team switched on for this station.
TeamConfig teamOn(const QString& station)
{
    TeamConfig c;
    c.on = true;
    c.station = station;
    return c;
}

} // namespace

// The hunt files and the fix are worked out off the GUI thread:
// deliveries run, then the files are written, then the estimate they asked
// for is taken, then what it sends out is delivered.
static void settleFix(const Form_Kest_Bearcast& f)
{
    settle();
    QTRY_VERIFY_WITH_TIMEOUT(f.plotter().huntFiles().upToDate() && !f.liveFix().busy(), 10000);
    settle();
}

class TeamApp : public QObject {
    Q_OBJECT
private slots:
    void whichOptionsStartTheTeam_data();
    void whichOptionsStartTheTeam();
    void otherStationsJoinHuntFilesFixAndMap();
    void ourPlotsGoOut();
    void teamBearingsKeptWhenTheHuntGoesOn();
    void unwritableHuntFileReportedOnceForTheTeam();
    void teamMenuSetsAndKeepsTheStation();
};

void TeamApp::whichOptionsStartTheTeam_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("on");
    QTest::addColumn<QString>("station");
    QTest::addColumn<QString>("server");
    QTest::addColumn<bool>("complaint");

    QTest::newRow("nothing: off") << QByteArray() << QStringList{} << false << "" << "" << false;
    QTest::newRow("command line") << QByteArray() << QStringList{"--station", "VAN1", "--team"} << true << "VAN1" << ""
                                  << false;
    QTest::newRow("Lumora.ini") << QByteArray("station=VAN2\nteam=on\ntak=tak.local:8089\n") << QStringList{} << true
                                << "VAN2" << "tak.local:8089" << false;
    QTest::newRow("command line over the file")
        << QByteArray("station=VAN2\nteam=off\ntak=tak.local:8089\n")
        << QStringList{"--station", "VAN9", "--team", "--tak", "10.0.0.1:8087"} << true << "VAN9" << "10.0.0.1:8087"
        << false;
    QTest::newRow("team without a station") << QByteArray() << QStringList{"--team"} << false << "" << "" << true;
    QTest::newRow("station with spaces") << QByteArray() << QStringList{"--team", "--station", "VAN 1"} << false
                                         << "VAN 1" << "" << true;
    QTest::newRow("station, team off") << QByteArray("station=VAN2\n") << QStringList{} << false << "VAN2" << ""
                                       << false;
}

void TeamApp::whichOptionsStartTheTeam()
{
    QFETCH(QByteArray, ini);
    QFETCH(QStringList, args);
    QFETCH(bool, on);
    QFETCH(QString, station);
    QFETCH(QString, server);
    QFETCH(bool, complaint);
    const CommandLineResult cl = parseCommandLine(QStringList{QStringLiteral("lumora")} + args);
    QVERIFY2(cl.error.isEmpty(), qPrintable(cl.error));
    QString why;
    const TeamConfig c = teamConfig(Preferences::parse(ini), cl.options, &why);
    QCOMPARE(c.on, on);
    QCOMPARE(c.station, station);
    QCOMPARE(c.server, server);
    QCOMPARE(!why.isEmpty(), complaint);
}

void TeamApp::otherStationsJoinHuntFilesFixAndMap()
{
    Rig rig;
    rig.clock.when = QDateTime::currentDateTime();
    QVERIFY(rig.start());
    FakeTeamBus bus;
    TeamSession session(rig.f(), rig.clock, busLinks(bus));
    MapFeed feed(rig.f());
    feed.showTeam(session);
    session.apply(teamOn(QStringLiteral("VAN1")));
    QVERIFY(session.running());

    Peer van2(bus, QStringLiteral("VAN2")), van3(bus, QStringLiteral("VAN3"));
    // Three lines crossing near 34.49 N 119.69 W.
    van2.take(34.40, -119.80, 45);
    van3.take(34.60, -119.60, 213);
    van3.take(34.40, -119.60, 322);
    van2.team->setOwnPosition({34.40, -119.80}, 45.0, 10.0, true);
    settleFix(rig.f());

    const Hunt& hunt = rig.f().hunt();
    QCOMPARE(hunt.size(), 3);
    QCOMPARE(hunt.plots()[0].identity(), QStringLiteral("VAN2-1"));
    // They enter the fix as any bearing does.
    QVERIFY(rig.f().liveFix().fix().ok);
    QCOMPARE(rig.f().liveFix().fix().used.size(), size_t(3));
    QVERIFY(std::fabs(rig.f().liveFix().fix().latitude - 34.49) < 0.03);
    // The operator drops one of them and brings it back, as his own.
    rig.f().toggleFixExclusion(2);
    settleFix(rig.f());
    QCOMPARE(rig.f().liveFix().fix().used.size(), size_t(2));
    rig.f().toggleFixExclusion(2);
    settleFix(rig.f());
    QCOMPARE(rig.f().liveFix().fix().used.size(), size_t(3));

    // VAN3's operator drops its first line: ours leaves it out of the fix.
    van3.team->setOwnExcluded(1, true); // VAN3-1, plot 2 here
    settleFix(rig.f());
    QVERIFY(rig.f().liveFix().isExcluded(2));
    QCOMPARE(rig.f().liveFix().fix().used.size(), size_t(2));
    van3.team->setOwnExcluded(1, false);
    settleFix(rig.f());
    QVERIFY(!rig.f().liveFix().isExcluded(2));

    // The map: their colours and identities, and VAN2's vehicle.
    const MapScene& scene = feed.scene();
    QCOMPARE(scene.plots.size(), size_t(3));
    QCOMPARE(scene.plots[0].label, QStringLiteral("VAN2-1"));
    QCOMPARE(scene.plots[1].label, QStringLiteral("VAN3-1"));
    QVERIFY(scene.plots[0].colour && scene.plots[1].colour);
    QVERIFY(*scene.plots[0].colour != *scene.plots[1].colour);
    QCOMPARE(*scene.plots[1].colour, *scene.plots[2].colour);
    QCOMPARE(scene.team.size(), size_t(1));
    QVERIFY2(scene.team[0].text.startsWith(QStringLiteral("VAN2 ")), qPrintable(scene.team[0].text));
    QVERIFY(session.statusText().startsWith(QStringLiteral("TEAM VAN1 ON FAKE: 2 STATIONS")));

    // The hunt files get them within a few seconds, with their identities.
    const QString file = rig.folder() + QStringLiteral("Current_Hunt.kml");
    QTRY_VERIFY_WITH_TIMEOUT(fileBytes(file).contains("VAN3-2"), 5000);
    QVERIFY(fileBytes(file).contains("VAN2-1"));
}

void TeamApp::ourPlotsGoOut()
{
    Rig rig;
    rig.clock.when = QDateTime::currentDateTime();
    StartOptions options;
    options.station = QStringLiteral("VAN1");
    options.team = true;
    rig.f().setStartOptions(options);
    QVERIFY(rig.start());
    FakeTeamBus bus;
    TeamSession session(rig.f(), rig.clock, busLinks(bus));
    session.apply(teamOn(QStringLiteral("VAN1")));
    Peer van2(bus, QStringLiteral("VAN2"));
    rig.f().CmdButton_ADD_PLOT_Click();
    settleFix(rig.f());
    QCOMPARE(rig.f().hunt().size(), 1);
    QCOMPARE(van2.hunt.size(), 1);
    QCOMPARE(van2.hunt.plots()[0].identity(), QStringLiteral("VAN1-1"));
    // --station names our plots in the hunt and its journal too.
    QCOMPARE(rig.f().hunt().plots()[0].identity(), QStringLiteral("VAN1-1"));
    // Our operator drops it: the team hears, and its fix leaves it out too.
    QSignalSpy dropped(van2.team.get(), &TeamHunt::teamExclusionChanged);
    rig.f().toggleFixExclusion(1);
    settleFix(rig.f());
    QCOMPARE(dropped.size(), 1);
    QCOMPARE(dropped.first().at(1).toBool(), true);
    rig.f().toggleFixExclusion(1);
    settleFix(rig.f());
    QCOMPARE(dropped.size(), 2);
    QCOMPARE(dropped.last().at(1).toBool(), false);
    QCOMPARE(van2.hunt.size(), 1);
    // Without a GPS our vehicle is where we plotted; sent once, not twice.
    QCOMPARE(van2.team->stations().at(QStringLiteral("VAN1")).where->latitude,
             numberText(rig.f().hunt().plots()[0].latitude).toDouble());
}

// Other stations' bearings are in the journal: a hunt continued has them
// with their identities, times, observers, quality and exclusions, and
// the hunt files list every bearing in the order it was taken.
void TeamApp::teamBearingsKeptWhenTheHuntGoesOn()
{
    Rig again;
    QVERIFY(again.start());
    const QString journal = again.folder() + QStringLiteral("121226_080000.jsonl");
    std::vector<Plot> before;
    {
        Rig rig;
        rig.clock.when = QDateTime::currentDateTime();
        QVERIFY(rig.start());
        FakeTeamBus bus;
        TeamSession session(rig.f(), rig.clock, busLinks(bus));
        session.apply(teamOn(QStringLiteral("VAN1")));
        Peer van2(bus, QStringLiteral("VAN2")), van3(bus, QStringLiteral("VAN3"));
        van2.take(34.40, -119.80, 45);
        // VAN3's clock is a minute behind: its bearing was taken before VAN2's.
        van3.clock.when = van2.clock.when.addSecs(-60);
        van3.take(34.60, -119.60, 213);
        van3.take(34.40, -119.60, 322);
        settleFix(rig.f());
        van3.team->setOwnExcluded(2, true); // VAN3-2, plot 3 here
        settleFix(rig.f());
        QVERIFY(rig.f().liveFix().isExcluded(3));
        QCOMPARE(rig.f().hunt().size(), 3);
        before.assign(rig.f().hunt().plots().begin(), rig.f().hunt().plots().end());
        const QByteArray file = fileBytes(rig.folder() + QStringLiteral("Current_Hunt.kml"));
        const qsizetype van2At = file.indexOf("VAN2-1"), van3At = file.indexOf("VAN3-1");
        QVERIFY(van2At > 0 && van3At > 0);
        QVERIFY2(van3At < van2At, "VAN3's earlier bearing comes first in the hunt file");
        rig.f().journal().flush();
        QVERIFY(QFile::copy(rig.f().journal().path(), journal));
    }
    QString error;
    QVERIFY2(again.f().continueHunt(journal, &error), qPrintable(error));
    const Hunt& hunt = again.f().hunt();
    QCOMPARE(hunt.size(), 3);
    for (size_t i = 0; i < before.size(); ++i) {
        const Plot& a = before[i];
        const Plot& b = hunt.plots()[i];
        QCOMPARE(b.identity(), a.identity());
        QCOMPARE(b.time.toUTC(), a.time.toUTC());
        QCOMPARE(b.bearing, a.bearing);
        QCOMPARE(b.quality, a.quality);
        QVERIFY(b.preciseObserver && a.preciseObserver);
        QCOMPARE(b.preciseObserver->latitude, a.preciseObserver->latitude);
        QCOMPARE(b.row.endPoint, a.row.endPoint);
    }
    QVERIFY(again.f().liveFix().isExcluded(3));
    QVERIFY(!again.f().liveFix().isExcluded(2));
}

// Twenty bearings from the team while a folder stands in the way of the
// hunt file: the operator hears of it once, not twenty times; once the
// way is clear the file catches up with every bearing.
void TeamApp::unwritableHuntFileReportedOnceForTheTeam()
{
    Rig rig;
    rig.clock.when = QDateTime::currentDateTime();
    QVERIFY(rig.start());
    FakeTeamBus bus;
    TeamSession session(rig.f(), rig.clock, busLinks(bus));
    session.apply(teamOn(QStringLiteral("VAN1")));
    const QString current = rig.f().plotter().CURRENT_FILENAME();
    QVERIFY(QFile::remove(current));
    QVERIFY(QDir().mkpath(current));
    Peer van2(bus, QStringLiteral("VAN2"));
    for (int i = 0; i < 20; ++i) {
        van2.take(34.40 + 0.001 * i, -119.80, 45);
        settleFix(rig.f());
    }
    QCOMPARE(rig.f().hunt().size(), 20);
    QTRY_COMPARE(rig.dialogs.messages.size(), 1);
    QVERIFY(rig.dialogs.messages.first().contains(QStringLiteral("Current_Hunt.kml")));
    QCOMPARE(placemarks(rig.f().plotter().FILENAME_STRING()), 20);

    QVERIFY(QDir(current).removeRecursively());
    van2.take(34.5, -119.8, 45);
    settleFix(rig.f());
    QCOMPARE(placemarks(current), 21);
    QCOMPARE(rig.dialogs.messages.size(), 1);
}

void TeamApp::teamMenuSetsAndKeepsTheStation()
{
    Rig rig;
    rig.clock.when = QDateTime::currentDateTime();
    QVERIFY(rig.start());
    FakeTeamBus bus;
    TeamSession session(rig.f(), rig.clock, busLinks(bus));
    QWidget window;
    new QVBoxLayout(&window);
    QMenu* menu = addTeamMenu(window, session, rig.dialogs);
    QAction* on = menu->findChild<QAction*>(QStringLiteral("teamOn"));
    QAction* status = menu->findChild<QAction*>(QStringLiteral("teamStatus"));
    QVERIFY(on && status);
    QCOMPARE(status->text(), QStringLiteral("TEAM OFF"));

    QSignalSpy problems(&session, &TeamSession::problem);
    session.setOn(true); // no station yet
    QCOMPARE(problems.size(), 1);
    QVERIFY(!session.running());
    session.setStation(QStringLiteral("bad name!"));
    QCOMPARE(problems.size(), 2);
    QCOMPARE(rig.dialogs.messages.size(), 2);
    QVERIFY(rig.dialogs.messages.last().contains(QStringLiteral("is not a station name")));
    session.setStation(QStringLiteral("VAN7"));
    on->trigger();
    QVERIFY(session.running());
    QVERIFY(on->isChecked());
    QVERIFY(status->text().startsWith(QStringLiteral("TEAM VAN7 ON")));
    const Preferences prefs = readPreferences(rig.folder());
    QCOMPARE(prefs.value(QStringLiteral("station")), QStringLiteral("VAN7"));
    QCOMPARE(prefs.value(QStringLiteral("team")), QStringLiteral("on"));
    on->trigger();
    QVERIFY(!session.running());
    QCOMPARE(readPreferences(rig.folder()).value(QStringLiteral("team")), QStringLiteral("off"));
}

QTEST_MAIN(TeamApp)
#include "tst_team_app.moc"
