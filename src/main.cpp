// Lumora: a bearing plotter for radio direction finding.
#include "app/CommandLine.h"
#include "app/Form_Kest_Bearcast.h"
#include "app/MapFeed.h"
#include "app/SingleInstance.h"
#include "common/AtomicFile.h"
#include "gpsd/GpsdJson.h"
#include "app/TeamSession.h"
#include "serial/MSComm1.h"
#include "ui/MainWindow.h"
#include "ui/HuntMenu.h"
#include "ui/MapWindow.h"
#include "ui/PositionMenu.h"
#include "ui/QtSeams.h"
#include "ui/TeamMenu.h"
#include "ui/Widgets.h"

#include <QApplication>
#include <QDir>

#include <cstdio>
#include <memory>

int main(int argc, char* argv[])
{
    using namespace lumora;
    failWritesPastFileSizeLimit();
    // Read before Qt starts, so that --help works without a display.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const CommandLineResult command = parseCommandLine(arguments);
    if (!command.help.isEmpty()) {
        std::fputs(qPrintable(command.help), stdout);
        return 0;
    }
    if (!command.error.isEmpty()) {
        std::fprintf(stderr, "lumora: %s\n", qPrintable(command.error));
        return 2;
    }
    std::optional<GpsdServer> gpsd;
    if (command.options.gpsd) {
        gpsd = parseGpsdServer(*command.options.gpsd);
        if (!gpsd) {
            std::fprintf(stderr, "lumora: --gpsd: \"%s\" is not HOST, HOST:PORT or [ADDRESS]:PORT\n",
                         qPrintable(*command.options.gpsd));
            return 2;
        }
    }
    QApplication app(argc, argv);
    QApplication::setStyle(lumoraStyle());
    QApplication::setApplicationName(QStringLiteral("Lumora"));
    Q_INIT_RESOURCE(lumora_glyphs);
    Q_INIT_RESOURCE(lumora_fix_icon);

    const QString folder = Form_Kest_Bearcast::dataFolderPath();
    // One run per data folder. A folder that cannot be made is start-up's
    // to report; a lock that cannot be taken there is said and run without.
    // A later start is heard once the window shows (it waits for that).
    QDir().mkpath(folder);
    SingleInstance instance(folder);
    switch (instance.acquire(SingleInstance::Listen::Later)) {
    case InstanceLock::State::HeldElsewhere:
        std::fprintf(stderr, "lumora: %s\n", qPrintable(instance.alreadyRunningText()));
        instance.askOwnerToRaise();
        return 1;
    case InstanceLock::State::Failed:
        std::fprintf(stderr, "lumora: cannot lock %s (%s); a second Lumora on this folder will not be stopped\n",
                     qPrintable(QDir::toNativeSeparators(instance.lock().path())),
                     qPrintable(instance.lock().reason()));
        break;
    default:
        break;
    }
    QtClock clock;
    QtDialogs dialogs;
    MSComm1 port(folder);
    Form_Kest_Bearcast form(folder, port, clock, dialogs);
    form.setStartOptions(command.options);
    if (gpsd)
        form.setGpsdFromCommandLine(*gpsd);

    QApplication::setWindowIcon(lumoraIcon());
    // The settings first, so that the window is built in their colours at
    // once. The new hunt's files, its journal, the fix's files and icon and
    // the look for an unfinished hunt come once the main window shows.
    if (!form.startUp(Form_Kest_Bearcast::FixFiles::Later))
        return 1;

    MainWindow main(form, MainWindow::Fonts::Later);
    dialogs.setParent(&main);
    // The options window is built when it is first asked for.
    buildOptionsWhenShown(form, main, [&dialogs](OptionsWindow* options) { dialogs.setOptionsWindow(options); });
    installKeyDiscard(form, main);
    QObject::connect(&instance, &SingleInstance::raiseRequested, &main, [&main] {
        main.setWindowState(main.windowState() & ~Qt::WindowMinimized);
        main.show();
        main.raise();
        main.activateWindow();
    });

    // The team hunt: --station, --team and --tak over Lumora.ini, said now,
    // joined once the hunt's files are there.
    TeamSession team(form, clock);
    QString teamWhy;
    const TeamConfig teamConfigured = teamConfig(readPreferences(folder), command.options, &teamWhy);
    if (!teamWhy.isEmpty())
        std::fprintf(stderr, "lumora: %s\n", qPrintable(teamWhy));
    makeRoomForMap(main, folder);
    main.show();
    // The window is on its way to the screen; its fonts come now, before
    // it is first drawn. Reading the font configuration and font list
    // takes longer than the rest of the start, and a window maps without.
    // Message boxes and menus in the main window's family too, at their
    // usual size: a second family would load faces of its own.
    const qreal points = QApplication::font().pointSizeF();
    QApplication::setFont(legacyFont(points > 0 ? points : 9));
    main.applyFonts();
    // The map, its tiles and Map.ini come once the main window is on the
    // screen, so that it shows as soon as a bare window would.
    std::unique_ptr<MapFeed> feed;
    std::unique_ptr<MapWindow> map;
    // The activation warning comes once the window is in its place, so
    // that the box is centred on it.
    main.whenPlaced([&form, &main, &feed, &map, &folder, &dialogs, &team, &teamConfigured, &instance] {
        instance.listen();
        form.finishStartUp();
        team.apply(teamConfigured);
        feed = std::make_unique<MapFeed>(form);
        feed->showDisplayedPosition();
        map = std::make_unique<MapWindow>(folder);
        map->setWindowIcon(main.windowIcon());
        map->showFeed(*feed);
        map->openOnClickOf(main.findChild<QWidget*>(QStringLiteral("Label_IDENT")));
        auto* huntMenu = new HuntMenu(*map, form, *feed); // the window owns it
        huntMenu->tell = [&dialogs](const QString& text) { dialogs.message(text); };
        huntMenu->offerUnfinished();
        new PositionMenu(*map, form); // the window owns it
        feed->showTeam(team);
        addTeamMenu(*map, team, dialogs);
        // The map opens below the main window without taking the focus from it.
        map->placeBelow(&main);
        map->setAttribute(Qt::WA_ShowWithoutActivating);
        map->show();
        map->setAttribute(Qt::WA_ShowWithoutActivating, false);
        form.Form_Activate();
    });
    return app.exec();
}
