/*
 * A custom-drawn drop-down field. items holds the entries and the current index. The widget paints
 * the field with the current item's picture and text, and drop_list is the popup whose list box is
 * repainted after item changes. ShowDropList sets dropped and pops the list up; HideDropList only
 * hides it, and dropped is cleared in OnDropListHidden, which must run once the popup is gone.
 * Keys and the wheel step through items with NextSelectable.
 */
#include "gui/ui/CCustomComboBox.h"

#include "gui/ui/CDropListBoxWnd.h"
#include "gui/ui/CDropListWnd.h"
#include "gui/ui/SkinResources.h"

#include <QEnterEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QWheelEvent>

namespace provix {

CCustomComboBox::CCustomComboBox(QWidget* parent)
    : QWidget(parent), item_font(SkinFont(QStringLiteral("Microsoft YaHei"), 15, 0)) {
    // Strong focus lets tabbing and clicking give the field focus, which keyPressEvent needs.
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    // The popup is parented to this combo box, so it is destroyed with it.
    drop_list = new CDropListWnd(this);
}

CCustomComboBox::~CCustomComboBox() = default;

int CCustomComboBox::AddItem(const QString& text, int value) {
    const int index = items.AddItem(text, value);
    drop_list->ListBox()->update();
    return index;
}

bool CCustomComboBox::RemoveItem(int index) {
    // The signal is emitted only if the removal moved the current index, and it carries the new
    // index.
    const int before = items.CurrentIndex();
    if (!items.RemoveItem(index))
        return false;
    update();
    drop_list->ListBox()->update();
    if (items.CurrentIndex() != before)
        emit currentIndexChanged(items.CurrentIndex());
    return true;
}

void CCustomComboBox::ResetItems() {
    const int before = items.CurrentIndex();
    items.ResetItems();
    update();
    drop_list->ListBox()->update();
    // Resetting a combo box with nothing selected emits nothing.
    if (before != -1)
        emit currentIndexChanged(-1);
}

bool CCustomComboBox::SetItemEnabled(int index, bool enabled) {
    if (!items.SetItemEnabled(index, enabled))
        return false;
    drop_list->ListBox()->update();
    return true;
}

bool CCustomComboBox::SetItemPicture(int index, int picture) {
    if (!items.SetItemPicture(index, picture))
        return false;
    update();
    drop_list->ListBox()->update();
    return true;
}

bool CCustomComboBox::SetCurrentIndex(int index) {
    const int before = items.CurrentIndex();
    // When items rejects the index, nothing is repainted and no signal is sent.
    if (!items.SetCurrentIndex(index))
        return false;
    update();
    drop_list->ListBox()->update();
    if (index != before)
        emit currentIndexChanged(index);
    return true;
}

bool CCustomComboBox::SetArrowImages(const QString& normal, const QString& hover_path,
                                     const QString& dropped_path, const QString& disabled) {
    QImage normal_image = LoadSkinImage(normal);
    if (normal_image.isNull())
        return false;
    // Only the normal picture is required. The other three may be null, and ArrowImage then uses
    // the normal one.
    arrow_images = {normal_image, LoadSkinImage(hover_path), LoadSkinImage(dropped_path),
                    LoadSkinImage(disabled)};
    update();
    return true;
}

QImage CCustomComboBox::ArrowImage(ArrowState state) const {
    // A missing state picture falls back to slot 0, the normal arrow.
    const QImage& own = arrow_images[static_cast<size_t>(state)];
    return own.isNull() ? arrow_images[0] : own;
}

ArrowState CCustomComboBox::CurrentArrowState() const {
    return SelectArrowState(isEnabled(), dropped, hover);
}

QRect CCustomComboBox::ArrowRect() const {
    // The arrow takes the rightmost arrow_width pixels at full height. The text rectangle stops
    // where the arrow begins.
    return QRect(width() - arrow_width, 0, arrow_width, height());
}

QSize CCustomComboBox::sizeHint() const {
    return QSize(160, field_height);
}

void CCustomComboBox::ShowDropList() {
    if (dropped || !isEnabled())
        return;
    dropped = true;
    update();
    drop_list->Popup();
}

void CCustomComboBox::HideDropList() {
    if (dropped)
        drop_list->hide();
}

void CCustomComboBox::OnDropListHidden() {
    dropped = false;
    update();
}

void CCustomComboBox::DrawArrow(QPainter& painter) const {
    const QRect area = ArrowRect();
    const QImage image = ArrowImage(CurrentArrowState());
    if (!image.isNull()) {
        // Centres the picture in the arrow area. For example, a 10-pixel picture in a 24-pixel
        // area starts 7 pixels in.
        const QPoint top_left(area.left() + (area.width() - image.width()) / 2,
                              area.top() + (area.height() - image.height()) / 2);
        painter.drawImage(top_left, image);
        return;
    }
    // Without an arrow picture: a small downward triangle in the text colour.
    const QPointF c = QRectF(area).center();
    // The triangle is 9 pixels wide and 5.5 tall, around the arrow area's centre.
    const QPointF triangle[] = {{c.x() - 4.5, c.y() - 2.5}, {c.x() + 4.5, c.y() - 2.5}, {c.x(), c.y() + 3}};
    // save and restore keep the triangle's brush and hints out of the rest of paintEvent.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(isEnabled() ? normal_text : disabled_text);
    painter.drawPolygon(triangle, 3);
    painter.restore();
}

void CCustomComboBox::paintEvent(QPaintEvent*) {
    // Painted into a pixmap and copied in one step so the field never flickers; the parent
    // shows through the rounded corners.
    QPixmap canvas(size() * devicePixelRatioF());
    // The canvas is sized in device pixels so it stays sharp on dense screens. For example, 160 by
    // 32 at ratio 2 gives 320 by 64.
    canvas.setDevicePixelRatio(devicePixelRatioF());
    canvas.fill(Qt::transparent);
    {
        // The block ends this painter before the finished canvas is copied to the widget.
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::Antialiasing);
        // The half-pixel inset places the 1-pixel border on whole pixels inside the widget.
        const QRectF field = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(Qt::NoPen);
        painter.setBrush(field_background);
        painter.drawRoundedRect(field, corner_radius, corner_radius);

        DrawArrow(painter);

        int text_left = text_inset;
        const int current = items.CurrentIndex();
        if (current >= 0) {
            const DropListItem& item = items.Item(current);
            // A negative or out-of-range picture number draws no icon, and the text starts at
            // text_inset.
            if (item.picture >= 0 && item.picture < static_cast<int>(item_pictures.size())) {
                const QRect icon_rect(text_left, (height() - icon_size.height()) / 2, icon_size.width(),
                                      icon_size.height());
                painter.drawImage(icon_rect, item_pictures[static_cast<size_t>(item.picture)]);
                // With text_inset 4 and a 16-pixel icon, the icon spans 4 to 19 and the text
                // starts at 4 + 16 + 4 = 24.
                text_left = icon_rect.right() + 1 + text_inset;
            }
        }
        // The width is clamped at zero, so a very narrow widget gets an empty text area rather
        // than a negative one.
        const QRect text_rect(text_left, 0, std::max(width() - arrow_width - text_left, 0), height());
        painter.setFont(item_font);
        // The hint colour is used whenever nothing is selected, enabled or not.
        painter.setPen(current >= 0 ? (isEnabled() ? normal_text : disabled_text) : hint_text_color);
        const QString text = current >= 0 ? items.Item(current).text : hint_text;
        painter.drawText(text_rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         painter.fontMetrics().elidedText(text, Qt::ElideRight, text_rect.width()));

        painter.setBrush(Qt::NoBrush);
        // The border is drawn last so the icon and text never cover it. It uses the active colour
        // while the list is open or the pointer is over the field.
        painter.setPen(QPen(dropped || hover ? border_active : border_normal, 1));
        painter.drawRoundedRect(field, corner_radius, corner_radius);
    }
    QPainter(this).drawPixmap(0, 0, canvas);
}

void CCustomComboBox::mousePressEvent(QMouseEvent* event) {
    // Other buttons are ignored and do not reach the base class.
    if (event->button() != Qt::LeftButton)
        return;
    setFocus(Qt::MouseFocusReason);
    // A left click toggles the popup.
    if (dropped)
        HideDropList();
    else
        ShowDropList();
}

void CCustomComboBox::keyPressEvent(QKeyEvent* event) {
    const bool alt = event->modifiers() & Qt::AltModifier;
    switch (event->key()) {
        case Qt::Key_F4:
        case Qt::Key_Space:
            ShowDropList();
            break;
        case Qt::Key_Down:
        case Qt::Key_Up:
            if (alt) {
                ShowDropList();
            } else {
                // Plain Up and Down change the selection without opening the list. A negative
                // result means there is no selectable item in that direction.
                const int next =
                    items.NextSelectable(items.CurrentIndex(), event->key() == Qt::Key_Down ? 1 : -1);
                if (next >= 0)
                    SetCurrentIndex(next);
            }
            break;
        default:
            // Other keys go to QWidget, so they are not accepted here.
            QWidget::keyPressEvent(event);
            return;
    }
    event->accept();
}

void CCustomComboBox::wheelEvent(QWheelEvent* event) {
    // A zero vertical delta, as with a purely horizontal wheel, is ignored and left to other
    // widgets.
    const int delta = event->angleDelta().y();
    if (delta == 0) {
        event->ignore();
        return;
    }
    // Scrolling down (a negative delta) moves to the next item.
    const int next = items.NextSelectable(items.CurrentIndex(), delta < 0 ? 1 : -1);
    if (next >= 0)
        SetCurrentIndex(next);
    event->accept();
}

void CCustomComboBox::enterEvent(QEnterEvent* event) {
    // hover drives both the arrow state and the border colour, so the field is repainted.
    hover = true;
    update();
    QWidget::enterEvent(event);
}

void CCustomComboBox::leaveEvent(QEvent* event) {
    hover = false;
    update();
    QWidget::leaveEvent(event);
}

void CCustomComboBox::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange) {
        // Disabling the field closes an open popup before it repaints in the disabled look.
        if (!isEnabled())
            HideDropList();
        update();
    }
    QWidget::changeEvent(event);
}

}  // namespace provix
