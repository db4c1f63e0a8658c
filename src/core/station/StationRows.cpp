/*
 * Chooses and checks which master-sheet row each device gets, from the sheet's rows and the
 * state's bindings. RowFor picks a row for a device in order of preference and FreeRowsLeft counts
 * the rows it could still hand out, while CheckBindings tests a loaded state against an edited
 * sheet. Every search is a linear pass over the rows or the devices.
 */
#include "core/station/StationRows.h"

#include <algorithm>

namespace provix {
namespace {

const MasterRow* RowNaming(const std::vector<MasterRow>& rows, const std::string& mac) {
    const auto found =
        std::find_if(rows.begin(), rows.end(), [&mac](const MasterRow& row) { return row.mac == mac; });
    return found == rows.end() ? nullptr : &*found;
}

// A row naming a MAC is never free, even while that device has not been seen.
bool Free(const MasterRow& row, const StationState& state) {
    return row.mac.empty() && !state.RowBound(row.row);
}

}  // namespace

const MasterRow* RowNumbered(const std::vector<MasterRow>& rows, int number) {
    const auto found =
        std::find_if(rows.begin(), rows.end(), [number](const MasterRow& row) { return row.row == number; });
    return found == rows.end() ? nullptr : &*found;
}

const MasterRow* RowFor(const std::vector<MasterRow>& rows, const StationState& state,
                        const std::string& mac) {
    // A binding wins even when its row has since left the sheet: the result is then null rather
    // than another row, a case CheckBindings reports.
    for (const StationDevice& device : state.devices) {
        if (device.mac == mac) {
            return RowNumbered(rows, device.row);
        }
    }
    if (const MasterRow* own = RowNaming(rows, mac)) {
        return own;
    }
    const auto free =
        std::find_if(rows.begin(), rows.end(), [&state](const MasterRow& row) { return Free(row, state); });
    return free == rows.end() ? nullptr : &*free;
}

std::size_t FreeRowsLeft(const std::vector<MasterRow>& rows, const StationState& state) {
    return static_cast<std::size_t>(
        std::count_if(rows.begin(), rows.end(), [&state](const MasterRow& row) { return Free(row, state); }));
}

Problem CheckBindings(const std::vector<MasterRow>& rows, const StationState& state) {
    for (const StationDevice& device : state.devices) {
        const std::string row_text = "row " + std::to_string(device.row);
        const MasterRow* bound = RowNumbered(rows, device.row);
        if (bound == nullptr) {
            return {row_text + " of the master sheet, bound to " + device.mac + ", is gone or empty",
                    "put the row back, or remove the state file to start the sheet afresh"};
        }
        if (!bound->mac.empty() && bound->mac != device.mac) {
            return {
                row_text + " of the master sheet was bound to " + device.mac + " but now names " + bound->mac,
                "give " + bound->mac + " another row"};
        }
        // For example, a device bound to row 5 while row 9 now names its MAC.
        if (const MasterRow* own = RowNaming(rows, device.mac); own != nullptr && own != bound) {
            return {device.mac + " is bound to " + row_text + " but row " + std::to_string(own->row) +
                        " of the master sheet names it",
                    "remove the MAC from row " + std::to_string(own->row)};
        }
    }
    return {};
}

}  // namespace provix
