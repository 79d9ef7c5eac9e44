/*
 * Converts the red + 256·green + 65536·blue colour values to and from QColor and opaque KML text,
 * e.g. value 255 gives "ff0000ff".
 */
#include "common/ColourText.h"

namespace lumora {

QString vectorColourText(int32_t value)
{
    QString hex = QString::number(static_cast<uint32_t>(value), 16).toUpper();
    if (hex.size() < 6)
        hex.prepend(QString(6 - hex.size(), QLatin1Char('0')));
    return (QStringLiteral("ff") + hex).toLower();
}

QColor toQColor(int32_t value)
{
    return QColor(value & 0xff, (value >> 8) & 0xff, (value >> 16) & 0xff);
}

int32_t fromQColor(const QColor& c)
{
    return c.red() + 256 * c.green() + 65536 * c.blue();
}

} // namespace lumora
