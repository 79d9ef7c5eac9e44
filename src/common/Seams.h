#pragma once
// The platform services the program asks for, behind narrow interfaces so
// that tests can stand in for the clock, the message boxes, the colour
// dialog and the beep.

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <cstdint>

namespace lumora {

class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
    // Time of day in the regional format, with seconds, without zone name.
    virtual QString timeOfDayText() const = 0;
};

// One message box at a time. A message asked for while a box is open (a
// timer or the serial line runs inside the box's event loop) waits and is
// shown when that box closes, in order; a text already on screen or
// waiting is not repeated. The real dialogs and the tests' fake share it,
// so that both queue alike.
class MessageQueue {
public:
    // Shows `text` through `show`, then whatever was asked for meanwhile;
    // returns at once, the text queued, while a box is open.
    template <typename Show>
    void post(const QString& text, Show show)
    {
        if (open_) {
            if (text != shown_ && !waiting_.contains(text))
                waiting_ << text;
            return;
        }
        open_ = true;
        shown_ = text;
        for (;;) {
            show(shown_);
            if (waiting_.isEmpty())
                break;
            shown_ = waiting_.takeFirst();
        }
        shown_.clear();
        open_ = false;
    }
    bool boxOpen() const { return open_; }
    const QStringList& waiting() const { return waiting_; }

private:
    bool open_ = false;
    QString shown_;
    QStringList waiting_;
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
