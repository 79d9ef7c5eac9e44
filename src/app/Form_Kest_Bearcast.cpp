#include "app/Form_Kest_Bearcast.h"

#include "app/Settings.h"
#include "display/Stepping.h"
#include "ui/ColourText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <filesystem>
#include <optional>
#include <system_error>

namespace lumora {

namespace {
const char* const kCloseText = "This will close the program... Are you SURE ?";
const char* const kCloseTitle = "Close Program";
} // namespace

Form_Kest_Bearcast::Form_Kest_Bearcast(const QString& dataFolder, SerialPort& port, Clock& clock,
                                       Dialogs& dialogs, QObject* parent)
    : QObject(parent), MSComm1(port), dataFolder_(dataFolder), clock_(clock), dialogs_(dialogs)
{
    if (!dataFolder_.endsWith(QLatin1Char('/')))
        dataFolder_ += QLatin1Char('/');

    PLOT_TABLE.resize(1);

    Frame_POSITION.setCaption(QStringLiteral("POSITION"));
    Frame_DF.setCaption(QStringLiteral("DF"));
    Frame_PLOT.setCaption(QStringLiteral("PLOT"));
    Frame_CONTROL.setCaption(QStringLiteral("CONTROL"));
    Label_IDENT.setCaption(QStringLiteral("Lumora  -  bearing plotter for radio direction finding"));

    CmdButton_POSIT_SOURCE.setCaption(QStringLiteral("MAN POS"));
    CmdButton_POSIT_SOURCE.setValue(QStringLiteral("MAN"));
    CmdButton_DF_SOURCE.setCaption(QStringLiteral("MAN BRG"));
    CmdButton_DF_SOURCE.setValue(QStringLiteral("MAN"));
    CmdButton_LAT_HEMI.setCaption(QStringLiteral("N"));
    CmdButton_LAT_HEMI.setValue(QStringLiteral("N"));
    CmdButton_LONG_HEMI.setCaption(QStringLiteral("E"));
    CmdButton_LONG_HEMI.setValue(QStringLiteral("E"));
    for (Element* twin : {&CmdButton_LAT_HEMI_TEMP, &CmdButton_LONG_HEMI_TEMP}) {
        twin->setCaption(QStringLiteral("Command1"));
        twin->setEnabled(false);
        twin->setVisible(false);
    }
    CmdButton_RANGE.setCaption(QStringLiteral("  DX    5 MI"));
    CmdButton_RANGE.setValue(QStringLiteral("5"));
    CmdButton_TIMER.setCaption(QStringLiteral("TMR OFF"));
    CmdButton_TIMER.setValue(QStringLiteral("0"));
    CmdButton_TIMER.setEnabled(false);
    CmdButton_ADD_PLOT.setCaption(QStringLiteral("ADD PLOT 1"));
    CmdButton_SHOW_OPTIONS.setCaption(QStringLiteral("SHOW OPTIONS"));
    CmdButton_EXIT.setCaption(QStringLiteral("EXIT"));
    for (int i = 0; i < CELL_COUNT; ++i) {
        upButtons[static_cast<size_t>(i)].setCaption(QStringLiteral("+ "));
        dnButtons[static_cast<size_t>(i)].setCaption(QStringLiteral("-"));
    }
    cells = makeCells();
    saveCells = makeSaveCells();

    Options.window.setCaption(QStringLiteral("Lumora Options"));
    Options.window.setVisible(false);
    Options.Frame_COLORS.setCaption(QStringLiteral("COLORS"));
    Options.frame_COMM.setCaption(QStringLiteral("COMM PORT"));
    Options.cmdbutton_DISPLAY_BACKGROUND_COLOR.setCaption(QStringLiteral("DISPLAY BACKGROUND"));
    Options.cmdbutton_BUTTON_BACKGROUND_COLOR.setCaption(QStringLiteral("BUTTON BACKGROUND"));
    Options.cmdbutton_LEGEND_TEXT_COLOR.setCaption(QStringLiteral("LEGEND TEXT"));
    Options.CmdButton_VECTOR_COLOR.setCaption(QStringLiteral("VECTORS"));
    Options.CmdButton_DEFAULT_COLORS.setCaption(QStringLiteral("RESTORE DEFAULT COLORS"));
    Options.CmdButton_COMM_PORT.setCaption(QStringLiteral("COMM PORT SELECT"));
    Options.cmdbutton_EXIT.setCaption(QStringLiteral("HIDE OPTIONS"));
    for (Element* swatch : {&Options.Picture_DISPLAY_BACKGROUND_COLOR, &Options.Picture_BUTTON_BACKGROUND_COLOR,
                            &Options.Picture_LEGEND_TEXT_COLOR, &Options.Picture_VECTOR_COLOR})
        swatch->setBackground(Paint::value(kLightGrey));

    Timer_BLINK.setInterval(3000);
    Timer_TIMEOUT.setInterval(1000);
    Timer_PLOT.setInterval(10000);
    connect(&Timer_BLINK, &QTimer::timeout, this, &Form_Kest_Bearcast::Timer_BLINK_Timer);
    connect(&Timer_TIMEOUT, &QTimer::timeout, this, &Form_Kest_Bearcast::Timer_TIMEOUT_Timer);
    connect(&Timer_PLOT, &QTimer::timeout, this, &Form_Kest_Bearcast::Timer_PLOT_Timer);
    connect(&MSComm1, &SerialPort::readyRead, this, &Form_Kest_Bearcast::MSComm1_OnComm);
    connect(&MSComm1, &SerialPort::failed, this, &Form_Kest_Bearcast::portFailed);
}

Form_Kest_Bearcast::~Form_Kest_Bearcast()
{
    MSComm1.close();
}

QString Form_Kest_Bearcast::timeStamp(const QDateTime& when)
{
    const QDate d = when.date();
    const QTime t = when.time();
    return QString::asprintf("%02d%02d%02d_%02d%02d%02d", d.month(), d.day(), d.year() % 100, t.hour(),
                             t.minute(), t.second());
}

QString Form_Kest_Bearcast::dataFolderPath()
{
#ifdef Q_OS_WIN
    return QStringLiteral("c:/Vantor/");
#else
    return QDir::homePath() + QStringLiteral("/Vantor/");
#endif
}

bool Form_Kest_Bearcast::startUp()
{
    // A missing data folder is made; one that cannot be made ends the run.
    std::error_code ec;
    std::filesystem::create_directories(QFile::encodeName(dataFolder_).toStdString(), ec);
    if (ec || !QFileInfo(dataFolder_).isDir()) {
        const QString reason = ec ? QString::fromLocal8Bit(ec.message().c_str()) : QStringLiteral("not a folder");
        dialogs_.message(QStringLiteral("Lumora cannot create its data folder %1: %2")
                             .arg(QDir::toNativeSeparators(dataFolder_), reason));
        return false;
    }

    // Temporaries of writes that a crash cut short.
    removeLeftoverTemporaries(dataFolder_);

    CURRENT_FILENAME = QStringLiteral("Current_Hunt");
    FILENAME_STRING = timeStamp(clock_.now());
    window.setCaption(QStringLiteral("Lumora ") + FILENAME_STRING);
    FILENAME_STRING = dataFolder_ + FILENAME_STRING + QStringLiteral(".kml");
    CURRENT_FILENAME = dataFolder_ + CURRENT_FILENAME + QStringLiteral(".kml");
    writeHuntFiles(emptyKmlDocument());
    NEXT_PLOT_NUMBER = 1;

    readSettings();

    probePort();

    for (int i = 0; i < kPositionCells; ++i)
        cells[static_cast<size_t>(i)].showValue();

    applyDisplayBackground(Options.Picture_DISPLAY_BACKGROUND_COLOR.background().rgb);
    applyButtonBackground(Options.Picture_BUTTON_BACKGROUND_COLOR.background().rgb);
    applyLegendText(Options.Picture_LEGEND_TEXT_COLOR.background().rgb);
    if (!PORT_VALID)
        Options.CmdButton_COMM_PORT.setBackground(Paint::buttonShadow());

    Timer_TIMEOUT.start();
    return true;
}

bool Form_Kest_Bearcast::closeRequest()
{
    if (!dialogs_.confirmClose(QLatin1String(kCloseText), QLatin1String(kCloseTitle)))
        return false;
    writeSettings();
    Options.window.setVisible(false);
    Timer_BLINK.stop();
    Timer_PLOT.stop();
    Timer_TIMEOUT.stop();
    MSComm1.close();
    return true;
}

void Form_Kest_Bearcast::CmdButton_EXIT_Click()
{
    emit closeWanted();
}

void Form_Kest_Bearcast::CmdButton_SHOW_OPTIONS_Click()
{
    Options.window.setVisible(true);
}

void Form_Kest_Bearcast::keyDown(int key)
{
    if (key == Qt::Key_Space)
        CmdButton_ADD_PLOT_Click();
}

// --- settings file --------------------------------------------------------------

void Form_Kest_Bearcast::readSettings()
{
    const QString path = settingsPath();
    const SettingsText first = readSettingsText(path);
    if (first.state == SettingsText::NotAFile) {
        // A pipe, folder or device is the operator's: it is neither read
        // nor written over. The run goes on with the defaults.
        dialogs_.message(QStringLiteral("Lumora cannot read %1: %2. It runs on the default settings.")
                             .arg(QDir::toNativeSeparators(path), first.reason));
        applySettings(defaultSettings());
        return;
    }

    std::optional<SettingsValues> values;
    if (first.state == SettingsText::Read)
        values = parseSettings(first.bytes);
    if (!values) {
        QString reason;
        if (!writeFileAtomically(path, defaultSettingsFile(), &reason))
            reportFileError(path, reason);
        const SettingsText second = readSettingsText(path);
        if (second.state == SettingsText::Read)
            values = parseSettings(second.bytes);
        if (!values) // the defaults could not be stored; run on them anyway
            values = defaultSettings();
    }
    applySettings(*values);
}

void Form_Kest_Bearcast::applySettings(const SettingsValues& v)
{
    for (int i = 0; i < kPositionCells; ++i)
        cells[static_cast<size_t>(i)].writeValue(v.position[static_cast<size_t>(i)]);
    CmdButton_LAT_HEMI.setCaption(v.latHemisphere);
    CmdButton_LAT_HEMI.setValue(v.latHemisphere);
    CmdButton_LONG_HEMI.setCaption(v.longHemisphere);
    CmdButton_LONG_HEMI.setValue(v.longHemisphere);
    Options.Picture_DISPLAY_BACKGROUND_COLOR.setBackground(Paint::value(v.displayBackground));
    Options.Picture_BUTTON_BACKGROUND_COLOR.setBackground(Paint::value(v.buttonBackground));
    BUTTON_BC = v.buttonBackground;
    Options.Picture_LEGEND_TEXT_COLOR.setBackground(Paint::value(v.legendText));
    Options.Picture_VECTOR_COLOR.setBackground(Paint::value(v.vectorColour));
    VECTOR_COLOR = vectorColourText(Options.Picture_VECTOR_COLOR.background().rgb);
    MSComm1.setPortNumber(v.port);
}

SettingsValues Form_Kest_Bearcast::currentSettings() const
{
    SettingsValues v;
    for (int i = 0; i < kPositionCells; ++i)
        v.position[static_cast<size_t>(i)] = cells[static_cast<size_t>(i)].readValue();
    v.latHemisphere = CmdButton_LAT_HEMI.value();
    v.longHemisphere = CmdButton_LONG_HEMI.value();
    v.displayBackground = Options.Picture_DISPLAY_BACKGROUND_COLOR.background().rgb;
    v.buttonBackground = Options.Picture_BUTTON_BACKGROUND_COLOR.background().rgb;
    v.legendText = Options.Picture_LEGEND_TEXT_COLOR.background().rgb;
    v.vectorColour = Options.Picture_VECTOR_COLOR.background().rgb;
    v.port = MSComm1.portNumber();
    return v;
}

void Form_Kest_Bearcast::writeSettings()
{
    QString reason;
    if (!writeFileAtomically(settingsPath(), formatSettings(currentSettings()), &reason))
        reportFileError(settingsPath(), reason);
}

void Form_Kest_Bearcast::reportFileError(const QString& path, const QString& reason)
{
    dialogs_.message(QStringLiteral("Lumora could not write %1: %2").arg(QDir::toNativeSeparators(path), reason));
}

std::vector<Element*> Form_Kest_Bearcast::mainButtons()
{
    std::vector<Element*> all{&CmdButton_POSIT_SOURCE, &CmdButton_LAT_HEMI, &CmdButton_LONG_HEMI};
    for (int i = 0; i < kPositionCells; ++i)
        all.push_back(&upButtons[static_cast<size_t>(i)]);
    for (int i = 0; i < kPositionCells; ++i)
        all.push_back(&dnButtons[static_cast<size_t>(i)]);
    all.push_back(&CmdButton_DF_SOURCE);
    for (int i = BRGX100; i <= BRGX1; ++i)
        all.push_back(&upButtons[static_cast<size_t>(i)]);
    for (int i = BRGX100; i <= BRGX1; ++i)
        all.push_back(&dnButtons[static_cast<size_t>(i)]);
    for (Element* b : {&CmdButton_RANGE, &CmdButton_TIMER, &CmdButton_ADD_PLOT, &CmdButton_SHOW_OPTIONS, &CmdButton_EXIT})
        all.push_back(b);
    return all;
}

std::vector<Element*> Form_Kest_Bearcast::optionsButtons()
{
    return {&Options.cmdbutton_DISPLAY_BACKGROUND_COLOR, &Options.cmdbutton_BUTTON_BACKGROUND_COLOR,
            &Options.cmdbutton_LEGEND_TEXT_COLOR, &Options.CmdButton_COMM_PORT, &Options.cmdbutton_EXIT,
            &Options.CmdButton_DEFAULT_COLORS, &Options.CmdButton_VECTOR_COLOR};
}

} // namespace lumora
