#include "core/capture/RoleProgram.h"

#include <cstdint>

namespace provix {
namespace {

// Classic BPF loads are big-endian, as the addresses appear on the wire.
std::uint32_t FirstFour(const MacAddress& mac) {
    return std::uint32_t{mac[0]} << 24 | std::uint32_t{mac[1]} << 16 | std::uint32_t{mac[2]} << 8 | mac[3];
}

std::uint32_t LastTwo(const MacAddress& mac) {
    return std::uint32_t{mac[4]} << 8 | mac[5];
}

sock_filter Load(std::uint16_t size, std::uint32_t offset) {
    return BPF_STMT(BPF_LD | size | BPF_ABS, offset);
}

// Jumps are counted in instructions after this one.
sock_filter JumpIfEqual(std::uint32_t value, std::uint8_t if_equal, std::uint8_t otherwise) {
    return BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, value, if_equal, otherwise);
}

sock_filter Return(std::uint32_t length) {
    return BPF_STMT(BPF_RET | BPF_K, length);
}

}  // namespace

std::vector<sock_filter> RoleProgram(CaptureRole role, const MacAddress& adapter_mac) {
    switch (role) {
        case CaptureRole::DiscoveryReceiver:
            // Addressed to the adapter, EtherType 0x6262, and not an acknowledgement (message 4) of
            // modules 1 to 3: those belong to the transfer workers.
            return {
                Load(BPF_H, kOffEtherType),  JumpIfEqual(kEtherType, 0, 9),
                Load(BPF_W, kOffDstMac),     JumpIfEqual(FirstFour(adapter_mac), 0, 7),
                Load(BPF_H, kOffDstMac + 4), JumpIfEqual(LastTwo(adapter_mac), 0, 5),
                Load(BPF_H, kOffMsg),        JumpIfEqual(4, 0, 2),
                Load(BPF_H, kOffModule),     JumpIfEqual(0, 0, 1),
                Return(kCaptureSnaplen),     Return(0),
            };
        case CaptureRole::TransferReceiver:
            // Every 0x6262 frame but the adapter's own.
            return {
                Load(BPF_H, kOffEtherType),  JumpIfEqual(kEtherType, 0, 5),
                Load(BPF_W, kOffSrcMac),     JumpIfEqual(FirstFour(adapter_mac), 0, 2),
                Load(BPF_H, kOffSrcMac + 4), JumpIfEqual(LastTwo(adapter_mac), 1, 0),
                Return(kCaptureSnaplen),     Return(0),
            };
        case CaptureRole::Sender:
            break;
    }
    return {Return(0)};
}

}  // namespace provix
