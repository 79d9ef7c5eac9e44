#pragma once

#include <QColor>
#include <QString>
#include <cstdint>

namespace lumora {

// KML colour text of a colour value: "ff" (opaque) and the value's six
// hexadecimal digits, which are already in KML's blue, green, red order,
// in lower case. A value wider than six digits is not cut.
QString vectorColourText(int32_t value);

// Colour values hold red + 256 * green + 65536 * blue.
QColor toQColor(int32_t value);
int32_t fromQColor(const QColor& c);

} // namespace lumora
