#pragma once
// The map window's "Position" menu: where GPS POS takes the position from,
// the serial line shared with the DF unit or gpsd. The choice is the
// application's (kept in Lumora.ini); the menu only shows and forwards it.

#include <QObject>

class QAction;

namespace lumora {

class Form_Kest_Bearcast;
class MapWindow;

class PositionMenu : public QObject {
    Q_OBJECT
public:
    PositionMenu(MapWindow& window, Form_Kest_Bearcast& form);

    QAction* serialAction() const { return serial_; }
    QAction* gpsdAction() const { return gpsd_; }

private:
    void show();

    Form_Kest_Bearcast& form_;
    QAction* serial_ = nullptr;
    QAction* gpsd_ = nullptr;
};

} // namespace lumora
