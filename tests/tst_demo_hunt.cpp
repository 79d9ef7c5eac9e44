// The simulator's hunt played into Lumora through a real pseudo-terminal,
// as `make demo` does: the live fix lands near the simulator's transmitter,
// and lumora-fix on the hunt file Lumora wrote gives the fix the label shows.
#include "support/RealPort.h"
#include "support/TestUtil.h"

#include <GeographicLib/Geodesic.hpp>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

using namespace lumora;
using namespace lumora::test;

namespace {

const QString kSim = QStringLiteral(LUMORA_SIM_PATH);
const QString kFix = QStringLiteral(LUMORA_FIX_PATH);
// The simulator's default transmitter, 34 29.40 N 119 41.40 W.
constexpr double kTransmitterLat = 34.49;
constexpr double kTransmitterLon = -119.69;

QByteArray runFix(const QStringList& args, int* status)
{
    QProcess p;
    p.start(kFix, args);
    if (!p.waitForFinished(30000)) {
        *status = -1;
        return {};
    }
    *status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return p.readAllStandardOutput();
}

// The label without its distance and direction from where the operator
// stands, which the tool cannot know.
QString withoutTheWayThere(const QString& label)
{
    QStringList parts = label.split(QStringLiteral("   "));
    parts.erase(std::remove_if(parts.begin(), parts.end(),
                               [](const QString& p) { return p.contains(QStringLiteral(" MI AT ")); }),
                parts.end());
    return parts.join(QStringLiteral("   "));
}

} // namespace

class TestDemoHunt : public QObject {
    Q_OBJECT
private slots:
    void simulatedHuntFindsTheTransmitter_data();
    void simulatedHuntFindsTheTransmitter();
    void replayedJournalGivesTheSameHunt();
};

void TestDemoHunt::simulatedHuntFindsTheTransmitter_data()
{
    QTest::addColumn<QString>("seed");
    QTest::addColumn<int>("exclude"); // plot the operator drops, 0 = none
    QTest::newRow("seed 1") << "1" << 0;
    QTest::newRow("seed 3, plot 3 dropped") << "3" << 3;
}

void TestDemoHunt::simulatedHuntFindsTheTransmitter()
{
    QFETCH(QString, seed);
    QFETCH(int, exclude);

    QTemporaryDir home;
    const QString folder = home.path() + QStringLiteral("/Vantor/");
    QProcess sim;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    sim.setProcessEnvironment(env);
    // Ten minutes of the default hunt, half its loop: a plot every 15 s.
    sim.start(kSim, {QStringLiteral("--fast"), QStringLiteral("--seconds"), QStringLiteral("600"),
                     QStringLiteral("--seed"), seed});
    QVERIFY(sim.waitForStarted(5000));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(folder + QStringLiteral("COM1")).isSymLink(), 5000);

    RealPortRig rig(folder);
    QVERIFY(rig.startOnInstruments());
    Form_Kest_Bearcast& f = rig.form;

    QTRY_VERIFY_WITH_TIMEOUT(sim.state() == QProcess::NotRunning, 30000);
    QCOMPARE(sim.exitCode(), 0);
    QTest::qWait(50); // the last characters read
    QVERIFY2(f.plotter().NUMBER_OF_PLOTS() >= 10, qPrintable(QString::number(f.plotter().NUMBER_OF_PLOTS())));
    QVERIFY(rig.dialogs.messages.isEmpty());

    if (exclude > 0)
        f.toggleFixExclusion(exclude);
    // The estimate is worked out off the GUI thread.
    QTRY_VERIFY_WITH_TIMEOUT(!f.liveFix().busy(), 10000);
    const FixResult& fix = f.liveFix().fix();
    QVERIFY2(fix.ok, qPrintable(fix.reason));
    // az2: the direction from the fix to the transmitter, at the transmitter.
    double miss, az1, az2;
    GeographicLib::Geodesic::WGS84().Inverse(fix.latitude, fix.longitude, kTransmitterLat, kTransmitterLon, miss,
                                             az1, az2);
    // 3° of noise from 2 to 5 miles away: a few hundred metres.
    QVERIFY2(miss < 800.0, qPrintable(QStringLiteral("%1 m from the transmitter").arg(miss)));
    // The transmitter inside the 95 % ellipse.
    const double along = miss * std::cos((az2 - fix.ellipse.majorAzimuth) * M_PI / 180.0) / fix.ellipse.semiMajor;
    const double across = miss * std::sin((az2 - fix.ellipse.majorAzimuth) * M_PI / 180.0) / fix.ellipse.semiMinor;
    QVERIFY2(along * along + across * across <= 1.0,
             qPrintable(QStringLiteral("%1 m at %2 from the fix; ellipse %3 x %4 m at %5")
                            .arg(miss)
                            .arg(az2)
                            .arg(fix.ellipse.semiMajor)
                            .arg(fix.ellipse.semiMinor)
                            .arg(fix.ellipse.majorAzimuth)));
    qInfo("%d plots, %.0f m from the transmitter, ellipse %.0f x %.0f m", int(f.plotter().NUMBER_OF_PLOTS()), miss,
          fix.ellipse.semiMajor, fix.ellipse.semiMinor);
    const QString label = f.controls().Label_IDENT.caption();
    QVERIFY2(label.startsWith(QStringLiteral("FIX 34 29.")), qPrintable(label));
    QVERIFY2(label.contains(QStringLiteral(" MI AT ")), qPrintable(label));
    QVERIFY(label.endsWith(QStringLiteral(" OF %1 BEARINGS").arg(f.plotter().NUMBER_OF_PLOTS())));

    // The tool on the file Lumora wrote, the operator's exclusion given again.
    const QString huntFile = f.plotter().CURRENT_FILENAME();
    QStringList args = {huntFile};
    if (exclude > 0)
        args.prepend(QStringLiteral("--exclude=%1").arg(exclude));
    int status = 0;
    const QByteArray line = runFix(args, &status);
    QCOMPARE(status, 0);
    QCOMPARE(QString::fromUtf8(line).trimmed(), withoutTheWayThere(label));

    const QByteArray json = runFix(QStringList{QStringLiteral("--json")} + args, &status);
    QCOMPARE(status, 0);
    const QJsonObject o = QJsonDocument::fromJson(json).object();
    double apart;
    GeographicLib::Geodesic::WGS84().Inverse(fix.latitude, fix.longitude, o.value(QStringLiteral("latitude")).toDouble(),
                                             o.value(QStringLiteral("longitude")).toDouble(), apart);
    QVERIFY2(apart < 0.01, qPrintable(QStringLiteral("%1 m apart").arg(apart)));
    QVERIFY(std::fabs(o.value(QStringLiteral("semi_major_m")).toDouble() - fix.ellipse.semiMajor) < 0.01);
    QCOMPARE(o.value(QStringLiteral("used")).toArray().size(), static_cast<qsizetype>(fix.used.size()));
    const QJsonArray byOperator = o.value(QStringLiteral("excluded_by_operator")).toArray();
    QCOMPARE(byOperator.size(), exclude > 0 ? 1 : 0);
    if (exclude > 0) {
        QCOMPARE(byOperator.first().toInt(), exclude);
        QVERIFY(fileBytes(folder + QStringLiteral("Current_Fix.kml"))
                    .contains(QStringLiteral("excluded by the operator: %1.").arg(exclude).toUtf8()));
    }
}

// The serial line a journal recorded, played back by lumora-sim --replay
// into another Lumora, gives the same plots and the same fix.
void TestDemoHunt::replayedJournalGivesTheSameHunt()
{
    QTemporaryDir first, second;
    auto startSim = [](QProcess& sim, const QString& home, const QStringList& args) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home);
        sim.setProcessEnvironment(env);
        sim.start(kSim, args);
        return sim.waitForStarted(5000);
    };
    const QString folder1 = first.path() + QStringLiteral("/Vantor/");
    QProcess sim;
    QVERIFY(startSim(sim, first.path(),
                     {QStringLiteral("--fast"), QStringLiteral("--seconds"), QStringLiteral("300"),
                      QStringLiteral("--seed"), QStringLiteral("5")}));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(folder1 + QStringLiteral("COM1")).isSymLink(), 5000);
    RealPortRig recorded(folder1);
    QVERIFY(recorded.startOnInstruments());
    QTRY_VERIFY_WITH_TIMEOUT(sim.state() == QProcess::NotRunning, 30000);
    // The fix follows the last plot within a fraction of a second.
    QTRY_VERIFY_WITH_TIMEOUT(!recorded.form.liveFix().busy(), 5000);
    const QString journal = recorded.form.journal().path();
    QVERIFY(recorded.form.closeRequest()); // EXIT: the last characters written
    QVERIFY(recorded.form.hunt().size() >= 5);

    const QString folder2 = second.path() + QStringLiteral("/Vantor/");
    QProcess replay;
    QVERIFY(startSim(replay, second.path(), {QStringLiteral("--replay"), journal, QStringLiteral("--fast")}));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(folder2 + QStringLiteral("COM1")).isSymLink(), 5000);
    RealPortRig played(folder2);
    QVERIFY(played.startOnInstruments());
    QTRY_VERIFY_WITH_TIMEOUT(replay.state() == QProcess::NotRunning, 30000);
    QCOMPARE(replay.exitCode(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!played.form.liveFix().busy(), 5000);

    const auto& a = recorded.form.hunt().plots();
    const auto& b = played.form.hunt().plots();
    QCOMPARE(b.size(), a.size());
    for (size_t i = 0; i < a.size(); ++i) {
        QCOMPARE(b[i].latitude, a[i].latitude);
        QCOMPARE(b[i].longitude, a[i].longitude);
        QCOMPARE(b[i].bearing, a[i].bearing);
    }
    QCOMPARE(played.form.liveFix().fix().latitude, recorded.form.liveFix().fix().latitude);
    QCOMPARE(played.form.liveFix().fix().longitude, recorded.form.liveFix().fix().longitude);
}

QTEST_GUILESS_MAIN(TestDemoHunt)
#include "tst_demo_hunt.moc"
