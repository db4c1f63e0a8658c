#pragma once

#include "core/protocol/OperateStatus.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace provix {

// What the engine does with one worker outcome or one device report.
struct VerdictAction {
    bool log = false;                    // append the report to the day's Success.txt or Fail.txt
    bool log_success = false;            // which of the two
    std::optional<OperateStatus> store;  // the status to record for the device and module
    std::string not_believed;            // why a report goes to the diagnostic log instead
    // A report that contradicts the verdict already taken for the same transfer: anyone on the
    // segment can forge a report, so the two cannot be told apart and the failure stands.
    std::string conflict;
};

// Decides whose verdict stands for each device and payload of this run. Every started worker is one
// generation; a device report belongs to the newest transfer of its MAC and module, and only a
// transfer of this run can be given a verdict. A device reports after the last segment of a payload,
// so a success that arrives before it is not believed; a success that races the last
// acknowledgement waits for it. Not thread-safe: the engine serialises the calls.
class TransferVerdicts {
public:
    using Generation = std::uint64_t;

    // A worker starts for these modules of the device; the older transfers of the same keys are
    // superseded and record nothing more.
    Generation Begin(const std::string& mac, const std::vector<std::uint16_t>& modules);
    // The payload's last segment (or the command) is about to go out for the first time.
    void LastSegmentSent(Generation generation, const std::string& mac, std::uint16_t module);
    // The worker's own outcome, TransmitFinish or TransmitFail.
    VerdictAction Finish(Generation generation, const std::string& mac, std::uint16_t module,
                         OperateStatus transmit_status);
    // The worker was told to stop before its outcome and records nothing.
    void Abandon(Generation generation, const std::string& mac, std::uint16_t module);
    // A device report arrived: `status` is what it would record (OperateSuccess, OperateFail,
    // LockcodeMismatch).
    VerdictAction Report(const std::string& mac, std::uint16_t module, bool success, OperateStatus status);

private:
    enum class Phase { Sending, LastSent, Acknowledged, Failed, Stopped };
    struct Key {
        std::string mac;
        std::uint16_t module;
        auto operator<=>(const Key&) const = default;
    };
    struct Transfer {
        Generation generation = 0;
        Phase phase = Phase::Sending;
        bool reported = false;          // the device gave its verdict on this transfer
        bool reported_success = false;  // and that verdict was a success
        bool success_waiting = false;   // a success report raced the last acknowledgement
    };

    // A verdict reported after another one for the same transfer.
    static VerdictAction Contradict(Transfer& transfer, bool success, OperateStatus status);
    // The transfer of `generation`, or null when a newer one replaced it.
    Transfer* Current(Generation generation, const std::string& mac, std::uint16_t module);

    std::map<Key, Transfer> transfers;
    Generation last_generation = 0;
};

}  // namespace provix
