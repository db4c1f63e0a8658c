/*
 * Keeps the engine's device records in memory behind one mutex, so a test can read back what the
 * engine wrote. The DeviceRecords overrides write into maps keyed by MAC text, and statuses are
 * keyed by MAC and module. The test-side readers take the same lock and return values or copies,
 * so they can be called while other threads are still writing. A status that is absent reads as
 * WaitOperate, so erasing a status and resetting it look alike.
 */
#pragma once

#include "core/frame/EtherFrame.h"
#include "core/protocol/DeviceRecords.h"

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace provix::testing {

// The engine's records kept in memory, so a test reads what the engine said without a store or a
// log folder. Statuses never set read WaitOperate, as in a freshly found device.
class RecordingRecords : public DeviceRecords {
public:
    // One entry per LogReport call, kept in call order, with repeats kept.
    struct Report {
        std::string mac;
        std::uint16_t module;
        bool success;
        bool operator==(const Report&) const = default;
    };

    // The call is counted even when it is refused, so a test can tell an attempt from no call.
    // Adding a MAC again replaces its row and erases its statuses.
    bool AddDevice(const ap_discover_stu& device) override {
        std::lock_guard guard(lock);
        ++additions;
        if (refuse_devices)
            return false;
        devices[device.mac] = device;
        ClearStatusesOf(device.mac);
        return true;
    }
    // Drops rows and statuses but leaves the reports and both counters, so totals run over the
    // whole test.
    bool Clear() override {
        std::lock_guard guard(lock);
        devices.clear();
        statuses.clear();
        return true;
    }
    int Count() override {
        std::lock_guard guard(lock);
        return static_cast<int>(devices.size());
    }
    // Clears the statuses of every device at once and counts each call, which lets a test check
    // how many resets an operation made.
    bool ResetStatuses() override {
        std::lock_guard guard(lock);
        statuses.clear();
        ++resets;
        return true;
    }
    bool SetStatus(const std::string& mac, std::uint16_t module, OperateStatus status) override {
        std::lock_guard guard(lock);
        statuses[{mac, module}] = status;
        return true;
    }
    bool LogReport(const std::string& mac, std::uint16_t module, bool success) override {
        std::lock_guard guard(lock);
        reports.push_back({mac, module, success});
        return true;
    }

    OperateStatus Status(const std::string& mac, std::uint16_t module) {
        std::lock_guard guard(lock);
        const auto it = statuses.find({mac, module});
        // For a key never set or since erased, this returns WaitOperate rather than failing.
        return it == statuses.end() ? WaitOperate : it->second;
    }
    // Configuration, logo and anti-theft, in the store's column order.
    std::vector<int> Statuses(const std::string& mac) {
        return {Status(mac, MODULE_PARA), Status(mac, MODULE_LOGO), Status(mac, MODULE_JSON)};
    }
    std::vector<Report> Reports() {
        std::lock_guard guard(lock);
        return reports;
    }
    int Resets() {
        std::lock_guard guard(lock);
        return resets;
    }
    int Additions() {
        std::lock_guard guard(lock);
        return additions;
    }
    // Makes AddDevice fail, as a store that cannot write.
    void RefuseDevices(bool refuse) {
        std::lock_guard guard(lock);
        refuse_devices = refuse;
    }

private:
    // Runs only from AddDevice, which already holds the lock.
    void ClearStatusesOf(const std::string& mac) {
        for (std::uint16_t module : {MODULE_PARA, MODULE_LOGO, MODULE_JSON})
            statuses.erase({mac, module});
    }

    // Guards every field below, including the counters and the refuse flag.
    std::mutex lock;
    std::map<std::string, ap_discover_stu> devices;
    std::map<std::pair<std::string, std::uint16_t>, OperateStatus> statuses;
    std::vector<Report> reports;
    int resets = 0;
    int additions = 0;
    bool refuse_devices = false;
};

}  // namespace provix::testing
