#include "ui/MapWindow.h"

#include "app/MapFeed.h"
#include "ui/MapView.h"

#include <QCloseEvent>
#include <QDir>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QSettings>
#include <QVBoxLayout>

#include <algorithm>

namespace lumora {

namespace {
const QString kGroup = QStringLiteral("Window");
constexpr int kSaveDelayMs = 500;
constexpr int kSmallest = 100; // a saved size below this is not a window a person made
} // namespace

std::optional<QRect> readMapPlace(const QString& iniPath)
{
    const QSettings ini(iniPath, QSettings::IniFormat);
    bool okX = false, okY = false, okW = false, okH = false;
    const int x = ini.value(kGroup + QStringLiteral("/x")).toInt(&okX);
    const int y = ini.value(kGroup + QStringLiteral("/y")).toInt(&okY);
    const int w = ini.value(kGroup + QStringLiteral("/width")).toInt(&okW);
    const int h = ini.value(kGroup + QStringLiteral("/height")).toInt(&okH);
    if (!(okX && okY && okW && okH) || w < kSmallest || h < kSmallest || w > 20000 || h > 20000)
        return std::nullopt;
    return QRect(x, y, w, h);
}

void writeMapPlace(const QString& iniPath, const QRect& geometry)
{
    QSettings ini(iniPath, QSettings::IniFormat);
    ini.setValue(kGroup + QStringLiteral("/x"), geometry.x());
    ini.setValue(kGroup + QStringLiteral("/y"), geometry.y());
    ini.setValue(kGroup + QStringLiteral("/width"), geometry.width());
    ini.setValue(kGroup + QStringLiteral("/height"), geometry.height());
    ini.sync();
}

MapWindow::MapWindow(const QString& dataFolder, QWidget* parent)
    : QWidget(parent, Qt::Window), dataFolder_(dataFolder)
{
    setWindowTitle(QStringLiteral("Lumora Map"));
    setObjectName(QStringLiteral("Lumora_Map"));
    // The program ends with its main window, whether the map is open or not.
    setAttribute(Qt::WA_QuitOnClose, false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    menuBar_ = new QMenuBar(this);
    layout->setMenuBar(menuBar_);
    view_ = new MapView(this);
    view_->setObjectName(QStringLiteral("mapView"));
    layout->addWidget(view_, 1);
    view_->setTileFolder(QDir(dataFolder).filePath(QStringLiteral("tiles")));

    saveLater_.setSingleShot(true);
    saveLater_.setInterval(kSaveDelayMs);
    connect(&saveLater_, &QTimer::timeout, this, &MapWindow::save);

    restore();
}

MapWindow::~MapWindow()
{
    // A move or resize not yet written.
    if (saveLater_.isActive())
        save();
}

void MapWindow::showFeed(MapFeed& feed)
{
    view_->setScene(feed.scene());
    connect(&feed, &MapFeed::sceneChanged, view_, [this, &feed] { view_->setScene(feed.scene()); });
    connect(&feed, &MapFeed::moved, view_,
            [this, &feed] { view_->setMotion(feed.scene().track, feed.scene().vehicle); });
    connect(view_, &MapView::lineClicked, &feed, &MapFeed::toggleExclusion);
    view_->setTeamVehicles(feed.scene().team);
    connect(&feed, &MapFeed::teamMoved, view_, [this, &feed] { view_->setTeamVehicles(feed.scene().team); });
}

void MapWindow::addBar(QWidget* bar)
{
    static_cast<QVBoxLayout*>(layout())->insertWidget(0, bar);
}

void MapWindow::openOnClickOf(QWidget* w)
{
    if (opener_)
        opener_->removeEventFilter(this);
    opener_ = w;
    if (w)
        w->installEventFilter(this);
}

void MapWindow::showAndRaise()
{
    if (isMinimized())
        showNormal();
    else
        show();
    raise();
    activateWindow();
}

bool MapWindow::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == opener_ && e->type() == QEvent::MouseButtonRelease) {
        const auto* m = static_cast<QMouseEvent*>(e);
        if (m->button() == Qt::LeftButton && opener_->rect().contains(m->position().toPoint()))
            showAndRaise();
    }
    return QWidget::eventFilter(watched, e);
}

QString MapWindow::iniPath() const { return QDir(dataFolder_).filePath(QStringLiteral("Map.ini")); }

void MapWindow::restore()
{
    restoring_ = true;
    resize(kFirstWidth, kFirstHeight);
    if (const auto place = readMapPlace(iniPath())) {
        // A place on a screen that is no longer attached keeps the size only.
        bool onScreen = false;
        for (const QScreen* screen : QGuiApplication::screens())
            onScreen = onScreen || screen->availableGeometry().intersects(*place);
        if (onScreen) {
            setGeometry(*place);
            hasSavedPlace_ = true;
        } else {
            resize(place->size());
        }
    }
    restoring_ = false;
}

void MapWindow::placeBelow(QWidget* main)
{
    if (hasSavedPlace_ || !main)
        return;
    const QScreen* screen = main->screen() ? main->screen() : QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect();
    // The map's frame is not known before it is shown; the main window's is alike.
    const QMargins margins(main->geometry().left() - main->frameGeometry().left(),
                           main->geometry().top() - main->frameGeometry().top(),
                           main->frameGeometry().right() - main->geometry().right(),
                           main->frameGeometry().bottom() - main->geometry().bottom());
    restoring_ = true;
    setGeometry(placeBelowOnScreen(main->frameGeometry(), margins, size(), available));
    restoring_ = false;
}

QRect placeBelowOnScreen(const QRect& mainFrame, const QMargins& margins, const QSize& wanted, const QRect& available)
{
    constexpr int kMinHeight = 240;
    QRect client(QPoint(mainFrame.left() + margins.left(), mainFrame.bottom() + 1 + margins.top()), wanted);
    if (available.isEmpty())
        return client;
    // Shorter first, so that it stays below the main window; then higher,
    // over the main window, rather than off the screen.
    const int room = available.bottom() - margins.bottom() - client.top() + 1;
    if (room < client.height())
        client.setHeight(std::max(kMinHeight, std::min(room, client.height())));
    client.setWidth(std::min(client.width(), available.width() - margins.left() - margins.right()));
    if (client.bottom() + margins.bottom() > available.bottom())
        client.moveBottom(available.bottom() - margins.bottom());
    if (client.right() + margins.right() > available.right())
        client.moveRight(available.right() - margins.right());
    if (client.left() - margins.left() < available.left())
        client.moveLeft(available.left() + margins.left());
    if (client.top() - margins.top() < available.top())
        client.moveTop(available.top() + margins.top());
    return client;
}

void MapWindow::save()
{
    saveLater_.stop();
    writeMapPlace(iniPath(), geometry());
    hasSavedPlace_ = true;
}

void MapWindow::closeEvent(QCloseEvent* e)
{
    e->ignore();
    hide();
}

void MapWindow::moveEvent(QMoveEvent* e)
{
    QWidget::moveEvent(e);
    if (!restoring_ && isVisible())
        saveLater_.start();
}

void MapWindow::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    if (!restoring_ && isVisible())
        saveLater_.start();
}

void MapWindow::hideEvent(QHideEvent* e)
{
    QWidget::hideEvent(e);
    save();
}

} // namespace lumora
