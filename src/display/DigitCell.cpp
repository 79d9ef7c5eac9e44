/*
 * Maps faces to image resources and reads a one-character value as a digit within a cell's range.
 * A cell's face is changed through setFace, which emits changed only when the face really differs.
 * Writing the value alone never emits.
 */
#include "display/DigitCell.h"

namespace lumora {

namespace {
const char* const kGlyphNames[] = {
    "ZERO", "ONE", "TWO", "THREE", "FOUR", "FIVE", "SIX", "SEVEN", "EIGHT", "NINE",
    "DASH", "D", "P", "S",
};
} // namespace

QString faceImagePath(Face f)
{
    switch (f) {
    case Face::InitialDash:
        return QStringLiteral(":/glyphs/DASH.bmp");
    case Face::InitialZero:
        return QStringLiteral(":/glyphs/ZERO.bmp");
    default:
        // Glyph faces index kGlyphNames by their enum value, so Face::Seven loads SEVEN.bmp.
        return QStringLiteral(":/glyphs/%1.bmp").arg(QLatin1String(kGlyphNames[static_cast<int>(f)]));
    }
}

int digitInRange(const QString& value, int top)
{
    if (value.size() != 1)
        return -1;
    // Example with top 5: "3" gives 3, "7" and "a" give -1, and "12" already fails the length
    // test.
    const int d = value.at(0).unicode() - '0';
    return (d >= 0 && d <= top) ? d : -1;
}

void DigitCell::showGlyph(Face glyph)
{
    setFace(glyph);
}

void DigitCell::showValue()
{
    const int d = digitInRange(value_, top_);
    if (d >= 0)
        setFace(digitGlyph(d));
}

void DigitCell::setFace(Face f)
{
    if (f == face_)
        return;
    face_ = f;
    emit changed();
}

} // namespace lumora
