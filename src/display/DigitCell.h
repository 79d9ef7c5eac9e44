#pragma once
// One displayed digit: a value (the data, normally "0" to "9") and a face
// (what is shown). The two change independently: a dash or a letter on a
// cell says "no valid data" while the last value stays behind it.

#include <QObject>
#include <QString>
#include <cstdint>

namespace lumora {

// Faces. The first fourteen are the shared glyphs; the last two are a
// cell's own initial images, which look like the dash and zero glyphs but
// are not glyphs.
enum class Face : uint8_t {
    Zero, One, Two, Three, Four, Five, Six, Seven, Eight, Nine,
    Dash, D, P, S,
    InitialDash, InitialZero,
};

constexpr bool isGlyph(Face f) { return f <= Face::S; }
constexpr Face digitGlyph(int d) { return static_cast<Face>(d); }

// Resource path of the image a face shows.
QString faceImagePath(Face f);

// The digit that `value` is within 0..top, or -1: only the exact one-
// character texts "0".."top" count.
int digitInRange(const QString& value, int top);

class DigitCell : public QObject {
    Q_OBJECT
public:
    DigitCell() = default;
    DigitCell(int top, Face initialFace, const QString& initialValue)
        : top_(top), face_(initialFace), value_(initialValue) {}

    // Range, face and value afresh.
    void reset(int top, Face face, const QString& value)
    {
        top_ = top;
        value_ = value;
        setFace(face);
    }

    int top() const { return top_; }

    const QString& readValue() const { return value_; }
    void writeValue(const QString& v) { value_ = v; }

    Face face() const { return face_; }
    void showGlyph(Face glyph);

    // The value's glyph when the value is a digit of the cell's range;
    // otherwise the face stays.
    void showValue();

    bool showsGlyph(Face glyph) const { return isGlyph(glyph) && face_ == glyph; }

    // Face and value of one cell onto another, as the save twins keep them.
    static void copy(const DigitCell& from, DigitCell& to)
    {
        to.setFace(from.face_);
        to.value_ = from.value_;
    }

signals:
    void changed();

private:
    void setFace(Face f);

    int top_ = 9;
    Face face_ = Face::InitialDash;
    QString value_;
};

} // namespace lumora
