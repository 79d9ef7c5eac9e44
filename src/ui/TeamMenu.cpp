/*
 * Adds a "Team" menu to the map window, making a menu bar and handing it to the window's layout if
 * none exists. Its actions drive the TeamSession: a checkable team switch, input dialogs for
 * station name and server, and a disabled entry that only shows status. One refresh lambda syncs
 * these from the session, runs at once and again on every changed signal. The session's problems
 * go to the dialogs' message box.
 */
#include "ui/TeamMenu.h"

#include "app/TeamSession.h"
#include "common/Seams.h"

#include <QAction>
#include <QInputDialog>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>

namespace lumora {

QMenu* addTeamMenu(QWidget& mapWindow, TeamSession& team, Dialogs& dialogs)
{
    // findChild searches all descendants, so the first menu bar anywhere under the window is used.
    QMenuBar* bar = mapWindow.findChild<QMenuBar*>();
    if (!bar) {
        bar = new QMenuBar(&mapWindow);
        if (mapWindow.layout())
            mapWindow.layout()->setMenuBar(bar);
    }
    QMenu* menu = bar->addMenu(QStringLiteral("&Team"));
    menu->setObjectName(QStringLiteral("teamMenu"));

    QAction* on = menu->addAction(QStringLiteral("Team &hunt"));
    on->setObjectName(QStringLiteral("teamOn"));
    on->setCheckable(true);
    QAction* station = menu->addAction(QStringLiteral("&Station name..."));
    station->setObjectName(QStringLiteral("teamStation"));
    QAction* server = menu->addAction(QStringLiteral("TAK &server..."));
    server->setObjectName(QStringLiteral("teamServer"));
    menu->addSeparator();
    QAction* status = menu->addAction(QString());
    status->setObjectName(QStringLiteral("teamStatus"));
    status->setEnabled(false);

    // Each connection below uses menu as its context and ends when the menu is destroyed. The
    // team, mapWindow and dialogs are captured by reference, so they must live at least as long as
    // the menu.
    const auto refresh = [on, status, station, &team] {
        on->setChecked(team.running());
        station->setText(team.config().station.isEmpty() ? QStringLiteral("&Station name...")
                                                         : QStringLiteral("&Station name (%1)...").arg(team.config().station));
        status->setText(team.statusText());
    };
    refresh();
    QObject::connect(&team, &TeamSession::changed, menu, refresh);
    QObject::connect(on, &QAction::triggered, menu, [&team](bool checked) { team.setOn(checked); });
    QObject::connect(station, &QAction::triggered, menu, [&mapWindow, &team] {
        bool ok = false;
        const QString name = QInputDialog::getText(&mapWindow, QStringLiteral("Lumora"),
                                                   QStringLiteral("This station's callsign in the team:"),
                                                   QLineEdit::Normal, team.config().station, &ok);
        // Cancel leaves ok false and the session unchanged; an accepted empty name is still passed
        // on.
        if (ok)
            team.setStation(name);
    });
    QObject::connect(server, &QAction::triggered, menu, [&mapWindow, &team] {
        bool ok = false;
        const QString hostPort = QInputDialog::getText(&mapWindow, QStringLiteral("Lumora"),
                                                       QStringLiteral("TAK server as HOST:PORT (empty: none):"),
                                                       QLineEdit::Normal, team.config().server, &ok);
        if (ok)
            team.setServer(hostPort);
    });
    QObject::connect(&team, &TeamSession::problem, menu, [&dialogs](const QString& text) { dialogs.message(text); });
    return menu;
}

} // namespace lumora
