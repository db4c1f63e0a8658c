/*
 * Adapts DeviceGridModel to Qt's table model. The grid's three callbacks become reset and change
 * signals, and data and headerData answer by asking the grid. Model row r is grid row r + 1,
 * because grid row 0 is the header; the header's tick picture is served by headerData. Cells give
 * display text, two image roles that carry GridImage values as ints, and a tooltip with the
 * verification text.
 */
#include "gui/devices/DeviceGridTableModel.h"

#include "core/language/Translation.h"

namespace provix {

DeviceGridTableModel::DeviceGridTableModel(CSqlManagement* store, QObject* parent)
    : QAbstractTableModel(parent), grid(store) {
    // The grid brackets a rebuild with these two callbacks, so beginResetModel and endResetModel
    // always come in pairs and the view drops its old rows.
    grid.about_to_rebuild = [this] { beginResetModel(); };
    grid.rebuilt = [this] { endResetModel(); };
    grid.changed = [this] {
        // A change marks the whole table as changed. The guard skips dataChanged for an empty
        // grid, where index(-1, ...) would be invalid. The header is refreshed either way, because
        // its tick picture can change even with no rows.
        if (grid.RowCount() > 0)
            emit dataChanged(index(0, 0), index(grid.RowCount() - 1, kGridColumnCount - 1));
        emit headerDataChanged(Qt::Horizontal, 0, kGridColumnCount - 1);
    };
}

int DeviceGridTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : grid.RowCount();
}

int DeviceGridTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kGridColumnCount;
}

QVariant DeviceGridTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid())
        return {};
    // Shifts past the header row. View row 0 is grid row 1, so its number column shows "1".
    const int row = index.row() + 1;
    switch (role) {
        case Qt::DisplayRole:
            if (index.column() == kNumberColumn)
                return QString::number(row);
            if (index.column() == kMacColumn)
                return QString::fromStdString(grid.Mac(row));
            return QString();
        case GridImageRole:
            if (index.column() == kTickColumn)
                return static_cast<int>(grid.TickImage(row));
            if (index.column() == kStatusColumn)
                return static_cast<int>(grid.StatusImage(row));
            // Any other column reports IMG_NONE, so no picture is drawn in it.
            return static_cast<int>(IMG_NONE);
        case VerifyImageRole:
            // The verification mark exists only in the status column.
            return static_cast<int>(index.column() == kStatusColumn ? grid.VerifyMark(row) : IMG_NONE);
        case Qt::ToolTipRole:
            if (index.column() == kStatusColumn)
                if (const DeviceVerification* verification = grid.Verification(row))
                    return VerificationText(*verification);
            return {};
        default:
            return {};
    }
}

// NothingToCheck falls through to an empty string, so such a device shows no tooltip. For Differs,
// the list of differing fields follows the translated label after a space.
QString VerificationText(const DeviceVerification& verification) {
    switch (verification.outcome) {
        case VerifyOutcome::Verifying:
            return QString::fromStdString(TranslateText("Verifying\u2026"));
        case VerifyOutcome::Verified:
            return QString::fromStdString(TranslateText("Verified"));
        case VerifyOutcome::Differs:
            return QString::fromStdString(TranslateText("Wi-Fi differs:") + " " +
                                          FieldList(verification.differing));
        case VerifyOutcome::NotSeenAgain:
            return QString::fromStdString(TranslateText("Not seen again"));
        case VerifyOutcome::NothingToCheck:
            break;
    }
    return {};
}

QVariant DeviceGridTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= kGridColumnCount)
        return {};
    if (role == Qt::DisplayRole) {
        // Titles are indexed by section. The tick column shows a picture rather than a title, so
        // its empty entry is never translated.
        static const char* const titles[kGridColumnCount] = {"", "No.", "MAC Address", "Status"};
        return section == kTickColumn ? QString() : QString::fromStdString(TranslateText(titles[section]));
    }
    if (role == GridImageRole)
        return static_cast<int>(section == kTickColumn ? grid.HeaderImage() : IMG_NONE);
    return {};
}

Qt::ItemFlags DeviceGridTableModel::flags(const QModelIndex& index) const {
    // Cells are never edited or selected; clicks still arrive as the view's clicked signal.
    return index.isValid() ? Qt::ItemIsEnabled : Qt::NoItemFlags;
}

}  // namespace provix
