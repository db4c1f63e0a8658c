/*
 * Paints each body cell of the device grid from the table model's roles. It fills the background,
 * using the hover colour when the row is the view's HoverRow, then draws the bottom line. Next it
 * draws the picture selected by GridImageRole, a VerifyImageRole mark kMarkOffset further right,
 * and the display text. The look and images are held by reference and must outlive the delegate.
 */
#include "gui/devices/DeviceGridDelegate.h"

#include "gui/devices/DeviceGridImages.h"
#include "gui/devices/DeviceGridTableModel.h"
#include "gui/devices/DeviceGridView.h"

#include <QPainter>

namespace provix {

DeviceGridDelegate::DeviceGridDelegate(const DeviceGridLook& grid_look, const DeviceGridImages& grid_images,
                                       DeviceGridView* grid_view)
    : QStyledItemDelegate(grid_view), look(grid_look), images(grid_images), view(grid_view) {}

void DeviceGridDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
    // save/restore keeps this cell's pen and font from leaking into the next cell painted.
    painter->save();
    const QRect rect = option.rect;
    painter->fillRect(rect, index.row() == view->HoverRow() ? look.hover : look.cell_background);
    painter->setPen(look.line);
    painter->drawLine(rect.bottomLeft(), rect.bottomRight());

    const QRect content = rect.adjusted(DeviceGridView::kCellMargin, 0, -DeviceGridView::kCellMargin, 0);
    // When the role's index gives a null image, no picture is drawn and only the text is painted.
    const QImage& picture = images.Image(index.data(DeviceGridTableModel::GridImageRole).toInt());
    if (!picture.isNull())
        painter->drawImage(content.left(), content.top() + (content.height() - picture.height()) / 2,
                           picture);

    // Beside the verdict, whose place it never takes.
    const QImage& mark = images.Image(index.data(DeviceGridTableModel::VerifyImageRole).toInt());
    if (!mark.isNull())
        painter->drawImage(content.left() + kMarkOffset,
                           content.top() + (content.height() - mark.height()) / 2, mark);

    painter->setFont(look.cell_font);
    painter->setPen(look.text);
    const QString text = index.data(Qt::DisplayRole).toString();
    painter->drawText(content, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      painter->fontMetrics().elidedText(text, Qt::ElideRight, content.width()));
    painter->restore();
}

QSize DeviceGridDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
    // The width comes from the view's column and the height is the fixed row height; the style
    // option is ignored.
    return QSize(view->columnWidth(index.column()), DeviceGridView::kRowHeight);
}

}  // namespace provix
