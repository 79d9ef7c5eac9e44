#include "ui/Widgets.h"

#include "ui/ColourText.h"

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

void bindButton(Element& e, QPushButton* b)
{
    e.onChange = [&e, b] {
        b->setText(e.caption());
        b->setEnabled(e.enabled());
        b->setVisible(e.visible());
        const QColor bg = paintColour(e.background(), QApplication::palette().color(QPalette::Button));
        QPalette pal = b->palette();
        pal.setColor(QPalette::Button, bg);
        b->setPalette(pal);
        // A flat fill, so the button shows exactly the colour set on it.
        b->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; color: black;"
                                        " border: 1px solid #404040; border-radius: 0px; padding: 0px; }"
                                        " QPushButton:pressed { background-color: %2; }"
                                        " QPushButton:disabled { color: #808080; }")
                             .arg(bg.name(), bg.darker(120).name()));
    };
    e.onChange();
}

void bindWindow(Element& e, QWidget* w)
{
    e.onChange = [&e, w] {
        QPalette pal = w->palette();
        pal.setColor(QPalette::Window, paintColour(e.background(), QApplication::palette().color(QPalette::Window)));
        pal.setColor(QPalette::WindowText,
                     paintColour(e.foreground(), QApplication::palette().color(QPalette::WindowText)));
        w->setPalette(pal);
        w->setAutoFillBackground(true);
        if (!e.caption().isEmpty())
            w->setWindowTitle(e.caption());
    };
    e.onChange();
}

void bindFrame(Element& e, QGroupBox* g)
{
    e.onChange = [&e, g] {
        QPalette pal = g->palette();
        pal.setColor(QPalette::Window, paintColour(e.background(), QApplication::palette().color(QPalette::Window)));
        pal.setColor(QPalette::WindowText,
                     paintColour(e.foreground(), QApplication::palette().color(QPalette::WindowText)));
        g->setPalette(pal);
        g->setAutoFillBackground(true);
        g->setTitle(e.caption());
    };
    e.onChange();
}

void bindLabel(Element& e, QLabel* l)
{
    e.onChange = [&e, l] {
        QPalette pal = l->palette();
        const bool filled = e.background().kind != Paint::Unset;
        if (filled)
            pal.setColor(QPalette::Window, paintColour(e.background(), QColor()));
        pal.setColor(QPalette::WindowText,
                     paintColour(e.foreground(), QApplication::palette().color(QPalette::WindowText)));
        l->setPalette(pal);
        l->setAutoFillBackground(filled);
        l->setText(e.caption());
    };
    e.onChange();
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

void Frame::paintEvent(QPaintEvent*)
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

DigitCellView::DigitCellView(DigitCell& cell, QWidget* parent) : QLabel(parent), cell_(cell)
{
    setFixedSize(25, 33);
    cell_.onChange = [this] { refresh(); };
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

Swatch::Swatch(Element& e, QWidget* parent) : QLabel(parent)
{
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    e.onChange = [&e, this] {
        QPalette pal = palette();
        pal.setColor(QPalette::Window, paintColour(e.background(), QApplication::palette().color(QPalette::Window)));
        setPalette(pal);
        setAutoFillBackground(true);
    };
    e.onChange();
}

void Swatch::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && clicked)
        clicked();
    QLabel::mousePressEvent(event);
}

} // namespace lumora
