#pragma once
// The application object: it owns the run-time state (the named
// variables, the plot table, every control's state, the serial port and
// the three timers) and wires the subsystems. The windows in src/ui only
// show this state and forward clicks and keys here.
//
// Its procedures live with their subsystems: start-up, shut-down and the
// settings in src/app, stepping in src/display, the serial line and the
// sources in src/serial, plotting in src/plot, colours in src/ui.

#include "app/Element.h"
#include "app/Seams.h"
#include "display/CellTable.h"
#include "plot/KmlDocument.h"
#include "serial/Nmea.h"
#include "serial/SerialPort.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <array>
#include <cstdint>
#include <vector>

namespace lumora {

struct SettingsValues;

// Controls of the options window whose state the colour settings and the
// port selection keep.
struct Form_Kest_Bearcast_Options {
    Element window; // caption, background, visible
    Element Frame_COLORS;
    Element frame_COMM;
    Element Picture_DISPLAY_BACKGROUND_COLOR;
    Element Picture_BUTTON_BACKGROUND_COLOR;
    Element Picture_LEGEND_TEXT_COLOR;
    Element Picture_VECTOR_COLOR;
    Element cmdbutton_DISPLAY_BACKGROUND_COLOR;
    Element cmdbutton_BUTTON_BACKGROUND_COLOR;
    Element cmdbutton_LEGEND_TEXT_COLOR;
    Element CmdButton_VECTOR_COLOR;
    Element CmdButton_DEFAULT_COLORS;
    Element CmdButton_COMM_PORT;
    Element cmdbutton_EXIT;
};

class Form_Kest_Bearcast : public QObject {
    Q_OBJECT
public:
    // dataFolder ends with a separator; the port, clock and dialogs are
    // the platform's (fakes in tests). Nothing is read or written before
    // startUp().
    Form_Kest_Bearcast(const QString& dataFolder, SerialPort& port, Clock& clock, Dialogs& dialogs,
                       QObject* parent = nullptr);
    ~Form_Kest_Bearcast() override;

    // --- named variables -------------------------------------------------
    QString FILENAME_STRING;
    QString CURRENT_FILENAME;
    float GLOBE_LATITUDE_DEGREES = 0;
    float GLOBE_LONGITUDE_DEGREES = 0;
    float DELTA_LATITUDE = 0;
    float DELTA_LONGITUDE = 0;
    int16_t NUMBER_OF_PLOTS = 0;
    int16_t NEXT_PLOT_NUMBER = 0;
    int16_t PLOT_TIMER = 0;
    QString INBUFF;
    int16_t GPS_TIMEOUT = 0;
    int16_t DF_TIMEOUT = 0;
    QString GPRMC_STRING;
    int16_t COURSE = 0;
    int16_t SPEED = 0;
    QString AGRELLO_STRING;
    int16_t BEARING = 0;
    int32_t BUTTON_BC = 0;
    QString VECTOR_COLOR;
    bool PORT_VALID = false;

    // Row n holds plot n; row 0 is never used. Every plot takes a row of
    // its own, so the table grows with the hunt.
    std::vector<PlotRow> PLOT_TABLE;

    // --- controls ----------------------------------------------------------
    Element window; // caption, background, legend text colour
    Element Frame_POSITION, Frame_DF, Frame_PLOT, Frame_CONTROL;
    Element Label_IDENT;
    Element CmdButton_POSIT_SOURCE, CmdButton_DF_SOURCE;
    Element CmdButton_LAT_HEMI, CmdButton_LONG_HEMI;
    Element CmdButton_LAT_HEMI_TEMP, CmdButton_LONG_HEMI_TEMP;
    Element CmdButton_RANGE, CmdButton_TIMER, CmdButton_ADD_PLOT;
    Element CmdButton_SHOW_OPTIONS, CmdButton_EXIT;
    std::array<Element, CELL_COUNT> upButtons; // CmdButton_<cell>_UP
    std::array<Element, CELL_COUNT> dnButtons; // CmdButton_<cell>_DN
    Cells cells;                               // Picture_<cell>
    Cells saveCells;                           // Picture_<cell>_TEMP
    Form_Kest_Bearcast_Options Options;

    SerialPort& MSComm1;
    QTimer Timer_BLINK, Timer_TIMEOUT, Timer_PLOT;

    // --- start-up and shut-down (src/app) ------------------------------------
    // Runs the start-up sequence; false when the data folder cannot be
    // made (already reported), and the program must end.
    bool startUp();
    // A close request from any cause: the confirmation, then on OK the
    // shut-down. True when the window may close.
    bool closeRequest();
    void CmdButton_EXIT_Click();
    void CmdButton_SHOW_OPTIONS_Click();
    // Space adds a plot; every key is discarded either way.
    void keyDown(int key);
    static QString timeStamp(const QDateTime& when);
    static QString dataFolderPath();

    // --- settings file (src/app) ---------------------------------------------
    QString settingsPath() const { return dataFolder_ + QStringLiteral("Vantor.ini"); }
    void readSettings();
    void writeSettings();
    void applySettings(const SettingsValues& v);
    SettingsValues currentSettings() const;

    // --- stepping (src/display) ----------------------------------------------
    void stepUpClick(CellId id);
    void stepDownClick(CellId id);
    void CmdButton_LAT_HEMI_Click();
    void CmdButton_LONG_HEMI_Click();
#define LUMORA_STEP(CELL)                                      \
    void CmdButton_##CELL##_UP_Click() { stepUpClick(CELL); }  \
    void CmdButton_##CELL##_DN_Click() { stepDownClick(CELL); }
    LUMORA_STEP(LAT_DEGX10) LUMORA_STEP(LAT_DEGX1) LUMORA_STEP(LAT_MINX10) LUMORA_STEP(LAT_MINX1)
    LUMORA_STEP(LAT_MINX01) LUMORA_STEP(LAT_MINX001) LUMORA_STEP(LONG_DEGX100) LUMORA_STEP(LONG_DEGX10)
    LUMORA_STEP(LONG_DEGX1) LUMORA_STEP(LONG_MINX10) LUMORA_STEP(LONG_MINX1) LUMORA_STEP(LONG_MINX01)
    LUMORA_STEP(LONG_MINX001) LUMORA_STEP(BRGX100) LUMORA_STEP(BRGX10) LUMORA_STEP(BRGX1)
#undef LUMORA_STEP

    // --- serial line and sources (src/serial) --------------------------------
    static constexpr const char* kNoPortMessage = "COM port not available";
    void MSComm1_OnComm();
    void Form_Activate();
    // The fix read from GPRMC_STRING (read once, by the intake).
    void GPRMC_PARSE(const RmcFix& fix);
    void AGRELLO_PARSE();
    void CmdButton_POSIT_SOURCE_Click();
    void CmdButton_DF_SOURCE_Click();
    void POSIT_SAVE();
    void POSIT_RESTORE();
    void DF_SAVE();
    void DF_RESTORE();
    void Timer_TIMEOUT_Timer();
    void CmdButton_COMM_PORT_Click();
    // Trial open and close of the chosen port; sets PORT_VALID.
    bool probePort();

    // --- plotting (src/plot) -------------------------------------------------
    void POSITION();
    // The offsets of a line of the given range (the range selector's value).
    void ENDPOINT(const QString& range);
    void BUILD_KML_FILE();
    void CmdButton_ADD_PLOT_Click();
    void CmdButton_RANGE_Click();
    void CmdButton_TIMER_Click();
    void Timer_BLINK_Timer();
    void Timer_PLOT_Timer();

    // --- colours (src/ui) ----------------------------------------------------
    void applyDisplayBackground(int32_t c);
    void applyButtonBackground(int32_t c);
    void applyLegendText(int32_t c);
    void applyVectorColour(int32_t c);
    void cmdbutton_DISPLAY_BACKGROUND_COLOR_Click();
    void cmdbutton_BUTTON_BACKGROUND_COLOR_Click();
    void cmdbutton_LEGEND_TEXT_COLOR_Click();
    void CmdButton_VECTOR_COLOR_Click();
    void CmdButton_DEFAULT_COLORS_Click();
    void Picture_BUTTON_BACKGROUND_COLOR_Click();
    void Picture_LEGEND_TEXT_COLOR_Click();
    void Picture_DISPLAY_BACKGROUND_COLOR_Click() {}
    void Picture_VECTOR_COLOR_Click() {}
    void cmdbutton_EXIT_Click(); // HIDE OPTIONS

    // The 41 visible buttons of the main window, in colouring order.
    std::vector<Element*> mainButtons();
    std::vector<Element*> optionsButtons();


signals:
    // EXIT asks the main window to close, through the same confirmation as
    // any other close.
    void closeWanted();

private:
    // Locks (disabled, light grey) or unlocks the position or bearing steps.
    void lockGroup(bool position, bool lock);
    void positionToManual();
    void bearingToManual();
    void setPortCaption(bool free);
    bool openPortForInstrument();
    void showDashes(int first, int last);
    void setCellByStep(CellId id, int digit, const QString& topForZero);
    void writeHuntFiles(const QByteArray& document);
    void reportFileError(const QString& path, const QString& reason);
    void portFailed(const QString& reason);
    // While a source is on its instrument and the port has failed, one try a
    // second to open it again; each new reason is logged once.
    void reopenLostPort();
    void takePlot(bool timed);
    // Messages wait until the action that raised them is over; see takePlot.
    void report(const QString& text);
    void showReports();

    QString dataFolder_;
    QString portFailure_; // the reason last logged, until the port opens
    QStringList pendingReports_;
    QString reportShown_;
    bool reportsPosted_ = false;
    bool showingReports_ = false;
    Clock& clock_;
    Dialogs& dialogs_;
};

} // namespace lumora
