#include "ui/Widgets.h"

#include "common/ColourText.h"

#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QGroupBox>
#include <QHash>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmapCache>
#include <QProxyStyle>

#include <algorithm>
#include <cstdlib>
#include <cstring>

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
    // The first of these the machine has, picked once from its families:
    // each one missing would otherwise be looked up anew by every font.
    static const QStringList families = [] {
        const QStringList wanted{QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"),
                                 QStringLiteral("Liberation Sans"), QStringLiteral("Arial"),
                                 QStringLiteral("Nimbus Sans"), QStringLiteral("DejaVu Sans")};
        const QStringList installed = QFontDatabase::families();
        for (const QString& family : wanted)
            if (installed.contains(family, Qt::CaseInsensitive))
                return QStringList{family};
        return wanted;
    }();
    QFont f;
    f.setFamilies(families);
    f.setStyleHint(QFont::SansSerif);
    f.setPointSizeF(points);
    f.setBold(bold);
    return f;
}

namespace {

// Fusion, with the overflow arrow of a menu bar drawn here and dialog
// buttons without pictures (message boxes take theirs off anyway): Qt's own
// are picture files, and reading one loads every image format plugin while
// the map window is built or the first box opens.
class LumoraStyle : public QProxyStyle {
public:
    LumoraStyle() : QProxyStyle(QStringLiteral("Fusion")) {}

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returned) const override
    {
        if (hint == SH_DialogButtonBox_ButtonsHaveIcons)
            return 0;
        return QProxyStyle::styleHint(hint, option, widget, returned);
    }

    QIcon standardIcon(StandardPixmap which, const QStyleOption* option, const QWidget* widget) const override
    {
        const bool across = which == SP_ToolBarHorizontalExtensionButton;
        if (!across && which != SP_ToolBarVerticalExtensionButton)
            return QProxyStyle::standardIcon(which, option, widget);
        QPixmap pm(16, 16);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(0x40, 0x40, 0x40), 1.5));
        for (const qreal k : {4.0, 8.5}) {
            if (across)
                p.drawPolyline(QPolygonF{QPointF(k, 4), QPointF(k + 3.5, 8), QPointF(k, 12)});
            else
                p.drawPolyline(QPolygonF{QPointF(4, k), QPointF(8, k + 3.5), QPointF(12, k)});
        }
        p.end();
        return QIcon(pm);
    }
};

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

QStyle* lumoraStyle()
{
    return new LumoraStyle;
}

void bindButton(const Element& e, QPushButton* b)
{
    follow(e, b, [](const Element& el, QPushButton* w) {
        if (w->text() != el.caption())
            w->setText(el.caption());
        w->setEnabled(el.enabled());
        w->setVisible(el.visible());
        const QColor bg = paintColour(el.background(), QApplication::palette().color(QPalette::Button));
        // A caption that changes every second (GENERATING PLOT, a port's
        // state) leaves the palette alone: only a new colour changes it.
        if (w->palette().color(QPalette::Button) == bg && w->testAttribute(Qt::WA_SetPalette))
            return;
        QPalette pal = w->palette();
        pal.setColor(QPalette::Button, bg);
        w->setPalette(pal);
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

void bindFrame(const Element& e, FrameBox* g)
{
    follow(e, g, [](const Element& el, FrameBox* frame) {
        paintPalette(el, frame, true);
        frame->setCaption(el.caption());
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
    // A flat fill in exactly the colour set on the button, a dark edge and
    // the caption: painted here rather than through a style sheet, which
    // would give every button a style of its own to build and keep.
    QPainter p(this);
    const QColor bg = palette().color(QPalette::Button);
    p.fillRect(rect(), isDown() ? bg.darker(120) : bg);
    p.setPen(QColor(0x40, 0x40, 0x40));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    p.setPen(isEnabled() ? QColor(Qt::black) : QColor(0x80, 0x80, 0x80));
    const QString caption = text();
    const QRect area = rect().adjusted(2, 1, -2, -1);
    // Keep leading and inner spaces: they are part of captions like "  DX    5 MI".
    const int flags = Qt::AlignCenter | Qt::TextWordWrap;
    if (p.fontMetrics().horizontalAdvance(caption) <= area.width())
        p.drawText(area, Qt::AlignCenter, caption);
    else
        p.drawText(area, flags, caption.trimmed());
}

void FrameBox::setCaption(const QString& caption)
{
    if (caption == caption_)
        return;
    caption_ = caption;
    setAccessibleName(caption);
    update();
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

    if (caption_.isEmpty())
        return;
    const QRect text(8, 0, fm.horizontalAdvance(caption_) + 4, fm.height());
    p.fillRect(text, fill);
    p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    p.drawText(text, Qt::AlignCenter, caption_);
}

QImage decodeMonoBmp(const QByteArray& b)
{
    const auto byte = [&b](qsizetype at) { return quint32(quint8(b[at])); };
    const auto u16 = [&](qsizetype at) { return byte(at) | byte(at + 1) << 8; };
    const auto u32 = [&](qsizetype at) { return u16(at) | u16(at + 2) << 16; };
    if (b.size() < 62 || b[0] != 'B' || b[1] != 'M')
        return {};
    const quint32 offset = u32(10), header = u32(14);
    const qint32 width = qint32(u32(18)), signedHeight = qint32(u32(22));
    if (header < 40 || u16(28) != 1 || u32(30) != 0 || width <= 0 || width > 4096 || signedHeight == 0
        || signedHeight < -4096 || signedHeight > 4096)
        return {};
    const int height = std::abs(signedHeight);
    const qsizetype stride = (qsizetype(width) + 31) / 32 * 4;
    const qsizetype palette = 14 + qsizetype(header);
    if (palette + 8 > b.size() || qsizetype(offset) + stride * height > b.size())
        return {};
    QImage image(width, height, QImage::Format_Mono);
    image.setColorCount(2);
    for (int i = 0; i < 2; ++i)
        image.setColor(i, qRgb(int(byte(palette + 4 * i + 2)), int(byte(palette + 4 * i + 1)),
                               int(byte(palette + 4 * i))));
    const qsizetype copy = std::min<qsizetype>(stride, image.bytesPerLine());
    for (int y = 0; y < height; ++y) {
        const int row = signedHeight > 0 ? height - 1 - y : y; // bottom-up unless the height is negative
        std::memcpy(image.scanLine(y), b.constData() + offset + qsizetype(row) * stride, size_t(copy));
    }
    return image;
}

const QImage& glyphImage(const QString& path)
{
    // Each bitmap decoded once, and by hand: Qt's image reader would first
    // look through every image format plugin, before the window shows.
    static QHash<QString, QImage> decoded;
    auto it = decoded.find(path);
    if (it == decoded.end()) {
        QFile f(path);
        QImage image = f.open(QIODevice::ReadOnly) ? decodeMonoBmp(f.readAll()) : QImage();
        if (image.isNull())
            image = QImage(path);
        it = decoded.insert(path, image);
    }
    return *it;
}

DigitCellView::DigitCellView(const DigitCell& cell, QWidget* parent) : QLabel(parent), cell_(cell)
{
    setFixedSize(25, 33);
    connect(&cell_, &DigitCell::changed, this, &DigitCellView::refresh);
    refresh();
}

namespace {

// A glyph at (1, 1) on white, as a cell shows it: its own black-on-white
// image whatever the colours are. Made once per face and width and shared
// by the cells that show it (most show the same few at start).
QPixmap glyphCanvas(const QString& path, int width)
{
    const QString key = QStringLiteral("lumora-glyph-%1-").arg(width) + path;
    QPixmap canvas;
    if (QPixmapCache::find(key, &canvas))
        return canvas;
    canvas = QPixmap(width, 33);
    canvas.fill(Qt::white);
    QPainter p(&canvas);
    p.drawImage(1, 1, glyphImage(path));
    p.end();
    QPixmapCache::insert(key, canvas);
    return canvas;
}

} // namespace

void DigitCellView::refresh()
{
    setPixmap(glyphCanvas(faceImagePath(cell_.face()), 25));
}

PointView::PointView(QWidget* parent) : QLabel(parent)
{
    setFixedSize(9, 33);
    setPixmap(glyphCanvas(QStringLiteral(":/glyphs/POINT.bmp"), 9));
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
