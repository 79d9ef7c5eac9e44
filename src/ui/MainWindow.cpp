/*
 * Builds the fixed-pixel main window and the options window from the form's control elements, and
 * wires each button to the form's click handler. The options window is built only when it is first
 * to be shown. It then registers itself with the main window, so that focusWindowChanged and the
 * key filter treat it as one of the program's own windows. An application-wide KeyDiscard filter
 * swallows these windows' keys and turns a new Space press into a plot. whenPlaced runs a callback
 * once the main window is exposed. closeEvent lets the form decide whether the program closes.
 */
#include "ui/MainWindow.h"

#include "app/Form_Kest_Bearcast.h"
#include "ui/KeyRepeat.h"
#include "ui/Widgets.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QPainter>
#include <QPixmapCache>
#include <QScreen>
#include <QTimer>
#include <QWindow>

namespace lumora {

namespace {

// NoFocus keeps a click from moving the keyboard focus. bindButton makes the button follow its
// element.
QPushButton* button(const Element& e, QWidget* parent, const QString& name, int x, int y, int w, int h)
{
    auto* b = new CaptionButton(parent);
    b->setObjectName(name);
    b->setGeometry(x, y, w, h);
    b->setFocusPolicy(Qt::NoFocus);
    bindButton(e, b);
    return b;
}

QGroupBox* frame(const Element& e, QWidget* parent, const QString& name, int x, int y, int w, int h)
{
    auto* g = new FrameBox(parent);
    g->setObjectName(name);
    g->setGeometry(x, y, w, h);
    bindFrame(e, g);
    return g;
}

} // namespace

MainWindow::MainWindow(Form_Kest_Bearcast& form, Fonts fonts, QWidget* parent) : QWidget(parent), form_(form)
{
    const MainControls& c = form.controls();
    setObjectName(QStringLiteral("Form_Kest_Bearcast"));
    // Every child below is placed in absolute pixels inside this size. The four frames stand side
    // by side at x 8, 488, 632 and 792.
    setFixedSize(913, 133);
    setWindowIcon(lumoraIcon());
    bindWindow(c.window, this);

    QGroupBox* position = frame(c.Frame_POSITION, this, QStringLiteral("Frame_POSITION"), 8, 8, 473, 97);
    QGroupBox* df = frame(c.Frame_DF, this, QStringLiteral("Frame_DF"), 488, 8, 137, 97);
    QGroupBox* plot = frame(c.Frame_PLOT, this, QStringLiteral("Frame_PLOT"), 632, 8, 153, 97);
    QGroupBox* control = frame(c.Frame_CONTROL, this, QStringLiteral("Frame_CONTROL"), 792, 8, 113, 97);

    auto* ident = new QLabel(this);
    ident_ = ident;
    ident->setObjectName(QStringLiteral("Label_IDENT"));
    ident->setGeometry(8, 112, 897, 17);
    bindLabel(c.Label_IDENT, ident);

    connect(button(c.CmdButton_POSIT_SOURCE, position, QStringLiteral("CmdButton_POSIT_SOURCE"), 8, 24, 41, 49),
            &QPushButton::clicked, &form, &Form_Kest_Bearcast::CmdButton_POSIT_SOURCE_Click);
    connect(button(c.CmdButton_DF_SOURCE, df, QStringLiteral("CmdButton_DF_SOURCE"), 8, 24, 41, 49),
            &QPushButton::clicked, &form, &Form_Kest_Bearcast::CmdButton_DF_SOURCE_Click);

    // Each cell gets an up button at y 16, its digit picture at y 32 and a down button at y 64,
    // all at def.left inside the frame that inDfFrame picks. The id is captured by value, so each
    // lambda steps its own cell.
    for (int i = 0; i < CELL_COUNT; ++i) {
        const CellDef& def = kCells[static_cast<size_t>(i)];
        QWidget* host = def.inDfFrame ? df : position;
        const QString name = QLatin1String(def.name);
        const auto id = static_cast<CellId>(i);
        connect(button(c.upButtons[static_cast<size_t>(i)], host, QStringLiteral("CmdButton_%1_UP").arg(name),
                       def.left, 16, 25, 17),
                &QPushButton::clicked, &form, [&form, id] { form.stepUpClick(id); });
        connect(button(c.dnButtons[static_cast<size_t>(i)], host, QStringLiteral("CmdButton_%1_DN").arg(name),
                       def.left, 64, 25, 17),
                &QPushButton::clicked, &form, [&form, id] { form.stepDownClick(id); });
        auto* cell = new DigitCellView(c.cells[static_cast<size_t>(i)], host);
        cell->setObjectName(QStringLiteral("Picture_%1").arg(name));
        cell->move(def.left, 32);
    }
    auto* latPoint = new PointView(position);
    latPoint->setObjectName(QStringLiteral("Picture_LAT_POINT"));
    latPoint->move(184, 32);
    auto* longPoint = new PointView(position);
    longPoint->setObjectName(QStringLiteral("Picture_LONG_POINT"));
    longPoint->move(408, 32);

    // The hemisphere buttons stand on the window, over the position frame.
    QPushButton* latHemi = button(c.CmdButton_LAT_HEMI, this, QStringLiteral("CmdButton_LAT_HEMI"), 56, 32, 25, 49);
    QPushButton* longHemi = button(c.CmdButton_LONG_HEMI, this, QStringLiteral("CmdButton_LONG_HEMI"), 256, 32, 25, 49);
    hemis_ = {latHemi, longHemi};
    // Raised so they stay above their sibling frames, which they overlap.
    for (QPushButton* b : hemis_)
        b->raise();
    connect(latHemi, &QPushButton::clicked, &form, &Form_Kest_Bearcast::CmdButton_LAT_HEMI_Click);
    connect(longHemi, &QPushButton::clicked, &form, &Form_Kest_Bearcast::CmdButton_LONG_HEMI_Click);

    connect(button(c.CmdButton_RANGE, plot, QStringLiteral("CmdButton_RANGE"), 8, 16, 65, 33),
            &QPushButton::clicked, &form, &Form_Kest_Bearcast::CmdButton_RANGE_Click);
    connect(button(c.CmdButton_TIMER, plot, QStringLiteral("CmdButton_TIMER"), 80, 16, 65, 33),
            &QPushButton::clicked, &form, &Form_Kest_Bearcast::CmdButton_TIMER_Click);
    connect(button(c.CmdButton_ADD_PLOT, plot, QStringLiteral("CmdButton_ADD_PLOT"), 8, 56, 137, 33),
            &QPushButton::clicked, &form, &Form_Kest_Bearcast::CmdButton_ADD_PLOT_Click);
    connect(button(c.CmdButton_SHOW_OPTIONS, control, QStringLiteral("CmdButton_SHOW_OPTIONS"), 8, 16, 97, 33),
            &QPushButton::clicked, &form, &Form_Kest_Bearcast::CmdButton_SHOW_OPTIONS_Click);
    connect(button(c.CmdButton_EXIT, control, QStringLiteral("CmdButton_EXIT"), 8, 56, 97, 33),
            &QPushButton::clicked, &form, &Form_Kest_Bearcast::CmdButton_EXIT_Click);

    // A close the form wants also goes through closeEvent below.
    connect(&form, &Form_Kest_Bearcast::closeWanted, this, &QWidget::close);
    connect(qApp, &QGuiApplication::focusWindowChanged, this, &MainWindow::focusWindowChanged);
    // With Fonts::Later the widgets keep the default font until applyFonts is called.
    if (fonts == Fonts::Now)
        applyFonts();
}

void MainWindow::applyFonts()
{
    // Applies the legacy fonts: 8.25 for the window, 9.75 for the ident label, and 12 bold for the
    // hemisphere buttons.
    setFont(legacyFont(8.25));
    ident_->setFont(legacyFont(9.75));
    for (QPushButton* hemi : hemis_)
        hemi->setFont(legacyFont(12, true));
}

void MainWindow::focusWindowChanged(QWindow* w)
{
    // Focus leaving the program altogether is no window of ours.
    if (!w)
        return;
    // A window that is neither main nor options counts as Other, so a dialog in between breaks the
    // Options-to-Main sequence.
    ActivationOrder::Window which = ActivationOrder::Other;
    if (w == windowHandle())
        which = ActivationOrder::Main;
    else if (options_ && w == options_->windowHandle())
        which = ActivationOrder::Options;
    // Form_Activate runs only for a return straight from the options window, as ActivationOrder
    // decides.
    if (activations_.activated(which))
        form_.Form_Activate();
}

void MainWindow::whenPlaced(std::function<void()> then)
{
    QWindow* w = windowHandle();
    // Runs on the next event-loop turn when there is no native window yet, or when it is already
    // exposed.
    if (!w || w->isExposed()) {
        QTimer::singleShot(0, this, std::move(then));
        return;
    }
    // Not mapped yet: the window system has not given it its place.
    whenPlaced_ = std::move(then);
    // Only one callback waits: a second call before the expose replaces the first.
    w->installEventFilter(this);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* e)
{
    QWindow* w = windowHandle();
    // Acts only while a callback is pending. Later exposes pass through untouched.
    if (watched == w && e->type() == QEvent::Expose && w->isExposed() && whenPlaced_) {
        w->removeEventFilter(this);
        // After the expose has been handled, with the geometry it brought.
        QTimer::singleShot(0, this, std::move(whenPlaced_));
        // A moved-from std::function is in an unspecified state, so it is cleared explicitly.
        whenPlaced_ = nullptr;
    }
    return QWidget::eventFilter(watched, e);
}

void MainWindow::closeEvent(QCloseEvent* e)
{
    // closing_ latches: once the form has agreed, later close events are accepted without asking
    // it again.
    if (closing_ || form_.closeRequest()) {
        closing_ = true;
        e->accept();
        return;
    }
    e->ignore();
}

// No parent, so this is a top-level window. buildOptionsWhenShown ties its lifetime to the main
// window.
OptionsWindow::OptionsWindow(Form_Kest_Bearcast& form, MainWindow& main)
    : QWidget(nullptr), form_(form), main_(main)
{
    setObjectName(QStringLiteral("Form_Kest_Bearcast_Options"));
    setFixedSize(403, 182);
    setFont(legacyFont(8.25));
    setWindowIcon(main.windowIcon());
    const OptionsControls& o = form.options();

    QGroupBox* colours = frame(o.Frame_COLORS, this, QStringLiteral("Frame_COLORS"), 8, 8, 217, 169);
    QGroupBox* comm = frame(o.frame_COMM, this, QStringLiteral("frame_COMM"), 240, 8, 153, 105);

    // One colour row: its chooser button and swatch, their elements and names, the row's top in
    // pixels, and the form handlers for each.
    struct Row {
        const Element& chooser;
        const char* chooserName;
        const Element& swatch;
        const char* swatchName;
        int top;
        void (Form_Kest_Bearcast::*click)();
        void (Form_Kest_Bearcast::*swatchClick)();
    };
    const Row rows[] = {
        {o.cmdbutton_DISPLAY_BACKGROUND_COLOR, "cmdbutton_DISPLAY_BACKGROUND_COLOR", o.Picture_DISPLAY_BACKGROUND_COLOR,
         "Picture_DISPLAY_BACKGROUND_COLOR", 24, &Form_Kest_Bearcast::cmdbutton_DISPLAY_BACKGROUND_COLOR_Click,
         &Form_Kest_Bearcast::Picture_DISPLAY_BACKGROUND_COLOR_Click},
        {o.cmdbutton_BUTTON_BACKGROUND_COLOR, "cmdbutton_BUTTON_BACKGROUND_COLOR", o.Picture_BUTTON_BACKGROUND_COLOR,
         "Picture_BUTTON_BACKGROUND_COLOR", 48, &Form_Kest_Bearcast::cmdbutton_BUTTON_BACKGROUND_COLOR_Click,
         &Form_Kest_Bearcast::Picture_BUTTON_BACKGROUND_COLOR_Click},
        {o.cmdbutton_LEGEND_TEXT_COLOR, "cmdbutton_LEGEND_TEXT_COLOR", o.Picture_LEGEND_TEXT_COLOR,
         "Picture_LEGEND_TEXT_COLOR", 72, &Form_Kest_Bearcast::cmdbutton_LEGEND_TEXT_COLOR_Click,
         &Form_Kest_Bearcast::Picture_LEGEND_TEXT_COLOR_Click},
        {o.CmdButton_VECTOR_COLOR, "CmdButton_VECTOR_COLOR", o.Picture_VECTOR_COLOR, "Picture_VECTOR_COLOR", 96,
         &Form_Kest_Bearcast::CmdButton_VECTOR_COLOR_Click, &Form_Kest_Bearcast::Picture_VECTOR_COLOR_Click},
    };
    for (const Row& r : rows) {
        connect(button(r.chooser, colours, QLatin1String(r.chooserName), 8, r.top, 161, 25), &QPushButton::clicked,
                &form, r.click);
        auto* swatch = new Swatch(r.swatch, colours);
        swatch->setObjectName(QLatin1String(r.swatchName));
        swatch->setGeometry(168, r.top, 41, 25);
        // The member pointer is captured by value, because r goes out of scope after the loop.
        swatch->clicked = [&form, f = r.swatchClick] { (form.*f)(); };
    }
    connect(button(o.CmdButton_DEFAULT_COLORS, colours, QStringLiteral("CmdButton_DEFAULT_COLORS"), 8, 128, 201, 33),
            &QPushButton::clicked, &form, &Form_Kest_Bearcast::CmdButton_DEFAULT_COLORS_Click);
    connect(button(o.CmdButton_COMM_PORT, comm, QStringLiteral("CmdButton_COMM_PORT"), 8, 24, 137, 65),
            &QPushButton::clicked, &form, &Form_Kest_Bearcast::CmdButton_COMM_PORT_Click);
    connect(button(o.cmdbutton_EXIT, this, QStringLiteral("cmdbutton_EXIT"), 240, 128, 153, 41),
            &QPushButton::clicked, &form, &Form_Kest_Bearcast::cmdbutton_EXIT_Click);

    bindWindow(o.window, this);
    // Visibility follows the element: SHOW and HIDE OPTIONS only flip it.
    connect(&o.window, &Element::changed, this, [this, &o] {
        if (o.window.visible() && !isVisible()) {
            showInPlace();
        } else if (!o.window.visible() && isVisible()) {
            // The position is saved before hiding, so that showInPlace can put the window back
            // there.
            lastPlace_ = pos();
            hide();
        }
    });
    // Connected after the form's own handler, which shows the window.
    if (auto* show = main.findChild<QPushButton*>(QStringLiteral("CmdButton_SHOW_OPTIONS")))
        connect(show, &QPushButton::clicked, this, &OptionsWindow::bringToFront);
    // Registers with the main window, so that its activations and keys are treated as the
    // program's own.
    main.setOptionsWindow(this);
}

void OptionsWindow::showInPlace()
{
    // The first show is centred on the main window's screen. For example, an available area
    // centred at (960, 520) minus this window's rect centre (201, 90) moves it to (759, 430).
    if (!placed_) {
        if (const QScreen* s = main_.screen())
            move(s->availableGeometry().center() - rect().center());
        placed_ = true;
    } else {
        // The window system may place a window anew each time it is mapped.
        move(lastPlace_);
    }
    show();
    raise();
    activateWindow();
}

void OptionsWindow::bringToFront()
{
    // A hidden window is left alone: showing it is the element's change.
    if (!isVisible())
        return;
    raise();
    activateWindow();
}

void OptionsWindow::closeEvent(QCloseEvent* e)
{
    // Closing by the frame hides, so the colours in the swatches stay for
    // shut-down to save.
    e->ignore();
    // The close is refused, and the form handles it as the EXIT button. The window then hides when
    // the element's visibility flips.
    form_.cmdbutton_EXIT_Click();
}

QIcon lumoraIcon()
{
    // Drawn once: the application and each window ask for it.
    QPixmap pm;
    // If the cache has evicted the pixmap, the icon is simply drawn again.
    if (QPixmapCache::find(QStringLiteral("lumora-icon"), &pm))
        return QIcon(pm);
    pm = QPixmap(64, 64);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(130, 130, 0));
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(2, 2, 60, 60, 10, 10);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(255, 255, 255), 4));
    p.drawEllipse(QPointF(22, 42), 12, 12);
    p.drawEllipse(QPointF(22, 42), 3, 3);
    p.setPen(QPen(QColor(255, 0, 0), 5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(22, 42), QPointF(54, 10));
    p.end();
    QPixmapCache::insert(QStringLiteral("lumora-icon"), pm);
    return QIcon(pm);
}

namespace {

// An application-wide filter over key events, parented to the main window.
class KeyDiscard : public QObject {
public:
    KeyDiscard(Form_Kest_Bearcast& form, MainWindow& main) : QObject(&main), form_(form), main_(main) {}

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        const QEvent::Type t = e->type();
        // Events other than key press, key release and shortcut override pass through unchanged.
        if (t != QEvent::KeyPress && t != QEvent::KeyRelease && t != QEvent::ShortcutOverride)
            return false;
        auto* w = qobject_cast<QWidget*>(watched);
        if (!w)
            return false;
        QWidget* top = w->window();
        // Other windows (the map) keep their keys but share the plot key.
        const bool ours = top == &main_ || (main_.optionsWindow() && top == main_.optionsWindow());
        // Windows that are neither the program's nor marked with kPlotKeyWindow keep all their
        // keys.
        if (!ours && !top->property(kPlotKeyWindow).toBool())
            return false;
        const auto* k = static_cast<QKeyEvent*>(e);
        if (t != QEvent::ShortcutOverride) {
            // A held space bar is one press, one plot, from whichever window.
            if (t == QEvent::KeyRelease)
                repeats_.release(k->key(), k->timestamp());
            else if (repeats_.press(k->key(), k->timestamp(), k->isAutoRepeat()) && k->key() == Qt::Key_Space)
                form_.keyDown(Qt::Key_Space);
        }
        // Every key of the main and options windows is swallowed, but only Space in marked
        // windows. Swallowing ShortcutOverride as well keeps those keys from firing shortcuts.
        return ours || k->key() == Qt::Key_Space;
    }

private:
    Form_Kest_Bearcast& form_;
    MainWindow& main_;
    // A single filter serves all windows, so a release in one window pairs with a press in
    // another.
    KeyRepeatFilter repeats_;
};

} // namespace

void installKeyDiscard(Form_Kest_Bearcast& form, MainWindow& main)
{
    // Parented to the main window, so the filter is destroyed with it.
    qApp->installEventFilter(new KeyDiscard(form, main));
}

void installKeyDiscard(Form_Kest_Bearcast& form, MainWindow& main, OptionsWindow& options)
{
    // Registered first, so the filter treats the options window as one of the program's windows
    // from its first key.
    main.setOptionsWindow(&options);
    installKeyDiscard(form, main);
}

void buildOptionsWhenShown(Form_Kest_Bearcast& form, MainWindow& main, std::function<void(OptionsWindow*)> built)
{
    const Element& window = form.options().window;
    // A context object for the connection. Disconnecting at once, not only at deleteLater, stops a
    // second change before deletion from building a second window.
    auto* once = new QObject(&main);
    QObject::connect(&window, &Element::changed, once, [&form, &main, &window, once, built] {
        if (!window.visible())
            return;
        // Its controls follow their elements from the start, so it comes up
        // as it would have had it been built at start.
        auto* options = new OptionsWindow(form, main);
        // The options window has no parent, so it is deleted explicitly when the main window goes.
        QObject::connect(&main, &QObject::destroyed, options, [options] { delete options; });
        if (built)
            built(options);
        once->deleteLater();
        QObject::disconnect(&window, nullptr, once, nullptr);
        // built has already run, so the caller sees the window before it first appears.
        options->showInPlace();
    });
}

} // namespace lumora
