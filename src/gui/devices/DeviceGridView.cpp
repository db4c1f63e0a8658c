/*
 * Sets up the table view for the grid. It installs its own header and delegate, both sharing the
 * view's look and images, fixes row heights and column widths, and turns off selection, editing
 * and focus. Clicks on cells and on the header both become GridClicked in grid rows: cells are
 * shifted by one and header sections are row 0. The pointer's row is kept in hover_row; only the
 * old and new rows are repainted when it changes, and it is cleared when the pointer leaves or the
 * model resets.
 */
#include "gui/devices/DeviceGridView.h"

#include "gui/devices/DeviceGridDelegate.h"
#include "gui/devices/DeviceGridHeader.h"
#include "gui/devices/DeviceGridTableModel.h"

#include <QMouseEvent>

namespace provix {

DeviceGridView::DeviceGridView(DeviceGridTableModel* grid_model, const DeviceGridLook& grid_look,
                               QWidget* parent)
    : QTableView(parent), look(grid_look) {
    // The header and delegate get this view's own look and images members, not the constructor
    // argument, which need not outlive the view.
    header = new DeviceGridHeader(look, images, this);
    setHorizontalHeader(header);
    setModel(grid_model);
    setItemDelegate(new DeviceGridDelegate(look, images, this));

    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setDefaultSectionSize(kRowHeight);
    // One width per column: 63 + 232 + 341 + 127 = 763 pixels in all.
    for (int column = 0; column < kGridColumnCount; ++column)
        setColumnWidth(column, kColumnWidths[column]);

    setShowGrid(false);  // the delegate draws the horizontal lines
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::NoSelection);
    setFocusPolicy(Qt::NoFocus);
    setSortingEnabled(false);
    setWordWrap(false);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setFrameShape(QFrame::NoFrame);
    // Without tracking, mouseMoveEvent would arrive only while a button is held, and the hover row
    // and cursor would not follow the pointer.
    setMouseTracking(true);

    QPalette colours = palette();
    colours.setColor(QPalette::Base, look.background);
    colours.setColor(QPalette::Window, look.background);
    setPalette(colours);
    // The area below the last row is filled with look.background through the Base and Window
    // colours set above.
    viewport()->setAutoFillBackground(true);

    // The view's index is a model row, so adding 1 turns it into a grid row.
    connect(this, &QTableView::clicked, this,
            [this](const QModelIndex& index) { emit GridClicked(index.row() + 1, index.column()); });
    connect(header, &QHeaderView::sectionClicked, this,
            [this](int section) { emit GridClicked(0, section); });
    // A rebuild may leave the pointer over another row or none.
    connect(grid_model, &QAbstractItemModel::modelReset, this, [this] { SetHoverRow(-1); });
}

bool DeviceGridView::IsClickableColumn(int column) {
    return column == kTickColumn || column == kStatusColumn;
}

void DeviceGridView::mouseMoveEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    // The pointer is off every row, for example below the last one, so the row is -1 and nothing
    // stays highlighted.
    SetHoverRow(index.isValid() ? index.row() : -1);
    viewport()->setCursor(index.isValid() && IsClickableColumn(index.column()) ? Qt::PointingHandCursor
                                                                               : Qt::ArrowCursor);
    QTableView::mouseMoveEvent(event);
}

bool DeviceGridView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::Leave) {
        SetHoverRow(-1);
        // Unsetting the cursor drops the hand cursor, so the viewport falls back to its inherited
        // cursor.
        viewport()->unsetCursor();
    }
    return QTableView::viewportEvent(event);
}

void DeviceGridView::SetHoverRow(int row) {
    // Moving within one row repaints nothing.
    if (row == hover_row)
        return;
    const int previous = hover_row;
    hover_row = row;
    // The old row and the new row are repainted, and -1 is skipped. rowViewportPosition takes
    // scrolling into account. Moving from row 2 to row 3 repaints two strips, each 48 pixels tall
    // and as wide as the viewport.
    for (int changed : {previous, row})
        if (changed >= 0)
            viewport()->update(
                QRect(0, rowViewportPosition(changed), viewport()->width(), rowHeight(changed)));
}

}  // namespace provix
