/*
 * A top-level map window: a menu bar, a MapView and a status line that hides itself, with the view
 * fed from a MapFeed's scene, motion and team signals and its exclusion toggles sent back to the
 * feed. The place, night palette and tile choice live in Map.ini in the data folder. restore reads
 * them in the constructor before the view is set up. Moves, resizes and view choices restart a
 * half-second single-shot save, and hiding or destruction writes at once. Free functions work out
 * placement: keepOnScreen clamps a client rectangle and its frame margins into a screen area, and
 * placeBelowOnScreen, mainPlaceForMap and makeRoomForMap arrange the map under the main window.
 */
#include "ui/MapWindow.h"

#include "app/MapFeed.h"
#include "common/AtomicFile.h"
#include "common/RegularFile.h"
#include "ui/KeyRepeat.h"
#include "ui/MapView.h"
#include "ui/Widgets.h"

#include <QAction>
#include <QBuffer>
#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace lumora {

namespace {
constexpr int kSaveDelayMs = 500;
constexpr int kStatusMs = 8000;
// The frame a window manager adds, until the real one is known.
const QMargins kGuessedFrame(4, 28, 4, 4);
} // namespace

MapIniValues readMapIni(const QString& iniPath)
{
    // Any state but Read, such as a missing file or one over kMapIniByteLimit, gives the default
    // values.
    const RegularFileRead read = readRegularFile(iniPath, kMapIniByteLimit);
    if (read.state != RegularFileRead::Read)
        return {};
    return parseMapIni(read.bytes);
}

std::optional<QRect> readMapPlace(const QString& iniPath) { return readMapIni(iniPath).place; }

bool writeMapIni(const QString& iniPath, const MapIniValues& values, QString* reason)
{
    return writeFileAtomically(iniPath, formatMapIni(values), reason);
}

void writeMapPlace(const QString& iniPath, const QRect& geometry)
{
    // The other values are read first and written back, so storing the place leaves the night and
    // tile choices as they were.
    MapIniValues v = readMapIni(iniPath);
    v.place = geometry;
    writeMapIni(iniPath, v);
}

MapWindow::MapWindow(const QString& dataFolder, QWidget* parent)
    : QWidget(parent, Qt::Window), dataFolder_(dataFolder)
{
    setWindowTitle(QStringLiteral("Lumora Map"));
    setObjectName(QStringLiteral("Lumora_Map"));
    // The program ends with its main window, whether the map is open or not.
    setAttribute(Qt::WA_QuitOnClose, false);
    setProperty(kPlotKeyWindow, true);
    // The main window's family at the usual size: one family of faces
    // loaded for all of Lumora's windows, not a second for the map.
    const qreal points = QApplication::font().pointSizeF();
    // pointSizeF is -1 when the application font is sized in pixels, so 9 points is used then.
    setFont(legacyFont(points > 0 ? points : 9));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    menuBar_ = new QMenuBar(this);
    // A layout's menu bar sits above all its items, so widgets inserted at index 0 later still
    // come below it.
    layout->setMenuBar(menuBar_);
    view_ = new MapView(this);
    view_->setObjectName(QStringLiteral("mapView"));
    // Stretch 1 gives the view all spare height; the status line keeps its own.
    layout->addWidget(view_, 1);
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("mapStatus"));
    status_->setContentsMargins(6, 2, 6, 2);
    status_->hide();
    layout->addWidget(status_);
    statusTimer_.setSingleShot(true);
    // Each showStatus restarts this, so a message stays 8 s after the latest one.
    statusTimer_.setInterval(kStatusMs);
    connect(&statusTimer_, &QTimer::timeout, status_, &QLabel::hide);
    // Keys such as Delete reach the view whenever the window has focus.
    setFocusProxy(view_);

    saveLater_.setSingleShot(true);
    saveLater_.setInterval(kSaveDelayMs);
    connect(&saveLater_, &QTimer::timeout, this, &MapWindow::save);

    // restore fills ini_, so it must come before the view reads night and tiles from it. Its
    // resizes run with restoring_ set.
    restore();
    // These run before the connections below, so applying the stored values starts no save.
    // buildMenus also reads them for the actions' check marks.
    view_->setNight(ini_.night);
    view_->setTilesShown(ini_.tiles);
    view_->setTileFolder(QDir(dataFolder).filePath(QStringLiteral("tiles")));
    buildMenus();
    // The view choices are kept as soon as they change.
    connect(view_, &MapView::nightChanged, this, [this] { saveLater_.start(); });
    connect(view_, &MapView::tilesShownChanged, this, [this] { saveLater_.start(); });
}

MapWindow::~MapWindow()
{
    // A move, resize or choice not yet written.
    if (saveLater_.isActive())
        save();
}

QMenu* MapWindow::menu(const QString& title)
{
    // Titles are compared without '&' mnemonics, so "&View" finds a menu a caller added as "View"
    // instead of adding a second one.
    for (QAction* a : menuBar_->actions())
        if (a->menu() && a->text().remove(QLatin1Char('&')) == QString(title).remove(QLatin1Char('&')))
            return a->menu();
    return menuBar_->addMenu(title);
}

void MapWindow::buildMenus()
{
    QMenu* viewMenu = menu(QStringLiteral("&View"));
    QAction* fit = viewMenu->addAction(QStringLiteral("&Fit the hunt"), view_, &MapView::fitHunt);
    fit->setObjectName(QStringLiteral("fitHunt"));
    fit->setShortcut(Qt::Key_F);
    QAction* follow = viewMenu->addAction(QStringLiteral("F&ollow the vehicle"), view_, &MapView::followVehicle);
    follow->setObjectName(QStringLiteral("followVehicle"));
    follow->setShortcut(Qt::Key_Home);
    follow->setCheckable(true);
    // The check mark is driven by the view, which turns following off when the operator moves the
    // view.
    connect(view_, &MapView::followingChanged, follow, &QAction::setChecked);
    viewMenu->addSeparator();
    QAction* night = viewMenu->addAction(QStringLiteral("&Night palette"));
    night->setObjectName(QStringLiteral("nightPalette"));
    night->setShortcut(Qt::Key_N);
    night->setCheckable(true);
    night->setChecked(view_->isNight());
    // The link runs both ways without looping: QAction emits toggled only when its state actually
    // changes.
    connect(night, &QAction::toggled, view_, &MapView::setNight);
    connect(view_, &MapView::nightChanged, night, &QAction::setChecked);
    QAction* tiles = viewMenu->addAction(QStringLiteral("Show &tiles"));
    tiles->setObjectName(QStringLiteral("showTiles"));
    tiles->setShortcut(Qt::Key_T);
    tiles->setCheckable(true);
    tiles->setChecked(view_->tilesShown());
    connect(tiles, &QAction::toggled, view_, &MapView::setTilesShown);
    connect(view_, &MapView::tilesShownChanged, tiles, &QAction::setChecked);
    viewMenu->addSeparator();
    QAction* picture = viewMenu->addAction(QStringLiteral("&Save view as PNG picture"), this, [this] {
        QString error;
        const QString path = savePicture(&error);
        showStatus(path.isEmpty() ? QStringLiteral("The picture could not be saved: %1").arg(error)
                                  : QStringLiteral("Saved %1").arg(path));
    });
    picture->setObjectName(QStringLiteral("savePicture"));
    picture->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));

    QMenu* hunt = menu(QStringLiteral("&Hunt"));
    QAction* toggle = hunt->addAction(QStringLiteral("Drop or restore the selected bearing"), view_,
                                      &MapView::toggleSelected);
    toggle->setObjectName(QStringLiteral("toggleSelected"));
    toggle->setShortcut(Qt::Key_Delete);
    // It stays disabled until a plot is selected; selectionChanged sends -1 for none.
    toggle->setEnabled(false);
    connect(view_, &MapView::selectionChanged, toggle, [toggle](int plot) { toggle->setEnabled(plot >= 0); });
    // The single-key shortcuts act only while this window is active.
    for (QAction* a : {fit, follow, night, tiles, picture, toggle})
        a->setShortcutContext(Qt::WindowShortcut);
}

void MapWindow::showStatus(const QString& text)
{
    status_->setText(text);
    status_->show();
    statusTimer_.start();
}

QString MapWindow::savePicture(QString* error)
{
    // The name comes from local time as month, day, year, underscore, then hour, minute and
    // second.
    const QString name = QStringLiteral("Map_%1.png")
                             .arg(QDateTime::currentDateTime().toString(QStringLiteral("MMddyy_HHmmss")));
    const QString path = QDir(dataFolder_).filePath(name);
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        if (!view_->picture().save(&buffer, "PNG")) {
            if (error)
                *error = QStringLiteral("the picture could not be made");
            return {};
        }
    }
    QString reason;
    if (!writeFileAtomically(path, bytes, &reason)) {
        if (error)
            *error = reason;
        return {};
    }
    return path;
}

void MapWindow::showFeed(MapFeed& feed)
{
    // The current scene is shown at once; after that, the whole scene, the track with the vehicle,
    // and the team each arrive through their own signal.
    view_->setScene(feed.scene());
    connect(&feed, &MapFeed::sceneChanged, view_, [this, &feed] { view_->setScene(feed.scene()); });
    connect(&feed, &MapFeed::moved, view_,
            [this, &feed] { view_->setMotion(feed.scene().track, feed.scene().vehicle); });
    // The view only asks for the toggle; the hunt's state is kept by the feed.
    connect(view_, &MapView::exclusionToggled, &feed, &MapFeed::toggleExclusion);
    view_->setTeamVehicles(feed.scene().team);
    connect(&feed, &MapFeed::teamMoved, view_, [this, &feed] { view_->setTeamVehicles(feed.scene().team); });
}

void MapWindow::addBar(QWidget* bar)
{
    // Index 0 puts the bar above the map view and below the menu bar. The cast relies on the
    // constructor's QVBoxLayout.
    static_cast<QVBoxLayout*>(layout())->insertWidget(0, bar);
}

void MapWindow::openOnClickOf(QWidget* w)
{
    // Only one opener is watched at a time. A null widget just clears the old one.
    if (opener_)
        opener_->removeEventFilter(this);
    opener_ = w;
    if (w) {
        w->installEventFilter(this);
        w->setCursor(Qt::PointingHandCursor);
        w->setToolTip(QStringLiteral("Click to show the map"));
    }
}

void MapWindow::showAndRaise()
{
    // A plain show would leave a minimized window minimized.
    if (isMinimized())
        showNormal();
    else
        show();
    raise();
    activateWindow();
}

bool MapWindow::eventFilter(QObject* watched, QEvent* e)
{
    // Acting on release inside the widget makes it behave like a button click. The event is still
    // passed on, so the opener also receives it.
    if (watched == opener_ && e->type() == QEvent::MouseButtonRelease) {
        const auto* m = static_cast<QMouseEvent*>(e);
        if (m->button() == Qt::LeftButton && opener_->rect().contains(m->position().toPoint()))
            showAndRaise();
    }
    return QWidget::eventFilter(watched, e);
}

QString MapWindow::iniPath() const { return QDir(dataFolder_).filePath(QStringLiteral("Map.ini")); }

namespace {
// The screen holding the saved centre is preferred, then any screen the place overlaps, else none.
const QScreen* screenFor(const QRect& place)
{
    for (const QScreen* screen : QGuiApplication::screens())
        if (screen->availableGeometry().contains(place.center()))
            return screen;
    for (const QScreen* screen : QGuiApplication::screens())
        if (screen->availableGeometry().intersects(place))
            return screen;
    return nullptr;
}
} // namespace

void MapWindow::restore()
{
    // This flag keeps the moves and resizes made here from starting a save.
    restoring_ = true;
    resize(kFirstWidth, kFirstHeight);
    ini_ = readMapIni(iniPath());
    if (ini_.place) {
        // A place on a screen that is no longer attached keeps the size only.
        if (const QScreen* screen = screenFor(*ini_.place)) {
            // The saved place is clamped with the guessed frame, and placeBelow is told to leave
            // it alone.
            setGeometry(keepOnScreen(*ini_.place, kGuessedFrame, screen->availableGeometry()));
            hasSavedPlace_ = true;
        } else {
            // hasSavedPlace_ stays false here, so placeBelow still positions the window. The size
            // is shrunk to fit the primary screen.
            const QScreen* primary = QGuiApplication::primaryScreen();
            QSize size = ini_.place->size();
            if (primary)
                size = keepOnScreen(QRect(QPoint(0, 0), size), kGuessedFrame, primary->availableGeometry()).size();
            resize(size);
        }
    }
    restoring_ = false;
}

void MapWindow::keepOnScreenNow()
{
    const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!s)
        return;
    const QRect frame = frameGeometry();
    const QRect client = geometry();
    // The margins come from the real frame. For example, frame (0,0)-(809,629) and client
    // (4,28)-(805,625) give 4, 28, 4 and 4.
    const QMargins margins(client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
                           frame.bottom() - client.bottom());
    const QRect kept = keepOnScreen(client, margins, s->availableGeometry());
    // The window is only moved when clamping changed something.
    if (kept != client)
        setGeometry(kept);
}

void MapWindow::placeBelow(QWidget* main)
{
    // A saved place takes precedence over placing the map under the main window.
    if (hasSavedPlace_ || !main)
        return;
    const QScreen* screen = main->screen() ? main->screen() : QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect();
    // The map's frame is not known before it is shown; the main window's is alike.
    const QMargins margins(main->geometry().left() - main->frameGeometry().left(),
                           main->geometry().top() - main->frameGeometry().top(),
                           main->frameGeometry().right() - main->geometry().right(),
                           main->frameGeometry().bottom() - main->geometry().bottom());
    // The placement is not the operator's own, so it starts no save.
    restoring_ = true;
    setGeometry(placeBelowOnScreen(main->frameGeometry(), margins, size(), available));
    restoring_ = false;
}

QRect placeBelowOnScreen(const QRect& mainFrame, const QMargins& margins, const QSize& wanted, const QRect& available)
{
    constexpr int kMinHeight = 240;
    // Left-aligned with the main window's client area, with the frame's top edge one pixel below
    // the main frame.
    QRect client(QPoint(mainFrame.left() + margins.left(), mainFrame.bottom() + 1 + margins.top()), wanted);
    if (available.isEmpty())
        return client;
    const int vertical = margins.top() + margins.bottom();
    // Both bands leave room for the map's own frame. For example, with available bottom 1079, main
    // frame bottom 599 and 32 of vertical margin, roomBelow is 448.
    const int roomBelow = available.bottom() - mainFrame.bottom() - vertical;
    const int roomAbove = mainFrame.top() - available.top() - vertical;
    // The map goes above only when it does not fit below and there is more room above.
    if (roomBelow < wanted.height() && roomAbove > roomBelow) {
        // The larger free band is above the main window.
        client.setHeight(std::max(kMinHeight, std::min(roomAbove, wanted.height())));
        client.moveBottom(mainFrame.top() - 1 - margins.bottom());
    } else if (roomBelow < client.height()) {
        // Shorter first, so that it stays below the main window.
        client.setHeight(std::max(kMinHeight, roomBelow));
    }
    // Then over the main window rather than off the screen.
    return keepOnScreen(client, margins, available);
}

std::optional<QPoint> mainPlaceForMap(const QSize& mainFrame, int mapFrameHeight, const QRect& available)
{
    if (available.isEmpty())
        return std::nullopt;
    // Centred, unless that costs the map more than a quarter of its height.
    const int band = (available.height() - mainFrame.height()) / 2;
    // If band is at least three quarters of the map's frame height, centring is kept. Otherwise
    // the main window goes to the top, centred across.
    if (4 * band >= 3 * mapFrameHeight)
        return std::nullopt;
    return QPoint(available.left() + std::max(0, (available.width() - mainFrame.width()) / 2), available.top());
}

void makeRoomForMap(QWidget& main, const QString& dataFolder)
{
    const QScreen* screen = main.screen() ? main.screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // The main window's frame is estimated by growing its client size by the guessed margins.
    const QSize frame = main.size().grownBy(kGuessedFrame);
    const int mapFrame = MapWindow::kFirstHeight + kGuessedFrame.top() + kGuessedFrame.bottom();
    const auto at = mainPlaceForMap(frame, mapFrame, screen->availableGeometry());
    // A saved map place means the map goes where it was, so the main window stays put.
    if (at && !readMapPlace(QDir(dataFolder).filePath(QStringLiteral("Map.ini"))))
        main.move(*at); // the frame's corner
}

QRect keepOnScreen(const QRect& client, const QMargins& margins, const QRect& available)
{
    if (available.isEmpty())
        return client;
    QRect r = client;
    // The rectangle is shrunk to fit first, never below 1 pixel, then moved. Left and top are
    // checked last so the title bar stays on screen.
    r.setWidth(std::max(1, std::min(r.width(), available.width() - margins.left() - margins.right())));
    r.setHeight(std::max(1, std::min(r.height(), available.height() - margins.top() - margins.bottom())));
    if (r.bottom() + margins.bottom() > available.bottom())
        r.moveBottom(available.bottom() - margins.bottom());
    if (r.right() + margins.right() > available.right())
        r.moveRight(available.right() - margins.right());
    if (r.left() - margins.left() < available.left())
        r.moveLeft(available.left() + margins.left());
    if (r.top() - margins.top() < available.top())
        r.moveTop(available.top() + margins.top());
    return r;
}

void MapWindow::save()
{
    // Stopping the timer keeps a pending run from writing a second time.
    saveLater_.stop();
    ini_.place = geometry();
    ini_.night = view_->isNight();
    ini_.tiles = view_->tilesShown();
    writeMapIni(iniPath(), ini_);
    // Later placeBelow calls then leave the window where it was.
    hasSavedPlace_ = true;
}

void MapWindow::closeEvent(QCloseEvent* e)
{
    // Closing only hides the window, keeping the view and its state; hideEvent saves.
    e->ignore();
    hide();
}

void MapWindow::moveEvent(QMoveEvent* e)
{
    QWidget::moveEvent(e);
    // Each move restarts the timer, so a drag writes once, 500 ms after it ends.
    if (!restoring_ && isVisible())
        saveLater_.start();
}

void MapWindow::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    if (!restoring_ && isVisible())
        saveLater_.start();
}

void MapWindow::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    // The real frame is known once the window is on the screen, and a
    // window manager may take a moment to put one round it.
    QTimer::singleShot(0, this, &MapWindow::keepOnScreenNow);
    QTimer::singleShot(300, this, &MapWindow::keepOnScreenNow);
}

void MapWindow::hideEvent(QHideEvent* e)
{
    QWidget::hideEvent(e);
    // Hiding writes at once rather than waiting for the timer.
    save();
}

} // namespace lumora
