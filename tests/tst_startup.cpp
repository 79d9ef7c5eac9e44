// Start-up, the port probe, the activation warning, the start-up colours,
// the close confirmation and shut-down; the data files on a full disk,
// in place of a file, and after a crash.
#include "app/Settings.h"
#include "support/FileSizeLimit.h"
#include "support/Fakes.h"
#include "support/TestUtil.h"
#include "support/Drive.h"
#include "ui/QtSeams.h"

#include <QtTest>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace lumora;
using namespace lumora::test;

namespace {

// The C library's text for an errno value, in the local encoding. The tests expect messages and
// reasons to carry exactly this text.
QString systemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// If the code under test blocks opening a named pipe, the watchdog opens
// the writing end after the deadline so that the test can end and fail.
class PipeWatchdog {
public:
    // Starts the watcher thread at once. Opening a FIFO for reading blocks until a writer appears.
    // If stop has not been called by the deadline, the thread opens the writing end without
    // blocking, which succeeds only while a reader holds the pipe. It records that success in
    // rescued_.
    PipeWatchdog(const QString& fifo, std::chrono::milliseconds deadline)
        : path_(QFile::encodeName(fifo))
    {
        thread_ = std::thread([this, deadline] {
            std::unique_lock<std::mutex> lock(mutex_);
            // wait_for with a predicate returns true as soon as done_ is set, so a stop before the
            // deadline ends the thread without touching the pipe.
            if (cv_.wait_for(lock, deadline, [this] { return done_; }))
                return;
            const int fd = ::open(path_.constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) {
                rescued_ = true;
                ::close(fd);
            }
        });
    }
    // Joins the thread even when a failing check returns from the test early.
    ~PipeWatchdog() { stop(); }
    // True when the reader had to be woken.
    bool stop()
    {
        {
            // done_ is set under the mutex so that the waiting thread cannot miss it between
            // testing the predicate and sleeping.
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        cv_.notify_all();
        // After the first call the thread is joined, so a second call, as from the destructor,
        // only returns the flag.
        if (thread_.joinable())
            thread_.join();
        return rescued_;
    }

private:
    QByteArray path_;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool done_ = false;
    // Written by the watcher thread and read by stop after the join.
    std::atomic<bool> rescued_{false};
    std::thread thread_;
};

// What stands at a path, links not followed.
QString kindAt(const QString& path)
{
    // lstat describes the link itself, so a link is reported with its target instead of with what
    // it points to.
    struct stat st{};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return QStringLiteral("missing");
    if (S_ISLNK(st.st_mode))
        return QStringLiteral("link to ") + QFile::symLinkTarget(path);
    if (S_ISFIFO(st.st_mode))
        return QStringLiteral("fifo");
    if (S_ISDIR(st.st_mode))
        return QStringLiteral("folder");
    if (S_ISCHR(st.st_mode))
        return QStringLiteral("device");
    // Sockets and block devices fall through to "other".
    return S_ISREG(st.st_mode) ? QStringLiteral("file") : QStringLiteral("other");
}

} // namespace

// QtTest runs the slots in declaration order and pairs each _data slot with its test by name, so
// the two need not be declared next to each other.
class TestStartup : public QObject {
    Q_OBJECT
private slots:
    void firstStartCreatesEverything();
    void namedVariablesAfterStartup();
    void positionShownBearingUntouched();
    void probe_data();
    void probe();
    void probeOnceTheWindowShows_data();
    void probeOnceTheWindowShows();
    void startupColours();
    void closeCancelledChangesNothing();
    void closeConfirmedWritesSettings();
    void dataFolderThatCannotBeMade();
    void showAndHideOptions();
    void coloursChoosers();
    void restoreDefaults();
    void timeOfDayText_data();
    void timeOfDayText();

    void failedWriteKeepsTheOldFile_data();
    void secondNameOfAWrittenFile_data();
    void secondNameOfAWrittenFile();
    void failedWriteKeepsTheOldFile();
    void huntFilesOnAFullDisk();
    void fileSizeLimitFailsTheWrite_data();
    void fileSizeLimitFailsTheWrite();
    void settingsOnAFullDiskAtShutdown();
    void settingsPathNotAFile_data();
    void settingsPathNotAFile();
    void hugeSettingsFileIsReplaced();
    void leftoverTemporariesAreRemoved();
    void filesWrittenOnceTheWindowShows_data();
    void filesWrittenOnceTheWindowShows();
    void defaultSettingsStoredOnceTheWindowShows_data();
    void defaultSettingsStoredOnceTheWindowShows();
    void linksOutOfTheFolderAreNeverWrittenThrough_data();
    void linksOutOfTheFolderAreNeverWrittenThrough();
    void linkInsideTheFolderIsRead();
};

void TestStartup::firstStartCreatesEverything()
{
    Rig rig;
    // The data folder does not exist before start-up, which must create it along with the settings
    // file and both hunt files.
    QVERIFY(!QFileInfo::exists(rig.folder()));
    QVERIFY(rig.start());
    Form_Kest_Bearcast& f = rig.f();
    QVERIFY(QFileInfo(rig.folder()).isDir());
    QCOMPARE(fileBytes(f.settingsPath()), defaultSettingsFile());
    // An empty hunt document is eight CRLF lines, and the second hunt file holds the same bytes.
    const QByteArray empty = fileBytes(f.plotter().CURRENT_FILENAME());
    QCOMPARE(empty.count("\r\n"), 8);
    QCOMPARE(fileBytes(f.plotter().FILENAME_STRING()), empty);
    // The caption carries the name taken from the fake clock, the same name the kept hunt file is
    // given.
    QCOMPARE(f.controls().window.caption(), QStringLiteral("Lumora 030726_090503"));
    QVERIFY(rig.dialogs.messages.isEmpty());
    // After start-up only the time-out timer runs; the blink and plot timers are stopped and the
    // options window is hidden.
    QVERIFY(f.instruments().timeoutTimer().isActive());
    QVERIFY(!f.plotter().blinkTimer().isActive());
    QVERIFY(!f.plotter().plotTimer().isActive());
    QVERIFY(!f.options().window.visible());
}

void TestStartup::namedVariablesAfterStartup()
{
    Rig rig;
    rig.start();
    Form_Kest_Bearcast& f = rig.f();
    QCOMPARE(int(f.plotter().NEXT_PLOT_NUMBER()), 1);
    QCOMPARE(int(f.plotter().NUMBER_OF_PLOTS()), 0);
    QCOMPARE(f.controls().BUTTON_BC, 44718);
    QCOMPARE(f.plotter().VECTOR_COLOR(), QStringLiteral("ff0000ff"));
    QVERIFY(f.instruments().PORT_VALID());
    QVERIFY(f.instruments().INBUFF().isEmpty());
    QCOMPARE(int(f.instruments().GPS_TIMEOUT()), 0);
    QCOMPARE(f.plotter().GLOBE_LATITUDE_DEGREES(), 0.0f);
    // Compile-time checks that the stored types keep their widths: a 16-bit plot count, a float
    // longitude and a 32-bit button colour.
    static_assert(std::is_same_v<decltype(f.plotter().NUMBER_OF_PLOTS()), int16_t>);
    static_assert(std::is_same_v<decltype(f.plotter().GLOBE_LONGITUDE_DEGREES()), float>);
    static_assert(std::is_same_v<decltype(f.controls().BUTTON_BC), int32_t>);
}

void TestStartup::positionShownBearingUntouched()
{
    Rig rig;
    rig.start();
    Form_Kest_Bearcast& f = rig.f();
    // The thirteen default digits in display order: 342511 for the latitude, then 1194450 for the
    // longitude.
    const Face expected[] = {Face::Three, Face::Four, Face::Two, Face::Five, Face::One, Face::One, Face::One,
                             Face::One,   Face::Nine, Face::Four, Face::Four, Face::Five, Face::Zero};
    for (int i = 0; i < kPositionCells; ++i)
        QCOMPARE(f.controls().cells[static_cast<size_t>(i)].face(), expected[i]);
    // The defaults set only the position; every bearing digit keeps its initial-zero face.
    for (int i = BRGX100; i <= BRGX1; ++i)
        QCOMPARE(f.controls().cells[static_cast<size_t>(i)].face(), Face::InitialZero);
    QCOMPARE(f.controls().CmdButton_LAT_HEMI.caption(), QStringLiteral("N"));
    QCOMPARE(f.controls().CmdButton_LONG_HEMI.caption(), QStringLiteral("W"));
    // The save twins are empty until a source is first switched. The latitude twin keeps the
    // caption Command1 with an empty value, and the longitude twin is disabled.
    QCOMPARE(f.controls().CmdButton_LAT_HEMI_TEMP.caption(), QStringLiteral("Command1"));
    QVERIFY(f.controls().CmdButton_LAT_HEMI_TEMP.value().isEmpty());
    QVERIFY(!f.controls().CmdButton_LONG_HEMI_TEMP.enabled());
}

void TestStartup::probe_data()
{
    QTest::addColumn<bool>("busy");
    QTest::addColumn<int>("port");
    QTest::newRow("free") << false << 1;
    QTest::newRow("busy 3") << true << 3;
}

void TestStartup::probe()
{
    QFETCH(bool, busy);
    QFETCH(int, port);
    Rig rig;
    rig.port.openFails = busy;
    // The settings are edited so that the port read at start-up is the row's port. Start-up probes
    // it exactly once and does not leave it open.
    QByteArray settings = defaultSettingsFile();
    settings.chop(3);
    settings += QByteArray::number(port) + "\r\n";
    QVERIFY(rig.start(&settings));
    Form_Kest_Bearcast& f = rig.f();
    QCOMPARE(f.instruments().PORT_VALID(), !busy);
    QCOMPARE(rig.port.openAttempts, 1);
    QVERIFY(!rig.port.isOpen());
    QCOMPARE(f.options().CmdButton_COMM_PORT.caption(),
             QStringLiteral("COM PORT %1 : %2").arg(port).arg(busy ? "BUSY" : "FREE"));
    // A busy port is painted in the button shadow, a free one in the button colour 44718.
    QCOMPARE(f.options().CmdButton_COMM_PORT.background(),
             busy ? Paint::buttonShadow() : Paint::value(44718));
    QVERIFY(rig.dialogs.messages.isEmpty());
    // The warning comes at each activation while the port is not valid.
    f.Form_Activate();
    f.Form_Activate();
    // Two activations give two warnings for a busy port and none for a free one.
    QCOMPARE(rig.dialogs.messages.size(), busy ? 2 : 0);
    if (busy)
        QCOMPARE(rig.dialogs.messages.first(), QStringLiteral("COM port not available"));
}

// Started for the main window to show first, the port is tried once it
// has: or sooner, by whatever needs to know whether it is free.
void TestStartup::probeOnceTheWindowShows_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<bool>("busy");
    // Ten rows: each possible first event, once with the port free and once busy.
    for (const char* first : {"shown", "activated", "position source", "bearing source", "port button"})
        for (const bool busy : {false, true})
            QTest::addRow("%s, %s", first, busy ? "busy" : "free") << QString::fromLatin1(first) << busy;
}

void TestStartup::probeOnceTheWindowShows()
{
    QFETCH(QString, first);
    QFETCH(bool, busy);
    Rig rig;
    rig.port.openFails = busy;
    Form_Kest_Bearcast& f = rig.f();
    // FixFiles::Later defers the probe too: nothing has tried the port yet, and its button keeps
    // the plain button colour.
    QVERIFY(f.startUp(Form_Kest_Bearcast::FixFiles::Later));
    QCOMPARE(rig.port.openAttempts, 0);
    QCOMPARE(f.options().CmdButton_COMM_PORT.background(), Paint::value(44718));

    // One trigger per row, and that trigger must run the probe itself.
    if (first == QLatin1String("shown"))
        f.finishStartUp();
    else if (first == QLatin1String("activated"))
        f.Form_Activate();
    else if (first == QLatin1String("position source"))
        f.CmdButton_POSIT_SOURCE_Click();
    else if (first == QLatin1String("bearing source"))
        f.CmdButton_DF_SOURCE_Click();
    else
        f.CmdButton_COMM_PORT_Click();
    // At least one attempt, because a source switch goes on to open the port after probing it.
    QVERIFY(rig.port.openAttempts >= 1);
    // The port button tries the next port after the first.
    const int port = first == QLatin1String("port button") ? 2 : 1;
    QCOMPARE(f.instruments().PORT_VALID(), !busy);
    QCOMPARE(f.options().CmdButton_COMM_PORT.caption(),
             QStringLiteral("COM PORT %1 : %2").arg(port).arg(busy ? "BUSY" : "FREE"));
    QCOMPARE(f.options().CmdButton_COMM_PORT.background(), busy ? Paint::buttonShadow() : Paint::value(44718));
    // A free port is never called missing; a busy one is, once.
    const bool warned = first == QLatin1String("activated") || first.endsWith(QLatin1String("source"));
    QCOMPARE(rig.dialogs.messages.size(), busy && warned ? 1 : 0);
    // Once: the window showing afterwards does not try it again.
    const int attempts = rig.port.openAttempts;
    // A finishStartUp after the probe must not try the port again.
    f.finishStartUp();
    QCOMPARE(rig.port.openAttempts, attempts);
}

void TestStartup::startupColours()
{
    Rig rig;
    rig.start();
    Form_Kest_Bearcast& f = rig.f();
    const Paint display = Paint::value(33410), button = Paint::value(44718), legend = Paint::value(49344);
    // The display colour 33410 paints the windows, the frames and the display swatch.
    for (const Element* e : {&f.controls().window, &f.controls().Frame_POSITION, &f.controls().Frame_DF, &f.controls().Frame_PLOT, &f.controls().Frame_CONTROL, &f.options().window,
                       &f.options().Frame_COLORS, &f.options().frame_COMM, &f.options().Picture_DISPLAY_BACKGROUND_COLOR})
        QCOMPARE(e->background(), display);
    const std::vector<const Element*> buttons = f.controls().buttons();
    // The main window has 41 buttons, each in the button colour, as are all of the options
    // window's buttons.
    QCOMPARE(buttons.size(), size_t(41));
    for (const Element* b : buttons)
        QCOMPARE(b->background(), button);
    for (const Element* b : f.options().buttons())
        QCOMPARE(b->background(), button);
    QCOMPARE(f.options().Picture_BUTTON_BACKGROUND_COLOR.background(), button);
    // The legend colour 49344 is the text colour of the windows, the frames and Label_IDENT.
    for (const Element* e : {&f.controls().window, &f.controls().Frame_POSITION, &f.controls().Frame_DF, &f.controls().Frame_PLOT, &f.controls().Frame_CONTROL, &f.controls().Label_IDENT,
                       &f.options().Frame_COLORS, &f.options().frame_COMM})
        QCOMPARE(e->foreground(), legend);
    QCOMPARE(f.options().Picture_LEGEND_TEXT_COLOR.background(), legend);
    QCOMPARE(f.options().Picture_VECTOR_COLOR.background(), Paint::value(255));
    // The label's background is the window's own until a colour is chosen.
    QCOMPARE(f.controls().Label_IDENT.background().kind, Paint::Unset);
    QVERIFY(!f.controls().CmdButton_TIMER.enabled());
    // The latitude save twin, like the label, has no background of its own.
    QCOMPARE(f.controls().CmdButton_LAT_HEMI_TEMP.background().kind, Paint::Unset);
}

void TestStartup::closeCancelledChangesNothing()
{
    Rig rig;
    rig.start();
    Form_Kest_Bearcast& f = rig.f();
    // The DF switch opens the port and the latitude digit changes, so a close that went ahead
    // would write settings and close the port.
    f.CmdButton_DF_SOURCE_Click();
    f.CmdButton_LAT_DEGX1_UP_Click();
    const QByteArray before = fileBytes(f.settingsPath());
    rig.dialogs.answerOk = false;
    // A cancelled close returns false after showing the confirmation's text and title. The file,
    // the open port and the running timer stay as they were.
    QVERIFY(!f.closeRequest());
    QCOMPARE(rig.dialogs.lastConfirmText, QStringLiteral("This will close the program... Are you SURE ?"));
    QCOMPARE(rig.dialogs.lastConfirmTitle, QStringLiteral("Close Program"));
    QCOMPARE(fileBytes(f.settingsPath()), before);
    QVERIFY(rig.port.isOpen());
    QVERIFY(f.instruments().timeoutTimer().isActive());
}

void TestStartup::closeConfirmedWritesSettings()
{
    Rig rig;
    rig.start();
    Form_Kest_Bearcast& f = rig.f();
    // Three changes to save: latitude digit 4 to 5, longitude hemisphere W to E, and port 1 to 2.
    f.CmdButton_LAT_DEGX1_UP_Click();
    f.CmdButton_LONG_HEMI_Click();
    f.CmdButton_COMM_PORT_Click();
    f.CmdButton_SHOW_OPTIONS_Click();
    QVERIFY(f.closeRequest());
    QCOMPARE(rig.dialogs.confirmations, 1);
    // Digit and hemisphere lines are bare; each colour and the port number stand between spaces.
    QCOMPARE(fileBytes(f.settingsPath()),
             QByteArray("3\r\n5\r\n2\r\n5\r\n1\r\n1\r\n1\r\n1\r\n9\r\n4\r\n4\r\n5\r\n0\r\nN\r\nE\r\n"
                        " 33410 \r\n 44718 \r\n 49344 \r\n 255 \r\n 2 \r\n"));
    // The close also hides the options window opened just before it.
    QVERIFY(!f.options().window.visible());

    // EXIT asks for the same close.
    QSignalSpy spy(&f, &Form_Kest_Bearcast::closeWanted);
    // The EXIT button emits closeWanted once per click.
    f.CmdButton_EXIT_Click();
    QCOMPARE(spy.count(), 1);

    // The next start shows what was saved.
    FakeSerialPort port;
    FakeDialogs dialogs;
    Form_Kest_Bearcast next(rig.folder(), port, rig.clock, dialogs);
    QVERIFY(next.startUp());
    QCOMPARE(next.controls().cells[LAT_DEGX1].face(), Face::Five);
    QCOMPARE(next.controls().CmdButton_LONG_HEMI.value(), QStringLiteral("E"));
    QCOMPARE(int(next.instruments().port().portNumber()), 2);
}

void TestStartup::dataFolderThatCannotBeMade()
{
    QTemporaryDir dir;
    // A file where the data folder should be.
    QFile blocker(dir.path() + QStringLiteral("/Vantor"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    FakeSerialPort port;
    FakeClock clock;
    FakeDialogs dialogs;
    // The trailing slash names a folder that cannot be made over the file. startUp returns false
    // with a single message naming it.
    Form_Kest_Bearcast f(dir.path() + QStringLiteral("/Vantor/"), port, clock, dialogs);
    QVERIFY(!f.startUp());
    QCOMPARE(dialogs.messages.size(), 1);
    QVERIFY(dialogs.messages.first().contains(QStringLiteral("Vantor")));
    QVERIFY(dialogs.messages.first().contains(QStringLiteral("cannot create")));
}

void TestStartup::showAndHideOptions()
{
    Rig rig;
    rig.start();
    Form_Kest_Bearcast& f = rig.f();
    f.CmdButton_SHOW_OPTIONS_Click();
    QVERIFY(f.options().window.visible());
    // The options window's own exit handler, named in lower case, hides that window.
    f.cmdbutton_EXIT_Click();
    QVERIFY(!f.options().window.visible());
    QCOMPARE(f.options().window.caption(), QStringLiteral("Lumora Options"));
}

// Each chooser paints exactly its role's elements.
void TestStartup::coloursChoosers()
{
    Rig rig;
    rig.start();
    Form_Kest_Bearcast& f = rig.f();
    const Paint red = Paint::value(255), button = Paint::value(44718),
                legend = Paint::value(49344);

    // Each chooser takes the next answer from colourAnswers and is offered the colour in use as
    // its preset. Here 255 repaints frames on both windows but no button and no text.
    rig.dialogs.colourAnswers = {255};
    f.cmdbutton_DISPLAY_BACKGROUND_COLOR_Click();
    QCOMPARE(rig.dialogs.colourPresets.last(), 33410);
    QCOMPARE(f.controls().Frame_DF.background(), red);
    QCOMPARE(f.options().frame_COMM.background(), red);
    QCOMPARE(f.controls().CmdButton_EXIT.background(), button);
    QCOMPARE(f.controls().Frame_DF.foreground(), legend);

    rig.dialogs.colourAnswers = {65280};
    // The button chooser changes BUTTON_BC, every button including the options window's port
    // button, and Label_IDENT's background. It leaves the window alone.
    f.Picture_BUTTON_BACKGROUND_COLOR_Click();
    QCOMPARE(rig.dialogs.colourPresets.last(), 44718);
    QCOMPARE(f.controls().BUTTON_BC, 65280);
    QCOMPARE(f.controls().dnButtons[BRGX1].background(), Paint::value(65280));
    QCOMPARE(f.options().CmdButton_COMM_PORT.background(), Paint::value(65280));
    QCOMPARE(f.controls().Label_IDENT.background(), Paint::value(65280));
    QCOMPARE(f.controls().window.background(), red);

    rig.dialogs.colourAnswers = {16711680};
    // The legend chooser repaints the text and its swatch, and the label keeps the background the
    // button chooser gave it.
    f.Picture_LEGEND_TEXT_COLOR_Click();
    QCOMPARE(f.controls().Label_IDENT.foreground(), Paint::value(16711680));
    QCOMPARE(f.options().Picture_LEGEND_TEXT_COLOR.background(), Paint::value(16711680));
    QCOMPARE(f.controls().Label_IDENT.background(), Paint::value(65280));

    // Cancel: the colour in use comes back.
    rig.dialogs.colourAnswers.clear();
    f.CmdButton_VECTOR_COLOR_Click();
    // With no answer left the chooser counts as cancelled, and VECTOR_COLOR keeps ff0000ff, which
    // is ff followed by 255 in six hex digits.
    QCOMPARE(f.plotter().VECTOR_COLOR(), QStringLiteral("ff0000ff"));
    // The two other swatches do nothing when clicked.
    const int asked = static_cast<int>(rig.dialogs.colourPresets.size());
    f.Picture_VECTOR_COLOR_Click();
    f.Picture_DISPLAY_BACKGROUND_COLOR_Click();
    QCOMPARE(static_cast<int>(rig.dialogs.colourPresets.size()), asked);

    // A new button colour is where ADD PLOT returns after its blink.
    f.CmdButton_ADD_PLOT_Click();
    // One blink tick puts the button back in BUTTON_BC as it stands now.
    f.plotter().Timer_BLINK_Timer();
    QCOMPARE(f.controls().CmdButton_ADD_PLOT.background(), Paint::value(65280));
}

void TestStartup::restoreDefaults()
{
    Rig rig;
    rig.start();
    Form_Kest_Bearcast& f = rig.f();
    // The four choosers take 1, 2, 3 and 4 in call order, so the vector chooser gives ff000004.
    rig.dialogs.colourAnswers = {1, 2, 3, 4};
    f.cmdbutton_DISPLAY_BACKGROUND_COLOR_Click();
    f.cmdbutton_BUTTON_BACKGROUND_COLOR_Click();
    f.cmdbutton_LEGEND_TEXT_COLOR_Click();
    f.CmdButton_VECTOR_COLOR_Click();
    QCOMPARE(f.plotter().VECTOR_COLOR(), QStringLiteral("ff000004"));
    // Default colours restore the display, button, legend and vector colours and BUTTON_BC.
    f.CmdButton_DEFAULT_COLORS_Click();
    QCOMPARE(f.controls().window.background(), Paint::value(33410));
    QCOMPARE(f.controls().CmdButton_RANGE.background(), Paint::value(44718));
    QCOMPARE(f.controls().BUTTON_BC, 44718);
    QCOMPARE(f.controls().Frame_PLOT.foreground(), Paint::value(49344));
    QCOMPARE(f.plotter().VECTOR_COLOR(), QStringLiteral("ff0000ff"));
    // The label keeps the colour the chooser gave it.
    QCOMPARE(f.controls().Label_IDENT.background(), Paint::value(2));
    // After a close the file ends with the default colours and port 1, each between spaces.
    QVERIFY(f.closeRequest());
    QVERIFY(fileBytes(f.settingsPath()).endsWith(" 33410 \r\n 44718 \r\n 49344 \r\n 255 \r\n 1 \r\n"));
}

// Placemark names: the locale's time with seconds, without a zone name.
void TestStartup::timeOfDayText_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("text");
    QTest::newRow("C") << "C" << "17:08:05";
    // Of these rows only en_US uses a 12-hour clock with PM, and none adds a zone name.
    QTest::newRow("en_US") << "en_US" << "5:08:05 PM";
    QTest::newRow("de_DE") << "de_DE" << "17:08:05";
    QTest::newRow("en_GB") << "en_GB" << "17:08:05";
}

void TestStartup::timeOfDayText()
{
    QFETCH(QString, locale);
    QFETCH(QString, text);
    // localeTimeText formats the time the way the given locale would.
    QCOMPARE(localeTimeText(QLocale(locale), QTime(17, 8, 5)), text);
}

// A write that fails part way, or at once, fails the save: the old file
// stays whole, no temporary is left, and the reason is the system's.
void TestStartup::failedWriteKeepsTheOldFile_data()
{
    QTest::addColumn<int>("limit");
    QTest::addColumn<bool>("saved");
    // The limit is in bytes and the fresh document is 5000 bytes, so only a limit of 5000 lets the
    // write through.
    QTest::newRow("nothing fits") << 0 << false;
    QTest::newRow("a short write") << 100 << false;
    QTest::newRow("all but the last byte") << 4999 << false;
    QTest::newRow("room enough") << 5000 << true;
}

void TestStartup::failedWriteKeepsTheOldFile()
{
    QFETCH(int, limit);
    QFETCH(bool, saved);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Current_Hunt.kml"));
    // A 300-byte old file written with no limit. A null reason pointer is passed, which the call
    // accepts.
    const QByteArray old(300, 'o');
    QVERIFY(writeFileAtomically(path, old, nullptr));
    const QByteArray fresh(5000, 'n');

    QString reason;
    bool ok = false;
    {
        // The block keeps the FileSizeLimit object to this one write.
        FileSizeLimit fsize(static_cast<rlim_t>(limit));
        QVERIFY(fsize.set());
        ok = writeFileAtomically(path, fresh, &reason);
    }
    QCOMPARE(ok, saved);
    QCOMPARE(fileBytes(path), saved ? fresh : old);
    // The reason must be the system's EFBIG text, not a message of the program's own.
    if (!saved)
        QCOMPARE(reason, systemText(EFBIG));
    // Only the target name remains, hidden entries included, so no temporary outlives a failed
    // write.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("Current_Hunt.kml")});
}

// The hunt's second file is the first one's second name when it can be:
// never over a pipe, never making a private file public, a link replaced
// and what it pointed at left alone; where it cannot, nothing changes.
void TestStartup::secondNameOfAWrittenFile_data()
{
    QTest::addColumn<QString>("standing"); // at the second name before
    QTest::addColumn<bool>("linked");
    // linked is whether linkFileAtomically reports success for the row.
    QTest::newRow("nothing") << "" << true;
    QTest::newRow("an old file") << "file" << true;
    QTest::newRow("a private old file") << "private" << false;
    QTest::newRow("a named pipe") << "pipe" << false;
    QTest::newRow("a link out of the folder") << "link" << true;
    QTest::newRow("nothing written first") << "unwritten" << false;
}

void TestStartup::secondNameOfAWrittenFile()
{
    QFETCH(QString, standing);
    QFETCH(bool, linked);
    QTemporaryDir dir, outside;
    const QString first = dir.filePath(QStringLiteral("121326_120000.kml"));
    const QString second = dir.filePath(QStringLiteral("Current_Hunt.kml"));
    const QString target = outside.filePath(QStringLiteral("elsewhere"));
    const QByteArray old("old hunt"), fresh("new hunt");
    // The first file is written in every row but the unwritten one, and is made readable by all
    // with 0644.
    if (standing != QLatin1String("unwritten")) {
        QVERIFY(writeFileAtomically(first, fresh, nullptr));
        QVERIFY(::chmod(QFile::encodeName(first).constData(), 0644) == 0);
    }
    if (standing == QLatin1String("file") || standing == QLatin1String("private")) {
        QVERIFY(writeFileAtomically(second, old, nullptr));
        // In the private row the old second file is 0600. Linking it to the 0644 first file would
        // widen its access, so the call must refuse.
        QVERIFY(::chmod(QFile::encodeName(second).constData(), standing == QLatin1String("file") ? 0644 : 0600) == 0);
    } else if (standing == QLatin1String("pipe")) {
        QVERIFY(::mkfifo(QFile::encodeName(second).constData(), 0600) == 0);
    } else if (standing == QLatin1String("link")) {
        QVERIFY(writeFileAtomically(target, old, nullptr));
        QVERIFY(QFile::link(target, second));
    }
    // On success the second name is a regular file with the new bytes. On refusal a private file
    // keeps its old bytes, a pipe stays a pipe, and with nothing written first nothing is made.
    QCOMPARE(linkFileAtomically(first, second), linked);
    if (linked) {
        QCOMPARE(kindAt(second), QStringLiteral("file"));
        QCOMPARE(fileBytes(second), fresh);
    } else if (standing == QLatin1String("private")) {
        QCOMPARE(fileBytes(second), old);
    } else if (standing == QLatin1String("pipe")) {
        QCOMPARE(kindAt(second), QStringLiteral("fifo"));
    } else {
        QVERIFY(!QFileInfo::exists(second));
    }
    // The file outside the folder still holds the old bytes after the link to it was replaced.
    if (standing == QLatin1String("link"))
        QCOMPARE(fileBytes(target), old);
    // No temporary left beside them.
    const QStringList names = QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& n : names)
        QVERIFY2(n == QLatin1String("121326_120000.kml") || n == QLatin1String("Current_Hunt.kml"), qPrintable(n));
}

// A plot that cannot be written is reported with both files and the
// reason, the files keep the last good hunt, and the next plot writes all.
void TestStartup::huntFilesOnAFullDisk()
{
    Rig rig;
    QVERIFY(rig.start());
    Form_Kest_Bearcast& f = rig.f();
    // Three plots give three placemarks in both hunt files, with no message.
    for (int i = 0; i < 3; ++i)
        f.CmdButton_ADD_PLOT_Click();
    QCOMPARE(int(f.plotter().NUMBER_OF_PLOTS()), 3);
    const QByteArray before = fileBytes(f.plotter().CURRENT_FILENAME());
    QCOMPARE(before.count("<Placemark>"), 3);
    QCOMPARE(fileBytes(f.plotter().FILENAME_STRING()), before);
    QVERIFY(rig.dialogs.messages.isEmpty());

    {
        // Room for the old document, not for the new one.
        FileSizeLimit fsize(static_cast<rlim_t>(before.size() + 10));
        QVERIFY(fsize.set());
        // The fourth plot still counts, but neither file can be rewritten, so both keep the
        // three-plot bytes.
        f.CmdButton_ADD_PLOT_Click();
    }
    QCOMPARE(int(f.plotter().NUMBER_OF_PLOTS()), 4);
    QCOMPARE(fileBytes(f.plotter().CURRENT_FILENAME()), before);
    QCOMPARE(fileBytes(f.plotter().FILENAME_STRING()), before);
    // Reported once the plot action is over.
    QTRY_COMPARE(rig.dialogs.messages.size(), 1);
    // The message names both files in native form and gives the system's reason, never a generic
    // unknown error.
    const QString message = rig.dialogs.messages.first();
    QVERIFY2(message.contains(QDir::toNativeSeparators(f.plotter().CURRENT_FILENAME())), qPrintable(message));
    QVERIFY2(message.contains(QDir::toNativeSeparators(f.plotter().FILENAME_STRING())), qPrintable(message));
    QVERIFY2(message.contains(systemText(EFBIG)), qPrintable(message));
    QVERIFY2(!message.contains(QStringLiteral("Unknown error")), qPrintable(message));

    // The next plot, with no limit, writes both files with all five placemarks and shows no second
    // message. Each placemark adds 21 lines to the empty document's 8, so 8 + 21 × 5 = 113.
    f.CmdButton_ADD_PLOT_Click();
    QCOMPARE(rig.dialogs.messages.size(), 1);
    const QByteArray after = fileBytes(f.plotter().CURRENT_FILENAME());
    QCOMPARE(after.count("<Placemark>"), 5);
    QCOMPARE(after.count("\r\n"), 8 + 21 * 5);
    QCOMPARE(fileBytes(f.plotter().FILENAME_STRING()), after);
}

// Under a file-size limit (prlimit --fsize) the program lives on: with the
// start-up's signal setting a write past the limit fails with EFBIG, which
// is reported and retried like a full disk; without it the process dies.
void TestStartup::fileSizeLimitFailsTheWrite_data()
{
    QTest::addColumn<bool>("asAtStart");
    QTest::newRow("as the program starts") << true;
    QTest::newRow("default signal action") << false;
}

void TestStartup::fileSizeLimitFailsTheWrite()
{
    QFETCH(bool, asAtStart);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Current_Hunt.kml"));
    // The signal setting and the limit are tried in a child process, because the default SIGXFSZ
    // action would kill the test runner itself.
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        // The child starts from the default action, so only failWritesPastFileSizeLimit can change
        // it.
        std::signal(SIGXFSZ, SIG_DFL);
        if (asAtStart)
            failWritesPastFileSizeLimit();
        // A soft limit of 2000 bytes with no hard limit; the 5000-byte write goes past it.
        const rlimit limit{2000, RLIM_INFINITY};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            ::_exit(3);
        // Exit code 0 means the write failed with EFBIG, 3 that the limit could not be set, 4 that
        // the write went through, and 5 that it failed for another reason. _exit skips the
        // parent's exit handlers inside the child.
        QString reason;
        const bool written = writeFileAtomically(path, QByteArray(5000, 'x'), &reason);
        ::_exit(written ? 4 : reason == systemText(EFBIG) ? 0 : 5);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    // With the start-up setting the child must exit normally with 0; without it, the child must
    // die from SIGXFSZ.
    if (asAtStart) {
        QVERIFY2(WIFEXITED(status), "the write past the limit ended the process");
        QCOMPARE(WEXITSTATUS(status), 0);
    } else {
        QVERIFY(WIFSIGNALED(status));
        QCOMPARE(WTERMSIG(status), SIGXFSZ);
    }
}

void TestStartup::settingsOnAFullDiskAtShutdown()
{
    Rig rig;
    QVERIFY(rig.start());
    Form_Kest_Bearcast& f = rig.f();
    // The changed digit is not in the file yet, which still holds the defaults.
    f.CmdButton_LAT_DEGX1_UP_Click();
    const QByteArray before = fileBytes(f.settingsPath());
    QCOMPARE(before, defaultSettingsFile());
    bool closed = false;
    {
        // 20 bytes is too small for the settings, so the shut-down write fails.
        FileSizeLimit fsize(20);
        QVERIFY(fsize.set());
        closed = f.closeRequest();
    }
    // The close goes ahead anyway. The old file stays, one message names it with the EFBIG text,
    // and no Vantor.ini temporary is left.
    QVERIFY(closed);
    QCOMPARE(fileBytes(f.settingsPath()), before);
    QCOMPARE(rig.dialogs.messages.size(), 1);
    const QString message = rig.dialogs.messages.first();
    QVERIFY2(message.contains(QDir::toNativeSeparators(f.settingsPath())), qPrintable(message));
    QVERIFY2(message.contains(systemText(EFBIG)), qPrintable(message));
    QCOMPARE(QDir(rig.folder()).entryList({QStringLiteral("Vantor.ini*")}, QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("Vantor.ini")});
}

// Something other than a file where the settings file should be: start-up
// does not wait on it or read from it, says so, runs on the defaults and
// writes nothing there, neither then nor at shut-down.
void TestStartup::settingsPathNotAFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    // kind is fifo, folder, or the device a link points to; reason is a word the message must
    // contain.
    QTest::newRow("named pipe") << "fifo" << "named pipe";
    QTest::newRow("folder") << "folder" << "folder";
    QTest::newRow("link to /dev/zero") << "/dev/zero" << "device";
    QTest::newRow("link to /dev/null") << "/dev/null" << "device";
}

void TestStartup::settingsPathNotAFile()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);

    Rig rig;
    Form_Kest_Bearcast& f = rig.f();
    // The data folder is made first so that the odd entry can be placed at the settings path.
    QVERIFY(QDir().mkpath(rig.folder()));
    const QString path = f.settingsPath();
    if (kind == QLatin1String("fifo"))
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else if (kind == QLatin1String("folder"))
        QVERIFY(QDir().mkpath(path));
    else
        QVERIFY(QFile::link(kind, path));
    // Recorded to show later that neither start-up nor shut-down changed what stands there.
    const QString standing = kindAt(path);

    QElapsedTimer t;
    t.start();
    // Armed before start-up. If stop returns true, start-up sat waiting to read the pipe until the
    // watchdog opened its writing end.
    PipeWatchdog watchdog(path, std::chrono::milliseconds(3000));
    QVERIFY(rig.start());
    QVERIFY2(!watchdog.stop(), "start-up waited on the named pipe");
    QVERIFY2(t.elapsed() < 3000, qPrintable(QStringLiteral("%1 ms").arg(t.elapsed())));

    // One message names the path and what stands there, and the run uses the defaults.
    QCOMPARE(rig.dialogs.messages.size(), 1);
    const QString message = rig.dialogs.messages.first();
    QVERIFY2(message.contains(QDir::toNativeSeparators(path)), qPrintable(message));
    QVERIFY2(message.contains(reason), qPrintable(message));
    QCOMPARE(f.controls().cells[LAT_DEGX10].readValue(), QStringLiteral("3"));
    QCOMPARE(f.controls().CmdButton_LONG_HEMI.value(), QStringLiteral("W"));
    QCOMPARE(f.plotter().VECTOR_COLOR(), QStringLiteral("ff0000ff"));
    QCOMPARE(int(f.instruments().port().portNumber()), 1);
    QCOMPARE(kindAt(path), standing);

    // Shut-down still closes, writes nothing at the path, and adds a second message naming it.
    QVERIFY(f.closeRequest());
    QCOMPARE(rig.dialogs.messages.size(), 2);
    QVERIFY2(rig.dialogs.messages.last().contains(QDir::toNativeSeparators(path)),
             qPrintable(rig.dialogs.messages.last()));
    QCOMPARE(kindAt(path), standing);
    // No temporary stands beside the settings path.
    QCOMPARE(QDir(rig.folder()).entryList({QStringLiteral("Vantor.ini*")},
                                          QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("Vantor.ini")});
    // The device the link pointed to is still a character device.
    if (kind.startsWith(QLatin1String("/dev/"))) {
        struct stat st{};
        QCOMPARE(::stat(QFile::encodeName(kind).constData(), &st), 0);
        QVERIFY(S_ISCHR(st.st_mode));
    }
}

// 100 MB of line feeds: only the first few kilobytes are read; the file is
// not usable and the defaults replace it.
void TestStartup::hugeSettingsFileIsReplaced()
{
    Rig rig;
    QVERIFY(QDir().mkpath(rig.folder()));
    {
        QFile file(rig.f().settingsPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        // A megabyte of line feeds, written 100 times.
        const QByteArray megabyte(1024 * 1024, '\n');
        for (int i = 0; i < 100; ++i)
            QCOMPARE(file.write(megabyte), megabyte.size());
    }
    QElapsedTimer t;
    t.start();
    // Start-up must finish within two seconds, so it cannot be reading the whole file.
    QVERIFY(rig.start());
    const qint64 ms = t.elapsed();
    QVERIFY2(ms < 2000, qPrintable(QStringLiteral("%1 ms").arg(ms)));
    // The file now holds the defaults, and no message was shown.
    QCOMPARE(fileBytes(rig.f().settingsPath()), defaultSettingsFile());
    QVERIFY(rig.dialogs.messages.isEmpty());
}

// What a crash left between writing a temporary and renaming it goes at
// the next start; everything else in the folder stays.
void TestStartup::leftoverTemporariesAreRemoved()
{
    Rig rig;
    QVERIFY(QDir().mkpath(rig.folder()));
    // Data-file names with a six-character suffix, all to be removed at start-up.
    const QStringList ours{"Vantor.ini.AbCdEf", "Current_Hunt.kml.qWeRtY", "030726_090503.kml.ZZzZZZ",
                           "101225_235959.kml.abcdeF", "Map.ini.KxYzAb", "Live_Hunt.kml.zzZzzz",
                           "Current_Fix.kml.AaAAAA"};
    // Names that must stay: suffixes of other lengths, a base name in other case, a base name not
    // among the data files, a name with no suffix, and word suffixes.
    const QStringList operators{"Vantor.ini.backup", "Current_Hunt.kml.Before", "Notes.txt.AbCdEf", "Vantor.ini.AbCdE",
                                "101225_235959.kml", "vantor.ini.AbCdEf", "Current_Hunt.kml.AbCdEfG"};
    for (const QString& name : ours + operators) {
        QFile file(rig.folder() + name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
    // Our names, but not files we make: a folder and a link.
    QVERIFY(QDir().mkpath(rig.folder() + QStringLiteral("Map.ini.FoLdEr")));
    // The link's target is a kept file, so removing the link must not reach it.
    QVERIFY(QFile::link(rig.folder() + QStringLiteral("Notes.txt.AbCdEf"),
                        rig.folder() + QStringLiteral("Vantor.ini.LiNkEd")));

    // The settings carry S so that the run also shows they were read.
    QByteArray settings = defaultSettingsFile();
    settings.replace("N\r\nW\r\n", "S\r\nW\r\n");
    QVERIFY(rig.start(&settings));
    QCOMPARE(rig.f().controls().CmdButton_LAT_HEMI.value(), QStringLiteral("S"));
    QVERIFY(rig.dialogs.messages.isEmpty());

    const QStringList left = QDir(rig.folder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                                          | QDir::NoDotAndDotDot);
    // Every swept name is gone and every kept entry remains: the folder, the link and the settings
    // file. The link's target still holds x.
    for (const QString& name : ours)
        QVERIFY2(!left.contains(name), qPrintable(name));
    for (const QString& name : operators + QStringList{"Map.ini.FoLdEr", "Vantor.ini.LiNkEd", "Vantor.ini"})
        QVERIFY2(left.contains(name), qPrintable(name));
    QCOMPARE(fileBytes(rig.folder() + QStringLiteral("Notes.txt.AbCdEf")), QByteArray("x"));
}

// A data file that is a link to a file elsewhere (the system's password
// file, run as root): start, plots and shut-down replace the link with a
// file of Lumora's own, and the file it pointed to stays byte for byte.
void TestStartup::linksOutOfTheFolderAreNeverWrittenThrough_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("settings") << "Vantor.ini";
    QTest::newRow("current hunt") << "Current_Hunt.kml";
    QTest::newRow("kept hunt") << "030726_090503.kml";
    QTest::newRow("fix") << "Current_Fix.kml";
    QTest::newRow("live document") << "Live_Hunt.kml";
    QTest::newRow("fix icon") << "Lumora_Fix.png";
    // The dangling row reuses the settings name; its link points at a target that is never
    // created.
    QTest::newRow("dangling") << "Vantor.ini";
}

void TestStartup::linksOutOfTheFolderAreNeverWrittenThrough()
{
    QFETCH(QString, name);
    Rig rig;
    QTemporaryDir outside;
    const QString target = outside.filePath(QStringLiteral("passwd"));
    // A settings file a reader would take: it must not be read.
    QByteArray secret = defaultSettingsFile();
    secret.replace("N\r\nW\r\n", "S\r\nE\r\n");
    // The data tag tells the dangling row apart, since its name matches the settings row.
    const bool dangling = QByteArray(QTest::currentDataTag()) == "dangling";
    if (!dangling) {
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(secret);
    }
    // The outside folder is open to its owner only.
    QVERIFY(::chmod(QFile::encodeName(outside.path()).constData(), 0700) == 0);
    QVERIFY(QDir().mkpath(rig.folder()));
    const QString path = rig.folder() + name;
    QVERIFY(QFile::link(target, path));

    // Start-up, two plots and a close each get a chance to write through the link.
    QVERIFY(rig.start());
    Form_Kest_Bearcast& f = rig.f();
    f.CmdButton_ADD_PLOT_Click();
    f.CmdButton_ADD_PLOT_Click();
    QVERIFY(f.closeRequest());

    // The target is unchanged, or still absent for the dangling link. The link is now a regular
    // file, and nothing was added outside.
    if (dangling)
        QVERIFY(!QFile::exists(target));
    else
        QCOMPARE(fileBytes(target), secret);
    QCOMPARE(kindAt(path), QStringLiteral("file"));
    QCOMPARE(QDir(outside.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             dangling ? QStringList{} : QStringList{QStringLiteral("passwd")});
    if (name == QLatin1String("Vantor.ini")) {
        // Not read, said so once; the defaults are what the run uses.
        QCOMPARE(f.controls().CmdButton_LAT_HEMI.value(), QStringLiteral("N"));
        QCOMPARE(rig.dialogs.messages.size(), 1);
        QVERIFY2(rig.dialogs.messages.first().contains(QStringLiteral("outside the data folder")),
                 qPrintable(rig.dialogs.messages.first()));
        // The replacement file holds the defaults, starting with the digits 3 and 4.
        QVERIFY(fileBytes(path).startsWith("3\r\n4\r\n"));
    } else {
        // Other data files are replaced without a message and hold content.
        QVERIFY2(rig.dialogs.messages.isEmpty(), qPrintable(rig.dialogs.messages.join(QLatin1Char('\n'))));
        QVERIFY(!fileBytes(path).isEmpty());
    }
    // Both hunt files hold the two plots.
    if (name == QLatin1String("Current_Hunt.kml") || name == QLatin1String("030726_090503.kml"))
        QCOMPARE(fileBytes(path).count("<Placemark>"), 2);
}

// A link that stays in the data folder (an operator's own arrangement) is
// read as before.
void TestStartup::linkInsideTheFolderIsRead()
{
    Rig rig;
    QVERIFY(QDir().mkpath(rig.folder()));
    QByteArray settings = defaultSettingsFile();
    settings.replace("N\r\nW\r\n", "S\r\nW\r\n");
    {
        QFile file(rig.folder() + QStringLiteral("Settings-backup.ini"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(settings);
    }
    // A relative link resolves inside the folder, to the backup that carries S.
    QVERIFY(QFile::link(QStringLiteral("Settings-backup.ini"), rig.f().settingsPath()));
    QVERIFY(rig.start());
    QCOMPARE(rig.f().controls().CmdButton_LAT_HEMI.value(), QStringLiteral("S"));
    QVERIFY(rig.dialogs.messages.isEmpty());
}

// The main window shows before the new hunt's files, its journal and the
// fix's files are written; the settings are read and the temporaries swept
// before it all the same. Whatever comes first afterwards (the window
// shown, a plot, a close) writes them.
void TestStartup::filesWrittenOnceTheWindowShows_data()
{
    QTest::addColumn<QString>("first");
    QTest::newRow("window shown") << "shown";
    QTest::newRow("plot taken") << "plot";
    QTest::newRow("closed") << "close";
}

void TestStartup::filesWrittenOnceTheWindowShows()
{
    QFETCH(QString, first);
    Rig rig;
    QVERIFY(QDir().mkpath(rig.folder()));
    {
        // An hour before, a run that took a plot and ended without EXIT.
        FakeSerialPort port;
        FakeClock clock;
        // The earlier run's clock is an hour back, so its files carry a different name.
        clock.when = rig.clock.when.addSecs(-3600);
        FakeDialogs dialogs;
        Form_Kest_Bearcast earlier(rig.folder(), port, clock, dialogs);
        QVERIFY(earlier.startUp());
        // The earlier run takes one plot at bearing 010 and waits up to ten seconds for its live
        // fix to go idle. It then goes out of scope without a close.
        setBearing(earlier, "010");
        earlier.CmdButton_ADD_PLOT_Click();
        QCOMPARE(earlier.hunt().size(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(!earlier.liveFix().busy(), 10000);
    }
    // Its hunt stays in the viewer's file until this run's hunt replaces it;
    // the fix's files are written anew.
    const QString current = rig.folder() + QStringLiteral("Current_Hunt.kml");
    QCOMPARE(fileBytes(current).count("<Placemark>"), 1);
    // The fix files are removed so that this run can be seen writing them, and a leftover
    // temporary is planted for the sweep.
    for (const char* name : {"Live_Hunt.kml", "Current_Fix.kml", "Lumora_Fix.png"})
        QVERIFY(QFile::remove(rig.folder() + QLatin1String(name)));
    QFile leftover(rig.folder() + QStringLiteral("Current_Fix.kml.AaAAAA"));
    QVERIFY(leftover.open(QIODevice::WriteOnly));
    leftover.close();
    QByteArray settings = defaultSettingsFile();
    settings.replace("N\r\nW\r\n", "S\r\nW\r\n");
    // Settings with S, to show that they are read before the deferred files are written.
    QFile ini(rig.folder() + QStringLiteral("Vantor.ini"));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write(settings);
    ini.close();

    Form_Kest_Bearcast& f = rig.f();
    // With FixFiles::Later, start-up reads the settings and sweeps the temporary but writes none
    // of the listed files. Current_Hunt.kml still holds the old hunt.
    QVERIFY(f.startUp(Form_Kest_Bearcast::FixFiles::Later));
    QCOMPARE(f.controls().CmdButton_LAT_HEMI.value(), QStringLiteral("S"));
    QVERIFY(!QFileInfo::exists(leftover.fileName()));
    const QStringList files{"030726_090503.kml", "030726_090503.jsonl", "Live_Hunt.kml", "Current_Fix.kml",
                            "Lumora_Fix.png"};
    for (const QString& name : files)
        QVERIFY2(!QFileInfo::exists(rig.folder() + name), qPrintable(name));
    QCOMPARE(fileBytes(current).count("<Placemark>"), 1);
    // Nor has the earlier run's journal been read yet.
    QVERIFY(f.unfinishedText().isEmpty());

    // One trigger per row.
    if (first == QLatin1String("shown")) {
        f.finishStartUp();
    } else if (first == QLatin1String("plot")) {
        setBearing(f, "045");
        f.CmdButton_ADD_PLOT_Click();
        QCOMPARE(f.hunt().size(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(!f.liveFix().busy(), 10000);
    } else {
        rig.dialogs.answerOk = true;
        QVERIFY(f.closeRequest());
    }
    // Every listed file now has content, and Current_Hunt.kml equals this run's kept hunt: one
    // placemark after the plot, none otherwise.
    for (const QString& name : files)
        QVERIFY2(QFileInfo(rig.folder() + name).size() > 0, qPrintable(name));
    QCOMPARE(fileBytes(current), fileBytes(rig.folder() + QStringLiteral("030726_090503.kml")));
    QCOMPARE(fileBytes(current).count("<Placemark>"), first == QLatin1String("plot") ? 1 : 0);
    QCOMPARE(f.controls().window.caption(), QStringLiteral("Lumora 030726_090503"));
    // The earlier run's journal is now found, and the prompt gives its plot count and path.
    QCOMPARE(f.unfinishedText(), QStringLiteral("The hunt of 08:05 (1 plot) ended unexpectedly. Continue it?"));
    QCOMPARE(f.unfinishedJournal(), rig.folder() + QStringLiteral("030726_080503.jsonl"));
    // Once only: a second call writes nothing anew.
    const QByteArray hunt = fileBytes(rig.folder() + QStringLiteral("Current_Hunt.kml"));
    // Live_Hunt.kml is removed, so a second finishStartUp that wrote the files again would bring
    // it back.
    QFile::remove(rig.folder() + QStringLiteral("Live_Hunt.kml"));
    f.finishStartUp();
    QVERIFY(!QFileInfo::exists(rig.folder() + QStringLiteral("Live_Hunt.kml")));
    QCOMPARE(fileBytes(rig.folder() + QStringLiteral("Current_Hunt.kml")), hunt);
    QVERIFY(rig.dialogs.messages.isEmpty());
}

// A first start (no Vantor.ini) or a damaged one runs on the defaults at
// once and stores them once the window shows.
void TestStartup::defaultSettingsStoredOnceTheWindowShows_data()
{
    QTest::addColumn<QByteArray>("before"); // empty: no file
    QTest::newRow("first start") << QByteArray();
    // A damaged file: two numbers, then a line that is not settings.
    QTest::newRow("damaged") << QByteArray("34\r\n25\r\nnot settings at all\r\n");
}

void TestStartup::defaultSettingsStoredOnceTheWindowShows()
{
    QFETCH(QByteArray, before);
    Rig rig;
    Form_Kest_Bearcast& f = rig.f();
    if (!before.isEmpty()) {
        QVERIFY(QDir().mkpath(rig.folder()));
        QFile ini(f.settingsPath());
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write(before);
    }
    // The deferred start-up runs on the defaults straight away.
    QVERIFY(f.startUp(Form_Kest_Bearcast::FixFiles::Later));
    // The defaults show: 34 25.11 N 119 44.50 W, port 1.
    QCOMPARE(f.controls().CmdButton_LAT_HEMI.value(), QStringLiteral("N"));
    QCOMPARE(f.controls().cells[static_cast<size_t>(LAT_DEGX10)].readValue(), QStringLiteral("3"));
    QCOMPARE(f.controls().BUTTON_BC, 44718);
    QCOMPARE(int(rig.port.portNumber()), 1);
    // Until the window shows, a first start makes no file and a damaged one keeps its bytes.
    if (before.isEmpty())
        QVERIFY(!QFileInfo::exists(f.settingsPath()));
    else
        QCOMPARE(fileBytes(f.settingsPath()), before);
    // finishStartUp writes the defaults and shows no message, even for the damaged file.
    f.finishStartUp();
    QCOMPARE(fileBytes(f.settingsPath()), defaultSettingsFile());
    QVERIFY(rig.dialogs.messages.isEmpty());
}

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
