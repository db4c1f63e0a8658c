// The capture helper on the namespace's adapter: what it refuses, that only Unix channels leave it,
// what each channel receives and sends, and what it keeps of its rights.
#include "DevSim.h"
#include "TestPort.h"
#include "core/capture/CaptureOpener.h"
#include "core/capture/PacketSocket.h"
#include "core/frame/EtherFrame.h"
#include "support/TempFolder.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace provix {
namespace {

// The path to the helper program is given by a compile-time macro.
const std::string kHelper = PROVIX_CAPTURE_HELPER_PATH;
// An adapter of the namespace that exists and is Ethernet but switched off.
const std::string kDownAdapter = "provixoff0";

// Inside the namespace, the suite adds a veth pair and leaves it down, so kDownAdapter exists but
// is switched off. The exit status of ip is ignored. Deleting one end also removes its peer.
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

// label names the case in the trace; args follow the helper's own name on its command line.
struct Refusal {
    const char* label;
    std::vector<std::string> args;
};

// Every case must start the helper, get exit code 2 and no greeting, and produce exactly one line
// that starts with "provix-capture: ". The 16-byte name is one byte longer than the 15 a Linux
// interface name can hold.
TEST_F(CaptureHelperNetns, HostileArgumentsAreRefusedWithOneLineAndExitTwo) {
    // Outside the namespace the test returns early and counts as passed.
    if (!test::RequireNetns()) {
        return;
    }
    const std::string adapter = test::TestAdapter();
    const Refusal cases[] = {
        {"slash", {adapter + "/x", "3"}},
        {"dot_dot", {"..", "3"}},
        {"dot_dot_path", {"../" + adapter, "3"}},
        {"sixteen_bytes", {"provixprovixprov", "3"}},
        {"very_long", {std::string(300, 'p'), "3"}},
        {"empty", {"", "3"}},
        {"line_break", {adapter + "\nforged line", "3"}},
        {"loopback", {"lo", "3"}},
        {"nonexistent", {"provix9", "3"}},
        {"switched_off", {kDownAdapter, "3"}},
        {"extra_argument", {adapter, "3", "4"}},
        {"old_role_argument", {adapter, "discovery", "3"}},
        {"no_socket_argument", {adapter}},
        {"no_arguments", {}},
        {"socket_not_a_number", {adapter, "3x"}},
        {"socket_is_stdin", {adapter, "0"}},
        {"socket_not_open", {adapter, "7"}},
        {"socket_negative", {adapter, "-3"}},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.label);
        const CaptureHelperRun run = RunCaptureHelper(kHelper, c.args);
        EXPECT_EQ(run.start_error, 0);
        EXPECT_EQ(run.exit_code, 2) << run.message;
        EXPECT_FALSE(run.Greeted());
        ASSERT_FALSE(run.message.empty());
        // Exactly one newline, and it is the last character, so the message is a single whole
        // line.
        EXPECT_EQ(std::count(run.message.begin(), run.message.end(), '\n'), 1) << run.message;
        EXPECT_EQ(run.message.back(), '\n');
        // rfind with position 0 tests whether the message starts with the prefix.
        EXPECT_EQ(run.message.rfind("provix-capture: ", 0), 0u) << run.message;
    }
}

// The roles that the loops below open one after another.
const CaptureRole kRoles[] = {CaptureRole::DiscoveryReceiver, CaptureRole::TransferReceiver,
                              CaptureRole::Sender};

// The standard streams closed: the first packet socket would take descriptor 2, and the helper's
// own error line would go out on the wire.
TEST_F(CaptureHelperNetns, RefusesToStartWithoutItsStandardStreams) {
    if (!test::RequireNetns()) {
        return;
    }
    test::TestPort peer;
    ASSERT_TRUE(peer.Open(test::TestPeer()));
    // Closes stdin, stdout and stderr in turn, one per pass.
    for (int closed = 0; closed <= 2; ++closed) {
        SCOPED_TRACE(closed);
        int pair[2] = {-1, -1};
        // The child's end becomes descriptor 3, to match the "3" argument. _exit(127) runs only if
        // execl fails.
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, pair), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            ::dup2(pair[1], 3);
            ::close(closed);
            const std::string adapter = test::TestAdapter();
            ::execl(kHelper.c_str(), kHelper.c_str(), adapter.c_str(), "3", nullptr);
            ::_exit(127);
        }
        ::close(pair[1]);
        const FileDescriptor ours(pair[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
        char greeting[64];
        // MSG_DONTWAIT returns 0 at end of stream or -1 when nothing is queued. A positive count
        // would mean the helper sent a greeting.
        EXPECT_LE(::recv(ours.Get(), greeting, sizeof greeting, MSG_DONTWAIT), 0);
    }
    std::vector<std::uint8_t> got;
    // The far end listens for 200 ms for any frame the helper might have written during these
    // starts.
    EXPECT_FALSE(peer.Receive(got, 200)) << "the helper put something on the wire";
}

// Only Unix channels leave the helper, and the helper keeps none of its rights once it relays.
TEST_F(CaptureHelperNetns, HandsOverUnixChannelsAndKeepsNoRight) {
    if (!test::RequireNetns()) {
        return;
    }
    for (CaptureRole role : kRoles) {
        SCOPED_TRACE(CaptureRoleName(role));
        const CaptureSocket socket = OpenThroughHelper({kHelper, false}, test::TestAdapter(), role);
        ASSERT_TRUE(socket.fd.IsOpen()) << socket.error.message;
        EXPECT_TRUE(socket.relayed);
        // The received descriptor has close-on-exec set, so programs started later do not inherit
        // it.
        EXPECT_TRUE(::fcntl(socket.fd.Get(), F_GETFD) & FD_CLOEXEC);
        int domain = 0;
        int type = 0;
        socklen_t size = sizeof domain;
        // SO_DOMAIN and SO_TYPE show the descriptor is a Unix seqpacket channel and not a packet
        // socket on the adapter.
        ASSERT_EQ(::getsockopt(socket.fd.Get(), SOL_SOCKET, SO_DOMAIN, &domain, &size), 0);
        size = sizeof type;
        ASSERT_EQ(::getsockopt(socket.fd.Get(), SOL_SOCKET, SO_TYPE, &type, &size), 0);
        EXPECT_EQ(domain, AF_UNIX);
        EXPECT_EQ(type, SOCK_SEQPACKET);
    }
    // A helper that has greeted stays alive, so its /proc status can be read before
    // EndCaptureHelper stops it.
    CaptureHelperRun run = RunCaptureHelper(kHelper, {test::TestAdapter(), "3"});
    ASSERT_TRUE(run.Greeted()) << run.message;
    const std::string status = test::ReadFile("/proc/" + std::to_string(run.pid) + "/status");
    // All effective and permitted capabilities are cleared, no_new_privs is set, and Seccomp 2
    // means a seccomp filter is active.
    EXPECT_NE(status.find("CapEff:\t0000000000000000"), std::string::npos) << status;
    EXPECT_NE(status.find("CapPrm:\t0000000000000000"), std::string::npos) << status;
    EXPECT_NE(status.find("NoNewPrivs:\t1"), std::string::npos) << status;
    EXPECT_NE(status.find("Seccomp:\t2"), std::string::npos) << status;
    EndCaptureHelper(run);
    EXPECT_EQ(run.exit_code, 0);
}

// A helper that never answers is killed at the deadline, and the message says so.
TEST_F(CaptureHelperNetns, AHelperThatNeverAnswersEndsAtTheDeadline) {
    if (!test::RequireNetns()) {
        return;
    }
    test::TempFolder folder;
    // A script under the helper's file name that only sleeps, so it never answers.
    const std::string stalled = (folder.Root() / "provix-capture").string();
    test::WriteFile(stalled, "#!/bin/sh\nexec /bin/sleep 30\n");
    ::chmod(stalled.c_str(), 0755);
    const auto start = std::chrono::steady_clock::now();
    const CaptureSocket socket =
        OpenThroughHelper({stalled, false}, test::TestAdapter(), CaptureRole::Sender);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(socket.fd.IsOpen());
    EXPECT_NE(socket.error.message.find("the capture helper did not answer"), std::string::npos)
        << socket.error.message;
    // The bounds place the deadline near two seconds, well before the script's 30-second sleep
    // would end.
    EXPECT_GE(waited, std::chrono::milliseconds(1900));
    EXPECT_LT(waited, std::chrono::seconds(5));
}

// A forged frame never reaches the wire; the helper's own frame does.
TEST_F(CaptureHelperNetns, ForgedFramesAreRefused) {
    if (!test::RequireNetns()) {
        return;
    }
    test::TestPort adapter_port;
    // The adapter's port is opened only to read its MAC, which good frames must carry as their
    // source.
    ASSERT_TRUE(adapter_port.Open(test::TestAdapter()));
    test::TestPort peer;
    ASSERT_TRUE(peer.Open(test::TestPeer()));
    CaptureSocket opened = OpenThroughHelper({kHelper, false}, test::TestAdapter(), CaptureRole::Sender);
    ASSERT_TRUE(opened.fd.IsOpen()) << opened.error.message;
    const MacAddress adapter = adapter_port.mac();
    MacAddress peer_mac;
    std::copy(peer.mac().begin(), peer.mac().end(), peer_mac.begin());
    // A source address that is not the adapter's.
    const MacAddress forged{0x02, 0x00, 0x00, 0x00, 0x00, 0x66};
    // Addressed to the peer, which sees only 0x6262 frames sent to it.
    ether_frame_stu arp = BuildHeader(peer_mac, adapter, MODULE_DISCOVER, MSG_DISCOVER, 1);
    arp.SetEtherType(0x0806);
    const ether_frame_stu foreign = BuildHeader(peer_mac, forged, MODULE_DISCOVER, MSG_DISCOVER, 1);
    const ether_frame_stu good = BuildHeader(peer_mac, adapter, MODULE_DISCOVER, MSG_DISCOVER, 1);
    const struct {
        const char* label;
        const ether_frame_stu* frame;
        std::size_t length;
    } refused[] = {{"forged_ether_type", &arp, kFrameSize},
                   {"foreign_source", &foreign, kFrameSize},
                   {"wrong_length", &good, 64}};
    for (const auto& f : refused) {
        SCOPED_TRACE(f.label);
        // The channel accepts the full length each time, so any dropping is done by the helper,
        // not by send.
        ASSERT_EQ(::send(opened.fd.Get(), f.frame->bytes.data(), f.length, MSG_NOSIGNAL),
                  static_cast<ssize_t>(f.length));
        std::vector<std::uint8_t> got;
        EXPECT_FALSE(peer.Receive(got, 300)) << "a forged frame reached the wire";
    }
    // The same header, sent at full size, is the one frame expected to reach the peer, byte for
    // byte.
    ASSERT_EQ(::send(opened.fd.Get(), good.bytes.data(), kFrameSize, MSG_NOSIGNAL),
              static_cast<ssize_t>(kFrameSize));
    std::vector<std::uint8_t> got;
    ASSERT_TRUE(peer.Receive(got, 2000));
    EXPECT_TRUE(std::equal(good.bytes.begin(), good.bytes.end(), got.begin(), got.end()));

    // A client that keeps trying is not Provix: the helper leaves, and its channels end.
    for (int i = 0; i < 40; ++i) {
        ::send(opened.fd.Get(), arp.bytes.data(), kFrameSize, MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    // Within 2 seconds the channel must become readable, which is how the end of the stream is
    // reported.
    pollfd ended{opened.fd.Get(), POLLIN, 0};
    ASSERT_EQ(::poll(&ended, 1, 2000), 1);
    // The end of the stream, or a reset when the helper left frames of ours unread.
    char byte = 0;
    const ssize_t end = ::recv(opened.fd.Get(), &byte, 1, MSG_DONTWAIT);
    EXPECT_TRUE(end == 0 || (end < 0 && errno == ECONNRESET)) << end << " " << std::strerror(errno);
    // None of the flood's frames reached the wire either.
    EXPECT_FALSE(peer.Receive(got, 100));
}

// Builds a header, then writes the EtherType big-endian at kOffEtherType; for example, 0x0800
// becomes bytes 0x08 and 0x00. Returns a copy of every byte of the frame.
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
    // device is the source of the replies and stranger is a destination other than the adapter.
    // Neither is opened as a port.
    const MacAddress device{0xc8, 0x3a, 0x35, 0x00, 0x00, 0x01};
    const MacAddress stranger{0x02, 0x00, 0x00, 0x00, 0x00, 0x09};
    // discovery and transfer say whether that role's filter should pass the frame. The sender role
    // expects nothing.
    struct Sent {
        const char* label;
        test::TestPort* from;
        std::vector<std::uint8_t> bytes;
        bool discovery;
        bool transfer;
    };
    // The discovery receiver takes only discovery replies addressed to the adapter. The transfer
    // receiver also takes other modules, and frames sent to another adapter. Neither takes another
    // EtherType or frames the adapter sent itself.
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
        // The descriptor is moved into a PacketSocket together with its relayed flag, and is read
        // through that.
        PacketSocket socket(std::move(opened.fd), opened.relayed);
        for (const Sent& sent : frames) {
            SCOPED_TRACE(sent.label);
            ASSERT_TRUE(sent.from->Send(sent.bytes));
            const bool expected = role == CaptureRole::DiscoveryReceiver  ? sent.discovery
                                  : role == CaptureRole::TransferReceiver ? sent.transfer
                                                                          : false;
            ether_frame_stu got;
            // An expected frame may take up to 2 seconds. An unexpected one is waited for only 200
            // ms, so the negative checks stay short.
            const bool seen =
                socket.WaitReadable(expected ? 2000 : 200) && socket.Next(got) == PacketSocket::Read::Frame;
            EXPECT_EQ(seen, expected);
            if (seen) {
                // The sent bytes must match the start of the frame received.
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
    // The sender is const, so Send must be callable on a const PacketSocket.
    const PacketSocket sender(std::move(opened.fd), opened.relayed);
    MacAddress peer_mac;
    std::copy(peer.mac().begin(), peer.mac().end(), peer_mac.begin());
    const ether_frame_stu request =
        BuildHeader(peer_mac, adapter_port.mac(), MODULE_DISCOVER, MSG_DISCOVER, 1);
    ASSERT_TRUE(sender.Send(request));
    std::vector<std::uint8_t> got;
    ASSERT_TRUE(peer.Receive(got, 2000));
    // The frame must arrive unchanged and with the same length.
    EXPECT_TRUE(std::equal(request.bytes.begin(), request.bytes.end(), got.begin(), got.end()));
}

}  // namespace
}  // namespace provix
