// The capture helper on the namespace's adapter: what it refuses, what it hands over and that the
// receiver can neither widen nor remove the filter of what it was handed.
#include "DevSim.h"
#include "TestPort.h"
#include "core/capture/CaptureOpener.h"
#include "core/capture/PacketSocket.h"
#include "core/frame/EtherFrame.h"

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <string>
#include <sys/socket.h>
#include <vector>

namespace provix {
namespace {

const std::string kHelper = PROVIX_CAPTURE_HELPER_PATH;
// An adapter of the namespace that exists and is Ethernet but switched off.
const std::string kDownAdapter = "provixoff0";

class CaptureHelperNetns : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (std::getenv("PROVIX_IN_NETNS")) {
            std::system(("ip link add " + kDownAdapter + " type veth peer name provixoff1").c_str());
        }
    }
    static void TearDownTestSuite() {
        if (std::getenv("PROVIX_IN_NETNS")) {
            std::system(("ip link del " + kDownAdapter + " 2>/dev/null").c_str());
        }
    }
};

struct Refusal {
    const char* label;
    std::vector<std::string> args;
};

TEST_F(CaptureHelperNetns, HostileArgumentsAreRefusedWithOneLineAndExitTwo) {
    if (!test::RequireNetns()) {
        return;
    }
    const std::string adapter = test::TestAdapter();
    const Refusal cases[] = {
        {"slash", {adapter + "/x", "discovery", "3"}},
        {"dot_dot", {"..", "discovery", "3"}},
        {"dot_dot_path", {"../" + adapter, "transfer", "3"}},
        {"sixteen_bytes", {"provixprovixprov", "discovery", "3"}},
        {"very_long", {std::string(300, 'p'), "sender", "3"}},
        {"empty", {"", "discovery", "3"}},
        {"line_break", {adapter + "\nforged line", "discovery", "3"}},
        {"loopback", {"lo", "discovery", "3"}},
        {"nonexistent", {"provix9", "discovery", "3"}},
        {"switched_off", {kDownAdapter, "transfer", "3"}},
        {"unknown_role", {adapter, "monitor", "3"}},
        {"role_in_capitals", {adapter, "Discovery", "3"}},
        {"extra_argument", {adapter, "discovery", "3", "4"}},
        {"no_socket_argument", {adapter, "discovery"}},
        {"no_arguments", {}},
        {"socket_not_a_number", {adapter, "discovery", "3x"}},
        {"socket_is_stdin", {adapter, "discovery", "0"}},
        {"socket_not_open", {adapter, "discovery", "7"}},
        {"socket_negative", {adapter, "discovery", "-3"}},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.label);
        const CaptureHelperRun run = RunCaptureHelper(kHelper, c.args);
        EXPECT_EQ(run.start_error, 0);
        EXPECT_EQ(run.exit_code, 2) << run.message;
        EXPECT_FALSE(run.fd.IsOpen());
        ASSERT_FALSE(run.message.empty());
        EXPECT_EQ(std::count(run.message.begin(), run.message.end(), '\n'), 1) << run.message;
        EXPECT_EQ(run.message.back(), '\n');
        EXPECT_EQ(run.message.rfind("provix-capture: ", 0), 0u) << run.message;
    }
}

const CaptureRole kRoles[] = {CaptureRole::DiscoveryReceiver, CaptureRole::TransferReceiver,
                              CaptureRole::Sender};

TEST_F(CaptureHelperNetns, HandedSocketKeepsItsLockedFilter) {
    if (!test::RequireNetns()) {
        return;
    }
    for (CaptureRole role : kRoles) {
        SCOPED_TRACE(CaptureRoleName(role));
        const CaptureSocket socket = OpenThroughHelper({kHelper, false}, test::TestAdapter(), role);
        ASSERT_TRUE(socket.fd.IsOpen()) << socket.error.message;
        EXPECT_TRUE(::fcntl(socket.fd.Get(), F_GETFD) & FD_CLOEXEC);
        sock_filter accept_all = BPF_STMT(BPF_RET | BPF_K, 0xffff);
        const sock_fprog wider{1, &accept_all};
        EXPECT_NE(::setsockopt(socket.fd.Get(), SOL_SOCKET, SO_ATTACH_FILTER, &wider, sizeof wider), 0);
        EXPECT_EQ(errno, EPERM);
        const int unused = 0;
        EXPECT_NE(::setsockopt(socket.fd.Get(), SOL_SOCKET, SO_DETACH_FILTER, &unused, sizeof unused), 0);
        EXPECT_EQ(errno, EPERM);
        const int off = 0;
        EXPECT_NE(::setsockopt(socket.fd.Get(), SOL_SOCKET, SO_LOCK_FILTER, &off, sizeof off), 0);
        EXPECT_EQ(errno, EPERM);
    }
}

std::vector<std::uint8_t> Frame(const MacAddress& dst, const MacAddress& src, std::uint16_t ether_type,
                                std::uint16_t module, std::uint16_t msg) {
    ether_frame_stu frame = BuildHeader(dst, src, module, msg, 1);
    frame.bytes[kOffEtherType] = static_cast<std::uint8_t>(ether_type >> 8);
    frame.bytes[kOffEtherType + 1] = static_cast<std::uint8_t>(ether_type);
    return {frame.bytes.begin(), frame.bytes.end()};
}

// The frames that pass each role's filter, sent from the far end of the pair (and, for the
// adapter's own frames, from the adapter itself).
TEST_F(CaptureHelperNetns, EachRoleReceivesOnlyWhatItsFilterAdmits) {
    if (!test::RequireNetns()) {
        return;
    }
    test::TestPort adapter_port;
    test::TestPort peer;
    ASSERT_TRUE(adapter_port.Open(test::TestAdapter()));
    ASSERT_TRUE(peer.Open(test::TestPeer()));
    const MacAddress adapter = adapter_port.mac();
    const MacAddress device{0xc8, 0x3a, 0x35, 0x00, 0x00, 0x01};
    const MacAddress stranger{0x02, 0x00, 0x00, 0x00, 0x00, 0x09};
    struct Sent {
        const char* label;
        test::TestPort* from;
        std::vector<std::uint8_t> bytes;
        bool discovery;
        bool transfer;
    };
    const Sent frames[] = {
        {"answer", &peer, Frame(adapter, device, kEtherType, MODULE_DISCOVER, MSG_REPLY), true, true},
        {"acknowledgement", &peer, Frame(adapter, device, kEtherType, MODULE_PARA, 4), false, true},
        {"to_another_adapter", &peer, Frame(stranger, device, kEtherType, MODULE_DISCOVER, MSG_REPLY), false,
         true},
        {"other_ether_type", &peer, Frame(adapter, device, 0x0800, MODULE_DISCOVER, MSG_REPLY), false, false},
        {"adapter_own", &adapter_port, Frame(device, adapter, kEtherType, MODULE_PARA, 1), false, false},
    };
    for (CaptureRole role : kRoles) {
        SCOPED_TRACE(CaptureRoleName(role));
        CaptureSocket opened = OpenThroughHelper({kHelper, false}, test::TestAdapter(), role);
        ASSERT_TRUE(opened.fd.IsOpen()) << opened.error.message;
        PacketSocket socket(std::move(opened.fd));
        for (const Sent& sent : frames) {
            SCOPED_TRACE(sent.label);
            ASSERT_TRUE(sent.from->Send(sent.bytes));
            const bool expected = role == CaptureRole::DiscoveryReceiver  ? sent.discovery
                                  : role == CaptureRole::TransferReceiver ? sent.transfer
                                                                          : false;
            ether_frame_stu got;
            const bool seen =
                socket.WaitReadable(expected ? 2000 : 200) && socket.Next(got) == PacketSocket::Read::Frame;
            EXPECT_EQ(seen, expected);
            if (seen) {
                EXPECT_TRUE(std::equal(sent.bytes.begin(), sent.bytes.end(), got.bytes.begin()));
            }
        }
    }
}

// The sender's frames reach the far end as they were built.
TEST_F(CaptureHelperNetns, SenderSocketSendsOnTheAdapter) {
    if (!test::RequireNetns()) {
        return;
    }
    test::TestPort adapter_port;
    ASSERT_TRUE(adapter_port.Open(test::TestAdapter()));
    test::TestPort peer;
    ASSERT_TRUE(peer.Open(test::TestPeer()));
    CaptureSocket opened = OpenThroughHelper({kHelper, false}, test::TestAdapter(), CaptureRole::Sender);
    ASSERT_TRUE(opened.fd.IsOpen()) << opened.error.message;
    const PacketSocket sender(std::move(opened.fd));
    MacAddress peer_mac;
    std::copy(peer.mac().begin(), peer.mac().end(), peer_mac.begin());
    const ether_frame_stu request =
        BuildHeader(peer_mac, adapter_port.mac(), MODULE_DISCOVER, MSG_DISCOVER, 1);
    ASSERT_TRUE(sender.Send(request));
    std::vector<std::uint8_t> got;
    ASSERT_TRUE(peer.Receive(got, 2000));
    EXPECT_TRUE(std::equal(request.bytes.begin(), request.bytes.end(), got.begin(), got.end()));
}

}  // namespace
}  // namespace provix
