// The capture helper's relay, with Unix socket pairs standing in for its packet sockets: what each
// channel receives, what reaches the wire, and when the relay ends.
#include "core/capture/CaptureBroker.h"
#include "core/capture/CaptureOpener.h"
#include "core/capture/PacketSocket.h"
#include "core/capture/RelayWire.h"

#include <cstring>
#include <future>
#include <gtest/gtest.h>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <vector>

namespace provix {
namespace {

const MacAddress kAdapter{0x00, 0xe0, 0x4c, 0x68, 0x01, 0x02};
const MacAddress kDevice{0xc8, 0x3a, 0x35, 0x00, 0x00, 0x07};

struct Pair {
    FileDescriptor near;
    FileDescriptor far;
    Pair() {
        int fds[2] = {-1, -1};
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds), 0);
        near = FileDescriptor(fds[0]);
        far = FileDescriptor(fds[1]);
    }
};

// The relay on its own thread: `wire_*.far` is what the adapter would receive or send.
class Relay {
public:
    Relay() {
        const BrokerSockets sockets{control.far.Get(), discovery.far.Get(), transfer.far.Get(),
                                    sender.far.Get(), kAdapter};
        ended = std::async(std::launch::async, [sockets] { return RunBroker(sockets); });
    }
    ~Relay() { Close(); }

    FileDescriptor Channel(CaptureRole role) { return OpenRelayChannel(control.near.Get(), role); }
    // Ends the relay as the client's exit does, and says how it ended.
    BrokerEnd Close() {
        control.near = {};
        return Ended();
    }
    BrokerEnd Ended() {
        if (!end && ended.wait_for(std::chrono::seconds(5)) == std::future_status::ready) {
            end = ended.get();
        }
        return end.value_or(BrokerEnd{BrokerEnd::Why::ClientGone, "did not end", 0, 0, 0});
    }
    bool Running() {
        return ended.valid() && ended.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready;
    }

    Pair control, discovery, transfer, sender;

private:
    std::future<BrokerEnd> ended;
    std::optional<BrokerEnd> end;
};

bool WaitReadable(int fd, int timeout_ms) {
    pollfd entry{fd, POLLIN, 0};
    return ::poll(&entry, 1, timeout_ms) == 1;
}

// Every frame a channel gets within `timeout_ms` of the last.
std::vector<std::vector<std::uint8_t>> Drain(PacketSocket& socket, int timeout_ms = 300) {
    std::vector<std::vector<std::uint8_t>> frames;
    for (;;) {
        std::span<const std::uint8_t> bytes;
        const PacketSocket::Read read = socket.Next(bytes);
        if (read == PacketSocket::Read::Frame) {
            frames.emplace_back(bytes.begin(), bytes.end());
        } else if (read == PacketSocket::Read::Error || !socket.WaitReadable(timeout_ms)) {
            return frames;
        }
    }
}

bool Put(const FileDescriptor& end, const ether_frame_stu& frame, std::size_t length = kFrameSize) {
    return ::send(end.Get(), frame.bytes.data(), length, MSG_NOSIGNAL) == static_cast<ssize_t>(length);
}

ether_frame_stu Answer(std::uint16_t seq) {
    ether_frame_stu frame = BuildDiscoverAnswer(kAdapter, kDevice, {});
    frame.SetSeq(seq);
    return frame;
}

TEST(CaptureBroker, EachChannelReceivesTheFramesOfItsRoleOnly) {
    Relay relay;
    PacketSocket first(relay.Channel(CaptureRole::DiscoveryReceiver), true);
    PacketSocket second(relay.Channel(CaptureRole::DiscoveryReceiver), true);
    PacketSocket transfer(relay.Channel(CaptureRole::TransferReceiver), true);
    PacketSocket sender(relay.Channel(CaptureRole::Sender), true);
    ASSERT_TRUE(first.IsOpen() && second.IsOpen() && transfer.IsOpen() && sender.IsOpen());

    for (std::uint16_t seq = 1; seq <= 40; ++seq) {
        ASSERT_TRUE(Put(relay.discovery.near, Answer(seq)));
    }
    const ether_frame_stu ack = BuildReply(kAdapter, kDevice, MODULE_PARA, 9);
    ASSERT_TRUE(Put(relay.transfer.near, ack));

    for (PacketSocket* channel : {&first, &second}) {
        const auto frames = Drain(*channel);
        ASSERT_EQ(frames.size(), 40u);
        for (std::size_t i = 0; i < frames.size(); ++i) {
            const ether_frame_stu got = FrameFromBytes(frames[i]);
            EXPECT_EQ(frames[i].size(), kFrameSize);
            EXPECT_EQ(got.Seq(), i + 1);  // in order, across batches
        }
    }
    const auto transferred = Drain(transfer);
    ASSERT_EQ(transferred.size(), 1u);
    EXPECT_EQ(FrameFromBytes(transferred[0]).Msg(), ack.Msg());
    EXPECT_TRUE(Drain(sender, 50).empty());
    EXPECT_EQ(relay.Close().why, BrokerEnd::Why::ClientGone);
}

// Frames wait in the adapter's socket, not in the relay, while a channel does not read: none is lost.
TEST(CaptureBroker, AChannelThatDoesNotReadLosesNothing) {
    Relay relay;
    PacketSocket channel(relay.Channel(CaptureRole::TransferReceiver), true);
    constexpr std::uint16_t kFrames = 3000;  // far beyond what a channel holds
    std::thread adapter([&] {
        for (std::uint16_t seq = 1; seq <= kFrames; ++seq) {
            ether_frame_stu frame = BuildReply(kAdapter, kDevice, MODULE_PARA, seq);
            frame.SetSeq(seq);
            Put(relay.transfer.near, frame);  // blocks while the relay holds back
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto frames = Drain(channel, 1000);
    adapter.join();
    ASSERT_EQ(frames.size(), kFrames);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        ASSERT_EQ(FrameFromBytes(frames[i]).Seq(), i + 1);
    }
}

TEST(CaptureBroker, SendsOnlyProvixFramesFromTheAdapter) {
    Relay relay;
    const FileDescriptor channel = relay.Channel(CaptureRole::Sender);
    ether_frame_stu arp = BuildDiscoverRequest(kAdapter);
    arp.SetEtherType(0x0806);
    ether_frame_stu ipv4 = BuildDiscoverRequest(kAdapter);
    ipv4.SetEtherType(0x0800);
    const MacAddress forged{0x02, 0x00, 0x00, 0x00, 0x00, 0x66};
    const ether_frame_stu foreign = BuildDiscoverRequest(forged);
    const ether_frame_stu good = BuildDiscoverRequest(kAdapter);
    struct Forged {
        const char* label;
        const ether_frame_stu* frame;
        std::size_t length;
    };
    const Forged refused[] = {
        {"arp_ether_type", &arp, kFrameSize},      {"ipv4_ether_type", &ipv4, kFrameSize},
        {"foreign_source", &foreign, kFrameSize},  {"short", &good, 60},
        {"one_byte_short", &good, kFrameSize - 1},
    };
    for (const Forged& f : refused) {
        SCOPED_TRACE(f.label);
        ASSERT_TRUE(Put(channel, *f.frame, f.length));
    }
    // Longer than a frame: sent as raw bytes past the record.
    std::vector<std::uint8_t> longer(kFrameSize + 1, 0);
    std::copy(good.bytes.begin(), good.bytes.end(), longer.begin());
    ASSERT_EQ(::send(channel.Get(), longer.data(), longer.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(longer.size()));
    ASSERT_TRUE(Put(channel, good));

    ASSERT_TRUE(WaitReadable(relay.sender.near.Get(), 2000));
    std::vector<std::uint8_t> wire(2048);
    const ssize_t got = ::recv(relay.sender.near.Get(), wire.data(), wire.size(), 0);
    ASSERT_EQ(got, static_cast<ssize_t>(kFrameSize));
    EXPECT_TRUE(std::equal(good.bytes.begin(), good.bytes.end(), wire.begin()));
    EXPECT_FALSE(WaitReadable(relay.sender.near.Get(), 100)) << "a refused frame reached the wire";
    const BrokerEnd end = relay.Close();
    EXPECT_EQ(end.sent, 1u);
    EXPECT_EQ(end.refused, 6u);
}

TEST(CaptureBroker, LeavesAfterABurstOfRefusals) {
    Relay relay;
    const FileDescriptor channel = relay.Channel(CaptureRole::Sender);
    ether_frame_stu arp = BuildDiscoverRequest(kAdapter);
    arp.SetEtherType(0x0806);
    for (int i = 0; i < kBrokerRefusalBurst + 1 && relay.Running(); ++i) {
        Put(channel, arp);
    }
    const BrokerEnd end = relay.Ended();
    EXPECT_EQ(end.why, BrokerEnd::Why::TooManyRefusals) << end.line;
    EXPECT_NE(end.line.find("not EtherType 0x6262"), std::string::npos) << end.line;
    EXPECT_EQ(end.sent, 0u);
    EXPECT_FALSE(WaitReadable(relay.sender.near.Get(), 0));
}

// A follow-up goes on the wire at the moment the awaited acknowledgement arrives, once, and the
// relayed acknowledgement names it; a frame sent to the device the usual way, or its channel
// closing, drops it; one that is not Provix's own is refused like any other frame.
TEST(CaptureBroker, SendsAFollowUpOnItsAcknowledgementOnly) {
    Relay relay;
    PacketSocket transfer(relay.Channel(CaptureRole::TransferReceiver), true);
    FileDescriptor sender = relay.Channel(CaptureRole::Sender);
    ASSERT_TRUE(transfer.IsOpen() && sender.IsOpen());
    ether_frame_stu segment = BuildDiscoverRequest(kAdapter);
    segment.SetDstMac(kDevice);
    segment.SetModule(MODULE_PARA);
    segment.SetMsg(MSG_PARA_DATA);
    segment.SetSeq(10);
    const auto follow = [&](const FileDescriptor& channel, std::uint32_t token,
                            const ether_frame_stu& frame) {
        RelayFollowUp follow_up;
        follow_up.token = token;
        follow_up.awaited = AcknowledgementFields(MODULE_PARA, 9);
        return SendFollowUp(channel.Get(), follow_up, frame);
    };
    // What reaches the wire after the adapter receives `ack`, and the token its relayed copy carries.
    const auto receive = [&](std::uint16_t seq, std::uint32_t& token) {
        EXPECT_TRUE(Put(relay.transfer.near, BuildReply(kAdapter, kDevice, MODULE_PARA, seq)));
        const auto relayed = Drain(transfer, 300);
        EXPECT_EQ(relayed.size(), 1u);
        token = transfer.FollowUp();
        std::vector<std::vector<std::uint8_t>> wire;
        std::vector<std::uint8_t> bytes(2048);
        while (WaitReadable(relay.sender.near.Get(), 50)) {
            const ssize_t got = ::recv(relay.sender.near.Get(), bytes.data(), bytes.size(), 0);
            wire.emplace_back(bytes.begin(), bytes.begin() + std::max<ssize_t>(got, 0));
        }
        return wire;
    };
    std::uint32_t token = 0;

    ASSERT_TRUE(follow(sender, 7, segment));
    EXPECT_TRUE(receive(8, token).empty()) << "another segment's acknowledgement";
    EXPECT_EQ(token, 0u);
    const auto sent = receive(9, token);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(std::equal(segment.bytes.begin(), segment.bytes.end(), sent[0].begin()));
    EXPECT_EQ(sent[0].size(), kFrameSize);
    EXPECT_EQ(token, 7u);
    EXPECT_TRUE(receive(9, token).empty()) << "a second copy of the acknowledgement";
    EXPECT_EQ(token, 0u);

    ASSERT_TRUE(follow(sender, 8, segment));
    ASSERT_TRUE(Put(sender, segment));
    EXPECT_EQ(receive(9, token).size(), 1u) << "only the frame sent the usual way";
    EXPECT_EQ(token, 0u);

    {
        const FileDescriptor leaving = relay.Channel(CaptureRole::Sender);
        ASSERT_TRUE(follow(leaving, 9, segment));
        EXPECT_FALSE(WaitReadable(relay.sender.near.Get(), 100));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(receive(9, token).empty()) << "the follow-up of a channel that closed";

    ether_frame_stu foreign = segment;
    foreign.SetSrcMac({0x02, 0x00, 0x00, 0x00, 0x00, 0x66});
    ether_frame_stu arp = segment;
    arp.SetEtherType(0x0806);
    ASSERT_TRUE(follow(sender, 10, foreign));
    ASSERT_TRUE(follow(sender, 11, arp));
    ASSERT_TRUE(follow(sender, 0, segment));  // no token: it could not be told apart
    EXPECT_TRUE(receive(9, token).empty());
    const BrokerEnd end = relay.Close();
    EXPECT_EQ(end.refused, 3u);
    EXPECT_EQ(end.sent, 2u);
}

// Requests that are not a channel of a known role are closed, and the relay goes on.
TEST(CaptureBroker, RefusesMalformedChannelRequests) {
    Relay relay;
    EXPECT_TRUE(relay.Running());
    // A stream socket is no channel: its messages would run together.
    int fds[2] = {-1, -1};
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    const FileDescriptor ours(fds[0]);
    FileDescriptor theirs(fds[1]);
    RelayChannelRequest request;
    request.role = static_cast<std::uint32_t>(CaptureRole::DiscoveryReceiver);
    ASSERT_TRUE(SendChannelRequest(relay.control.near.Get(), request, theirs.Get()));
    theirs = {};
    // The relay closed its copy: our end sees the other side gone.
    pollfd hang_up{ours.Get(), POLLIN, 0};
    ASSERT_EQ(::poll(&hang_up, 1, 2000), 1);
    // A request of an unknown role gets nothing either.
    PacketSocket unknown(OpenRelayChannel(relay.control.near.Get(), static_cast<CaptureRole>(7)), true);
    ASSERT_TRUE(Put(relay.discovery.near, Answer(1)));
    std::span<const std::uint8_t> bytes;
    EXPECT_TRUE(unknown.WaitReadable(2000));
    EXPECT_EQ(unknown.Next(bytes), PacketSocket::Read::Error);
    EXPECT_TRUE(relay.Running());
}

}  // namespace
}  // namespace provix
