#pragma once
// The state of every control of the two windows, apart from the widgets
// that show it. The application object owns one set; the subsystems are
// handed the controls they drive, and the windows follow their signals.

#include "common/Element.h"
#include "display/CellTable.h"

#include <array>
#include <cstdint>
#include <vector>

namespace lumora {

struct MainControls {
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
    // The buttons' normal background colour.
    int32_t BUTTON_BC = 0;

    // The 41 visible buttons, in colouring order.
    std::vector<Element*> buttons();
    std::vector<const Element*> buttons() const
    {
        const std::vector<Element*> b = const_cast<MainControls*>(this)->buttons();
        return {b.begin(), b.end()};
    }
    // The step buttons of the position or the bearing group, in the order
    // they are locked and unlocked.
    std::vector<Element*> stepGroup(bool position);
};

struct OptionsControls {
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

    std::vector<Element*> buttons();
    std::vector<const Element*> buttons() const
    {
        const std::vector<Element*> b = const_cast<OptionsControls*>(this)->buttons();
        return {b.begin(), b.end()};
    }
};

// Captions, values and faces of a fresh start.
void initControls(MainControls& m, OptionsControls& o);

} // namespace lumora
