#pragma once
// The map window's Team menu: the station name, the team switch, the TAK
// server and the team's state. Made here so that the window's own code
// stays as it is; a window with a menu bar of its own takes the menu.

class QMenu;
class QWidget;

namespace lumora {

class Dialogs;
class TeamSession;

// Adds "Team" to `mapWindow` (into its menu bar, made if it has none);
// what cannot be done is said through `dialogs`.
QMenu* addTeamMenu(QWidget& mapWindow, TeamSession& team, Dialogs& dialogs);

} // namespace lumora
