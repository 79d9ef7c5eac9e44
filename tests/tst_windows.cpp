// The two windows as a person sees them: places and sizes, glyphs pixel for
// pixel, colours read back from the widgets, clicks, keys and closing.
#include "support/Fakes.h"
#include "ui/MainWindow.h"
#include "ui/QtSeams.h"
#include "ui/Widgets.h"

#include <QColorDialog>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStyleFactory>
#include <QWindow>
#include <QtTest>

using namespace lumora;
using namespace lumora::test;

namespace {

// Both windows on the rig's form; installKeyDiscard runs before start(), so it is in place when
// the form starts.
struct Windows : Rig {
    std::unique_ptr<MainWindow> main;
    std::unique_ptr<OptionsWindow> options;
    Windows()
    {
        main = std::make_unique<MainWindow>(f());
        options = std::make_unique<OptionsWindow>(f(), *main);
        installKeyDiscard(f(), *main, *options);
        start();
    }
    // The options window was given the main window when built, so it is destroyed first and never
    // refers to a deleted main window.
    ~Windows()
    {
        options.reset();
        main.reset();
    }
    // Looks in the main window first and then the options window, so a name present in both
    // resolves to the main window's widget; null when neither has it.
    template <typename T = QWidget>
    T* find(const QString& name) const
    {
        T* w = main->findChild<T*>(name);
        return w ? w : options->findChild<T*>(name);
    }
    // Maps the widget's top-left corner into the main window, so a control nested in a frame is
    // compared in client-area coordinates; an unknown name gives an empty QRect, which fails the
    // comparison.
    QRect placeOnMain(const QString& name) const
    {
        QWidget* w = find(name);
        return w ? QRect(w->mapTo(main.get(), QPoint(0, 0)), w->size()) : QRect();
    }
};

QColor rgb(int r, int g, int b) { return QColor(r, g, b); }

// A key event as the window system delivers it, with its time stamp.
void sendKey(QWidget* target, QEvent::Type type, int key, unsigned long timestamp, bool autoRepeat = false)
{
    QKeyEvent e(type, key, Qt::NoModifier, key == Qt::Key_Space ? QStringLiteral(" ") : QString(), autoRepeat);
    e.setTimestamp(timestamp);
    QApplication::sendEvent(target, &e);
}

// A press and its release, a tenth of a second apart, at `at` ms.
void strike(QWidget* target, int key, unsigned long at)
{
    sendKey(target, QEvent::KeyPress, key, at);
    sendKey(target, QEvent::KeyRelease, key, at + 100);
}

// The platform's own dialogs, with message boxes recorded instead of shown
// unless `showMessages` is set.
struct RecordingDialogs : QtDialogs {
    QStringList messages;
    bool showMessages = false;
    void message(const QString& text) override
    {
        messages << text;
        if (showMessages)
            QtDialogs::message(text);
    }
    // Always says yes, so closing a window never stops on a question.
    bool confirmClose(const QString&, const QString&) override { return true; }
};

// Both windows on the real dialogs, as main() wires them.
struct Desktop {
    QTemporaryDir dir;
    test::FakeSerialPort port;
    test::FakeClock clock;
    RecordingDialogs dialogs;
    std::unique_ptr<Form_Kest_Bearcast> form;
    std::unique_ptr<MainWindow> main;
    std::unique_ptr<OptionsWindow> options;

    explicit Desktop(bool portAvailable)
    {
        // Set before the form is built, so startUp already finds the port unavailable.
        port.openFails = !portAvailable;
        // The form keeps its files in a Vantor folder inside the temporary directory, which is
        // removed with the Desktop.
        form = std::make_unique<Form_Kest_Bearcast>(dir.path() + QStringLiteral("/Vantor/"), port, clock, dialogs);
        main = std::make_unique<MainWindow>(*form);
        options = std::make_unique<OptionsWindow>(*form, *main);
        // The dialogs get their parent and the options window only after both windows exist, and
        // before startUp runs.
        dialogs.setParent(main.get());
        dialogs.setOptionsWindow(options.get());
        installKeyDiscard(*form, *main, *options);
        form->startUp();
    }
    // Torn down in reverse order of construction: both windows hold the form, so it goes last.
    ~Desktop()
    {
        options.reset();
        main.reset();
        form.reset();
    }
    QPushButton* button(const QString& name) const
    {
        auto* b = main->findChild<QPushButton*>(name);
        return b ? b : options->findChild<QPushButton*>(name);
    }
    // Counts only messages with exactly this text, so the tests can tell whether a port warning
    // was added.
    int portMessages() const { return static_cast<int>(dialogs.messages.count(QStringLiteral("COM port not available"))); }
};

// Runs `step` on each turn of the event loop until it returns true: for
// acting on a modal dialog from inside its own loop.
void whileModal(QObject* context, std::function<bool()> step)
{
    // A modal dialog's exec() does not return until it closes, so the action has to run from a
    // timer inside that nested loop; the timer checks every 5 ms and is parented to `context`, so
    // it is deleted with it even if `step` never succeeds.
    auto* timer = new QTimer(context);
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, context, [timer, step] {
        if (step())
            timer->deleteLater();
    });
    timer->start();
}

// Every pixel of the frame's inside that no control covers.
QList<QPoint> bareInside(const QGroupBox* frame)
{
    // Inset three pixels from the border and below the caption row; e.g. for Frame_DF, 137 x 97, a
    // 13-pixel font leaves the region from (3, 16) to (133, 93).
    QRegion bare(frame->rect().adjusted(3, frame->fontMetrics().height() + 3, -3, -3));
    for (const QWidget* child : frame->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        bare -= child->geometry().adjusted(-1, -1, 1, 1);
    QList<QPoint> points;
    for (const QRect& r : bare)
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                points << QPoint(x, y);
    // The points are in the frame's own coordinates, matching a grab of the frame.
    return points;
}

} // namespace

class TestWindows : public QObject {
    Q_OBJECT
private slots:
    // Slots run in the order declared, after initTestCase, so this one runs before any window is
    // built.
    void messageAskedWhileABoxIsOpenWaits();
    void initTestCase();
    void mainWindowLayout_data();
    void mainWindowLayout();
    void optionsWindowLayout_data();
    void optionsWindowLayout();
    void glyphsPixelForPixel();
    void startupColoursOnWidgets();
    void fontsAfterShowingDrawTheSame();
    void chooserRepaintsWidgets();
    void clicksStepDigits();
    void keysAreDiscarded();
    void heldSpaceIsOnePress_data();
    void heldSpaceIsOnePress();
    void closeAsksFirst();
    void optionsFrameCloseHides();
    void activationOrder_data();
    void activationOrder();
    void colourDialogBelongsToOptions_data();
    void colourDialogBelongsToOptions();
    void showOptionsRaisesOpenWindow();
    void optionsCentredOnFirstShowingOnly();
    void startupMessageCentredOnMain();
    void framesShowExactColour_data();
    void framesShowExactColour();
};

void TestWindows::initTestCase()
{
    // Registers the glyph bitmaps under :/glyphs, which glyphsPixelForPixel loads; the Fusion
    // style makes sizes and pixels independent of the platform's style.
    Q_INIT_RESOURCE(lumora_glyphs);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
}

void TestWindows::mainWindowLayout_data()
{
    // Neighbours overlap by one pixel: the lat tens cell spans y 40 to 72, its up button 24 to 40
    // and its down button 72 to 88, and cells 25 wide step 24 pixels across.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("place"); // in the main window's client area
    QTest::newRow("Frame_POSITION") << "Frame_POSITION" << QRect(8, 8, 473, 97);
    QTest::newRow("Frame_DF") << "Frame_DF" << QRect(488, 8, 137, 97);
    QTest::newRow("Frame_PLOT") << "Frame_PLOT" << QRect(632, 8, 153, 97);
    QTest::newRow("Frame_CONTROL") << "Frame_CONTROL" << QRect(792, 8, 113, 97);
    QTest::newRow("Label_IDENT") << "Label_IDENT" << QRect(8, 112, 897, 17);
    QTest::newRow("position source") << "CmdButton_POSIT_SOURCE" << QRect(16, 32, 41, 49);
    QTest::newRow("lat hemisphere") << "CmdButton_LAT_HEMI" << QRect(56, 32, 25, 49);
    QTest::newRow("long hemisphere") << "CmdButton_LONG_HEMI" << QRect(256, 32, 25, 49);
    QTest::newRow("lat tens cell") << "Picture_LAT_DEGX10" << QRect(80, 40, 25, 33);
    QTest::newRow("lat tens up") << "CmdButton_LAT_DEGX10_UP" << QRect(80, 24, 25, 17);
    QTest::newRow("lat tens down") << "CmdButton_LAT_DEGX10_DN" << QRect(80, 72, 25, 17);
    QTest::newRow("lat degrees cell") << "Picture_LAT_DEGX1" << QRect(104, 40, 25, 33);
    QTest::newRow("lat point") << "Picture_LAT_POINT" << QRect(192, 40, 9, 33);
    QTest::newRow("lat hundredths") << "Picture_LAT_MINX001" << QRect(224, 40, 25, 33);
    QTest::newRow("long hundreds") << "Picture_LONG_DEGX100" << QRect(280, 40, 25, 33);
    QTest::newRow("long point") << "Picture_LONG_POINT" << QRect(416, 40, 9, 33);
    QTest::newRow("long hundredths down") << "CmdButton_LONG_MINX001_DN" << QRect(448, 72, 25, 17);
    QTest::newRow("bearing source") << "CmdButton_DF_SOURCE" << QRect(496, 32, 41, 49);
    QTest::newRow("bearing hundreds") << "Picture_BRGX100" << QRect(544, 40, 25, 33);
    QTest::newRow("bearing units up") << "CmdButton_BRGX1_UP" << QRect(592, 24, 25, 17);
    QTest::newRow("range") << "CmdButton_RANGE" << QRect(640, 24, 65, 33);
    QTest::newRow("timer") << "CmdButton_TIMER" << QRect(712, 24, 65, 33);
    QTest::newRow("add plot") << "CmdButton_ADD_PLOT" << QRect(640, 64, 137, 33);
    QTest::newRow("show options") << "CmdButton_SHOW_OPTIONS" << QRect(800, 24, 97, 33);
    QTest::newRow("exit") << "CmdButton_EXIT" << QRect(800, 64, 97, 33);
}

void TestWindows::mainWindowLayout()
{
    QFETCH(QString, name);
    QFETCH(QRect, place);
    Windows w;
    // Every row also checks the fixed window size and that the main window holds 41 buttons in
    // all.
    QCOMPARE(w.main->size(), QSize(913, 133));
    QCOMPARE(w.placeOnMain(name), place);
    QCOMPARE(w.main->findChildren<QPushButton*>().size(), 41);
}

void TestWindows::optionsWindowLayout_data()
{
    // Places are relative to each control's own container: a frame for its controls, the options
    // window for the frames and HIDE OPTIONS; an empty caption marks a swatch without text.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("place"); // relative to its container
    QTest::addColumn<QString>("caption");
    QTest::newRow("colours frame") << "Frame_COLORS" << QRect(8, 8, 217, 169) << "COLORS";
    QTest::newRow("display chooser") << "cmdbutton_DISPLAY_BACKGROUND_COLOR" << QRect(8, 24, 161, 25) << "DISPLAY BACKGROUND";
    QTest::newRow("display swatch") << "Picture_DISPLAY_BACKGROUND_COLOR" << QRect(168, 24, 41, 25) << "";
    QTest::newRow("button chooser") << "cmdbutton_BUTTON_BACKGROUND_COLOR" << QRect(8, 48, 161, 25) << "BUTTON BACKGROUND";
    QTest::newRow("legend chooser") << "cmdbutton_LEGEND_TEXT_COLOR" << QRect(8, 72, 161, 25) << "LEGEND TEXT";
    QTest::newRow("vectors chooser") << "CmdButton_VECTOR_COLOR" << QRect(8, 96, 161, 25) << "VECTORS";
    QTest::newRow("vectors swatch") << "Picture_VECTOR_COLOR" << QRect(168, 96, 41, 25) << "";
    QTest::newRow("defaults") << "CmdButton_DEFAULT_COLORS" << QRect(8, 128, 201, 33) << "RESTORE DEFAULT COLORS";
    QTest::newRow("comm frame") << "frame_COMM" << QRect(240, 8, 153, 105) << "COMM PORT";
    QTest::newRow("port") << "CmdButton_COMM_PORT" << QRect(8, 24, 137, 65) << "COM PORT 1 : FREE";
    QTest::newRow("hide") << "cmdbutton_EXIT" << QRect(240, 128, 153, 41) << "HIDE OPTIONS";
}

void TestWindows::optionsWindowLayout()
{
    QFETCH(QString, name);
    QFETCH(QRect, place);
    QFETCH(QString, caption);
    Windows w;
    QCOMPARE(w.options->size(), QSize(403, 182));
    QCOMPARE(w.options->windowTitle(), QStringLiteral("Lumora Options"));
    // Building the options window must not show it.
    QVERIFY(!w.options->isVisible());
    QWidget* c = w.options->findChild<QWidget*>(name);
    QVERIFY(c);
    QCOMPARE(c->geometry(), place);
    if (auto* b = qobject_cast<QPushButton*>(c))
        QCOMPARE(b->text(), caption);
    // A group box named in the table must be a FrameBox with the given caption; a plain QGroupBox
    // fails.
    if (auto* g = qobject_cast<FrameBox*>(c))
        QCOMPARE(g->caption(), caption);
    else
        QVERIFY(!qobject_cast<QGroupBox*>(c));
    // Equal cache keys mean both windows show the very same icon.
    QCOMPARE(w.options->windowIcon().cacheKey(), w.main->windowIcon().cacheKey());
}

// Each cell draws its glyph's 23 x 32 bitmap at (1, 1), black on white.
void TestWindows::glyphsPixelForPixel()
{
    Windows w;
    // Too slow for a bearing: S P D.
    w.f().CmdButton_POSIT_SOURCE_Click();
    w.f().CmdButton_DF_SOURCE_Click();
    w.port.feed("$GPRMC,1,A,3425.110,N,11944.500,W,2,0,1,,\r\n%045\r\n");
    const struct {
        const char* cell;
        const char* glyph;
    } cases[] = {{"Picture_LAT_DEGX10", "THREE"}, {"Picture_LONG_MINX001", "ZERO"}, {"Picture_BRGX1", "D"},
                 {"Picture_BRGX10", "P"}, {"Picture_BRGX100", "S"}, {"Picture_LAT_POINT", "POINT"}};
    for (const auto& c : cases) {
        auto* label = w.find<QLabel>(QLatin1String(c.cell));
        QVERIFY(label);
        const QImage shown = label->pixmap().toImage();
        const QImage glyph(QStringLiteral(":/glyphs/%1.bmp").arg(QLatin1String(c.glyph)));
        QVERIFY(!glyph.isNull());
        // Every pixel of the shown pixmap is checked: inside the 23 x 32 glyph at offset (1, 1) it
        // must equal the bitmap, so column 0, row 0 and anything past x 23 or y 32 must be white.
        for (int y = 0; y < shown.height(); ++y) {
            for (int x = 0; x < shown.width(); ++x) {
                const bool inGlyph = x >= 1 && y >= 1 && x <= glyph.width() && y <= glyph.height();
                const QRgb expected = inGlyph ? glyph.pixel(x - 1, y - 1) : qRgb(255, 255, 255);
                QVERIFY2(shown.pixel(x, y) == expected,
                         qPrintable(QStringLiteral("%1 at %2,%3").arg(QLatin1String(c.cell)).arg(x).arg(y)));
            }
        }
    }
}

void TestWindows::startupColoursOnWidgets()
{
    Windows w;
    // Start-up colours: buttons (174, 174, 0), window and frame backgrounds (130, 130, 0), legend
    // text (192, 192, 0), vectors red.
    for (QPushButton* b : w.main->findChildren<QPushButton*>())
        QCOMPARE(b->palette().color(QPalette::Button), rgb(174, 174, 0));
    for (QPushButton* b : w.options->findChildren<QPushButton*>())
        QCOMPARE(b->palette().color(QPalette::Button), rgb(174, 174, 0));
    QCOMPARE(w.main->palette().color(QPalette::Window), rgb(130, 130, 0));
    for (const char* frame : {"Frame_POSITION", "Frame_DF", "Frame_PLOT", "Frame_CONTROL", "Frame_COLORS", "frame_COMM"}) {
        auto* g = w.find<QGroupBox>(QLatin1String(frame));
        QCOMPARE(g->palette().color(QPalette::Window), rgb(130, 130, 0));
        QCOMPARE(g->palette().color(QPalette::WindowText), rgb(192, 192, 0));
    }
    QCOMPARE(w.find<QLabel>(QStringLiteral("Label_IDENT"))->palette().color(QPalette::WindowText), rgb(192, 192, 0));
    QCOMPARE(w.options->palette().color(QPalette::Window), rgb(130, 130, 0));
    QCOMPARE(w.find(QStringLiteral("Picture_VECTOR_COLOR"))->palette().color(QPalette::Window), rgb(255, 0, 0));
    auto* timer = w.find<QPushButton>(QStringLiteral("CmdButton_TIMER"));
    QVERIFY(!timer->isEnabled());
    // The hemisphere buttons lie over the position frame, in button colour.
    auto* hemi = w.find<QPushButton>(QStringLiteral("CmdButton_LAT_HEMI"));
    QCOMPARE(hemi->parentWidget(), w.main.get());
    // Siblings created later are drawn above earlier ones, so the hemisphere button must come
    // after the frame it lies over among the main window's children.
    QVERIFY(w.main->children().indexOf(hemi) > w.main->children().indexOf(w.find(QStringLiteral("Frame_POSITION"))));
    QVERIFY(hemi->font().bold());
    QCOMPARE(hemi->font().pointSizeF(), 12.0);

    // Rendered: a button's middle shows exactly its colour.
    w.main->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.main.get()));
    const QImage shot = w.main->grab().toImage();
    // (650, 67) lies inside ADD PLOT at (640, 64, 137, 33), and (3, 3) is window background above
    // and left of the first frame at (8, 8).
    QCOMPARE(QColor(shot.pixel(640 + 10, 64 + 3)), rgb(174, 174, 0));
    QCOMPARE(QColor(shot.pixel(3, 3)), rgb(130, 130, 0));
}

// The program shows its main window before it looks up the fonts. Fonts
// applied to a window already shown draw it exactly as a window built
// with them: nothing measured in the fonts it had before is kept.
void TestWindows::fontsAfterShowingDrawTheSame()
{
    Windows w;
    // Built with Fonts::Later, it gets its fonts only through applyFonts, as the program's own
    // window does.
    MainWindow later(w.f(), MainWindow::Fonts::Later);
    later.show();
    QVERIFY(QTest::qWaitForWindowExposed(&later));
    const QImage before = later.grab().toImage();
    later.applyFonts();
    w.main->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.main.get()));
    const QImage built = w.main->grab().toImage();
    QVERIFY(before != built); // the default font draws otherwise
    QCOMPARE(later.grab().toImage(), built);
}

void TestWindows::chooserRepaintsWidgets()
{
    Windows w;
    // Colours are answered as integers with red in the low byte: 255 is (255, 0, 0) and 65280 is
    // (0, 255, 0).
    w.dialogs.colourAnswers = {255};
    QTest::mouseClick(w.find<QPushButton>(QStringLiteral("cmdbutton_BUTTON_BACKGROUND_COLOR")), Qt::LeftButton);
    // Button background repaints every button and the ident label's background, but not the main
    // window's.
    QCOMPARE(w.find<QPushButton>(QStringLiteral("CmdButton_EXIT"))->palette().color(QPalette::Button), rgb(255, 0, 0));
    QCOMPARE(w.find<QLabel>(QStringLiteral("Label_IDENT"))->palette().color(QPalette::Window), rgb(255, 0, 0));
    QCOMPARE(w.main->palette().color(QPalette::Window), rgb(130, 130, 0));
    // A click on the legend swatch opens its chooser; on the vectors swatch nothing.
    w.dialogs.colourAnswers = {65280};
    QTest::mouseClick(w.find(QStringLiteral("Picture_LEGEND_TEXT_COLOR")), Qt::LeftButton);
    QCOMPARE(w.find<QGroupBox>(QStringLiteral("Frame_DF"))->palette().color(QPalette::WindowText), rgb(0, 255, 0));
    // The fake records a preset for each colour dialog asked for, so an unchanged count shows the
    // vectors swatch asked for none.
    const int asked = static_cast<int>(w.dialogs.colourPresets.size());
    QTest::mouseClick(w.find(QStringLiteral("Picture_VECTOR_COLOR")), Qt::LeftButton);
    QCOMPARE(static_cast<int>(w.dialogs.colourPresets.size()), asked);
}

void TestWindows::clicksStepDigits()
{
    Windows w;
    // Each click steps its digit by one and redraws the cell; the hemisphere button toggles its
    // letter, RANGE steps to 10 miles, and ADD PLOT disables itself while it generates plot 1.
    QTest::mouseClick(w.find<QPushButton>(QStringLiteral("CmdButton_LAT_DEGX10_UP")), Qt::LeftButton);
    QCOMPARE(w.f().controls().cells[LAT_DEGX10].readValue(), QStringLiteral("4"));
    QTest::mouseClick(w.find<QPushButton>(QStringLiteral("CmdButton_BRGX100_DN")), Qt::LeftButton);
    QCOMPARE(w.f().controls().cells[BRGX100].readValue(), QStringLiteral("3"));
    QTest::mouseClick(w.find<QPushButton>(QStringLiteral("CmdButton_LAT_HEMI")), Qt::LeftButton);
    QCOMPARE(w.find<QPushButton>(QStringLiteral("CmdButton_LAT_HEMI"))->text(), QStringLiteral("S"));
    QTest::mouseClick(w.find<QPushButton>(QStringLiteral("CmdButton_RANGE")), Qt::LeftButton);
    QCOMPARE(w.find<QPushButton>(QStringLiteral("CmdButton_RANGE"))->text(), QStringLiteral(" DX  10 MI"));
    QTest::mouseClick(w.find<QPushButton>(QStringLiteral("CmdButton_ADD_PLOT")), Qt::LeftButton);
    QCOMPARE(w.find<QPushButton>(QStringLiteral("CmdButton_ADD_PLOT"))->text(), QStringLiteral("GENERATING PLOT 1"));
    QVERIFY(!w.find<QPushButton>(QStringLiteral("CmdButton_ADD_PLOT"))->isEnabled());
    QTest::mouseClick(w.find<QPushButton>(QStringLiteral("CmdButton_SHOW_OPTIONS")), Qt::LeftButton);
    QVERIFY(w.options->isVisible());
    QTest::mouseClick(w.find<QPushButton>(QStringLiteral("cmdbutton_EXIT")), Qt::LeftButton);
    QVERIFY(!w.options->isVisible());
}

void TestWindows::keysAreDiscarded()
{
    Windows w;
    w.main->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.main.get()));
    auto* up = w.find<QPushButton>(QStringLiteral("CmdButton_LAT_DEGX1_UP"));
    // Return and A on the focused up button, and + on the window, must change nothing: the digit
    // keeps 4 and no plot is made.
    strike(up, Qt::Key_Return, 1000);
    strike(up, Qt::Key_A, 2000);
    strike(w.main.get(), Qt::Key_Plus, 3000);
    QCOMPARE(w.f().controls().cells[LAT_DEGX1].readValue(), QStringLiteral("4"));
    QCOMPARE(int(w.f().plotter().NUMBER_OF_PLOTS()), 0);
    // Space plots, whichever control has the focus, also while ADD PLOT is disabled.
    strike(up, Qt::Key_Space, 4000);
    strike(w.main.get(), Qt::Key_Space, 4500);
    QCOMPARE(int(w.f().plotter().NUMBER_OF_PLOTS()), 2);
    // The options window swallows every other key; Space plots there too,
    // and never presses the button with the focus.
    w.f().CmdButton_SHOW_OPTIONS_Click();
    // Return and Space on COM PORT must not press it, so the port stays 1, while the two Spaces
    // still plot, taking the count from 2 to 4.
    strike(w.options->findChild<QPushButton*>(QStringLiteral("CmdButton_COMM_PORT")), Qt::Key_Return, 5000);
    strike(w.options->findChild<QPushButton*>(QStringLiteral("CmdButton_COMM_PORT")), Qt::Key_Space, 5500);
    strike(w.options.get(), Qt::Key_Space, 6000);
    QCOMPARE(int(w.f().instruments().port().portNumber()), 1);
    QCOMPARE(int(w.f().plotter().NUMBER_OF_PLOTS()), 4);
}

// A space bar held for three seconds, as X11 delivers it: a first press,
// then every 33 ms a release and a press with (nearly) the same time stamp,
// only some of them marked as auto-repeats.
void TestWindows::heldSpaceIsOnePress_data()
{
    QTest::addColumn<unsigned long>("gap");        // release to press, ms
    QTest::addColumn<bool>("marked");             // Qt marks the pairs as repeats
    QTest::addColumn<int>("plots");
    // Each case holds Space for 45 release-press pairs; with gap 0 or 1, or marked as repeats,
    // they are one held press and give 1 plot, but a 60 ms gap makes each press new: 1 + 45 = 46.
    QTest::newRow("same time stamp, unmarked") << 0UL << false << 1;
    QTest::newRow("1 ms apart, unmarked") << 1UL << false << 1;
    QTest::newRow("marked as repeats") << 0UL << true << 1;
    QTest::newRow("released 60 ms: a new press each time") << 60UL << false << 46;
}

void TestWindows::heldSpaceIsOnePress()
{
    QFETCH(unsigned long, gap);
    QFETCH(bool, marked);
    QFETCH(int, plots);
    Windows w;
    w.main->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.main.get()));
    // Each pair comes 66 ms after the last, so the final release is at 50000 + 45 x 66 + 40 =
    // 53010.
    unsigned long t = 50000;
    sendKey(w.main.get(), QEvent::KeyPress, Qt::Key_Space, t);
    for (int i = 0; i < 45; ++i) {
        t += 66;
        sendKey(w.main.get(), QEvent::KeyRelease, Qt::Key_Space, t, marked);
        sendKey(w.main.get(), QEvent::KeyPress, Qt::Key_Space, t + gap, marked);
    }
    sendKey(w.main.get(), QEvent::KeyRelease, Qt::Key_Space, t + 40);
    QCOMPARE(int(w.f().plotter().NUMBER_OF_PLOTS()), plots);
    // The next real press plots again.
    strike(w.main.get(), Qt::Key_Space, t + 500);
    QCOMPARE(int(w.f().plotter().NUMBER_OF_PLOTS()), plots + 1);
}

void TestWindows::closeAsksFirst()
{
    Windows w;
    w.main->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.main.get()));
    // With the answer No, both EXIT and the window's own close leave it open, and each asks once.
    w.dialogs.answerOk = false;
    QTest::mouseClick(w.find<QPushButton>(QStringLiteral("CmdButton_EXIT")), Qt::LeftButton);
    QCOMPARE(w.dialogs.confirmations, 1);
    QVERIFY(w.main->isVisible());
    // The window's own close asks too.
    w.main->close();
    QCOMPARE(w.dialogs.confirmations, 2);
    QVERIFY(w.main->isVisible());

    // Removing the settings file first makes its reappearance prove that an accepted close writes
    // it; the options window closes with the main one.
    QFile::remove(w.f().settingsPath());
    w.dialogs.answerOk = true;
    w.f().CmdButton_SHOW_OPTIONS_Click();
    QVERIFY(w.main->close());
    QVERIFY(!w.main->isVisible());
    QVERIFY(!w.options->isVisible());
    QVERIFY(QFileInfo::exists(w.f().settingsPath()));
}

void TestWindows::optionsFrameCloseHides()
{
    Windows w;
    w.f().CmdButton_SHOW_OPTIONS_Click();
    QVERIFY(w.options->isVisible());
    // Its frame's close button only hides it: the form's state says hidden, and SHOW OPTIONS shows
    // it again.
    w.options->close();
    QVERIFY(!w.options->isVisible());
    QVERIFY(!w.f().options().window.visible());
    w.f().CmdButton_SHOW_OPTIONS_Click();
    QVERIFY(w.options->isVisible());
}

void TestWindows::activationOrder_data()
{
    // The handler runs only when the main window follows the options window directly: in ODOM the
    // D breaks O-M, the second O restores it, so only the last M returns 1, and in OMM the
    // repeated M returns 0.
    QTest::addColumn<QString>("order");   // M main, O options, D any other window
    QTest::addColumn<QString>("returns"); // 1 where the main window's handler runs
    QTest::newRow("start-up") << "M" << "0";
    QTest::newRow("back from options") << "OM" << "01";
    QTest::newRow("twice") << "OMOM" << "0101";
    QTest::newRow("main again") << "OMM" << "010";
    QTest::newRow("colour dialog, then the window system raises main") << "ODM" << "000";
    QTest::newRow("colour dialog, back to options, then main") << "ODOM" << "0001";
    QTest::newRow("box over main") << "MDM" << "000";
}

void TestWindows::activationOrder()
{
    QFETCH(QString, order);
    QFETCH(QString, returns);
    ActivationOrder a;
    QString got;
    for (QChar c : order) {
        // Any letter other than M or O stands for some other window.
        const ActivationOrder::Window w = c == QLatin1Char('M') ? ActivationOrder::Main
            : c == QLatin1Char('O')                             ? ActivationOrder::Options
                                                                : ActivationOrder::Other;
        got += a.activated(w) ? QLatin1Char('1') : QLatin1Char('0');
    }
    QCOMPARE(got, returns);
}

void TestWindows::colourDialogBelongsToOptions_data()
{
    QTest::addColumn<bool>("accept");
    QTest::newRow("colour chosen") << true;
    QTest::newRow("cancelled") << false;
}

// With no port, the main window's activation handler warns; a colour
// choice must neither raise the main window nor set off that warning.
void TestWindows::colourDialogBelongsToOptions()
{
    QFETCH(bool, accept);
    // No port, so returning to the main window from options would warn; the count taken once
    // options is active is the baseline.
    Desktop d(false);
    d.main->show();
    QVERIFY(QTest::qWaitForWindowExposed(d.main.get()));
    QTest::mouseClick(d.button(QStringLiteral("CmdButton_SHOW_OPTIONS")), Qt::LeftButton);
    QVERIFY(QTest::qWaitForWindowExposed(d.options.get()));
    QTRY_COMPARE(QApplication::activeWindow(), d.options.get());
    const int warnings = d.portMessages();

    QWidget* parent = nullptr;
    Qt::WindowModality modality = Qt::NonModal;
    bool wasModal = false;
    // Set up before the click, because the click does not return until the colour dialog closes;
    // the step records the dialog's parent, modality and whether it is the active modal widget,
    // then accepts with (10, 20, 30) or rejects.
    whileModal(d.options.get(), [&] {
        QColorDialog* dialog = nullptr;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* c = qobject_cast<QColorDialog*>(top); c && c->isVisible())
                dialog = c;
        if (!dialog)
            return false;
        parent = dialog->parentWidget();
        modality = dialog->windowModality();
        wasModal = QApplication::activeModalWidget() == dialog;
        if (accept) {
            dialog->setCurrentColor(QColor(10, 20, 30));
            dialog->accept();
        } else {
            dialog->reject();
        }
        return true;
    });
    QTest::mouseClick(d.button(QStringLiteral("cmdbutton_DISPLAY_BACKGROUND_COLOR")), Qt::LeftButton);

    QCOMPARE(parent, d.options.get());
    QCOMPARE(modality, Qt::WindowModal);
    QVERIFY(wasModal);
    // An accepted colour becomes the main window's background; a cancelled one leaves (130, 130,
    // 0).
    QCOMPARE(d.main->palette().color(QPalette::Window), accept ? rgb(10, 20, 30) : rgb(130, 130, 0));
    QTRY_COMPARE(QApplication::activeWindow(), d.options.get());
    QVERIFY(d.options->isVisible());
    // The short waits let any queued activation handling run before the warnings are counted
    // again.
    QTest::qWait(20);
    QCOMPARE(d.portMessages(), warnings);

    // A window of the options window coming and going, then the main
    // window raised by the window system: no return from the options window.
    QDialog other(d.options.get());
    other.show();
    QTRY_COMPARE(QApplication::activeWindow(), &other);
    other.hide();
    d.main->activateWindow();
    QTRY_COMPARE(QApplication::activeWindow(), d.main.get());
    QTest::qWait(20);
    QCOMPARE(d.portMessages(), warnings);

    // Going back to the main window from the options window warns, once.
    d.options->activateWindow();
    QTRY_COMPARE(QApplication::activeWindow(), d.options.get());
    d.main->activateWindow();
    QTRY_COMPARE(QApplication::activeWindow(), d.main.get());
    QTRY_COMPARE(d.portMessages(), warnings + 1);
}

void TestWindows::showOptionsRaisesOpenWindow()
{
    Desktop d(true);
    d.main->show();
    QVERIFY(QTest::qWaitForWindowExposed(d.main.get()));
    QPushButton* show = d.button(QStringLiteral("CmdButton_SHOW_OPTIONS"));
    QTest::mouseClick(show, Qt::LeftButton);
    QTRY_COMPARE(QApplication::activeWindow(), d.options.get());
    // The operator goes back to the main window; the options window stays
    // open behind it.
    d.main->activateWindow();
    QTRY_COMPARE(QApplication::activeWindow(), d.main.get());
    QVERIFY(d.options->isVisible());
    // A second click must bring the already open options window to the front, not leave it behind
    // the main window.
    QTest::mouseClick(show, Qt::LeftButton);
    QTRY_COMPARE(QApplication::activeWindow(), d.options.get());
    QVERIFY(d.dialogs.messages.isEmpty());
}

void TestWindows::optionsCentredOnFirstShowingOnly()
{
    Windows w;
    w.main->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.main.get()));
    QPushButton* show = w.find<QPushButton>(QStringLiteral("CmdButton_SHOW_OPTIONS"));
    QTest::mouseClick(show, Qt::LeftButton);
    QVERIFY(QTest::qWaitForWindowExposed(w.options.get()));
    // Within the window frame's margins of the middle.
    const QPoint centre = w.main->screen()->availableGeometry().center();
    QVERIFY2((w.options->geometry().center() - centre).manhattanLength() <= 8,
             qPrintable(QStringLiteral("options at %1,%2").arg(w.options->x()).arg(w.options->y())));

    // The operator moves it; HIDE OPTIONS and the frame's close button both
    // bring it back there.
    const QPoint moved = w.options->pos() + QPoint(-123, 45);
    w.options->move(moved);
    QTRY_COMPARE(w.options->pos(), moved);
    QTest::mouseClick(w.find<QPushButton>(QStringLiteral("cmdbutton_EXIT")), Qt::LeftButton);
    QVERIFY(!w.options->isVisible());
    QTest::mouseClick(show, Qt::LeftButton);
    QVERIFY(w.options->isVisible());
    // Shown again after HIDE OPTIONS, it keeps the operator's place instead of being centred a
    // second time.
    QTRY_COMPARE(w.options->pos(), moved);

    const QPoint again = moved + QPoint(30, -20);
    w.options->move(again);
    QTRY_COMPARE(w.options->pos(), again);
    w.options->close();
    QVERIFY(!w.options->isVisible());
    QTest::mouseClick(show, Qt::LeftButton);
    // The same holds after the frame's close button, and the size never changes.
    QTRY_COMPARE(w.options->pos(), again);
    QCOMPARE(w.options->size(), QSize(403, 182));
}

// The start-up warning waits until the main window is in its place and
// then stands over its middle.
void TestWindows::startupMessageCentredOnMain()
{
    Desktop d(false);
    d.dialogs.showMessages = true;
    const QRect screen = d.main->screen()->availableGeometry();
    // Placed 40 and 300 pixels in from the screen's corner, so a box centred on the screen would
    // miss the main window's centre.
    d.main->move(screen.topLeft() + QPoint(40, 300));
    d.main->show();
    bool ran = false;
    bool exposedWhenRun = false;
    d.main->whenPlaced([&] {
        ran = true;
        exposedWhenRun = d.main->windowHandle()->isExposed();
        d.form->Form_Activate();
    });
    // whenPlaced does not run the callback at once, even right after show; it runs later, and
    // exposedWhenRun checks the window was exposed by then.
    QVERIFY(!ran);

    QWidget* parent = nullptr;
    QPoint boxCentre;
    QString text;
    // Form_Activate, with no port, opens a modal box; the timer reads its parent, centre and text
    // and accepts it.
    whileModal(d.main.get(), [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return false;
        parent = box->parentWidget();
        boxCentre = box->frameGeometry().center();
        text = box->text();
        box->accept();
        return true;
    });
    QTRY_VERIFY(ran);
    QTRY_VERIFY(parent);
    QVERIFY(exposedWhenRun);
    QCOMPARE(parent, d.main.get());
    QCOMPARE(text, QStringLiteral("COM port not available"));
    const QPoint mainCentre = d.main->frameGeometry().center();
    QVERIFY2((boxCentre - mainCentre).manhattanLength() <= 4,
             qPrintable(QStringLiteral("box centre %1,%2, main centre %3,%4")
                            .arg(boxCentre.x()).arg(boxCentre.y()).arg(mainCentre.x()).arg(mainCentre.y())));
}

void TestWindows::framesShowExactColour_data()
{
    QTest::addColumn<QString>("frame");
    for (const char* name : {"Frame_POSITION", "Frame_DF", "Frame_PLOT", "Frame_CONTROL", "Frame_COLORS", "frame_COMM"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

// The inside of a frame is the display colour itself, not a shade of it,
// and its caption keeps the legend colour.
void TestWindows::framesShowExactColour()
{
    QFETCH(QString, frame);
    Windows w;
    auto* g = w.find<QGroupBox>(frame);
    QVERIFY(g);
    const QList<QPoint> inside = bareInside(g);
    // More than 100 bare pixels keeps the check from passing on a region too small to prove
    // anything.
    QVERIFY(inside.size() > 100);

    const QColor chosen = rgb(51, 102, 204);
    for (const QColor& colour : {rgb(130, 130, 0), chosen}) {
        if (colour == chosen) {
            // Red in the low byte: 51 + 256 x 102 + 65536 x 204 = 13395507 is (51, 102, 204).
            w.dialogs.colourAnswers = {51 + 256 * 102 + 65536 * 204};
            w.f().cmdbutton_DISPLAY_BACKGROUND_COLOR_Click();
        }
        const QImage shot = g->grab().toImage();
        for (const QPoint& p : inside)
            QVERIFY2(QColor(shot.pixel(p)) == colour,
                     qPrintable(QStringLiteral("%1,%2 is %3, not %4")
                                    .arg(p.x()).arg(p.y()).arg(QColor(shot.pixel(p)).name(), colour.name())));
        // The caption is drawn in the legend colour (smoothed at its edges).
        int nearest = 3 * 255;
        // Scans the top font-height rows for the pixel closest to (192, 192, 0), measured as the
        // sum of channel differences starting from the 765 maximum; smoothed edges are off, but
        // the caption's core must come within 24.
        for (int y = 0; y < g->fontMetrics().height(); ++y) {
            for (int x = 0; x < shot.width(); ++x) {
                const QColor c(shot.pixel(x, y));
                nearest = std::min(nearest, std::abs(c.red() - 192) + std::abs(c.green() - 192) + c.blue());
            }
        }
        QVERIFY2(nearest <= 24, qPrintable(QStringLiteral("caption colour off by %1").arg(nearest)));
    }
}

// A message asked for while a box is open waits for it to close and is
// shown next; nothing is dropped, and nothing is shown twice.
void TestWindows::messageAskedWhileABoxIsOpenWaits()
{
    // The real dialogs with no window; the poll timer sees each new modal box and answers it from
    // inside that box's own loop.
    QtDialogs dialogs;
    QStringList shown;
    QPointer<QMessageBox> last; // the next box may take the same address
    QTimer poll;
    poll.setInterval(5);
    connect(&poll, &QTimer::timeout, this, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // Nothing to do while no box is up or the same box is still closing, so each box is
        // counted once.
        if (!box || !box->isVisible() || box == last)
            return;
        last = box;
        shown << box->text();
        // The four messages asked during the first box, one repeating the text on screen and one
        // repeated, must come out as just two new boxes, in order.
        if (shown.size() == 1) {
            // A timer behind the first box reports three things; each call
            // returns at once.
            dialogs.message(QStringLiteral("the disk is full"));
            dialogs.message(QStringLiteral("first"));
            dialogs.message(QStringLiteral("the disk is full"));
            dialogs.message(QStringLiteral("the port is gone"));
            // Still the first box: none of the calls opened another over it.
            QCOMPARE(QApplication::activeModalWidget(), box);
        }
        box->accept();
    });
    poll.start();
    // This call returns only after the waiting boxes have been shown and accepted, since the list
    // is compared right after it.
    dialogs.message(QStringLiteral("first"));
    QCOMPARE(shown, (QStringList{QStringLiteral("first"), QStringLiteral("the disk is full"),
                                 QStringLiteral("the port is gone")}));
}

// QTEST_MAIN makes a QApplication, which the widgets need.
QTEST_MAIN(TestWindows)
#include "tst_windows.moc"
