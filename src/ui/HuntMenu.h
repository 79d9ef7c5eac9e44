#pragma once
// The map window's "Hunt" menu (continue a hunt, show earlier hunts,
// export) and the bar that offers to continue a hunt that ended without
// EXIT. The bar never blocks: the program runs on while it is shown.

#include <QObject>
#include <QString>
#include <functional>

class QAction;
class QFrame;
class QLabel;

namespace lumora {

class Form_Kest_Bearcast;
class MapFeed;
class MapWindow;

class HuntMenu : public QObject {
    Q_OBJECT
public:
    HuntMenu(MapWindow& window, Form_Kest_Bearcast& form, MapFeed& feed);

    // The file dialogs; a test puts its own answer here. An empty answer
    // is a cancel.
    std::function<QString(const QString& title, const QString& filter)> chooseOpen;
    std::function<QString(const QString& title, const QString& suggested, const QString& filter)> chooseSave;
    // A message to the operator (the program's message box).
    std::function<void(const QString&)> tell;

    // Shows the bar when the last run ended unexpectedly (after start-up).
    void offerUnfinished();
    QFrame* bar() const { return bar_; }
    QLabel* barText() const { return barText_; }

    void continueChosen();
    void continueUnfinished();
    void showEarlierChosen();
    void hideEarlier();
    void exportChosen(int format); // Form_Kest_Bearcast::ExportFormat

private:
    MapWindow& window_;
    Form_Kest_Bearcast& form_;
    MapFeed& feed_;
    QFrame* bar_ = nullptr;
    QLabel* barText_ = nullptr;
    QString barJournal_;
};

} // namespace lumora
