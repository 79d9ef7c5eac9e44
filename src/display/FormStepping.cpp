// The step and toggle buttons of the main window.
#include "app/Form_Kest_Bearcast.h"
#include "display/Stepping.h"

namespace lumora {

void Form_Kest_Bearcast::stepUpClick(CellId id)
{
    stepUp(cells, id);
}

void Form_Kest_Bearcast::stepDownClick(CellId id)
{
    stepDown(cells, id);
}

void Form_Kest_Bearcast::CmdButton_LAT_HEMI_Click()
{
    toggleHemisphere(CmdButton_LAT_HEMI, QStringLiteral("N"), QStringLiteral("S"));
}

void Form_Kest_Bearcast::CmdButton_LONG_HEMI_Click()
{
    toggleHemisphere(CmdButton_LONG_HEMI, QStringLiteral("E"), QStringLiteral("W"));
}

} // namespace lumora
