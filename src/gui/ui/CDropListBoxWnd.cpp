/*
 * Draws and tracks the rows of a combo box's drop-down list. Every row is item_height tall and
 * rows are stacked from the top, so row geometry and hit-testing are plain multiplication and
 * division by that height. Items, sizes, colours and the font are read from the owning combo on
 * every call, so the list keeps no copy of the items. Mouse moves set the hot row through
 * SetHotIndex, which repaints and, when the row's text is wider than its room, arms a single-shot
 * timer that later shows the full text as a tooltip. A left click on an enabled row emits
 * itemActivated, which the frame window connects.
 */
#include "gui/ui/CDropListBoxWnd.h"

#include "gui/ui/CCustomComboBox.h"
#include "gui/ui/QtText.h"
#include "gui/ui/SkinnedControlRules.h"

#include <QCursor>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

namespace provix {

namespace {

// The tooltip appears 300 ms after a row becomes hot and, once shown, stays up for at most 8 s.
constexpr int kTooltipShowDelayMs = 300;
constexpr int kTooltipVisibleMs = 8000;

// Draws a check mark as two joined segments inside box shrunk by 20% on each side and 25% at top
// and bottom: from the left middle down to 40% across the bottom, then up to the top right. For an
// 18 by 18 box the inner area spans x 3.6 to 14.4 and y 4.5 to 13.5. save and restore keep the pen
// and antialiasing from reaching the row text drawn afterwards.
void DrawTick(QPainter& painter, const QRect& box, const QColor& color) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const QRectF r = QRectF(box).adjusted(box.width() * 0.2, box.height() * 0.25, -box.width() * 0.2,
                                          -box.height() * 0.25);
    const QPointF points[] = {
        {r.left(), r.center().y()}, {r.left() + r.width() * 0.4, r.bottom()}, {r.right(), r.top()}};
    painter.drawPolyline(points, 3);
    painter.restore();
}

}  // namespace

// The combo is only pointed to. Mouse tracking makes moves arrive without a button held, so the
// hot row follows the cursor.
CDropListBoxWnd::CDropListBoxWnd(CCustomComboBox* owner, QWidget* parent) : QWidget(parent), combo(owner) {
    setMouseTracking(true);
    tooltip_timer.setSingleShot(true);
    connect(&tooltip_timer, &QTimer::timeout, this, &CDropListBoxWnd::ShowTooltip);
}

// Height of all rows together, for example 15 items at 32 px give 480. Popup makes it the minimum
// height, so the scroll area scrolls once it exceeds the frame.
int CDropListBoxWnd::ContentHeight() const {
    return combo->Items().Count() * combo->item_height;
}

QRect CDropListBoxWnd::ItemRect(int index) const {
    return QRect(0, index * combo->item_height, width(), combo->item_height);
}

// A point left or right of the widget, above it, or any point when item_height is not positive
// gives -1; the last check keeps the division from dividing by zero. A point below the last row
// yields an invalid index and so -1. With 32 px rows, y 70 gives row 2.
int CDropListBoxWnd::ItemAt(QPoint pos) const {
    if (pos.x() < 0 || pos.x() >= width() || pos.y() < 0 || combo->item_height <= 0)
        return -1;
    const int index = pos.y() / combo->item_height;
    return combo->Items().IsValid(index) ? index : -1;
}

// An invalid index counts as fitting, so it never gets a tooltip. The room comes from
// DropItemTextWidth, which is told whether a picture and whether the current row's tick take
// space.
bool CDropListBoxWnd::ItemTextFits(int index) const {
    const DropListItems& items = combo->Items();
    if (!items.IsValid(index))
        return true;
    const DropListItem& item = items.Item(index);
    const bool has_picture = item.picture >= 0;
    const int available =
        DropItemTextWidth(width(), has_picture, combo->icon_size.width(), index == items.CurrentIndex());
    return QFontMetrics(combo->item_font).horizontalAdvance(item.text) <= available;
}

// Invalid indexes become -1. An unchanged index returns early, so moving within one row does not
// restart the tooltip delay. Any real change stops a pending tooltip, then either arms it with the
// new row's text or clears the text and hides a visible tooltip.
void CDropListBoxWnd::SetHotIndex(int index) {
    if (!combo->Items().IsValid(index))
        index = -1;
    if (index == hot_index)
        return;
    hot_index = index;
    update();
    tooltip_timer.stop();
    if (hot_index >= 0 && !ItemTextFits(hot_index)) {
        tooltip_text = PlainToolTip(combo->Items().Item(hot_index).text);
        tooltip_timer.start(kTooltipShowDelayMs);
    } else {
        tooltip_text.clear();
        QToolTip::hideText();
    }
}

// The rectangle passed is the hot row, so Qt hides the tooltip once the cursor leaves that row.
void CDropListBoxWnd::ShowTooltip() {
    if (tooltip_text.isEmpty() || hot_index < 0)
        return;
    QToolTip::showText(QCursor::pos(), tooltip_text, this, ItemRect(hot_index), kTooltipVisibleMs);
}

// Only rows that meet the dirty rectangle are drawn; each row's highlight, text colour and tick
// come from SelectDropItemLook.
void CDropListBoxWnd::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.fillRect(rect(), combo->list_background);
    painter.setFont(combo->item_font);
    const DropListItems& items = combo->Items();
    const QSize icon = combo->icon_size;
    for (int i = 0; i < items.Count(); ++i) {
        const QRect row = ItemRect(i);
        if (!row.intersects(event->rect()))
            continue;
        const DropListItem& item = items.Item(i);
        const bool current = i == items.CurrentIndex();
        const DropItemLook look = SelectDropItemLook(item.enabled, i == hot_index, current);
        if (look.highlight_background) {
            painter.save();
            painter.setRenderHint(QPainter::Antialiasing);
            QPainterPath path;
            // The highlight sits 4 px inside the row's sides and 2 px inside its top and bottom.
            path.addRoundedRect(QRectF(row.adjusted(4, 2, -4, -2)), combo->corner_radius,
                                combo->corner_radius);
            painter.fillPath(path, combo->highlight_background);
            painter.restore();
        }
        int text_left = row.left() + combo->text_inset;
        // A picture is drawn only when its index lies inside item_pictures. With inset 8 and an 18
        // px icon, the icon covers x 8 to 25 and the text starts at 34.
        const bool has_picture =
            item.picture >= 0 && item.picture < static_cast<int>(combo->item_pictures.size());
        if (has_picture) {
            const QRect icon_rect(text_left, row.center().y() - icon.height() / 2, icon.width(),
                                  icon.height());
            painter.drawImage(icon_rect, combo->item_pictures[static_cast<size_t>(item.picture)]);
            text_left = icon_rect.right() + 1 + combo->text_inset;
        }
        QColor text_color = combo->normal_text;
        if (look.text == DropItemLook::DisabledText)
            text_color = combo->disabled_text;
        else if (look.text == DropItemLook::HighlightText)
            text_color = combo->highlight_text;
        int text_right = row.right() - combo->text_inset;
        // The tick sits at the right edge, inset like the text, and the text's right end moves to
        // left of it.
        if (look.tick) {
            const QRect tick_box(row.right() - combo->text_inset - icon.width(),
                                 row.center().y() - icon.height() / 2, icon.width(), icon.height());
            DrawTick(painter, tick_box, combo->highlight_text);
            text_right = tick_box.left() - combo->text_inset;
        }
        // The width is kept at zero or more, so a row too narrow for its text draws nothing
        // instead of getting a negative rectangle.
        const QRect text_rect(text_left, row.top(), std::max(text_right - text_left + 1, 0), row.height());
        painter.setPen(text_color);
        const QString shown = painter.fontMetrics().elidedText(item.text, Qt::ElideRight, text_rect.width());
        painter.drawText(text_rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
        // Separators go between rows only, not under the last, on each row's bottom pixel line, 12
        // px in from both sides.
        if (i + 1 < items.Count())
            painter.fillRect(QRect(row.left() + 12, row.bottom(), row.width() - 24, 1),
                             combo->separator_color);
    }
}

void CDropListBoxWnd::mouseMoveEvent(QMouseEvent* event) {
    SetHotIndex(ItemAt(event->position().toPoint()));
    QWidget::mouseMoveEvent(event);
}

// Only the left button acts; a click on a disabled row leaves the list open and emits nothing.
void CDropListBoxWnd::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    const int index = ItemAt(event->position().toPoint());
    if (index >= 0 && combo->Items().Item(index).enabled)
        emit itemActivated(index);
}

// Clearing the hot row also stops a pending tooltip and hides a shown one.
void CDropListBoxWnd::leaveEvent(QEvent* event) {
    SetHotIndex(-1);
    QWidget::leaveEvent(event);
}

}  // namespace provix
