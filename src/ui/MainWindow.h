#pragma once

#include <QWidget>

namespace lumora {

class Form_Kest_Bearcast;

// The main window: four framed panels over an identification label, laid
// out in fixed pixels. It shows the application object's state and hands
// clicks, keys and close requests to it.
class MainWindow : public QWidget {
    Q_OBJECT
public:
    explicit MainWindow(Form_Kest_Bearcast& form, QWidget* parent = nullptr);

    // The options window was active: the next activation of this window
    // is a return from it.
    void noteOptionsActive() { returnFromOptions_ = true; }

protected:
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    Form_Kest_Bearcast& form_;
    bool returnFromOptions_ = false;
    bool closing_ = false;
};

// The options window: colours and serial port. Created hidden; its frame's
// close button hides it like HIDE OPTIONS.
class OptionsWindow : public QWidget {
    Q_OBJECT
public:
    OptionsWindow(Form_Kest_Bearcast& form, MainWindow& main);

protected:
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    Form_Kest_Bearcast& form_;
    MainWindow& main_;
};

// Lumora's own icon: a target with a bearing line.
QIcon lumoraIcon();

// Swallows every key of the two windows; Space on the main window adds a
// plot.
void installKeyDiscard(Form_Kest_Bearcast& form, MainWindow& main, OptionsWindow& options);

} // namespace lumora
