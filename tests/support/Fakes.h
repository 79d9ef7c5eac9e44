#pragma once
// Stand-ins for the platform: a serial port fed by the test, a settable
// clock, and message boxes and a colour dialog that answer by script.

#include "app/Form_Kest_Bearcast.h"
#include "common/Seams.h"
#include "serial/SerialPort.h"

#include <QDir>
#include <QEventLoop>
#include <QTimer>
#include <QStringList>
#include <QTemporaryDir>
#include <deque>
#include <functional>
#include <memory>

namespace lumora::test {

class FakeSerialPort : public SerialPort {
public:
    bool openFails = false;   // absent or busy
    int opens = 0;            // successful opens
    int openAttempts = 0;
    QByteArray waiting;

    bool open(QString* reason) override
    {
        ++openAttempts;
        if (openFails) {
            if (reason)
                *reason = QStringLiteral("busy");
            return false;
        }
        ++opens;
        open_ = true;
        return true;
    }
    void close() override { open_ = false; }
    bool isOpen() const override { return open_; }
    QByteArray readAll() override
    {
        QByteArray out;
        out.swap(waiting);
        return out;
    }
    // Characters arrive and the receive notification fires.
    void feed(const QByteArray& bytes)
    {
        waiting += bytes;
        emit readyRead();
    }

private:
    bool open_ = false;
};

class FakeClock : public Clock {
public:
    QDateTime when{QDate(2026, 3, 7), QTime(9, 5, 3)};
    QString timeText = QStringLiteral("9:05:03 AM");
    QDateTime now() const override { return when; }
    QString timeOfDayText() const override { return timeText; }
};

class FakeDialogs : public Dialogs {
public:
    QStringList messages;
    int confirmations = 0;
    bool answerOk = true;
    QString lastConfirmText, lastConfirmTitle;
    std::deque<int32_t> colourAnswers; // empty: the operator cancels
    QList<int32_t> colourPresets;
    int beeps = 0;

    // Runs while a message box is open, inside its event loop: what the
    // timers and the serial line would do meanwhile.
    std::function<void()> whileOpen;

    // Like the real box: one at a time through the same queue, and a
    // nested event loop runs until it is closed. `messages` holds the
    // texts in the order they were shown.
    void message(const QString& text) override
    {
        queue.post(text, [this](const QString& shown) {
            messages << shown;
            QEventLoop loop;
            QTimer::singleShot(0, &loop, [this, &loop] {
                if (whileOpen)
                    whileOpen();
                loop.quit();
            });
            loop.exec();
        });
    }
    MessageQueue queue;
    bool confirmClose(const QString& text, const QString& title) override
    {
        ++confirmations;
        lastConfirmText = text;
        lastConfirmTitle = title;
        return answerOk;
    }
    int32_t chooseColour(int32_t initial) override
    {
        colourPresets << initial;
        if (colourAnswers.empty())
            return initial;
        const int32_t c = colourAnswers.front();
        colourAnswers.pop_front();
        return c;
    }
    void beep() override { ++beeps; }
};

// An application object on fakes, with a data folder of its own.
struct Rig {
    QTemporaryDir dir;
    FakeSerialPort port;
    FakeClock clock;
    FakeDialogs dialogs;
    std::unique_ptr<Form_Kest_Bearcast> form;

    Rig() { form = std::make_unique<Form_Kest_Bearcast>(folder(), port, clock, dialogs); }
    QString folder() const { return dir.path() + QStringLiteral("/Vantor/"); }
    // Start-up, with the settings file given (or none).
    bool start(const QByteArray* settings = nullptr)
    {
        if (settings) {
            QDir().mkpath(folder());
            QFile f(folder() + QStringLiteral("Vantor.ini"));
            f.open(QIODevice::WriteOnly);
            f.write(*settings);
        }
        return form->startUp();
    }
    Form_Kest_Bearcast& f() { return *form; }
};

} // namespace lumora::test
