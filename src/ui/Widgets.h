#pragma once
// Thin widgets that show an Element or a DigitCell and forward clicks.

#include "common/Element.h"
#include "display/DigitCell.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <functional>

class QStyle;

namespace lumora {

QColor paintColour(Paint p, const QColor& unset);

class FrameBox;

// Window default font, with its size in points. The first call reads the
// system's font configuration and font list (several milliseconds).
QFont legacyFont(qreal points, bool bold = false);

// The program's style: Fusion, which draws a button in the background
// colour set on it. The caller (QApplication::setStyle) owns it.
QStyle* lumoraStyle();

// Keeps a push button in step with its element; the button's own
// background colour is painted flat, exactly as set.
void bindButton(const Element& e, QPushButton* b);
// Frames, windows and labels: background, text colour and caption.
void bindFrame(const Element& e, FrameBox* g);
void bindWindow(const Element& e, QWidget* w);
void bindLabel(const Element& e, QLabel* l);

// A push button whose caption wraps onto more lines when it is too wide,
// as captions like "MAN POS" do on the narrow source buttons.
class CaptionButton : public QPushButton {
    Q_OBJECT
public:
    using QPushButton::QPushButton;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A framed panel with its caption. Its inside is exactly the background
// colour set on it: Fusion shades a group box's panel, which would leave
// the frames a tone off the window around them.
// The caption is kept here rather than as the group box's title: setting
// that measures it in the font at once, and so waits for the fonts.
class FrameBox : public QGroupBox {
    Q_OBJECT
public:
    using QGroupBox::QGroupBox;
    void setCaption(const QString& caption);
    QString caption() const { return caption_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString caption_;
};

// A glyph's bitmap from the resources, decoded once.
const QImage& glyphImage(const QString& path);
// An uncompressed one-bit Windows bitmap, as the glyphs are; a null image
// for anything else.
QImage decodeMonoBmp(const QByteArray& bytes);

class DigitCellView : public QLabel {
    Q_OBJECT
public:
    DigitCellView(const DigitCell& cell, QWidget* parent);
    void refresh();

private:
    const DigitCell& cell_;
};

// The fixed decimal point between minutes and their fractions.
class PointView : public QLabel {
    Q_OBJECT
public:
    explicit PointView(QWidget* parent);
};

// A colour swatch of the options window.
class Swatch : public QLabel {
    Q_OBJECT
public:
    Swatch(const Element& e, QWidget* parent);
    std::function<void()> clicked;

protected:
    void mousePressEvent(QMouseEvent* event) override;
};

} // namespace lumora
