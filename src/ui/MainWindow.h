#pragma once

#include <QPoint>
#include <QWidget>

#include <array>
#include <functional>

class QLabel;
class QPushButton;
class QWindow;

namespace lumora {

class Form_Kest_Bearcast;

// Which of the program's windows became active, one after the other. The
// main window's activation handler runs only on a return straight from
// the options window: a dialog of the options window coming and going
// in between is not one.
class ActivationOrder {
public:
    enum Window { Main, Options, Other };
    // True when this activation is the main window's return from the
    // options window.
    bool activated(Window w)
    {
        const bool back = w == Main && last_ == Options;
        last_ = w;
        return back;
    }

private:
    Window last_ = Other;
};

// The main window: four framed panels over an identification label, laid
// out in fixed pixels. It shows the application object's state and hands
// clicks, keys and close requests to it.
class MainWindow : public QWidget {
    Q_OBJECT
public:
    // Later leaves the fonts to applyFonts(), to be called once the window
    // is shown: finding them takes longer than building and showing it.
    enum class Fonts { Now, Later };
    explicit MainWindow(Form_Kest_Bearcast& form, Fonts fonts = Fonts::Now, QWidget* parent = nullptr);
    void applyFonts();

    // The options window, whose activations the main window's activation
    // handler looks back on.
    void setOptionsWindow(QWidget* options) { options_ = options; }
    QWidget* optionsWindow() const { return options_; }
    // Runs `then` once this window is on the screen in its place, so that
    // a box over it can be centred on it. Call after show().
    void whenPlaced(std::function<void()> then);

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void focusWindowChanged(QWindow* w);

    Form_Kest_Bearcast& form_;
    QLabel* ident_ = nullptr;
    std::array<QPushButton*, 2> hemis_{};
    QWidget* options_ = nullptr;
    ActivationOrder activations_;
    std::function<void()> whenPlaced_;
    bool closing_ = false;
};

// The options window: colours and serial port. Created hidden; its frame's
// close button hides it like HIDE OPTIONS.
class OptionsWindow : public QWidget {
    Q_OBJECT
public:
    OptionsWindow(Form_Kest_Bearcast& form, MainWindow& main);

    // Shown again where the operator left it; centred the first time only.
    void showInPlace();

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    // SHOW OPTIONS on a window already open brings it to the front.
    void bringToFront();

    Form_Kest_Bearcast& form_;
    MainWindow& main_;
    bool placed_ = false;
    QPoint lastPlace_;
};

// Lumora's own icon: a target with a bearing line.
QIcon lumoraIcon();

// Swallows every key of the two windows; Space in either (and in a window
// marked with kPlotKeyWindow, such as the map) adds a plot, a held space
// bar once. The options window is the main window's, whenever it is built.
void installKeyDiscard(Form_Kest_Bearcast& form, MainWindow& main);
void installKeyDiscard(Form_Kest_Bearcast& form, MainWindow& main, OptionsWindow& options);

// Builds the options window the first time it is to be shown (SHOW
// OPTIONS), not at start: `built` hears of it (for the dialogs). The main
// window owns it.
void buildOptionsWhenShown(Form_Kest_Bearcast& form, MainWindow& main, std::function<void(OptionsWindow*)> built = {});

} // namespace lumora
