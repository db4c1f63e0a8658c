// The hand-written role programs decide every frame as the compiled filter texts do.
#include "core/capture/CaptureFilterText.h"
#include "core/capture/RoleProgram.h"

#include <gtest/gtest.h>
#include <pcap/pcap.h>
#include <string>

namespace provix {
namespace {

// The address each role program and filter text is built for; the frame cases put it, or a near
// variant of it, in the address fields.
const MacAddress kAdapter{0x00, 0xe0, 0x4c, 0x68, 0x01, 0x02};
const MacAddress kDevice{0xc8, 0x3a, 0x35, 0xa1, 0xb2, 0xc3};
// Differs from the adapter in one byte of each half the programs compare.
const MacAddress kNearFirst{0x00, 0xe0, 0x4c, 0x69, 0x01, 0x02};
const MacAddress kNearLast{0x00, 0xe0, 0x4c, 0x68, 0x01, 0x03};

// Runs a hand-written program through libpcap's interpreter, giving the whole length as both wire
// and captured length; the cast relies on sock_filter and bpf_insn sharing one layout, and any
// nonzero result means accepted.
bool Passes(const sock_filter* program, const ether_frame_stu& frame, std::size_t length) {
    return bpf_filter(reinterpret_cast<const bpf_insn*>(program), frame.bytes.data(),
                      static_cast<u_int>(length), static_cast<u_int>(length)) != 0;
}

// One frame to decide; a length below kFrameSize makes both programs see a truncated capture.
struct Case {
    const char* label;
    ether_frame_stu frame;
    std::size_t length = kFrameSize;
};

// Frames on either side of each test a program makes: the adapter as destination or source, near
// addresses, another EtherType, headers cut at 14 and 15 bytes, and a grid of modules and
// messages.
std::vector<Case> Frames() {
    ether_frame_stu other_type = BuildDiscoverAnswer(kAdapter, kDevice, {});
    other_type.SetEtherType(0x0806);
    std::vector<Case> cases = {
        {"answer", BuildDiscoverAnswer(kAdapter, kDevice, {})},
        {"request_broadcast", BuildDiscoverRequest(kAdapter)},
        {"answer_to_near_first", BuildDiscoverAnswer(kNearFirst, kDevice, {})},
        {"answer_to_near_last", BuildDiscoverAnswer(kNearLast, kDevice, {})},
        {"other_ether_type", other_type},
        {"from_adapter", BuildHeader(kDevice, kAdapter, MODULE_PARA, 1, 1)},
        {"from_near_first", BuildHeader(kAdapter, kNearFirst, MODULE_PARA, 1, 1)},
        {"from_near_last", BuildHeader(kAdapter, kNearLast, MODULE_PARA, 1, 1)},
        {"short_header_only", BuildDiscoverAnswer(kAdapter, kDevice, {}), 14},
        {"cut_before_module", BuildDiscoverAnswer(kAdapter, kDevice, {}), 15},
    };
    // Every module with messages 1 to 5 and 0x10; these all share one label, so the trace below
    // adds each frame's module and message.
    for (std::uint16_t module : {MODULE_DISCOVER, MODULE_PARA, MODULE_LOGO, MODULE_JSON}) {
        for (std::uint16_t msg : {1, 2, 3, 4, 5, 0x10}) {
            cases.push_back({"module_msg", BuildHeader(kAdapter, kDevice, module, msg, 1)});
        }
    }
    return cases;
}

TEST(RoleProgram, DecidesEveryFrameAsTheCompiledFilterText) {
    // A dead Ethernet handle with the capture snap length lets pcap_compile build the texts
    // without opening a device.
    pcap_t* dead = pcap_open_dead(DLT_EN10MB, static_cast<int>(kCaptureSnaplen));
    ASSERT_NE(dead, nullptr);
    for (CaptureRole role :
         {CaptureRole::DiscoveryReceiver, CaptureRole::TransferReceiver, CaptureRole::Sender}) {
        SCOPED_TRACE(CaptureRoleName(role));
        const std::vector<sock_filter> program = RoleProgram(role, kAdapter);
        // The kernel refuses a program whose jumps leave it, so check them here too.
        for (std::size_t i = 0; i < program.size(); ++i) {
            if (BPF_CLASS(program[i].code) == BPF_JMP) {
                // For example, a jump at index 3 with jt 2 lands on index 6, so the program needs
                // at least seven instructions.
                EXPECT_LT(i + 1 + std::max(program[i].jt, program[i].jf), program.size()) << i;
            }
        }
        const std::string text = RoleFilterText(role, kAdapter);
        bpf_program compiled{};
        // A role with an empty text has no filter to compare against, so its program must reject
        // every frame.
        const bool has_text = !text.empty();
        if (has_text) {
            // Compiled with optimisation and an unknown netmask; a failed compile stops this test
            // and shows libpcap's error.
            ASSERT_EQ(pcap_compile(dead, &compiled, text.c_str(), 1, PCAP_NETMASK_UNKNOWN), 0)
                << pcap_geterr(dead);
        }
        for (const Case& c : Frames()) {
            SCOPED_TRACE(c.label + std::string(" module ") + std::to_string(c.frame.Module()) + " msg " +
                         std::to_string(c.frame.Msg()));
            const bool expected =
                has_text && bpf_filter(compiled.bf_insns, c.frame.bytes.data(), static_cast<u_int>(c.length),
                                       static_cast<u_int>(c.length));
            // The two must agree on accept or reject; the exact nonzero length returned is not
            // compared.
            EXPECT_EQ(Passes(program.data(), c.frame, c.length), expected);
        }
        if (has_text) {
            // Freed only when something was compiled, since an empty text leaves the program
            // zeroed.
            pcap_freecode(&compiled);
        }
    }
    pcap_close(dead);
}

// The cases above would pass for programs that accept nothing: the roles' own frames must pass.
TEST(RoleProgram, EachReceivingRoleAdmitsItsFrames) {
    const std::vector<sock_filter> discovery = RoleProgram(CaptureRole::DiscoveryReceiver, kAdapter);
    const std::vector<sock_filter> transfer = RoleProgram(CaptureRole::TransferReceiver, kAdapter);
    // The discovery role takes discover answers and reports but not replies, which the transfer
    // role takes; the transfer role rejects the broadcast discover request.
    EXPECT_TRUE(Passes(discovery.data(), BuildDiscoverAnswer(kAdapter, kDevice, {}), kFrameSize));
    EXPECT_TRUE(
        Passes(discovery.data(), BuildReport(kAdapter, kDevice, MODULE_LOGO, MSG_LOGO_SUCCESS), kFrameSize));
    EXPECT_FALSE(Passes(discovery.data(), BuildReply(kAdapter, kDevice, MODULE_PARA, 1), kFrameSize));
    EXPECT_TRUE(Passes(transfer.data(), BuildReply(kAdapter, kDevice, MODULE_PARA, 1), kFrameSize));
    EXPECT_FALSE(Passes(transfer.data(), BuildDiscoverRequest(kAdapter), kFrameSize));
}

}  // namespace
}  // namespace provix
