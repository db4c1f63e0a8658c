/*
 * Starts operations. StartOperation walks the MAC texts, marks their statuses, builds and starts
 * each request through a TransferStarter, and records as failed any device that gets no worker.
 * EngineTransferStarter forwards to the engine and holds the adapter lock while transfers run.
 */
#include "core/protocol/OperationStart.h"

#include "core/protocol/AcTransmitManage.h"
#include "core/protocol/PayloadModules.h"
#include "core/util/DiagnosticLog.h"

namespace provix {
namespace {

// Names the payload kind only for the diagnostic line of a refused device.
const char* PayloadName(std::int32_t kind) {
    switch (kind) {
        case KIND_LOGO:
            return "logo";
        case KIND_PARA:
            return "configuration";
        case KIND_LOGO_PARA:
            return "logo and configuration";
        case KIND_JSON:
            return "anti-theft command";
        default:
            return "unknown payload";
    }
}

// Every status a transfer of `kind` fills.
void SetStatusesOfKind(DeviceRecords& records, const std::string& mac, std::int32_t kind,
                       OperateStatus status) {
    // Sets the status of each module that ModulesOf gives for the kind.
    for (std::uint16_t module : ModulesOf(kind)) {
        records.SetStatus(mac, module, status);
    }
}

}  // namespace

transmit_param_stu EngineTransferStarter::MakeRequest(const MacAddress& device, std::int32_t kind) const {
    return engine.MakeRequest(device, kind);
}

bool EngineTransferStarter::StartTransmit(const transmit_param_stu& request) {
    return engine.StartTransmit(request);
}

Problem EngineTransferStarter::TakeAdapter() {
    // A lock left from a finished operation is dropped first, so a lock still held here means
    // transfers still run and it is kept.
    ReleaseAdapterWhenIdle();
    if (adapter_lock.IsHeld()) {
        return {};
    }
    // On failure the stored lock is not held and the returned problem explains why; either way the
    // result replaces the member.
    Result<AdapterLock> lock = AdapterLock::Take(engine.AdapterName());
    adapter_lock = std::move(lock.value);
    return lock.problem;
}

void EngineTransferStarter::ReleaseAdapterWhenIdle() {
    // Only when no transfer runs, so an operation started on top of another keeps the adapter.
    if (adapter_lock.IsHeld() && engine.RunningTransfers() == 0) {
        adapter_lock.Release();
    }
}

OperationStartReport StartOperation(DeviceRecords& records, TransferStarter& starter,
                                    const std::vector<std::string>& macs, const OperationPayload& payload) {
    OperationStartReport report;
    // Reset once before the loop, not per device, so statuses set earlier in this call stay.
    records.ResetStatuses();
    for (std::size_t index = 0; index < macs.size(); ++index) {
        const std::string& mac = macs[index];
        // Marked Operating before the request is built, so that any refusal below turns the same
        // statuses to TransmitFail.
        SetStatusesOfKind(records, mac, payload.kind, Operating);

        const char* refusal = nullptr;
        const std::optional<MacAddress> address = ParseMac(mac);
        if (!address) {
            refusal = "its MAC text does not parse";
        } else {
            transmit_param_stu request = starter.MakeRequest(*address, payload.kind);
            // The payload's fields overwrite what MakeRequest filled, before prepare may change
            // them further for this device.
            request.command = payload.command;
            request.logo_path = payload.logo_path;
            request.para_path = payload.para_path;
            // prepare runs only when it is given; if it refuses, no worker is started.
            if (payload.prepare && !payload.prepare(index, mac, request))
                refusal = "its payload could not be prepared";
            else if (!starter.StartTransmit(request))
                refusal = "no worker thread could be started";
        }

        if (refusal == nullptr) {
            report.started.push_back(mac);
            continue;
        }
        SetStatusesOfKind(records, mac, payload.kind, TransmitFail);
        PROVIX_LOG_ERROR("nothing was sent to %s (%s): %s", mac.c_str(), PayloadName(payload.kind), refusal);
        report.failed.push_back(mac);
    }
    return report;
}

}  // namespace provix
