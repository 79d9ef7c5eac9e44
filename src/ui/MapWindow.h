#pragma once
// "Lumora Map": a top-level window holding the map under a menu bar.
// Closing it by its frame only hides it. Its place and size and the
// operator's view choices live in Map.ini in the data folder, a file of
// its own beside the program's settings.

#include "map/MapIni.h"

#include <QMargins>
#include <QRect>
#include <QString>
#include <QTimer>
#include <QMenuBar>
#include <QWidget>

#include <optional>

class QLabel;
class QMenu;
class QMenuBar;

namespace lumora {

class MapFeed;
class MapView;

class MapWindow : public QWidget {
    Q_OBJECT
public:
    // dataFolder holds Map.ini and the tiles folder.
    explicit MapWindow(const QString& dataFolder, QWidget* parent = nullptr);
    ~MapWindow() override;

    MapView& view() const { return *view_; }
    // A place for a bar above the map (a message with buttons) that does
    // not block the program.
    void addBar(QWidget* bar);
    QString iniPath() const;
    bool hasSavedPlace() const { return hasSavedPlace_; }

    // The menu bar: "View" (fit, follow, night palette, tiles, picture)
    // and "Hunt" (the selected bearing). menu() finds a menu by its title,
    // or adds one at the end, so that other parts add their own actions.
    QMenuBar* menuBar() const { return menuBar_; }
    QMenu* menu(const QString& title);

    // On a first start (no place in Map.ini) puts the window in the larger
    // free band above or below the main window, left edges aligned;
    // otherwise leaves it where it was.
    void placeBelow(QWidget* main);

    // Writes the place, size and view choices to Map.ini now.
    void save();
    // The view as a PNG picture in the data folder; its path, or empty
    // and the reason in `error`.
    QString savePicture(QString* error = nullptr);

    // Shows what the feed gathers, and hands the operator's choices back to it.
    void showFeed(MapFeed& feed);
    // A click on `w` (the main window's fix label) shows this window; `w`
    // gets a pointing cursor and a tooltip that say so.
    void openOnClickOf(QWidget* w);
    void showAndRaise();

    static constexpr int kFirstWidth = 913;
    static constexpr int kFirstHeight = 500;

protected:
    void closeEvent(QCloseEvent* e) override;
    void moveEvent(QMoveEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void restore();
    void buildMenus();
    void keepOnScreenNow();
    void showStatus(const QString& text);

    QString dataFolder_;
    MapView* view_ = nullptr;
    QMenuBar* menuBar_ = nullptr;
    QLabel* status_ = nullptr;
    QTimer statusTimer_;
    QTimer saveLater_; // a drag moves the window many times; write once it stops
    MapIniValues ini_;
    bool hasSavedPlace_ = false;
    bool restoring_ = false;
    QWidget* opener_ = nullptr;
};

// The map's first place (its client area): in the larger free band of the
// available screen above or below the main window's frame, left edges
// aligned, shorter if need be (not below 240 pixels) and no wider than the
// screen, and moved over the main window only when even that does not fit.
QRect placeBelowOnScreen(const QRect& mainFrame, const QMargins& margins, const QSize& wanted,
                         const QRect& available);

// Where the main window's frame goes on a screen too low for it, centred,
// to leave the map three quarters of its first height above or below it:
// at the top, centred across, so that the map below gets the whole of the
// rest. Nothing when centring leaves room enough.
std::optional<QPoint> mainPlaceForMap(const QSize& mainFrame, int mapFrameHeight, const QRect& available);

// Before the main window first shows: on a low screen, and with no place
// of the map's own in Map.ini, puts it where the map will have room.
void makeRoomForMap(QWidget& main, const QString& dataFolder);

// A client area whose frame (client plus margins) lies wholly on the
// available screen: shrunk to fit, then moved onto it.
QRect keepOnScreen(const QRect& client, const QMargins& margins, const QRect& available);

// The place in Map.ini, or nothing when it holds none usable. A pipe, a
// device or a file larger than kMapIniByteLimit holds none.
std::optional<QRect> readMapPlace(const QString& iniPath);
MapIniValues readMapIni(const QString& iniPath);
bool writeMapIni(const QString& iniPath, const MapIniValues& values, QString* reason = nullptr);
void writeMapPlace(const QString& iniPath, const QRect& geometry);

} // namespace lumora
