// The four colour roles: what each one paints, the colour choosers and
// the default colours.
#include "app/Form_Kest_Bearcast.h"
#include "ui/ColourText.h"

namespace lumora {

namespace {
// Default colours, applied through the same four apply methods that the colour choosers use.
constexpr int32_t kDefaultDisplay = 33410;
constexpr int32_t kDefaultButton = 44718;
constexpr int32_t kDefaultLegend = 49344;
constexpr int32_t kDefaultVector = 255;
} // namespace

// Paints the frames of both the main window and the options window, the role's swatch among them,
// so the swatch shows the colour now in use.
void Form_Kest_Bearcast::applyDisplayBackground(int32_t c)
{
    const Paint p = Paint::value(c);
    for (Element* e : {&window, &Frame_POSITION, &Frame_DF, &Frame_PLOT, &Frame_CONTROL, &Options.window,
                       &Options.Picture_DISPLAY_BACKGROUND_COLOR, &Options.Frame_COLORS, &Options.frame_COMM})
        e->setBackground(p);
}

void Form_Kest_Bearcast::applyButtonBackground(int32_t c)
{
    const Paint p = Paint::value(c);
    for (Element* b : mainButtons())
        b->setBackground(p);
    Options.Picture_BUTTON_BACKGROUND_COLOR.setBackground(p);
    for (Element* b : optionsButtons())
        b->setBackground(p);
    // Only the button role keeps its raw value in a field besides painting it.
    BUTTON_BC = c;
}

void Form_Kest_Bearcast::applyLegendText(int32_t c)
{
    const Paint p = Paint::value(c);
    for (Element* e : {&window, &Frame_POSITION, &Frame_DF, &Frame_PLOT, &Frame_CONTROL, &Label_IDENT,
                       &Options.Frame_COLORS, &Options.frame_COMM})
        e->setForeground(p);
    // Every other element takes this colour as text, but the swatch shows it as its background.
    Options.Picture_LEGEND_TEXT_COLOR.setBackground(p);
}

void Form_Kest_Bearcast::applyVectorColour(int32_t c)
{
    Options.Picture_VECTOR_COLOR.setBackground(Paint::value(c));
    // VECTOR_COLOR is read back from the swatch after painting, so it follows the rgb that
    // Paint::value produced rather than the integer passed in.
    VECTOR_COLOR = vectorColourText(Options.Picture_VECTOR_COLOR.background().rgb);
}

void Form_Kest_Bearcast::cmdbutton_DISPLAY_BACKGROUND_COLOR_Click()
{
    // The chooser opens on the swatch's current colour, and whatever it returns is applied at
    // once.
    applyDisplayBackground(dialogs_.chooseColour(Options.Picture_DISPLAY_BACKGROUND_COLOR.background().rgb));
}

void Form_Kest_Bearcast::cmdbutton_BUTTON_BACKGROUND_COLOR_Click()
{
    const int32_t c = dialogs_.chooseColour(Options.Picture_BUTTON_BACKGROUND_COLOR.background().rgb);
    applyButtonBackground(c);
    // The ident label takes the button colour here, on the chooser's path only.
    Label_IDENT.setBackground(Paint::value(c));
}

void Form_Kest_Bearcast::cmdbutton_LEGEND_TEXT_COLOR_Click()
{
    applyLegendText(dialogs_.chooseColour(Options.Picture_LEGEND_TEXT_COLOR.background().rgb));
}

void Form_Kest_Bearcast::CmdButton_VECTOR_COLOR_Click()
{
    applyVectorColour(dialogs_.chooseColour(Options.Picture_VECTOR_COLOR.background().rgb));
}

void Form_Kest_Bearcast::CmdButton_DEFAULT_COLORS_Click()
{
    applyDisplayBackground(kDefaultDisplay);
    applyButtonBackground(kDefaultButton);
    applyLegendText(kDefaultLegend);
    applyVectorColour(kDefaultVector);
}

// Clicking a swatch does the same as its button.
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
    // Only hides the options window; the colours already applied stay.
    Options.window.setVisible(false);
}

} // namespace lumora
