/*
 * A horizontal header for the device grid with fixed-size, clickable sections at a fixed height.
 * Each section is painted with the title background, a bottom line, an optional picture from the
 * model's GridImageRole header data, and the title text. The column the grid is sorted on also
 * gets a direction triangle. The header stores no sort state: each paint reads it from the table
 * model's Grid().
 */
#include "gui/devices/DeviceGridHeader.h"

#include "gui/devices/DeviceGridImages.h"
#include "gui/devices/DeviceGridTableModel.h"
#include "gui/devices/DeviceGridView.h"

#include <QPainter>
#include <QPolygon>

namespace provix {

DeviceGridHeader::DeviceGridHeader(const DeviceGridLook& grid_look, const DeviceGridImages& grid_images,
                                   QWidget* parent)
    : QHeaderView(Qt::Horizontal, parent), look(grid_look), images(grid_images) {
    setSectionsClickable(true);
    setHighlightSections(false);
    setSectionResizeMode(QHeaderView::Fixed);
    setStretchLastSection(false);
    setCursor(Qt::PointingHandCursor);
    // The header height is fixed here and again in sizeHint, so neither the widget nor a layout
    // takes the style's default height.
    setFixedHeight(DeviceGridView::kHeaderHeight);
}

QSize DeviceGridHeader::sizeHint() const {
    QSize size = QHeaderView::sizeHint();
    size.setHeight(DeviceGridView::kHeaderHeight);
    return size;
}

const DeviceGridTableModel* DeviceGridHeader::GridModel() const {
    // This gives null when no model is set or the model is not a DeviceGridTableModel; the sort
    // arrow is then skipped.
    return qobject_cast<const DeviceGridTableModel*>(model());
}

void DeviceGridHeader::paintSection(QPainter* painter, const QRect& rect, int section) const {
    painter->save();
    painter->fillRect(rect, look.title_background);
    painter->setPen(look.line);
    painter->drawLine(rect.bottomLeft(), rect.bottomRight());

    const QRect content = rect.adjusted(DeviceGridView::kCellMargin, 0, -DeviceGridView::kCellMargin, 0);
    // The header data's integer picks the picture from the shared images; a null image leaves only
    // the text.
    const int image =
        model()->headerData(section, Qt::Horizontal, DeviceGridTableModel::GridImageRole).toInt();
    const QImage& picture = images.Image(image);
    if (!picture.isNull())
        painter->drawImage(content.left(), content.top() + (content.height() - picture.height()) / 2,
                           picture);

    painter->setFont(look.title_font);
    painter->setPen(look.title_text);
    painter->drawText(content, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      model()->headerData(section, Qt::Horizontal, Qt::DisplayRole).toString());

    const DeviceGridTableModel* grid_model = GridModel();
    // The triangle is drawn on the sorted section only.
    if (grid_model != nullptr && grid_model->Grid().SortColumn() == section) {
        // A small triangle at the right edge: up for ascending, down for descending.
        const int cx = rect.right() - 16;
        const int cy = rect.center().y();
        QPolygon arrow;
        if (grid_model->Grid().SortIndicatorAscending())
            arrow << QPoint(cx - 4, cy + 2) << QPoint(cx + 4, cy + 2) << QPoint(cx, cy - 3);
        else
            arrow << QPoint(cx - 4, cy - 2) << QPoint(cx + 4, cy - 2) << QPoint(cx, cy + 3);
        // Antialiasing with no pen gives a filled triangle in the title text colour; the restore
        // below undoes these settings for the next section.
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(look.title_text);
        painter->drawPolygon(arrow);
    }
    painter->restore();
}

}  // namespace provix
