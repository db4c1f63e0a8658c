#include "core/protocol/OperationStart.h"

#include "core/devices/CSqlManagement.h"
#include "core/protocol/AcTransmitManage.h"
#include "core/util/DiagnosticLog.h"

namespace provix {
namespace {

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

}  // namespace

transmit_param_stu EngineTransferStarter::MakeRequest(const MacAddress& device, std::int32_t kind) const {
    return engine.MakeRequest(device, kind);
}

bool EngineTransferStarter::StartTransmit(const transmit_param_stu& request) {
    return engine.StartTransmit(request);
}

void SetStatusesOfKind(CSqlManagement& store, const std::string& mac, std::int32_t kind,
                       OperateStatus status) {
    if (kind == KIND_JSON)
        store.SetAntiTheftStatus(mac, status);
    if (kind == KIND_LOGO || kind == KIND_LOGO_PARA)
        store.SetLogoStatus(mac, status);
    if (kind == KIND_PARA || kind == KIND_LOGO_PARA)
        store.SetParaStatus(mac, status);
}

OperationStartReport StartOperation(CSqlManagement& store, TransferStarter& starter,
                                    const std::vector<std::string>& macs, const OperationPayload& payload) {
    OperationStartReport report;
    store.ResetAllStatuses();
    for (std::size_t index = 0; index < macs.size(); ++index) {
        const std::string& mac = macs[index];
        SetStatusesOfKind(store, mac, payload.kind, Operating);

        const char* refusal = nullptr;
        const std::optional<MacAddress> address = ParseMac(mac);
        if (!address) {
            refusal = "its MAC text does not parse";
        } else {
            transmit_param_stu request = starter.MakeRequest(*address, payload.kind);
            request.command = payload.command;
            request.logo_path = payload.logo_path;
            request.para_path = payload.para_path;
            if (payload.prepare && !payload.prepare(index, mac, request))
                refusal = "its payload could not be prepared";
            else if (!starter.StartTransmit(request))
                refusal = "no worker thread could be started";
        }

        if (refusal == nullptr) {
            report.started.push_back(mac);
            continue;
        }
        SetStatusesOfKind(store, mac, payload.kind, TransmitFail);
        PROVIX_LOG_ERROR("nothing was sent to %s (%s): %s", mac.c_str(), PayloadName(payload.kind), refusal);
        report.failed.push_back(mac);
    }
    return report;
}

}  // namespace provix
