/*
 * Starts a scan. When an adapter is given, it switches the engine to it and restarts the discovery
 * threads; it then clears the devices and broadcasts one discovery request, gathering each outcome
 * and error into a ScanStart.
 */
#include "core/protocol/DeviceScan.h"

#include "core/protocol/AdapterList.h"

#include <vector>

namespace provix {

// The records are the engine's own; they are emptied through the engine, together with the device table.
ScanStart BeginScan(AcTransmitManage& manager, const local_adapter_stu* adapter) {
    ScanStart start;
    if (adapter) {
        start.adapter_used = true;
        start.adapter_text = AdapterDisplayText(*adapter);
        manager.ChooseAdapter(*adapter, &start.list_error);
        start.threads_running = manager.Init();
        if (!start.threads_running) {
            start.capture_error = manager.LastCaptureError();
        }
    }
    manager.ClearDevicesAndRows();
    start.request_sent = manager.SendDiscover();
    // Keeps the first capture error, so an error from opening the adapter is not overwritten by
    // the one from the failed send.
    if (!start.request_sent && start.capture_error.message.empty()) {
        start.capture_error = manager.LastCaptureError();
    }
    return start;
}

ScanStart BeginScan(AcTransmitManage& manager, int selected) {
    std::vector<local_adapter_stu> adapters;
    GetAdapterList(adapters);
    // A negative or too-large position passes null, so the engine keeps its previous adapter.
    const bool exists = selected >= 0 && static_cast<std::size_t>(selected) < adapters.size();
    return BeginScan(manager, exists ? &adapters[static_cast<std::size_t>(selected)] : nullptr);
}

}  // namespace provix
