#pragma once
// Manual stepping of the digit cells and toggling of the hemisphere
// buttons. There is no carry: each cell wraps within its range, and two
// tens cells are held below 180 degrees of longitude and 360 of bearing
// by their hundreds partners.

#include "common/Element.h"
#include "display/CellTable.h"

namespace lumora {

void stepUp(Cells& cells, CellId id);
void stepDown(Cells& cells, CellId id);

// Swaps the button between the letters a and b (caption first, then
// value); any other value is left alone.
void toggleHemisphere(Element& button, const QString& a, const QString& b);

} // namespace lumora
