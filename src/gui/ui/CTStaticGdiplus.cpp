/*
 * Paints a label's text in a chosen font, with a colour chosen by mouse state. SetText and
 * SetTextFont store their value and schedule a repaint. On paint, State combines enabled, hover
 * and pressed through SelectLabelState, StateTextColor maps that to a colour, and TextBlockRect
 * places the wrapped text. The mouse handlers only update the hover and pressed flags and then
 * ignore the event, so the parent also receives it.
 */
#include "gui/ui/CTStaticGdiplus.h"

#include "gui/ui/SkinResources.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace provix {

CTStaticGdiplus::CTStaticGdiplus(QWidget* parent)
    : QWidget(parent), text_font(SkinFont(QStringLiteral("Microsoft YaHei"), 15, 0)) {
    // Without tracking, mouseMoveEvent would arrive only while a button is held, and hover would
    // go stale.
    setMouseTracking(true);
}

void CTStaticGdiplus::SetTextFont(const QString& face, int height, int weight, bool italic, bool underline) {
    text_font = SkinFont(face, height, weight, italic, underline);
    update();
}

void CTStaticGdiplus::SetText(const QString& text) {
    label_text = text;
    update();
}

SkinState CTStaticGdiplus::State() const {
    // A press shows only while hover is also set; pressed with the mouse outside draws as normal.
    return SelectLabelState(isEnabled(), hover, pressed);
}

QColor CTStaticGdiplus::StateTextColor(SkinState state) const {
    switch (state) {
        case SkinHover:
            return text_color_hover;
        case SkinPressed:
            return text_color_pressed;
        case SkinDisabled:
            return text_color_disabled;
        default:
            return text_color_normal;
    }
}

int CTStaticGdiplus::TextFlags() const {
    // Only the horizontal part of the alignment goes to drawText; the vertical part is applied by
    // placing the whole block, so the text starts at the block's top.
    const Qt::Alignment horizontal = LabelAlignment(align_code) & Qt::AlignHorizontal_Mask;
    return static_cast<int>(horizontal) | Qt::AlignTop | Qt::TextWordWrap;
}

QRect CTStaticGdiplus::TextBlockRect() const {
    const QFontMetrics metrics(text_font);
    // The width is kept at least 1 so a zero-width label still wraps inside a valid rectangle; the
    // 1 << 20 height leaves the measured height uncapped. With align code 5, a 30 px tall label
    // and an 18 px block, the block is drawn left-aligned at y 6.
    const int wrap_width = std::max(width(), 1);
    // The block is as wide as its widest line; lines are aligned inside it when drawn.
    const QSize block_size =
        metrics.boundingRect(QRect(0, 0, wrap_width, 1 << 20), TextFlags(), label_text).size();
    return QRect(LabelBlockPosition(align_code, size(), block_size), block_size);
}

void CTStaticGdiplus::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (fill_background)
        painter.fillRect(rect(), background_color);
    // With no text, only the background fill is drawn.
    if (label_text.isEmpty())
        return;
    painter.setFont(text_font);
    painter.setPen(StateTextColor(State()));
    painter.drawText(TextBlockRect(), TextFlags(), label_text);
}

void CTStaticGdiplus::enterEvent(QEnterEvent* event) {
    hover = true;
    update();
    QWidget::enterEvent(event);
}

void CTStaticGdiplus::leaveEvent(QEvent* event) {
    hover = false;
    // Clearing pressed keeps the label from showing as pressed when the mouse comes back with the
    // button already released.
    pressed = false;
    update();
    QWidget::leaveEvent(event);
}

// Mouse events are passed on so that a draggable dialog can be moved by its labels too.
void CTStaticGdiplus::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        hover = true;
        pressed = true;
        update();
    }
    event->ignore();
}

void CTStaticGdiplus::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        pressed = false;
        update();
    }
    event->ignore();
}

void CTStaticGdiplus::mouseMoveEvent(QMouseEvent* event) {
    // Hover follows the pointer's position, so a press dragged outside the label drops the pressed
    // look.
    const bool inside = rect().contains(event->position().toPoint());
    if (inside != hover) {
        hover = inside;
        update();
    }
    event->ignore();
}

void CTStaticGdiplus::changeEvent(QEvent* event) {
    // The disabled colour depends on isEnabled, so a change of it needs a repaint.
    if (event->type() == QEvent::EnabledChange)
        update();
    QWidget::changeEvent(event);
}

}  // namespace provix
