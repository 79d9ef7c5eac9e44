#pragma once
// The platform's clock, message boxes, colour dialog and beep.

#include "common/Seams.h"

class QWidget;

namespace lumora {

class QtClock : public Clock {
public:
    QDateTime now() const override;
    QString timeOfDayText() const override;
};

// Time of day in the locale's long time format without its zone name.
QString localeTimeText(const QLocale& locale, const QTime& time);

// The window a dialog belongs to: the colour dialog to the options window
// while that is open (its choosers are there), any other box to the
// window the operator is working in. Closing the dialog then hands the
// activation back to that window instead of raising another one over it.
QWidget* colourDialogOwner(QWidget* options, QWidget* active, QWidget* main);
QWidget* messageOwner(QWidget* active, QWidget* main);

class QtDialogs : public Dialogs {
public:
    // The main window, the fallback owner of every dialog.
    void setParent(QWidget* parent) { parent_ = parent; }
    void setOptionsWindow(QWidget* options) { options_ = options; }
    void message(const QString& text) override;
    bool confirmClose(const QString& text, const QString& title) override;
    int32_t chooseColour(int32_t initial) override;
    void beep() override;

private:
    QWidget* parent_ = nullptr;
    QWidget* options_ = nullptr;
    MessageQueue messages_;
};

} // namespace lumora
