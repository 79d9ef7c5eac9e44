#pragma once
// State of one on-screen element (window, frame, label, button, swatch),
// kept apart from the widget that shows it, so that the rules can run and
// be tested without widgets.

#include <QObject>
#include <QString>
#include <cstdint>

namespace lumora {

// A colour as the program sets it: a colour value (red + 256 * green +
// 65536 * blue), one of the two system colours used, or the toolkit's own.
struct Paint {
    enum Kind : uint8_t { Unset, Rgb, ButtonFace, ButtonShadow };
    Kind kind = Unset;
    int32_t rgb = 0;

    static Paint value(int32_t v) { return Paint{Rgb, v}; }
    static Paint buttonFace() { return Paint{ButtonFace, 0}; }
    static Paint buttonShadow() { return Paint{ButtonShadow, 0}; }

    bool operator==(const Paint& o) const { return kind == o.kind && (kind != Rgb || rgb == o.rgb); }
    bool operator!=(const Paint& o) const { return !(*this == o); }
};

// Light grey of locked buttons and of fresh swatches (192, 192, 192).
constexpr int32_t kLightGrey = 12632256;

// A window showing an element follows its changed() signal.
class Element : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    const QString& caption() const { return caption_; }
    void setCaption(const QString& c) { if (c != caption_) { caption_ = c; changed(); } }

    // The one-word setting a button keeps apart from its caption.
    const QString& value() const { return value_; }
    void setValue(const QString& v) { value_ = v; }

    Paint background() const { return background_; }
    void setBackground(Paint p) { if (p != background_) { background_ = p; changed(); } }

    Paint foreground() const { return foreground_; }
    void setForeground(Paint p) { if (p != foreground_) { foreground_ = p; changed(); } }

    bool enabled() const { return enabled_; }
    void setEnabled(bool e) { if (e != enabled_) { enabled_ = e; changed(); } }

    bool visible() const { return visible_; }
    void setVisible(bool v) { if (v != visible_) { visible_ = v; changed(); } }

signals:
    void changed();

private:
    QString caption_;
    QString value_;
    Paint background_;
    Paint foreground_;
    bool enabled_ = true;
    bool visible_ = true;
};

// What a save twin keeps of a hemisphere button.
inline void copyCaptionAndValue(const Element& from, Element& to)
{
    to.setCaption(from.caption());
    to.setValue(from.value());
}

} // namespace lumora
