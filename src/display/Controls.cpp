/*
 * Gives both windows' control sets their fresh-start captions, values and visibility. It also
 * lists main-window buttons in the fixed orders that other code walks: all visible buttons, and
 * the step group of the position or the bearing. Both lists index the upButtons and dnButtons
 * arrays by CellId, so the cell order in CellTable decides the order here. initControls also hands
 * the digit cells and their save twins to the CellTable initialisers.
 */
#include "display/Controls.h"

#include "display/Stepping.h"

namespace lumora {

std::vector<Element*> MainControls::buttons()
{
    // The order is: the source and two hemisphere buttons, the 13 position up buttons, then their
    // 13 down buttons, the bearing source, the 3 bearing ups, the 3 bearing downs, then the 5
    // control buttons. 3+26+1+6+5 gives the 41 the header names.
    std::vector<Element*> all{&CmdButton_POSIT_SOURCE, &CmdButton_LAT_HEMI, &CmdButton_LONG_HEMI};
    // Indexes 0 to 12 are the position cells only because CellId lists them first.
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

std::vector<Element*> MainControls::stepGroup(bool position)
{
    std::vector<Element*> group;
    // Within each run of cells, all up buttons come before all down buttons.
    auto add = [&](int first, int last) {
        for (int i = first; i <= last; ++i)
            group.push_back(&upButtons[static_cast<size_t>(i)]);
        for (int i = first; i <= last; ++i)
            group.push_back(&dnButtons[static_cast<size_t>(i)]);
    };
    // The position group is the N/S button, the 6 latitude cells' up then down buttons, the E/W
    // button and the 7 longitude cells' buttons: 28 entries. The bearing group has 6.
    if (position) {
        group.push_back(&CmdButton_LAT_HEMI);
        add(LAT_DEGX10, LAT_MINX001);
        group.push_back(&CmdButton_LONG_HEMI);
        add(LONG_DEGX100, LONG_MINX001);
    } else {
        add(BRGX100, BRGX1);
    }
    return group;
}

std::vector<Element*> OptionsControls::buttons()
{
    return {&cmdbutton_DISPLAY_BACKGROUND_COLOR, &cmdbutton_BUTTON_BACKGROUND_COLOR, &cmdbutton_LEGEND_TEXT_COLOR,
            &CmdButton_COMM_PORT, &cmdbutton_EXIT, &CmdButton_DEFAULT_COLORS, &CmdButton_VECTOR_COLOR};
}

namespace {
void setBoth(Element& e, const QString& caption, const QString& value)
{
    e.setCaption(caption);
    e.setValue(value);
}
} // namespace

void initControls(MainControls& m, OptionsControls& o)
{
    m.Frame_POSITION.setCaption(QStringLiteral("POSITION"));
    m.Frame_DF.setCaption(QStringLiteral("DF"));
    m.Frame_PLOT.setCaption(QStringLiteral("PLOT"));
    m.Frame_CONTROL.setCaption(QStringLiteral("CONTROL"));
    m.Label_IDENT.setCaption(QStringLiteral("Lumora  -  bearing plotter for radio direction finding"));

    setBoth(m.CmdButton_POSIT_SOURCE, QStringLiteral("MAN POS"), QStringLiteral("MAN"));
    setBoth(m.CmdButton_DF_SOURCE, QStringLiteral("MAN BRG"), QStringLiteral("MAN"));
    setBoth(m.CmdButton_LAT_HEMI, QStringLiteral("N"), QStringLiteral("N"));
    setBoth(m.CmdButton_LONG_HEMI, QStringLiteral("E"), QStringLiteral("E"));
    // The hidden twins of the hemisphere buttons get a placeholder caption and are kept disabled
    // and invisible.
    for (Element* twin : {&m.CmdButton_LAT_HEMI_TEMP, &m.CmdButton_LONG_HEMI_TEMP}) {
        twin->setCaption(QStringLiteral("Command1"));
        twin->setEnabled(false);
        twin->setVisible(false);
    }
    setBoth(m.CmdButton_RANGE, QStringLiteral("  DX    5 MI"), QStringLiteral("5"));
    setBoth(m.CmdButton_TIMER, QStringLiteral("TMR OFF"), QStringLiteral("0"));
    // The timer button starts disabled, with the value 0 behind its TMR OFF caption.
    m.CmdButton_TIMER.setEnabled(false);
    m.CmdButton_ADD_PLOT.setCaption(QStringLiteral("ADD PLOT 1"));
    m.CmdButton_SHOW_OPTIONS.setCaption(QStringLiteral("SHOW OPTIONS"));
    m.CmdButton_EXIT.setCaption(QStringLiteral("EXIT"));
    // All sixteen cells' step buttons get captions here, the bearing ones included, even though
    // buttons() lists those separately.
    for (int i = 0; i < CELL_COUNT; ++i) {
        m.upButtons[static_cast<size_t>(i)].setCaption(QStringLiteral("+ "));
        m.dnButtons[static_cast<size_t>(i)].setCaption(QStringLiteral("-"));
    }
    initCells(m.cells);
    initSaveCells(m.saveCells);

    o.window.setCaption(QStringLiteral("Lumora Options"));
    // The options window starts hidden.
    o.window.setVisible(false);
    o.Frame_COLORS.setCaption(QStringLiteral("COLORS"));
    o.frame_COMM.setCaption(QStringLiteral("COMM PORT"));
    o.cmdbutton_DISPLAY_BACKGROUND_COLOR.setCaption(QStringLiteral("DISPLAY BACKGROUND"));
    o.cmdbutton_BUTTON_BACKGROUND_COLOR.setCaption(QStringLiteral("BUTTON BACKGROUND"));
    o.cmdbutton_LEGEND_TEXT_COLOR.setCaption(QStringLiteral("LEGEND TEXT"));
    o.CmdButton_VECTOR_COLOR.setCaption(QStringLiteral("VECTORS"));
    o.CmdButton_DEFAULT_COLORS.setCaption(QStringLiteral("RESTORE DEFAULT COLORS"));
    o.CmdButton_COMM_PORT.setCaption(QStringLiteral("COMM PORT SELECT"));
    o.cmdbutton_EXIT.setCaption(QStringLiteral("HIDE OPTIONS"));
    // All four colour swatches start light grey.
    for (Element* swatch : {&o.Picture_DISPLAY_BACKGROUND_COLOR, &o.Picture_BUTTON_BACKGROUND_COLOR,
                            &o.Picture_LEGEND_TEXT_COLOR, &o.Picture_VECTOR_COLOR})
        swatch->setBackground(Paint::value(kLightGrey));
}

} // namespace lumora
