/*
 * Decides, for each device MAC and module, what the engine logs and stores when a worker's outcome
 * or a device's report arrives. Begin stamps a fresh generation on each key. LastSegmentSent,
 * Finish and Abandon act only while their generation still owns the key, checked through Current,
 * and move the phase forward from Sending to LastSent, then to Acknowledged, Failed or Stopped.
 * Report ignores generations and judges whichever transfer holds the key by its phase. A success
 * that arrives in LastSent is parked until Finish. A second, differing verdict goes through
 * Contradict, where a failure always wins.
 */
#include "core/protocol/TransferVerdicts.h"

namespace provix {

TransferVerdicts::Generation TransferVerdicts::Begin(const std::string& mac,
                                                     const std::vector<std::uint16_t>& modules) {
    // Pre-increment, so the first generation is 1 and never the 0 a default Transfer carries.
    const Generation generation = ++last_generation;
    for (std::uint16_t module : modules) {
        // The whole Transfer is replaced, so the phase returns to Sending and every flag is
        // cleared; modules not in the list keep their old entry.
        transfers[Key{mac, module}] = Transfer{generation};
    }
    return generation;
}

// Reached only once `reported` is set. An earlier failure followed by a success gives only a
// conflict, with nothing stored. An earlier success followed by a failure flips the verdict, logs
// it and stores the failure's status.
VerdictAction TransferVerdicts::Contradict(Transfer& transfer, bool success, OperateStatus status) {
    VerdictAction action;
    if (success == transfer.reported_success) {
        // The same verdict again (a report repeated for a retransmitted segment) changes nothing.
        return action;
    }
    if (success) {
        action.conflict = "success reported after a failure report; the failure stands";
        return action;
    }
    // After the flip, a repeated failure counts as the same verdict and a later success counts as
    // a contradiction.
    transfer.reported_success = false;
    action.conflict = "failure reported after a success report; the failure stands";
    action.log = true;  // the daily log keeps the device's failure beside the success taken before
    action.store = status;
    return action;
}

TransferVerdicts::Transfer* TransferVerdicts::Current(Generation generation, const std::string& mac,
                                                      std::uint16_t module) {
    auto it = transfers.find(Key{mac, module});
    // Example: Begin gave generation 3, then a new Begin for the same key gave 4; Finish(3, …)
    // finds 4 ≠ 3, gets null and records nothing.
    return it != transfers.end() && it->second.generation == generation ? &it->second : nullptr;
}

void TransferVerdicts::LastSegmentSent(Generation generation, const std::string& mac, std::uint16_t module) {
    Transfer* transfer = Current(generation, mac, module);
    // Only a Sending transfer moves, so a later phase is never pulled back.
    if (transfer && transfer->phase == Phase::Sending) {
        transfer->phase = Phase::LastSent;
    }
}

VerdictAction TransferVerdicts::Finish(Generation generation, const std::string& mac, std::uint16_t module,
                                       OperateStatus transmit_status) {
    VerdictAction action;
    Transfer* transfer = Current(generation, mac, module);
    if (!transfer) {
        return action;  // the device's row belongs to the newer operation now
    }
    // The parked success is consumed on both paths below, so it can never be counted twice.
    const bool waiting = transfer->success_waiting;
    transfer->success_waiting = false;
    if (transmit_status == TransmitFail) {
        // A payload that did not arrive whole is never shown as a success.
        transfer->phase = Phase::Failed;
        action.store = TransmitFail;
        if (waiting) {
            action.not_believed = "success report for a transfer that then failed";
        }
        return action;
    }
    // A parked success is taken only now. If a failure was already reported, nothing is stored, so
    // the device's failure is not overwritten by TransmitFinish.
    transfer->phase = Phase::Acknowledged;
    if (waiting) {
        transfer->reported = true;
        transfer->reported_success = true;
        action.log = true;
        action.log_success = true;
        action.store = OperateSuccess;
    } else if (!transfer->reported) {
        action.store = transmit_status;
    }
    return action;
}

void TransferVerdicts::Abandon(Generation generation, const std::string& mac, std::uint16_t module) {
    Transfer* transfer = Current(generation, mac, module);
    // Acknowledged and Failed transfers keep their verdict; only one still in flight is stopped.
    if (transfer && (transfer->phase == Phase::Sending || transfer->phase == Phase::LastSent)) {
        transfer->phase = Phase::Stopped;
        transfer->success_waiting = false;
    }
}

// Looks the key up without a generation, so the report is applied to whatever transfer the latest
// Begin for that key created.
VerdictAction TransferVerdicts::Report(const std::string& mac, std::uint16_t module, bool success,
                                       OperateStatus status) {
    VerdictAction action;
    auto it = transfers.find(Key{mac, module});
    if (it == transfers.end()) {
        action.not_believed = "report from a device this run sent no such payload";
        return action;
    }
    Transfer& transfer = it->second;
    switch (transfer.phase) {
        case Phase::Sending:
            action.not_believed = "report before the payload's last segment was sent";
            break;
        case Phase::LastSent:
            // Example: a success was parked, then a failure arrives before Finish. The success is
            // marked as taken, and Contradict then flips it, logs the failure and stores `status`.
            if (transfer.success_waiting && !success) {
                // The success still waiting for its acknowledgement counts as taken, and contradicted.
                transfer.success_waiting = false;
                transfer.reported = true;
                transfer.reported_success = true;
            }
            if (transfer.reported) {
                return Contradict(transfer, success, status);
            }
            if (success) {
                // Its acknowledgement may still be on the way to the worker: decided when it ends.
                transfer.success_waiting = true;
                break;
            }
            // Stored at once; Finish later sees `reported` and stores no TransmitFinish over it.
            transfer.reported = true;
            action.log = true;
            action.store = status;
            break;
        case Phase::Acknowledged:
            if (transfer.reported) {
                return Contradict(transfer, success, status);
            }
            transfer.reported = true;
            // First verdict after the acknowledgement: its own status is stored, whichever way it
            // went.
            transfer.reported_success = success;
            action.log = true;
            action.log_success = success;
            action.store = status;
            break;
        case Phase::Failed:
            if (success) {
                action.not_believed = "success report for a transfer that failed";
                break;
            }
            // `store` stays empty, so the TransmitFail already recorded is kept.
            action.log = true;  // the device's own word, while the failed transfer's status stands
            break;
        case Phase::Stopped:
            action.not_believed = "report for a transfer that was stopped";
            break;
    }
    return action;
}

}  // namespace provix
