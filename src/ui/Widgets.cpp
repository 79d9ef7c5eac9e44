#include "ui/Widgets.h"

#include "common/ColourText.h"

#include <QApplication>
#include <QGroupBox>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionButton>
#include <QStylePainter>

namespace lumora {

QColor paintColour(Paint p, const QColor& unset)
{
    switch (p.kind) {
    case Paint::Rgb:
        return toQColor(p.rgb);
    case Paint::ButtonFace:
        return QApplication::palette().color(QPalette::Button);
    case Paint::ButtonShadow:
        return QApplication::palette().color(QPalette::Dark);
    case Paint::Unset:
        break;
    }
    return unset;
}

QFont legacyFont(qreal points, bool bold)
{
    QFont f;
    f.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"),
                   QStringLiteral("Liberation Sans"), QStringLiteral("Arial"), QStringLiteral("Nimbus Sans"),
                   QStringLiteral("DejaVu Sans")});
    f.setStyleHint(QFont::SansSerif);
    f.setPointSizeF(points);
    f.setBold(bold);
    return f;
}

namespace {

// Runs `show` now and whenever the element changes, for as long as the
// widget lives.
template <typename W, typename Show>
void follow(const Element& e, W* w, Show show)
{
    QObject::connect(&e, &Element::changed, w, [&e, w, show] { show(e, w); });
    show(e, w);
}

// Background and text colours of a window, frame or label.
void paintPalette(const Element& e, QWidget* w, bool fill)
{
    QPalette pal = w->palette();
    if (fill)
        pal.setColor(QPalette::Window, paintColour(e.background(), QApplication::palette().color(QPalette::Window)));
    pal.setColor(QPalette::WindowText, paintColour(e.foreground(), QApplication::palette().color(QPalette::WindowText)));
    w->setPalette(pal);
    w->setAutoFillBackground(fill);
}

} // namespace

void bindButton(const Element& e, QPushButton* b)
{
    follow(e, b, [](const Element& el, QPushButton* w) {
        if (w->text() != el.caption())
            w->setText(el.caption());
        w->setEnabled(el.enabled());
        w->setVisible(el.visible());
        const QColor bg = paintColour(el.background(), QApplication::palette().color(QPalette::Button));
        // A caption that changes every second (GENERATING PLOT, a port's
        // state) must not restyle the button: only a new colour does.
        if (w->palette().color(QPalette::Button) == bg && !w->styleSheet().isEmpty())
            return;
        QPalette pal = w->palette();
        pal.setColor(QPalette::Button, bg);
        w->setPalette(pal);
        // A flat fill, so the button shows exactly the colour set on it.
        w->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; color: black;"
                                        " border: 1px solid #404040; border-radius: 0px; padding: 0px; }"
                                        " QPushButton:pressed { background-color: %2; }"
                                        " QPushButton:disabled { color: #808080; }")
                             .arg(bg.name(), bg.darker(120).name()));
    });
}

void bindWindow(const Element& e, QWidget* w)
{
    follow(e, w, [](const Element& el, QWidget* win) {
        paintPalette(el, win, true);
        if (!el.caption().isEmpty())
            win->setWindowTitle(el.caption());
    });
}

void bindFrame(const Element& e, QGroupBox* g)
{
    follow(e, g, [](const Element& el, QGroupBox* frame) {
        paintPalette(el, frame, true);
        frame->setTitle(el.caption());
    });
}

void bindLabel(const Element& e, QLabel* l)
{
    follow(e, l, [](const Element& el, QLabel* label) {
        paintPalette(el, label, el.background().kind != Paint::Unset);
        if (label->text() != el.caption())
            label->setText(el.caption());
    });
}

void CaptionButton::paintEvent(QPaintEvent*)
{
    QStylePainter p(this);
    QStyleOptionButton opt;
    initStyleOption(&opt);
    const QString caption = opt.text;
    opt.text.clear();
    p.drawControl(QStyle::CE_PushButton, opt);
    p.setPen(isEnabled() ? QColor(Qt::black) : QColor(0x80, 0x80, 0x80));
    const QRect area = rect().adjusted(2, 1, -2, -1);
    // Keep leading and inner spaces: they are part of captions like "  DX    5 MI".
    const int flags = Qt::AlignCenter | Qt::TextWordWrap;
    if (p.fontMetrics().horizontalAdvance(caption) <= area.width())
        p.drawText(area, Qt::AlignCenter, caption);
    else
        p.drawText(area, flags, caption.trimmed());
}

void FrameBox::paintEvent(QPaintEvent*)
{
    // The background is already filled (autoFillBackground); draw only an
    // etched line around the panel and the caption over its top edge.
    QPainter p(this);
    const QColor fill = palette().color(QPalette::Window);
    const QFontMetrics fm(font());
    const int top = fm.height() / 2;
    const QRect r = rect().adjusted(0, top, -1, -1);
    const QRect light = r.adjusted(1, 1, 0, 0);
    const QRect shadow = r.adjusted(0, 0, -1, -1);
    p.setPen(fill.lighter(150));
    p.drawRect(light);
    p.setPen(fill.darker(160));
    p.drawRect(shadow);

    const QString caption = title();
    if (caption.isEmpty())
        return;
    const QRect text(8, 0, fm.horizontalAdvance(caption) + 4, fm.height());
    p.fillRect(text, fill);
    p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    p.drawText(text, Qt::AlignCenter, caption);
}

DigitCellView::DigitCellView(const DigitCell& cell, QWidget* parent) : QLabel(parent), cell_(cell)
{
    setFixedSize(25, 33);
    connect(&cell_, &DigitCell::changed, this, &DigitCellView::refresh);
    refresh();
}

void DigitCellView::refresh()
{
    // Glyphs keep their own black-on-white image whatever the colours are.
    QPixmap canvas(25, 33);
    canvas.fill(Qt::white);
    QPainter p(&canvas);
    p.drawImage(1, 1, QImage(faceImagePath(cell_.face())));
    p.end();
    setPixmap(canvas);
}

PointView::PointView(QWidget* parent) : QLabel(parent)
{
    setFixedSize(9, 33);
    QPixmap canvas(9, 33);
    canvas.fill(Qt::white);
    QPainter p(&canvas);
    p.drawImage(1, 1, QImage(QStringLiteral(":/glyphs/POINT.bmp")));
    p.end();
    setPixmap(canvas);
}

Swatch::Swatch(const Element& e, QWidget* parent) : QLabel(parent)
{
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    follow(e, static_cast<QWidget*>(this), [](const Element& el, QWidget* w) { paintPalette(el, w, true); });
}

void Swatch::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && clicked)
        clicked();
    QLabel::mousePressEvent(event);
}

} // namespace lumora
