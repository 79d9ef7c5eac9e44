// The team model: bearings shared by identity between stations, nothing
// counted twice, gaps filled, late joiners caught up, clocks checked,
// our callsign defended, and what we send paced.
#include "support/Fakes.h"
#include "support/FakeTeamLink.h"
#include "team/TeamHunt.h"

#include <QtTest>
#include <memory>

using namespace lumora;
using namespace lumora::test;

namespace {

struct Station {
    Station(FakeTeamBus& bus, const QString& callsign) : link(bus)
    {
        clock.when = QDateTime(QDate(2026, 12, 12), QTime(20, 0, 0), Qt::UTC);
        TeamSettings s;
        s.station = callsign;
        team = std::make_unique<TeamHunt>(s, hunt, link, clock);
    }
    // An own bearing line as the plotter takes one.
    const Plot& take(double lat, double lon, int bearing, quint32 journalSequence = 0)
    {
        Plot p;
        p.time = clock.when;
        p.latitude = static_cast<float>(lat);
        p.longitude = static_cast<float>(lon);
        p.bearing = bearing;
        p.lengthMiles = 5;
        p.sequence = journalSequence;
        p.preciseObserver = GeoPoint{lat, lon};
        return hunt.add(p);
    }
    void later(int secs) { clock.when = clock.when.addSecs(secs); }
    int teamPlots() const
    {
        int n = 0;
        for (const Plot& p : hunt.plots())
            n += !p.station.isEmpty() && p.station != team->station();
        return n;
    }
    QStringList identities() const
    {
        QStringList out;
        for (const Plot& p : hunt.plots())
            if (!p.station.isEmpty())
                out << p.identity();
        out.sort();
        return out;
    }

    FakeClock clock;
    Hunt hunt;
    FakeTeamLink link;
    std::unique_ptr<TeamHunt> team;
};

int countType(const std::vector<QByteArray>& sent, const char* type)
{
    int n = 0;
    for (const QByteArray& e : sent)
        n += e.contains(QByteArray("type=\"") + type + "\"");
    return n;
}

} // namespace

class Team : public QObject {
    Q_OBJECT
private slots:
    void bearingsJoinTheOtherHunts();
    void ownBearingsComingBackCountOnce();
    void duplicatesIgnoredByIdentity();
    void droppedBearingIsAskedForAndFilled();
    void lateJoinerGetsTheHuntSoFar();
    void silentOwnersBearingsComeFromAnotherHolder();
    void joinerAfterAStationWentGetsItsBearings();
    void numbersTheOwnerNeverHadAreNotAskedForever();
    void ownCallsignClaimedByAnotherRefused();
    void clockOffsetShown_data();
    void clockOffsetShown();
    void positionAtMostOnceASecond();
    void fixSentWhenItChanges();
    void otherToolsLinesJoinOnce();
    void refusalsLoggedRateLimited();
    void excludedByItsOperatorComesExcluded();
    void boundedAgainstAFloodOfStations();
    void continuedHuntKnowsItsBearings();
    void continuedHuntAnswersForASilentStation();
    void numbersClaimedBeyondTheOwnersAreAnsweredAbsent();
};

void Team::bearingsJoinTheOtherHunts()
{
    FakeTeamBus bus;
    Station a(bus, QStringLiteral("VAN1")), b(bus, QStringLiteral("VAN2")), c(bus, QStringLiteral("VAN3"));
    QSignalSpy added(b.team.get(), &TeamHunt::teamPlotAdded);
    a.take(34.40, -119.70, 45);
    b.take(34.45, -119.60, 300);
    settle();
    QCOMPARE(a.hunt.size(), 2);
    QCOMPARE(b.hunt.size(), 2);
    QCOMPARE(c.hunt.size(), 2);
    QCOMPARE(added.size(), 1);
    const Plot& fromA = b.hunt.plots()[static_cast<size_t>(added.first().at(0).toInt() - 1)];
    QCOMPARE(fromA.identity(), QStringLiteral("VAN1-1"));
    QCOMPARE(fromA.bearing, 45);
    QVERIFY(fromA.hasLine());
    QCOMPARE(fromA.preciseObserver->latitude, 34.40);
    QVERIFY(fromA.row.name.startsWith(QStringLiteral("VAN1-1 ")));
    QCOMPARE(b.team->stationOfPlot(fromA.number)->callsign, QStringLiteral("VAN1"));
    QCOMPARE(c.identities(), (QStringList{QStringLiteral("VAN1-1"), QStringLiteral("VAN2-1")}));
}

void Team::ownBearingsComingBackCountOnce()
{
    FakeTeamBus bus;
    Station a(bus, QStringLiteral("VAN1")), b(bus, QStringLiteral("VAN2"));
    a.take(34.40, -119.70, 45);
    a.take(34.41, -119.70, 46);
    settle();
    // The mesh hands our own datagrams back: they are ours, not the team's.
    QCOMPARE(a.hunt.size(), 2);
    QCOMPARE(a.team->echoCount(), 2);
    QCOMPARE(a.team->refusedCount(), 0);
    QCOMPARE(b.hunt.size(), 2);
}

void Team::duplicatesIgnoredByIdentity()
{
    FakeTeamBus bus;
    Station a(bus, QStringLiteral("VAN1")), b(bus, QStringLiteral("VAN2"));
    a.take(34.40, -119.70, 45);
    settle();
    // The same bearing again, and again resent later with a new time.
    b.link.inject(a.link.sent.back());
    a.later(30);
    a.team->receive(resendEvent(CotResend{QStringLiteral("VAN2"), QStringLiteral("VAN1"), {{1, 1}}, false},
                                a.clock.when.toUTC()));
    a.team->answerSome();
    settle();
    QCOMPARE(b.hunt.size(), 1);
    QCOMPARE(b.team->duplicateCount(), 2);
}

void Team::droppedBearingIsAskedForAndFilled()
{
    FakeTeamBus bus;
    Station a(bus, QStringLiteral("VAN1")), b(bus, QStringLiteral("VAN2"));
    // VAN1's second bearing never reaches VAN2.
    bus.drop = [&](const QByteArray& e, const FakeTeamLink* to) {
        return to == &b.link && e.contains("uid=\"Lumora.VAN1.brg.2\"") && b.hunt.size() < 2;
    };
    for (int i = 0; i < 3; ++i) {
        a.take(34.40 + 0.01 * i, -119.70, 45 + i);
        a.later(1);
    }
    settle();
    QCOMPARE(b.identities(), (QStringList{QStringLiteral("VAN1-1"), QStringLiteral("VAN1-3")}));
    QCOMPARE(b.team->stations().at(QStringLiteral("VAN1")).missing(), 1u);
    bus.drop = nullptr;
    b.team->tick();       // asks for 2
    settle();
    a.team->answerSome(); // answers
    settle();
    QCOMPARE(b.identities(), (QStringList{QStringLiteral("VAN1-1"), QStringLiteral("VAN1-2"), QStringLiteral("VAN1-3")}));
    QCOMPARE(b.team->stations().at(QStringLiteral("VAN1")).missing(), 0u);
    // Ordered by the time each was taken, not by arrival.
    const auto byTime = b.team->bearingsByTime();
    QCOMPARE(byTime.size(), size_t(3));
    QCOMPARE(byTime[1].identity(), QStringLiteral("VAN1-2"));
    // Filled once: no more asking.
    const size_t sent = b.link.sent.size();
    b.later(5);
    b.team->tick();
    QCOMPARE(countType({b.link.sent.begin() + static_cast<long>(sent), b.link.sent.end()}, "t-x-lumora-r"), 0);
}

void Team::lateJoinerGetsTheHuntSoFar()
{
    FakeTeamBus bus;
    Station a(bus, QStringLiteral("VAN1")), b(bus, QStringLiteral("VAN2"));
    for (int i = 0; i < 120; ++i) {
        a.take(34.40, -119.70 + 0.001 * i, i % 360);
        b.take(34.50, -119.60 + 0.001 * i, (i + 90) % 360);
    }
    a.team->setOwnPosition({34.4, -119.7}, std::nullopt, std::nullopt, true);
    b.team->setOwnPosition({34.5, -119.6}, std::nullopt, std::nullopt, true);
    settle();
    QCOMPARE(a.hunt.size(), 240);

    // An hour in, VAN3 starts. The next positions tell it how many
    // bearings each station has; it asks and is answered in paced batches.
    Station c(bus, QStringLiteral("VAN3"));
    for (Station* s : {&a, &b, &c})
        s->later(3600);
    a.team->tick();
    b.team->tick();
    settle();
    QCOMPARE(c.team->stations().at(QStringLiteral("VAN1")).highest, 120u);
    for (int round = 0; round < 10 && c.hunt.size() < 240; ++round) {
        c.later(3);
        c.team->tick();
        settle();
        for (int k = 0; k < 4; ++k) {
            a.team->answerSome();
            b.team->answerSome();
            settle();
        }
    }
    QCOMPARE(c.hunt.size(), 240);
    QCOMPARE(c.team->duplicateCount(), 0);
    // The two who were there from the start got nothing twice.
    QCOMPARE(a.hunt.size(), 240);
    QCOMPARE(b.hunt.size(), 240);
}

// VAN1 is gone; VAN3 lost two of its bearings. VAN2 and VAN4 hold them:
// VAN2, first by callsign, answers for VAN1, and VAN4, hearing that, does
// not send them again. While VAN1 was still heard nobody answered for it.
void Team::silentOwnersBearingsComeFromAnotherHolder()
{
    FakeTeamBus bus;
    Station a(bus, QStringLiteral("VAN1")), b(bus, QStringLiteral("VAN2")), c(bus, QStringLiteral("VAN3")),
        d(bus, QStringLiteral("VAN4"));
    bus.drop = [&](const QByteArray& e, const FakeTeamLink* to) {
        return to == &c.link && (e.contains("uid=\"Lumora.VAN1.brg.2\"") || e.contains("uid=\"Lumora.VAN1.brg.3\""));
    };
    for (Station* s : {&a, &b, &c, &d})
        s->team->setOwnPosition({34.4, -119.7}, std::nullopt, std::nullopt, true);
    for (int i = 0; i < 3; ++i)
        a.take(34.40 + 0.01 * i, -119.70, 45 + i);
    settle();
    bus.drop = nullptr;
    QCOMPARE(c.identities(), QStringList{QStringLiteral("VAN1-1")});
    QCOMPARE(b.hunt.size(), 3);
    QCOMPARE(d.hunt.size(), 3);

    // VAN1 still answers for itself.
    a.later(1);
    a.team->tick(); // its position tells of its three bearings
    settle();
    c.team->tick();
    settle();
    b.team->answerSome();
    d.team->answerSome();
    settle();
    QCOMPARE(b.team->relayedCount() + d.team->relayedCount(), 0);

    // Twenty seconds of silence from VAN1; the others still heard.
    a.team.reset();
    for (Station* s : {&b, &c, &d}) {
        s->later(20);
        s->team->tick();
    }
    settle();
    c.team->tick(); // asks VAN1 again
    settle();
    b.team->answerSome();
    d.team->answerSome(); // not yet its turn
    settle();
    QCOMPARE(c.identities(), (QStringList{QStringLiteral("VAN1-1"), QStringLiteral("VAN1-2"), QStringLiteral("VAN1-3")}));
    QCOMPARE(c.team->stations().at(QStringLiteral("VAN1")).missing(), 0u);
    QCOMPARE(b.team->relayedCount(), 2);
    d.later(1);
    d.team->answerSome();
    settle();
    QCOMPARE(d.team->relayedCount(), 0);
    QCOMPARE(c.team->duplicateCount(), 0);
}

// VAN1 took three bearings and went; VAN3 starts after that. Only VAN2's
// position can tell it VAN1 was there: it asks, and VAN2 answers for VAN1.
void Team::joinerAfterAStationWentGetsItsBearings()
{
    FakeTeamBus bus;
    Station a(bus, QStringLiteral("VAN1")), b(bus, QStringLiteral("VAN2"));
    for (Station* s : {&a, &b})
        s->team->setOwnPosition({34.4, -119.7}, std::nullopt, std::nullopt, true);
    for (int i = 0; i < 3; ++i)
        a.take(34.40 + 0.01 * i, -119.70, 45 + i);
    b.take(34.50, -119.60, 200);
    settle();
    QCOMPARE(b.hunt.size(), 4);
    a.team.reset();

    Station c(bus, QStringLiteral("VAN3"));
    c.team->setOwnPosition({34.6, -119.5}, std::nullopt, std::nullopt, true);
    for (Station* s : {&b, &c})
        s->later(20);
    b.team->tick(); // its position: its own bearing, and VAN1's it holds
    settle();
    QVERIFY(c.team->stations().count(QStringLiteral("VAN1")));
    QCOMPARE(c.team->stations().at(QStringLiteral("VAN1")).highest, 3u);
    for (int round = 0; round < 4 && c.hunt.size() < 4; ++round) {
        c.later(3);
        c.team->tick();
        settle();
        b.team->answerSome();
        settle();
    }
    QCOMPARE(c.identities(), (QStringList{QStringLiteral("VAN1-1"), QStringLiteral("VAN1-2"), QStringLiteral("VAN1-3"),
                                          QStringLiteral("VAN2-1")}));
    QCOMPARE(b.team->relayedCount(), 3);
    QCOMPARE(c.team->duplicateCount(), 0);
}

void Team::numbersTheOwnerNeverHadAreNotAskedForever()
{
    FakeTeamBus bus;
    Station a(bus, QStringLiteral("VAN1")), b(bus, QStringLiteral("VAN2"));
    // The journal numbered marks too: VAN1's bearings are 1, 2 and 5.
    a.take(34.40, -119.70, 10, 1);
    a.take(34.40, -119.70, 20, 2);
    a.take(34.40, -119.70, 30, 5);
    settle();
    QCOMPARE(b.team->stations().at(QStringLiteral("VAN1")).missing(), 2u);
    b.team->tick();
    settle();
    a.team->answerSome();
    settle();
    QCOMPARE(b.team->stations().at(QStringLiteral("VAN1")).missing(), 0u);
    QCOMPARE(b.hunt.size(), 3);
}

void Team::ownCallsignClaimedByAnotherRefused()
{
    FakeTeamBus bus;
    Station a(bus, QStringLiteral("VAN1")), b(bus, QStringLiteral("VAN2"));
    QSignalSpy refused(a.team.get(), &TeamHunt::refused);
    CotBearing fake;
    fake.station = QStringLiteral("VAN1");
    fake.sequence = 1;
    fake.taken = a.clock.when.toUTC();
    fake.observer = {10, 10};
    fake.bearingDeg = 90;
    fake.rangeMetres = 1000;
    b.link.send(bearingEvent(fake, a.clock.when.toUTC(), 0));
    CotPosition impostor;
    impostor.callsign = QStringLiteral("van1");
    b.link.send(positionEvent(impostor, a.clock.when.toUTC(), false));
    settle();
    QCOMPARE(a.hunt.size(), 0);
    QCOMPARE(a.team->refusedCount(), 2);
    QVERIFY(refused.first().at(0).toString().contains(QStringLiteral("claiming our callsign VAN1")));
    // Nor does it speak for VAN1 to the others: VAN2 takes it as VAN1's.
    QCOMPARE(b.hunt.size(), 1);
}

void Team::clockOffsetShown_data()
{
    QTest::addColumn<int>("offsetSecs");
    QTest::addColumn<bool>("off");
    QTest::newRow("in step") << 0 << false;
    QTest::newRow("4 s ahead") << 4 << false;
    QTest::newRow("30 s ahead") << 30 << true;
    QTest::newRow("90 s behind") << -90 << true;
}

void Team::clockOffsetShown()
{
    QFETCH(int, offsetSecs);
    QFETCH(bool, off);
    FakeTeamBus bus;
    Station a(bus, QStringLiteral("VAN1")), b(bus, QStringLiteral("VAN2"));
    b.later(offsetSecs);
    b.team->setOwnPosition({34.5, -119.6}, 90.0, 10.0, true);
    settle();
    const TeamStation& s = a.team->stations().at(QStringLiteral("VAN2"));
    QCOMPARE(s.clockOff, off);
    QCOMPARE(qRound(s.clockOffsetSecs), offsetSecs);
    QCOMPARE(s.courseDeg, std::optional<double>(90.0));
    QVERIFY(s.where);
}

void Team::positionAtMostOnceASecond()
{
    FakeTeamBus bus;
    Station a(bus, QStringLiteral("VAN1"));
    for (int i = 0; i < 10; ++i)
        a.team->setOwnPosition({34.4 + i * 1e-4, -119.7}, std::nullopt, std::nullopt, true);
    QCOMPARE(countType(a.link.sent, "a-f-G-U-C"), 1);
    a.team->tick(); // within the same second: still one
    QCOMPARE(countType(a.link.sent, "a-f-G-U-C"), 1);
    a.clock.when = a.clock.when.addMSecs(1000);
    a.team->tick(); // the latest position, once
    QCOMPARE(countType(a.link.sent, "a-f-G-U-C"), 2);
    QVERIFY(a.link.sent.back().contains("lat=\"34.4009000\""));
    a.clock.when = a.clock.when.addMSecs(1000);
    a.team->tick(); // nothing new, heartbeat not due
    QCOMPARE(countType(a.link.sent, "a-f-G-U-C"), 2);
    a.clock.when = a.clock.when.addMSecs(TeamHunt::kHeartbeatMs);
    a.team->tick();
    QCOMPARE(countType(a.link.sent, "a-f-G-U-C"), 3);
}

void Team::fixSentWhenItChanges()
{
    FakeTeamBus bus;
    Station a(bus, QStringLiteral("VAN1")), b(bus, QStringLiteral("VAN2"));
    CotFix f;
    f.where = {34.49, -119.69};
    f.semiMajorM = 800;
    f.semiMinorM = 300;
    f.used = f.total = 3;
    a.team->setFix(f);
    a.team->tick();
    a.team->setFix(f); // unchanged
    a.later(1);
    a.team->tick();
    QCOMPARE(countType(a.link.sent, "a-u-G"), 1);
    f.used = f.total = 4;
    f.semiMajorM = 600;
    a.team->setFix(f);
    a.later(1);
    a.team->tick();
    QCOMPARE(countType(a.link.sent, "a-u-G"), 2);
    settle();
    QCOMPARE(b.team->stations().at(QStringLiteral("VAN1")).fix->semiMajorM, 600.0);
}

void Team::otherToolsLinesJoinOnce()
{
    FakeTeamBus bus;
    Station a(bus, QStringLiteral("VAN1"));
    const QDateTime t = a.clock.when.toUTC();
    const auto line = [&](const char* to) {
        return QStringLiteral("<event version=\"2.0\" uid=\"kraken-1\" type=\"u-d-f\" how=\"m-g\" time=\"%1\" start=\"%1\" "
                              "stale=\"%2\"><point lat=\"34.4\" lon=\"-119.65\" hae=\"0\" ce=\"1\" le=\"1\"/><detail>"
                              "<contact callsign=\"KRAKEN1\"/><link point=\"34.4,-119.7\"/><link point=\"%3\"/></detail></event>")
            .arg(t.toString(Qt::ISODateWithMs), t.addSecs(60).toString(Qt::ISODateWithMs), QLatin1String(to))
            .toUtf8();
    };
    a.link.inject(line("34.4,-119.6"));
    a.link.inject(line("34.4,-119.6")); // sent again unchanged
    a.link.inject(line("34.5,-119.7")); // the same line turned north
    QCOMPARE(a.identities(), (QStringList{QStringLiteral("KRAKEN1-1"), QStringLiteral("KRAKEN1-2")}));
    QCOMPARE(a.hunt.plots()[0].bearing, 90);
    QCOMPARE(a.hunt.plots()[1].bearing, 0);
    QCOMPARE(a.team->duplicateCount(), 1);
}

namespace {
int teamLogLines = 0;
void countTeamLines(QtMsgType, const QMessageLogContext& context, const QString&)
{
    if (context.category && QByteArray(context.category) == "lumora.team")
        ++teamLogLines;
}
} // namespace

void Team::refusalsLoggedRateLimited()
{
    FakeTeamBus bus;
    Station a(bus, QStringLiteral("VAN1"));
    teamLogLines = 0;
    const auto previous = qInstallMessageHandler(countTeamLines);
    for (int i = 0; i < 1000; ++i)
        a.link.inject(QByteArray("<event><unclosed>"));
    // Bearings that differ in station and number are one kind of refusal.
    for (int i = 0; i < 50; ++i) {
        CotBearing b;
        b.station = QStringLiteral("X%1").arg(i);
        b.sequence = static_cast<quint32>(i + 1);
        b.taken = a.clock.when.toUTC();
        b.bearingDeg = 10;
        b.rangeMetres = 1000;
        a.link.inject(bearingEvent(b, a.clock.when.toUTC(), 0).replace("brg=\"10.00\"", "brg=\"999\""));
    }
    a.link.inject(QByteArray(64 * 1024, 'x'));
    a.later(11);
    a.link.inject(QByteArray("<event><unclosed>"));
    qInstallMessageHandler(previous);
    QCOMPARE(a.team->refusedCount(), 1052);
    // One line for the flood, one for the bearings, one for the big
    // datagram, one after the pause.
    QCOMPARE(teamLogLines, 4);
    QCOMPARE(a.hunt.size(), 0);
}

void Team::excludedByItsOperatorComesExcluded()
{
    FakeTeamBus bus;
    Station a(bus, QStringLiteral("VAN1"));
    QSignalSpy added(a.team.get(), &TeamHunt::teamPlotAdded);
    CotBearing x;
    x.station = QStringLiteral("VAN2");
    x.sequence = 4;
    x.taken = a.clock.when.toUTC();
    x.observer = {34.4, -119.7};
    x.bearingDeg = 12;
    x.rangeMetres = 5000;
    x.excluded = true;
    a.link.inject(bearingEvent(x, a.clock.when.toUTC(), 0));
    QCOMPARE(added.size(), 1);
    QCOMPARE(added.first().at(1).toBool(), true);
}

void Team::boundedAgainstAFloodOfStations()
{
    FakeTeamBus bus;
    Station a(bus, QStringLiteral("VAN1"));
    for (int i = 0; i < 300; ++i) {
        CotPosition p;
        p.callsign = QStringLiteral("X%1").arg(i);
        a.link.inject(positionEvent(p, a.clock.when.toUTC(), false));
    }
    QCOMPARE(int(a.team->stations().size()), TeamHunt::kMaxStations);
    QCOMPARE(a.team->refusedCount(), 300 - TeamHunt::kMaxStations);
    // Those already known still come through.
    CotBearing b;
    b.station = QStringLiteral("X5");
    b.sequence = 1;
    b.taken = a.clock.when.toUTC();
    b.observer = {34.4, -119.7};
    b.bearingDeg = 10;
    b.rangeMetres = 1000;
    a.link.inject(bearingEvent(b, a.clock.when.toUTC(), 0));
    QCOMPARE(a.hunt.size(), 1);
}

void Team::numbersClaimedBeyondTheOwnersAreAnsweredAbsent()
{
    FakeTeamBus bus;
    Station a(bus, QStringLiteral("VAN1")), b(bus, QStringLiteral("VAN2"));
    a.take(34.40, -119.70, 10);
    settle();
    // Someone claims VAN1 has sent 300 bearings.
    CotPosition lie;
    lie.callsign = QStringLiteral("VAN1");
    lie.lastSequence = 300;
    b.link.inject(positionEvent(lie, b.clock.when.toUTC(), false));
    QCOMPARE(b.team->stations().at(QStringLiteral("VAN1")).missing(), 299u);
    b.team->tick();
    settle();
    a.team->answerSome();
    settle();
    // VAN1 says its last is 1: VAN2 stops asking.
    QCOMPARE(b.team->stations().at(QStringLiteral("VAN1")).missing(), 0u);
    QCOMPARE(b.team->stations().at(QStringLiteral("VAN1")).highest, 1u);
    QCOMPARE(b.hunt.size(), 1);
    // and takes VAN1's real second bearing when it comes.
    a.take(34.41, -119.70, 12);
    settle();
    QCOMPARE(b.identities(), (QStringList{QStringLiteral("VAN1-1"), QStringLiteral("VAN1-2")}));
}

void Team::continuedHuntKnowsItsBearings()
{
    // A hunt taken up again holds two of VAN2's bearings and one of ours.
    FakeTeamBus bus;
    Station van2(bus, QStringLiteral("VAN2"));
    van2.take(34.5, -119.6, 200);
    van2.take(34.5, -119.6, 210);
    std::vector<Plot> recorded;
    for (int i = 0; i < 2; ++i) {
        Plot p = van2.hunt.plots()[size_t(i)];
        p.station = QStringLiteral("VAN2");
        p.sequence = quint32(i + 1);
        recorded.push_back(p);
    }
    Plot own = recorded[0];
    own.station = QStringLiteral("VAN1");
    own.sequence = 4;
    own.bearing = 45;
    recorded.push_back(own);
    for (size_t i = 0; i < recorded.size(); ++i)
        recorded[i].number = int(i + 1);

    FakeClock clock;
    clock.when = van2.clock.when;
    Hunt hunt;
    hunt.restore(recorded);
    FakeTeamLink link(bus);
    TeamHunt van1(TeamSettings{QStringLiteral("VAN1"), 0}, hunt, link, clock);
    QCOMPARE(van1.stations().at(QStringLiteral("VAN2")).highest, 2u);
    QVERIFY(van1.isOwnPlot(3));
    // VAN2's bearings again are nothing new.
    van2.team->receive(resendEvent(CotResend{QStringLiteral("VAN1"), QStringLiteral("VAN2"), {{1, 2}}, false},
                                   clock.when.toUTC()));
    van2.team->answerSome();
    settle();
    QCOMPARE(hunt.size(), 3);
    QCOMPARE(van1.duplicateCount(), 2);
    // Our recorded bearing is answered for, under its recorded number;
    // the next one we take follows it.
    van1.receive(resendEvent(CotResend{QStringLiteral("VAN2"), QStringLiteral("VAN1"), {{4, 4}}, false},
                             clock.when.toUTC()));
    van1.answerSome();
    settle();
    QVERIFY(van2.identities().contains(QStringLiteral("VAN1-4")));
    Plot next = own;
    next.sequence = 0;
    hunt.add(next);
    settle();
    QVERIFY(van2.identities().contains(QStringLiteral("VAN1-5")));
}

// A hunt taken up again from its journal holds VAN2's bearings; VAN2 is
// not on the air, and VAN3, which never had them, is answered from ours.
void Team::continuedHuntAnswersForASilentStation()
{
    FakeTeamBus bus;
    std::vector<Plot> recorded;
    for (quint32 n = 1; n <= 3; ++n) {
        Plot p;
        p.number = int(n);
        p.time = QDateTime(QDate(2026, 12, 12), QTime(19, 50, int(n)), Qt::UTC);
        p.latitude = 34.5f;
        p.longitude = -119.6f;
        p.preciseObserver = GeoPoint{34.5 + n * 1e-6, -119.6};
        p.bearing = 200 + int(n);
        p.lengthMiles = 12.5;
        p.quality = int(n);
        p.station = QStringLiteral("VAN2");
        p.sequence = n;
        recorded.push_back(p);
    }
    FakeClock clock;
    clock.when = QDateTime(QDate(2026, 12, 12), QTime(20, 0, 0), Qt::UTC);
    Hunt hunt;
    hunt.restore(recorded);
    FakeTeamLink link(bus);
    TeamHunt van1(TeamSettings{QStringLiteral("VAN1"), 0}, hunt, link, clock);
    Station van3(bus, QStringLiteral("VAN3"));
    van3.clock.when = clock.when;
    // VAN3 learns of VAN2's three bearings (its last position, long ago)
    // and asks VAN2 for them.
    CotPosition last;
    last.callsign = QStringLiteral("VAN2");
    last.where = {34.5, -119.6};
    last.lumora = true;
    last.lastSequence = 3;
    van3.team->receive(positionEvent(last, clock.when, true));
    van1.receive(positionEvent(last, clock.when, true));
    for (FakeClock* c : {&clock, &van3.clock})
        c->when = c->when.addSecs(TeamHunt::kSilentSecs + 5);
    van3.team->tick();
    settle();
    van1.answerSome();
    settle();
    QCOMPARE(van3.identities(), (QStringList{QStringLiteral("VAN2-1"), QStringLiteral("VAN2-2"), QStringLiteral("VAN2-3")}));
    QCOMPARE(van1.relayedCount(), 3);
    // As VAN2 took them: time, observer, bearing, quality, line.
    const Plot& second = van3.hunt.plots()[1];
    QCOMPARE(second.time.toUTC(), recorded[1].time);
    QCOMPARE(second.preciseObserver->latitude, recorded[1].preciseObserver->latitude);
    QCOMPARE(second.bearing, 202);
    QCOMPARE(second.quality, std::optional<int>(2));
    QVERIFY(std::fabs(second.lengthMiles - 12.5) < 1e-6);
}

QTEST_GUILESS_MAIN(Team)
#include "tst_team.moc"
