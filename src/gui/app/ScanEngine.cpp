/*
 * Forwards each ScanEngine request to the engine manager or the results store this object was
 * built with. Adapters alone reads the system's list straight into a fresh vector.
 */
#include "gui/app/ScanEngine.h"

#include "core/devices/CSqlManagement.h"
#include "core/protocol/AcTransmitManage.h"
#include "core/protocol/AdapterList.h"

namespace provix {

std::vector<local_adapter_stu> EngineScan::Adapters() {
    std::vector<local_adapter_stu> list;
    GetAdapterList(list);
    return list;
}

void EngineScan::ChooseAdapter(const local_adapter_stu& adapter, std::string& list_error) {
    manager.ChooseAdapter(adapter, &list_error);
}

// Qualified with provix:: so the free BeginScan function is called, not this member.
ScanStart EngineScan::BeginScan(int selected) {
    return provix::BeginScan(manager, selected);
}

bool EngineScan::SendDiscover() {
    return manager.SendDiscover();
}

int EngineScan::DeviceCount() {
    return store.DeviceCount();
}

}  // namespace provix
