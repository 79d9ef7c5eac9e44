// The four colour roles: what each one paints, the colour choosers and
// the default colours.
#include "app/Form_Kest_Bearcast.h"
#include "common/ColourText.h"

namespace lumora {

namespace {
// Each apply function turns a colour number into a Paint and sets it on a fixed group of
// main-window and options-window elements, including the options swatch for that colour role. Each
// click handler opens the colour chooser, seeded with the colour its swatch now shows, and passes
// the choice to the matching apply function. The swatches therefore hold the current colours, and
// the settings are read back from them. The defaults button applies all four defaults in turn.
constexpr int32_t kDefaultDisplay = 33410;
constexpr int32_t kDefaultButton = 44718;
constexpr int32_t kDefaultLegend = 49344;
constexpr int32_t kDefaultVector = 255;
} // namespace

void Form_Kest_Bearcast::applyDisplayBackground(int32_t c)
{
    const Paint p = Paint::value(c);
    for (Element* e : {&m_.window, &m_.Frame_POSITION, &m_.Frame_DF, &m_.Frame_PLOT, &m_.Frame_CONTROL, &o_.window,
                       &o_.Picture_DISPLAY_BACKGROUND_COLOR, &o_.Frame_COLORS, &o_.frame_COMM})
        e->setBackground(p);
}

// The options swatch is painted along with every button, so the chooser opens on this colour the
// next time.
void Form_Kest_Bearcast::applyButtonBackground(int32_t c)
{
    const Paint p = Paint::value(c);
    for (Element* b : m_.buttons())
        b->setBackground(p);
    o_.Picture_BUTTON_BACKGROUND_COLOR.setBackground(p);
    for (Element* b : o_.buttons())
        b->setBackground(p);
    m_.BUTTON_BC = c;
}

void Form_Kest_Bearcast::applyLegendText(int32_t c)
{
    const Paint p = Paint::value(c);
    for (Element* e : {&m_.window, &m_.Frame_POSITION, &m_.Frame_DF, &m_.Frame_PLOT, &m_.Frame_CONTROL, &m_.Label_IDENT,
                       &o_.Frame_COLORS, &o_.frame_COMM})
        e->setForeground(p);
    // The swatch shows the text colour as its fill, since it shows the colour rather than text.
    o_.Picture_LEGEND_TEXT_COLOR.setBackground(p);
}

void Form_Kest_Bearcast::applyVectorColour(int32_t c)
{
    o_.Picture_VECTOR_COLOR.setBackground(Paint::value(c));
    // The plotter is given the colour as text, as vectorColourText renders it, not as a Paint.
    plotter_.setVectorColour(vectorColourText(c));
}

void Form_Kest_Bearcast::cmdbutton_DISPLAY_BACKGROUND_COLOR_Click()
{
    applyDisplayBackground(dialogs_.chooseColour(o_.Picture_DISPLAY_BACKGROUND_COLOR.background().rgb));
}

void Form_Kest_Bearcast::cmdbutton_BUTTON_BACKGROUND_COLOR_Click()
{
    const int32_t c = dialogs_.chooseColour(o_.Picture_BUTTON_BACKGROUND_COLOR.background().rgb);
    applyButtonBackground(c);
    // Only a colour picked here also paints the identity label. The defaults button leaves that
    // label's background as it was.
    m_.Label_IDENT.setBackground(Paint::value(c));
}

void Form_Kest_Bearcast::cmdbutton_LEGEND_TEXT_COLOR_Click()
{
    applyLegendText(dialogs_.chooseColour(o_.Picture_LEGEND_TEXT_COLOR.background().rgb));
}

void Form_Kest_Bearcast::CmdButton_VECTOR_COLOR_Click()
{
    applyVectorColour(dialogs_.chooseColour(o_.Picture_VECTOR_COLOR.background().rgb));
}

void Form_Kest_Bearcast::CmdButton_DEFAULT_COLORS_Click()
{
    applyDisplayBackground(kDefaultDisplay);
    applyButtonBackground(kDefaultButton);
    applyLegendText(kDefaultLegend);
    applyVectorColour(kDefaultVector);
}

// A click on the swatch opens the same chooser as its button.
void Form_Kest_Bearcast::Picture_BUTTON_BACKGROUND_COLOR_Click()
{
    cmdbutton_BUTTON_BACKGROUND_COLOR_Click();
}

void Form_Kest_Bearcast::Picture_LEGEND_TEXT_COLOR_Click()
{
    cmdbutton_LEGEND_TEXT_COLOR_Click();
}

void Form_Kest_Bearcast::cmdbutton_EXIT_Click()
{
    // Only the options window is hidden; the main window stays as it is.
    o_.window.setVisible(false);
}

} // namespace lumora
