// The map window's Hunt menu and its bar: the offer to continue a hunt that
// ended without EXIT, "Continue a hunt...", earlier hunts as faded layers,
// and the exports, with the file dialogs answered by the test.
#include "app/MapFeed.h"
#include "journal/JournalFormat.h"
#include "support/HuntDrive.h"
#include "ui/HuntMenu.h"
#include "ui/MapView.h"
#include "ui/MapWindow.h"

#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QtTest>

using namespace lumora;
using namespace lumora::test;

namespace {

// An earlier run, left as a crash leaves it, or ended with EXIT.
QString earlierHunt(const QString& folder, int plots, bool exitClean)
{
    // Builds a second, throwaway application object on the same folder the rig will use, so that
    // the rig's start() finds this run as the earlier one; everything here is destroyed on return.
    FakeSerialPort port;
    FakeClock clock;
    FakeDialogs dialogs;
    Form_Kest_Bearcast f(folder, port, clock, dialogs);
    // Returns an empty path when start-up fails, which the callers check with QVERIFY.
    if (!f.startUp())
        return {};
    // Each driven second adds one plot, so `plots` seconds leave a hunt of exactly `plots` plots
    // and as many track points.
    for (int t = 0; t < plots; ++t) {
        driveSecond(f, port, clock, t);
        plotTowardTransmitter(f);
    }
    // The journal path is read while the hunt is still open, for both endings alike.
    const QString path = f.journal().path();
    // Only the clean ending calls closeRequest; without it the object just goes out of scope,
    // which the menu must treat as a run that ended without EXIT.
    if (exitClean)
        f.closeRequest();
    return path;
}

// The map window wired as main() wires it, on a second run.
struct MenuRig {
    QTemporaryDir dir;
    // The same folder is handed to earlierHunt before start(), which is how a test plants a
    // previous run.
    QString folder = dir.path() + QStringLiteral("/Vantor/");
    FakeSerialPort port;
    FakeClock clock;
    FakeDialogs dialogs;
    std::unique_ptr<Form_Kest_Bearcast> form;
    std::unique_ptr<MapFeed> feed;
    std::unique_ptr<MapWindow> map;
    std::unique_ptr<HuntMenu> menu;
    QStringList told;
    // An empty answer stands for a cancelled dialog.
    QString answer; // what the next file dialog answers

    void start()
    {
        // A fixed start time keeps each run's journal and the earlier hunt's timestamps
        // deterministic.
        clock.when = QDateTime(QDate(2026, 3, 7), QTime(11, 0, 0));
        form = std::make_unique<Form_Kest_Bearcast>(folder, port, clock, dialogs);
        feed = std::make_unique<MapFeed>(*form);
        map = std::make_unique<MapWindow>(folder);
        map->showFeed(*feed);
        // The menu is built last because it refers to the map, the form and the feed.
        menu = std::make_unique<HuntMenu>(*map, *form, *feed);
        // The message and file-dialog hooks are replaced before anything can call them, so no real
        // dialog ever opens and every message lands in `told`.
        menu->tell = [this](const QString& text) { told << text; };
        menu->chooseOpen = [this](const QString&, const QString&) { return answer; };
        menu->chooseSave = [this](const QString&, const QString&, const QString&) { return answer; };
        form->startUp();
        // The offer is made after startUp; the bar test expects the form's hunt to be empty at
        // this point, with the earlier plots loaded only on Continue.
        menu->offerUnfinished();
        map->show();
    }
    ~MenuRig()
    {
        // Releases in reverse order of construction, the menu first and the form last, so nothing
        // is left holding a reference to an object already gone.
        menu.reset();
        map.reset();
        feed.reset();
        form.reset();
    }
    QStringList menuTexts() const
    {
        QStringList out;
        // Separators are skipped, so the expected list holds only the seven action texts.
        for (QAction* a : map->menuBar()->findChild<QMenu*>(QStringLiteral("huntMenu"))->actions())
            if (!a->isSeparator())
                out << a->text();
        return out;
    }
};

} // namespace

class TestHuntMenu : public QObject {
    Q_OBJECT
private slots:
    void menuOffersTheHuntActions();
    void barOffersToContinueAnUnfinishedHunt_data();
    void barOffersToContinueAnUnfinishedHunt();
    void continueChosenFromTheMenu();
    void earlierHuntsAsFadedLayers();
    void exportsFromTheMenu();
};

void TestHuntMenu::menuOffersTheHuntActions()
{
    MenuRig rig;
    rig.start();
    QCOMPARE(rig.menuTexts(), (QStringList{QStringLiteral("Drop or restore the selected bearing"),
                                           QStringLiteral("Continue a hunt..."), QStringLiteral("Show an earlier hunt..."),
                                           QStringLiteral("Hide earlier hunts"), QStringLiteral("Export GPX..."),
                                           QStringLiteral("Export GeoJSON..."), QStringLiteral("Export CSV...")}));
    QVERIFY(!rig.menu->bar()->isVisible()); // no earlier run: nothing offered
}

void TestHuntMenu::barOffersToContinueAnUnfinishedHunt_data()
{
    QTest::addColumn<int>("plots");
    QTest::addColumn<bool>("exitClean");
    QTest::addColumn<QString>("text"); // empty: no bar
    QTest::newRow("crash after 14 plots") << 14 << false
                                          << "The hunt of 09:05 (14 plots) ended unexpectedly. Continue it?";
    QTest::newRow("crash after 1 plot") << 1 << false << "The hunt of 09:05 (1 plot) ended unexpectedly. Continue it?";
    // A run closed with EXIT is not offered, however many plots it has.
    QTest::newRow("EXIT") << 5 << true << "";
    // A crash with no plots leaves nothing worth continuing, so no bar appears.
    QTest::newRow("crash before any plot") << 0 << false << "";
}

void TestHuntMenu::barOffersToContinueAnUnfinishedHunt()
{
    QFETCH(int, plots);
    QFETCH(bool, exitClean);
    QFETCH(QString, text);
    MenuRig rig;
    const QString journal = earlierHunt(rig.folder, plots, exitClean);
    QVERIFY(!journal.isEmpty());
    rig.start();
    QCOMPARE(rig.menu->bar()->isVisible(), !text.isEmpty());
    if (text.isEmpty())
        return;
    QCOMPARE(rig.menu->barText()->text(), text);
    // No box: the program runs on while the bar is shown.
    QVERIFY(rig.dialogs.messages.isEmpty());
    // Showing the bar changes nothing; the plots arrive only when Continue is clicked.
    QCOMPARE(rig.form->hunt().size(), 0);
    rig.menu->bar()->findChild<QPushButton*>(QStringLiteral("continueButton"))->click();
    QVERIFY(!rig.menu->bar()->isVisible());
    QCOMPARE(rig.form->hunt().size(), plots);
    // Continuing reopens the earlier journal rather than starting a new one.
    QCOMPARE(rig.form->journal().path(), journal);
    QCOMPARE(int(rig.feed->scene().plots.size()), plots);
    QCOMPARE(int(rig.feed->scene().track.size()), plots); // a point a second, 10 m apart and more
    QVERIFY(rig.told.isEmpty());
}

void TestHuntMenu::continueChosenFromTheMenu()
{
    MenuRig rig;
    const QString journal = earlierHunt(rig.folder, 4, true);
    rig.start();
    rig.answer.clear(); // cancelled: nothing happens
    // With the empty answer the hunt stays at zero plots.
    rig.menu->continueChosen();
    QCOMPARE(rig.form->hunt().size(), 0);
    rig.answer = huntPathFor(journal);
    rig.menu->continueChosen();
    QCOMPARE(rig.form->hunt().size(), 4);
    QVERIFY(rig.feed->scene().fix.has_value());
    // A file that is not a hunt: the reason, and the hunt goes on.
    rig.answer = rig.folder + QStringLiteral("Vantor.ini");
    rig.menu->continueChosen();
    QCOMPARE(rig.told.size(), 1);
    QVERIFY2(rig.told.first().startsWith(QStringLiteral("Lumora cannot continue the hunt in ")), qPrintable(rig.told.first()));
    QCOMPARE(rig.form->hunt().size(), 4);
}

void TestHuntMenu::earlierHuntsAsFadedLayers()
{
    MenuRig rig;
    const QString first = earlierHunt(rig.folder, 5, true);
    // Sixty seconds later, so this run is distinguishable from the earlier one.
    rig.clock.when = rig.clock.when.addSecs(60);
    rig.start();
    rig.map->resize(600, 400);
    // Centring on the transmitter at zoom 11 puts the earlier plots in view, so adding the layers
    // must change the grabbed image.
    rig.map->view().setViewport(Viewport(worldFromGeo(kTransmitter), 11.0, QSizeF(600, 380)));
    const QImage without = rig.map->view().grab().toImage();
    rig.answer = huntPathFor(first); // a hunt file
    rig.menu->showEarlierChosen();
    // The same hunt loaded from its journal gives a second layer whose fix matches the first's.
    rig.answer = first; // its journal, a second layer
    rig.menu->showEarlierChosen();
    QVERIFY(rig.told.isEmpty());
    const auto& refs = rig.feed->scene().references;
    QCOMPARE(int(refs.size()), 2);
    QCOMPARE(int(refs[0].plots.size()), 5);
    QVERIFY(refs[1].fix.has_value());
    QCOMPARE(refs[0].fix->latitude, refs[1].fix->latitude);
    // Not part of this hunt.
    QCOMPARE(rig.form->hunt().size(), 0);
    QVERIFY(rig.feed->scene().plots.empty());
    QVERIFY(rig.map->view().grab().toImage() != without);

    rig.answer = rig.folder + QStringLiteral("Vantor.ini");
    rig.menu->showEarlierChosen();
    QCOMPARE(rig.told.size(), 1);
    QVERIFY2(rig.told.first().startsWith(QStringLiteral("Lumora cannot show ")), qPrintable(rig.told.first()));
    // Hiding removes every layer at once.
    rig.menu->hideEarlier();
    QVERIFY(rig.feed->scene().references.empty());
}

void TestHuntMenu::exportsFromTheMenu()
{
    MenuRig rig;
    rig.start();
    for (int t = 0; t < 4; ++t) {
        driveSecond(*rig.form, rig.port, rig.clock, t);
        plotTowardTransmitter(*rig.form);
    }
    const QStringList names = {QStringLiteral("h.gpx"), QStringLiteral("h.geojson"), QStringLiteral("h.csv")};
    for (int i = 0; i < 3; ++i) {
        rig.answer = rig.dir.path() + QLatin1Char('/') + names[i];
        // The index doubles as the export format, in menu order: 0 GPX, 1 GeoJSON, 2 CSV, matching
        // the names above.
        rig.menu->exportChosen(i);
        const QByteArray bytes = fileBytes(rig.answer);
        QCOMPARE(bytes, rig.form->exportDocument(static_cast<Form_Kest_Bearcast::ExportFormat>(i)));
    }
    // Four driven seconds give four track points in the GPX.
    QVERIFY(fileBytes(rig.dir.path() + QStringLiteral("/h.gpx")).count("<trkpt") == 4);
    // Five CSV line ends for four plots, one more than the plot rows.
    QCOMPARE(fileBytes(rig.dir.path() + QStringLiteral("/h.csv")).count("\r\n"), 5);
    // A folder that does not exist makes the write fail, which is reported once through `told`.
    rig.answer = rig.dir.path() + QStringLiteral("/no/such/folder/h.csv");
    rig.menu->exportChosen(2);
    QCOMPARE(rig.told.size(), 1);
    QVERIFY2(rig.told.first().startsWith(QStringLiteral("Lumora could not write ")), qPrintable(rig.told.first()));
}

QTEST_MAIN(TestHuntMenu)
#include "tst_hunt_menu.moc"
