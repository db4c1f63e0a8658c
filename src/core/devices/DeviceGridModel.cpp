/*
 * Keeps the devices grid in memory (rows, tick boxes, counters, sort state and verification marks)
 * and reports each change to a view through the about_to_rebuild, rebuilt and changed callbacks.
 * RefreshList reads the rows from the results store and, when asked to rebuild, passes them to
 * FillGrid, which sets each row's status icon and clears every tick. Clicks and the monitor's
 * polls then change row_ticked and ticked_count, and RecomputeHeader brings row_ticked[0] back in
 * line with them. Verification marks are kept in a separate map keyed by MAC, not in the rows.
 */
#include "core/devices/DeviceGridModel.h"

#include "core/devices/CSqlManagement.h"

#include <algorithm>

namespace provix {

GridImage ResultImage(int result) {
    switch (result) {
        case ResultSuccess:
            return IMG_SUCCESS;
        case ResultFailed:
            return IMG_ERROR;
        case ResultInProgress:
            return IMG_OPERATING;
        default:
            return IMG_NONE;
    }
}

// NothingToCheck, and any value outside the listed outcomes, reaches the IMG_NONE return below.
GridImage VerifyImage(VerifyOutcome outcome) {
    switch (outcome) {
        case VerifyOutcome::Verifying:
            return IMG_VERIFYING;
        case VerifyOutcome::Verified:
            return IMG_VERIFIED;
        case VerifyOutcome::Differs:
            return IMG_WIFI_DIFFERS;
        case VerifyOutcome::NotSeenAgain:
            return IMG_NOT_SEEN;
        case VerifyOutcome::NothingToCheck:
            break;
    }
    return IMG_NONE;
}

DeviceGridModel::DeviceGridModel(CSqlManagement* results_store) : store(results_store) {}

void DeviceGridModel::RefreshList(bool rebuild, bool ascending, int column) {
    std::vector<ap_info_stu> list;
    int count = 0;
    int successes = 0;
    int failures = 0;
    // A failed query leaves the list empty and the counters at zero.
    if (store != nullptr)
        store->QueryDevices(list, count, successes, failures, ascending, column);
    // The indicator shows the order the rows are in, so only a rebuild moves it: a recount
    // asks with the direction of the next click, which the rows do not have yet.
    if (rebuild) {
        FillGrid(list);
        sort_column = column;
        sort_indicator_ascending = ascending;
    }
    // The counters follow every query, rebuild or not, so the monitor's recount (rebuild false)
    // keeps SuccessCount and FailCount current while the rows and their ticks stay as they are.
    success_count = successes;
    fail_count = failures;
    NotifyChanged();
}

void DeviceGridModel::FillGrid(const std::vector<ap_info_stu>& list) {
    // Fired before rows.clear() so that a view can let go of the old rows while they still exist.
    if (about_to_rebuild)
        about_to_rebuild();
    rows.clear();
    rows.reserve(list.size());
    for (const ap_info_stu& info : list) {
        // The record holds the statuses the query just read, so its result needs no second query.
        const DeviceResult result =
            CSqlManagement::ComputeResult(info.para_status, info.logo_status, info.antitheft_status);
        rows.push_back({info.mac, ResultImage(result)});
    }
    // One slot per device plus slot 0 for the header: 3 devices give {kHeaderNoneTicked, 0, 0, 0}.
    // The previous ticks are dropped, so each re-sort unticks every row.
    row_ticked.assign(rows.size() + 1, 0);
    row_ticked[0] = kHeaderNoneTicked;
    ticked_count = 0;
    if (rebuilt)
        rebuilt();
}

void DeviceGridModel::OnGridClick(int row, int column) {
    if (row == 0 && (column == kMacColumn || column == kStatusColumn)) {
        // The first click on a column repeats the current direction; each later one reverses it.
        RefreshList(true, sort_ascending, column);
        sort_ascending = !sort_ascending;
    } else if (row == 0 && column == kTickColumn) {
        // The header box toggles between all and none. From None it ticks every slot; from Some or
        // All it clears every slot, so one click on a partly ticked grid unticks all of it.
        if (row_ticked[0] == kHeaderNoneTicked) {
            std::fill(row_ticked.begin(), row_ticked.end(), 1);
            // Slot 0 is also set to 1 by the fill, but RecomputeHeader overwrites it. With no
            // rows, ticked_count stays 0 and the header returns to None.
            ticked_count = RowCount();
        } else {
            std::fill(row_ticked.begin(), row_ticked.end(), 0);
            ticked_count = 0;
        }
    } else if (ValidRow(row) && column == kTickColumn) {
        if (row_ticked[row] == 1) {
            row_ticked[row] = 0;
            if (ticked_count > 0)
                --ticked_count;
        } else {
            row_ticked[row] = 1;
            ++ticked_count;
        }
    }
    // Also runs after a sort, where FillGrid has already zeroed the ticks, so the header shows
    // None.
    RecomputeHeader();
    NotifyChanged();
}

const SelectionQueue& DeviceGridModel::BuildSelectionQueue() {
    selection_queue.clear();
    // Grid row r is rows[r - 1], so the queue follows the current sort order.
    for (int row = 1; row <= RowCount(); ++row) {
        if (row_ticked[row] == 1)
            selection_queue.push_back({rows[row - 1].mac});
    }
    return selection_queue;
}

void DeviceGridModel::UpdateRowStatus(const std::string& mac, DeviceResult result) {
    // Every poll unticks the whole grid, found or not.
    std::fill(row_ticked.begin(), row_ticked.end(), 0);
    ticked_count = 0;
    ShowRowStatus(mac, result);
}

void DeviceGridModel::ShowRowStatus(const std::string& mac, DeviceResult result) {
    const auto found = std::find_if(rows.begin(), rows.end(), [&](const Row& r) { return r.mac == mac; });
    // A MAC that no row shows leaves the rows unchanged, but the view is still notified.
    if (found != rows.end())
        found->status_image = ResultImage(result);
    NotifyChanged();
}

void DeviceGridModel::ClearStatusIcons() {
    for (Row& row : rows)
        row.status_image = IMG_NONE;
    NotifyChanged();
}

void DeviceGridModel::ShowVerification(const std::vector<DeviceVerification>& results) {
    for (const DeviceVerification& result : results) {
        // NothingToCheck removes an earlier mark so the row shows none again; any other outcome
        // replaces the stored entry for that MAC, even for a MAC no row shows.
        if (result.outcome == VerifyOutcome::NothingToCheck)
            verifications.erase(result.mac);
        else
            verifications[result.mac] = result;
    }
    NotifyChanged();
}

void DeviceGridModel::ClearVerification() {
    // Returns early so that clearing an already empty set does not notify the view.
    if (verifications.empty())
        return;
    verifications.clear();
    NotifyChanged();
}

const DeviceVerification* DeviceGridModel::Verification(int row) const {
    if (!ValidRow(row))
        return nullptr;
    const auto found = verifications.find(rows[row - 1].mac);
    // The pointer refers to the map entry and becomes invalid when that MAC's entry is erased or
    // the map is cleared.
    return found != verifications.end() ? &found->second : nullptr;
}

GridImage DeviceGridModel::VerifyMark(int row) const {
    const DeviceVerification* verification = Verification(row);
    return verification != nullptr ? VerifyImage(verification->outcome) : IMG_NONE;
}

int DeviceGridModel::VerifiedCount() const {
    // Counts map entries, so a verified MAC that is no longer among the rows still counts.
    return static_cast<int>(std::count_if(verifications.begin(), verifications.end(), [](const auto& entry) {
        return entry.second.outcome == VerifyOutcome::Verified;
    }));
}

void DeviceGridModel::ClearTicks() {
    std::fill(row_ticked.begin(), row_ticked.end(), 0);
    ticked_count = 0;
    NotifyChanged();
}

const std::string& DeviceGridModel::Mac(int row) const {
    // A static so the returned reference stays valid after the call.
    static const std::string empty;
    return ValidRow(row) ? rows[row - 1].mac : empty;
}

bool DeviceGridModel::IsTicked(int row) const {
    return ValidRow(row) && row_ticked[row] == 1;
}

GridImage DeviceGridModel::TickImage(int row) const {
    if (!ValidRow(row))
        return IMG_NONE;
    return row_ticked[row] == 1 ? IMG_SELECT : IMG_UNSELECT;
}

GridImage DeviceGridModel::StatusImage(int row) const {
    return ValidRow(row) ? rows[row - 1].status_image : IMG_NONE;
}

GridImage DeviceGridModel::HeaderImage() const {
    // row_ticked always has slot 0, because it starts with one element and FillGrid sizes it to
    // RowCount() + 1.
    switch (row_ticked[0]) {
        case kHeaderAllTicked:
            return IMG_SELECT;
        case kHeaderSomeTicked:
            return IMG_PART_SELECT;
        default:
            return IMG_UNSELECT;
    }
}

void DeviceGridModel::RecomputeHeader() {
    // With 3 rows: 3 ticked gives All and 1 ticked gives Some. The ticked_count > 0 test keeps an
    // empty grid (0 == 0) from showing All.
    if (ticked_count > 0 && ticked_count == RowCount())
        row_ticked[0] = kHeaderAllTicked;
    else if (ticked_count > 0)
        row_ticked[0] = kHeaderSomeTicked;
    else
        row_ticked[0] = kHeaderNoneTicked;
}

void DeviceGridModel::NotifyChanged() {
    if (changed)
        changed();
}

}  // namespace provix
