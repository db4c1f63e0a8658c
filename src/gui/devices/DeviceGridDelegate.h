#pragma once

#include "gui/devices/DeviceGridLook.h"

#include <QStyledItemDelegate>

namespace provix {

class DeviceGridImages;
class DeviceGridView;

// Paints a body cell: white or hover background, the cell's picture or text on the left,
// vertically centred on one line (a status cell's verification mark beside its picture), and the
// horizontal line under the row.
class DeviceGridDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    // Where a verification mark starts, from the left of the status picture: a picture and a gap on.
    static constexpr int kMarkOffset = 32;

    DeviceGridDelegate(const DeviceGridLook& look, const DeviceGridImages& images, DeviceGridView* view);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    const DeviceGridLook& look;
    const DeviceGridImages& images;
    DeviceGridView* view;
};

}  // namespace provix
