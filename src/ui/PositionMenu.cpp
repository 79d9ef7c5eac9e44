/*
 * Builds a "Position" menu with two checkable actions made exclusive by one action group.
 * Triggering either asks the form to switch feeds. The form's positionFeedChanged signal calls
 * show(), which rewrites the gpsd caption with the form's server text and checks the action
 * matching the current feed.
 */
#include "ui/PositionMenu.h"

#include "app/Form_Kest_Bearcast.h"
#include "ui/MapWindow.h"

#include <QActionGroup>
#include <QMenu>
#include <QMenuBar>

namespace lumora {

PositionMenu::PositionMenu(MapWindow& window, Form_Kest_Bearcast& form) : QObject(&window), form_(form)
{
    QMenu* menu = window.menuBar()->addMenu(QStringLiteral("&Position"));
    menu->setObjectName(QStringLiteral("positionMenu"));
    auto* group = new QActionGroup(menu);
    serial_ = menu->addAction(QStringLiteral("Serial line (GPS and DF unit)"));
    gpsd_ = menu->addAction(QString());
    for (QAction* a : {serial_, gpsd_}) {
        a->setCheckable(true);
        group->addAction(a);
    }
    connect(serial_, &QAction::triggered, this, [this] { form_.choosePositionFeed(PositionFeed::Serial); });
    connect(gpsd_, &QAction::triggered, this, [this] { form_.choosePositionFeed(PositionFeed::Gpsd); });
    connect(&form_, &Form_Kest_Bearcast::positionFeedChanged, this, &PositionMenu::show);
    // Run once now so the caption and check mark are right before any change arrives.
    show();
}

void PositionMenu::show()
{
    gpsd_->setText(QStringLiteral("gpsd at %1 (DF unit on the serial line)").arg(form_.gpsdServer().text()));
    (form_.positionFeed() == PositionFeed::Gpsd ? gpsd_ : serial_)->setChecked(true);
}

} // namespace lumora
