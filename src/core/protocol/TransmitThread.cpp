/*
 * Carries out one transfer request on a worker thread. It builds a frame header template from the
 * request, sends each payload the kind names through SendFile or SendCommand, and reports each
 * payload's outcome to the sink. Record turns the outcome into an optional failure note plus one
 * TransmitFinish or TransmitFail. It returns false only on Stopped, which keeps later payloads
 * from being sent.
 */
#include "core/protocol/TransmitThread.h"

namespace provix {
namespace {

ether_frame_stu FrameTemplate(const transmit_param_stu& param, std::uint16_t module, std::uint16_t msg,
                              std::uint16_t total) {
    ether_frame_stu frame = BuildHeader(param.dst_mac, param.src_mac, module, msg, total);
    frame.SetEtherType(param.ether_type);
    return frame;
}

// False when the worker was stopped and must record nothing more.
bool Record(TransferStatusSink& sink, const TransferContext& ctx, const std::string& mac,
            std::uint16_t module, TransferOutcome outcome) {
    if (outcome == TransferOutcome::Stopped) {
        return false;
    }
    if (outcome == TransferOutcome::Failed) {
        sink.NoteTransmitFailure(mac, module, ctx.failure);
    }
    // A Failed outcome still returns true, so the next payload of KIND_LOGO_PARA is sent.
    sink.RecordTransmitStatus(mac, module, outcome == TransferOutcome::Sent ? TransmitFinish : TransmitFail);
    return true;
}

bool SendOneFile(const transmit_param_stu& param, TransferContext& ctx, TransferStatusSink& sink,
                 const std::string& mac, std::uint16_t module, std::uint16_t total) {
    // Any module other than MODULE_LOGO takes the configuration path.
    const std::string& path = module == MODULE_LOGO ? param.logo_path : param.para_path;
    ether_frame_stu header = FrameTemplate(param, module, DataMsgOf(module), total);
    return Record(sink, ctx, mac, module, SendFile(ctx, header, module, path));
}

}  // namespace

void TransmitThread(const transmit_param_stu& param, TransferContext& ctx, TransferStatusSink& sink) {
    const std::string mac = FormatMacUpper(param.dst_mac);
    switch (param.kind) {
        case KIND_LOGO:
            SendOneFile(param, ctx, sink, mac, MODULE_LOGO, 1);
            break;
        case KIND_PARA:
            SendOneFile(param, ctx, sink, mac, MODULE_PARA, 1);
            break;
        case KIND_LOGO_PARA:
            // Both frames announce a total of 2; the configuration file is skipped only when the
            // logo's worker was stopped.
            if (SendOneFile(param, ctx, sink, mac, MODULE_LOGO, 2)) {
                SendOneFile(param, ctx, sink, mac, MODULE_PARA, 2);
            }
            break;
        case KIND_JSON: {
            ether_frame_stu header = FrameTemplate(param, MODULE_JSON, MSG_JSON_CMD, 1);
            Record(sink, ctx, mac, MODULE_JSON, SendCommand(ctx, header, param.command));
            break;
        }
        // An unknown kind records no status at all.
        default:
            break;
    }
}

}  // namespace provix
