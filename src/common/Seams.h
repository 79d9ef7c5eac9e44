#pragma once
// The platform services the program asks for, behind narrow interfaces so
// that tests can stand in for the clock, the message boxes, the colour
// dialog and the beep.

#include <QDateTime>
#include <QString>
#include <cstdint>

namespace lumora {

class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
    // Time of day in the regional format, with seconds, without zone name.
    virtual QString timeOfDayText() const = 0;
};

class Dialogs {
public:
    virtual ~Dialogs() = default;
    // Modal message with an OK button, titled with the product name.
    virtual void message(const QString& text) = 0;
    // The close confirmation; true when the operator answered OK.
    virtual bool confirmClose(const QString& text, const QString& title) = 0;
    // Colour dialog started on `initial`; cancel hands `initial` back.
    virtual int32_t chooseColour(int32_t initial) = 0;
    virtual void beep() = 0;
};

} // namespace lumora
