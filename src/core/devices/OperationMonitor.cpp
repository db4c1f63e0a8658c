/*
 * Follows an operation through three periodic timers whose ids equal their periods in
 * milliseconds. OnOperationStarted clears the grid's icons, disables the controls and starts the
 * timers, and OnTimer sends each expiry to its task. A poll reads each selected MAC's result from
 * the store, writes it back as the stored result and shows it on the grid. A recount refreshes the
 * grid's counters without rebuilding the rows, and WatchTick ends the monitoring and re-enables
 * the controls.
 */
#include "core/devices/OperationMonitor.h"

#include "core/devices/CSqlManagement.h"
#include "core/devices/DeviceGridModel.h"
#include "core/devices/MonitorTimers.h"

namespace provix {

OperationMonitor::OperationMonitor(DeviceGridModel& grid_model, CSqlManagement* results_store,
                                   MonitorTimers& monitor_timers)
    : grid(grid_model), store(results_store), timers(monitor_timers) {}

void OperationMonitor::OnOperationStarted(const void* sender) {
    if (sender == nullptr)
        return;
    grid.ClearStatusIcons();
    if (enable_controls)
        enable_controls(false);
    KillTimers();
    // A start that arrives while monitoring watches the new operation for the full period.
    watch_seconds = 0;
    monitoring = true;
    timers.Start(kPollTimer, 1000);
    timers.Start(kCountTimer, 2000);
    timers.Start(kWatchTimer, 3000);
}

void OperationMonitor::OnTimer(int id) {
    // Expiries that arrive before any start or after WatchTick has stopped the monitoring change
    // nothing.
    if (!monitoring)
        return;
    switch (id) {
        case kPollTimer:
            PollStatuses();
            break;
        case kCountTimer:
            grid.RefreshList(false, grid.SortAscending(), kMacColumn);
            break;
        case kWatchTimer:
            WatchTick();
            break;
        default:
            break;
    }
}

void OperationMonitor::PollStatuses() {
    for (const mac_stu& device : grid.Selection()) {
        // Without a store every selected row shows ResultNone, which draws no icon.
        const DeviceResult result = store != nullptr ? store->GetDeviceResult(device.mac) : ResultNone;
        if (store != nullptr)
            store->SetResult(device.mac, result);
        // UpdateRowStatus also unticks the whole grid on every poll.
        grid.UpdateRowStatus(device.mac, result);
        if (result_seen)
            result_seen(device.mac, result);
    }
}

void OperationMonitor::RecheckDevice(const std::string& mac) {
    if (store == nullptr)
        return;
    const DeviceResult result = store->GetDeviceResult(mac);
    store->SetResult(mac, result);
    grid.ShowRowStatus(mac, result);
    grid.RefreshList(false, grid.SortAscending(), kMacColumn);
}

void OperationMonitor::WatchTick() {
    // Each tick adds 3 seconds, so the fifth tick reaches 15 and stops the monitoring even if some
    // devices are undecided. An empty selection counts as fully decided (0 + 0 == 0), so
    // monitoring ends at the first tick. The counters come from the latest recount, which may be
    // up to two seconds old.
    watch_seconds += 3;
    const bool all_decided =
        grid.SuccessCount() + grid.FailCount() == static_cast<int>(grid.Selection().size());
    if (watch_seconds < kWatchLimitSeconds && !all_decided)
        return;
    KillTimers();
    monitoring = false;
    if (finished)
        finished();
    grid.ClearSelectionQueue();
    watch_seconds = 0;
    if (enable_controls)
        enable_controls(true);
}

void OperationMonitor::KillTimers() {
    timers.Kill(kWatchTimer);
    timers.Kill(kPollTimer);
    timers.Kill(kCountTimer);
}

}  // namespace provix
