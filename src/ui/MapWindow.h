#pragma once
// "Lumora Map": a top-level window holding the map. Closing it by its frame
// only hides it. Its place and size live in Map.ini in the data folder, a
// file of its own beside the program's settings.

#include <QMargins>
#include <QRect>
#include <QString>
#include <QTimer>
#include <QMenuBar>
#include <QWidget>

#include <optional>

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
    // The window's menu bar, and a place for a bar above the map (a
    // message with buttons) that does not block the program.
    QMenuBar* menuBar() const { return menuBar_; }
    void addBar(QWidget* bar);
    QString iniPath() const;
    bool hasSavedPlace() const { return hasSavedPlace_; }

    // On a first start (no place in Map.ini) puts the window just below the
    // main window, left edges aligned; otherwise leaves it where it was.
    void placeBelow(QWidget* main);

    // Writes the place and size to Map.ini now.
    void save();

    // Shows what the feed gathers, and hands clicks on lines back to it.
    void showFeed(MapFeed& feed);
    // A click on `w` (the main window's fix label) shows this window.
    void openOnClickOf(QWidget* w);
    void showAndRaise();

    static constexpr int kFirstWidth = 913;
    static constexpr int kFirstHeight = 500;

protected:
    void closeEvent(QCloseEvent* e) override;
    void moveEvent(QMoveEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void restore();

    QString dataFolder_;
    MapView* view_ = nullptr;
    QMenuBar* menuBar_ = nullptr;
    QTimer saveLater_; // a drag moves the window many times; write once it stops
    bool hasSavedPlace_ = false;
    bool restoring_ = false;
    QWidget* opener_ = nullptr;
};

// The map's first place (its client area): just below the main window's
// frame, left edges aligned, kept on the available screen, shorter if need
// be (not below 240 pixels) and no wider than the screen, and moved up over
// the main window only when even that does not fit.
QRect placeBelowOnScreen(const QRect& mainFrame, const QMargins& margins, const QSize& wanted,
                         const QRect& available);

// The place in Map.ini, or nothing when it holds none usable.
std::optional<QRect> readMapPlace(const QString& iniPath);
void writeMapPlace(const QString& iniPath, const QRect& geometry);

} // namespace lumora
