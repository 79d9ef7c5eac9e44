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

class QtDialogs : public Dialogs {
public:
    void setParent(QWidget* parent) { parent_ = parent; }
    void message(const QString& text) override;
    bool confirmClose(const QString& text, const QString& title) override;
    int32_t chooseColour(int32_t initial) override;
    void beep() override;

private:
    QWidget* parent_ = nullptr;
    bool showing_ = false; // one message box at a time
};

} // namespace lumora
