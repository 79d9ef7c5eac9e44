#pragma once
// Number reading and rounding rules shared by the parsers, the stepping
// rules, the geometry and the settings file.

#include <QString>
#include <QStringView>
#include <cstdint>
#include <optional>

namespace lumora {

// Leading-number rule: skip leading blanks, take the longest leading
// decimal number (optional sign, digits, optional fraction); no number
// reads as 0.
double leadingNumber(QStringView text);

// Strict reading: the whole text (surrounding blanks allowed) must be one
// decimal number; anything else gives no value.
std::optional<double> strictNumber(QStringView text);

// Nearest integer, halves to the even neighbour.
double roundHalfEven(double v);

// Conversion that never overflows: values beyond the type saturate, and
// a value that is not a number gives 0.
int16_t saturateInt16(double v);

// Cut towards zero, then saturate to 16 bits.
int16_t cutToInt16(double v);

} // namespace lumora
