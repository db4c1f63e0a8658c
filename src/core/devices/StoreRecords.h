#pragma once

#include "core/devices/COperateCharacter.h"
#include "core/protocol/DeviceRecords.h"

#include <string>

namespace provix {

class CSqlManagement;

// The engine's records kept in the results store (the devices and their statuses) and the daily
// logs (the reports believed). The store must outlive it.
class StoreRecords : public DeviceRecords {
public:
    // Reports are logged below log_root ("" for the working directory, else a folder ending in "/").
    explicit StoreRecords(CSqlManagement& store, std::string log_root = {});

    bool AddDevice(const ap_discover_stu& device) override;
    bool Clear() override;
    int Count() override;
    bool ResetStatuses() override;
    bool SetStatus(const std::string& mac, std::uint16_t module, OperateStatus status) override;
    bool LogReport(const std::string& mac, std::uint16_t module, bool success) override;

private:
    CSqlManagement& store;
    const std::string log_root;
    COperateCharacter log_writer;
};

}  // namespace provix
