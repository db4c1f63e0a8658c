/*
 * Implements the engine's DeviceRecords interface on the results store and the daily logs. Each
 * store call passes through to one CSqlManagement method, and LogReport passes to
 * WriteOperationLog.
 */
#include "core/devices/StoreRecords.h"

#include "core/devices/CSqlManagement.h"
#include "core/devices/OperationLog.h"
#include "core/frame/EtherFrame.h"

namespace provix {

StoreRecords::StoreRecords(CSqlManagement& store, std::string log_root)
    : store(store), log_root(std::move(log_root)) {}

bool StoreRecords::AddDevice(const ap_discover_stu& device) {
    return store.SaveDevice(device);
}

bool StoreRecords::Clear() {
    return store.DeleteAllDevices();
}

int StoreRecords::Count() {
    return store.DeviceCount();
}

bool StoreRecords::ResetStatuses() {
    return store.ResetAllStatuses();
}

bool StoreRecords::SetStatus(const std::string& mac, std::uint16_t module, OperateStatus status) {
    // The module picks the status column; any other module writes nothing and returns false.
    switch (module) {
        case MODULE_PARA:
            return store.SetParaStatus(mac, status);
        case MODULE_LOGO:
            return store.SetLogoStatus(mac, status);
        case MODULE_JSON:
            return store.SetAntiTheftStatus(mac, status);
        default:
            return false;
    }
}

bool StoreRecords::LogReport(const std::string& mac, std::uint16_t module, bool success) {
    // The empty clock makes WriteOperationLog read the local time, and one member writer is reused
    // for every line.
    return WriteOperationLog(module, log_writer, mac, success, {}, log_root);
}

}  // namespace provix
