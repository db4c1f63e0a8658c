#pragma once

#include "core/protocol/OperateStatus.h"
#include "core/protocol/ap_discover_stu.h"

#include <cstdint>
#include <string>

namespace provix {

// Where the engine, the scan and the start of an operation report what happened to the devices of
// the current run. The program hands in its results store and daily logs; tests hand in a recorder.
// Every call may come from any engine thread.
class DeviceRecords {
public:
    virtual ~DeviceRecords() = default;

    // Records a device found by the scan with every status WaitOperate. False when it was not kept,
    // so that its next answer can try again.
    virtual bool AddDevice(const ap_discover_stu& device) = 0;
    // Forgets every device, as a scan starts.
    virtual bool Clear() = 0;
    virtual int Count() = 0;
    // Every status back to WaitOperate, as an operation starts.
    virtual bool ResetStatuses() = 0;
    // The status of one payload (a frame module: MODULE_PARA, MODULE_LOGO, MODULE_JSON) on one device.
    virtual bool SetStatus(const std::string& mac, std::uint16_t module, OperateStatus status) = 0;
    // Keeps the operator's record of one device report that is believed.
    virtual bool LogReport(const std::string& mac, std::uint16_t module, bool success) = 0;
};

}  // namespace provix
