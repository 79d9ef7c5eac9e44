#pragma once

#include <QString>

namespace lumora {

// Coordinate text of the hunt files: at most 7 significant digits of the
// single-precision value, rounded to nearest, trailing zeros and a bare
// point dropped, "-" for negatives, "." whatever the locale, never an
// exponent, and a "0" before the point below 1.
QString numberText(float value);

} // namespace lumora
