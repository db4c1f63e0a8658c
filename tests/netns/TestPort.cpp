/*
 * Opens a raw packet socket on one network interface and sends and receives hand-made Ethernet
 * frames through it. Open refuses to run unless PROVIX_IN_NETNS is "1". It binds the socket to
 * kEtherType on that interface and reads the interface's MAC into own_mac. Send and Receive both
 * return failure while no socket is open. Receive uses own_mac to drop every frame that is not
 * addressed to this port, so Open must succeed first.
 */
#include "TestPort.h"

#include "DevSim.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <linux/if_packet.h>
#include <net/if.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace provix::test {

namespace {
// The socket is bound to this EtherType, so frames of any other type never reach Receive.
constexpr uint16_t kEtherType = 0x6262;
}

// Open keeps the socket even when a later step fails, so the destructor is where it is closed.
TestPort::~TestPort() {
    if (sock >= 0)
        close(sock);
}

::testing::AssertionResult TestPort::Open(const std::string& interface_name) {
    const char* in_netns = std::getenv("PROVIX_IN_NETNS");
    if (!in_netns || std::string(in_netns) != "1") {
        return ::testing::AssertionFailure() << "refusing to open a raw socket outside the test namespace";
    }
    // An empty name falls back to TestAdapter(), the namespace's adapter.
    const std::string name = interface_name.empty() ? TestAdapter() : interface_name;
    // if_nametoindex gives 0 for an unknown name, which is why 0 is treated as "no interface".
    ifindex = static_cast<int>(if_nametoindex(name.c_str()));
    if (ifindex == 0)
        return ::testing::AssertionFailure() << "no interface " << name;
    // Protocol 0 until bound, so nothing from another interface is queued in between.
    sock = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0);
    if (sock < 0)
        return ::testing::AssertionFailure() << "raw socket: " << std::strerror(errno);
    sockaddr_ll addr{};
    addr.sll_family = AF_PACKET;
    // Binding sets both the EtherType and the interface, so only frames of this type on this
    // interface are queued from here on.
    addr.sll_protocol = htons(kEtherType);
    addr.sll_ifindex = ifindex;
    if (bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        return ::testing::AssertionFailure() << "bind " << name << ": " << std::strerror(errno);
    }
    // 16 << 20 is a 16 MiB receive buffer. SO_RCVBUFFORCE needs CAP_NET_ADMIN, and its result is
    // ignored, so without that right the default buffer stays.
    int size = 16 << 20;
    setsockopt(sock, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size);
    ifreq ifr{};
    std::snprintf(ifr.ifr_name, sizeof ifr.ifr_name, "%s", name.c_str());
    if (ioctl(sock, SIOCGIFHWADDR, &ifr) != 0) {
        return ::testing::AssertionFailure() << "MAC of " << name << ": " << std::strerror(errno);
    }
    // The first 6 bytes of the hardware address are the MAC, which Receive compares with each
    // frame's destination.
    std::memcpy(own_mac.data(), ifr.ifr_hwaddr.sa_data, 6);
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult TestPort::Send(const std::vector<uint8_t>& frame) {
    if (sock < 0)
        return ::testing::AssertionFailure() << "port not open";
    // A partial send is reported as a failure just like an error.
    const ssize_t sent = send(sock, frame.data(), frame.size(), 0);
    if (sent != static_cast<ssize_t>(frame.size())) {
        return ::testing::AssertionFailure() << "send: " << std::strerror(errno);
    }
    return ::testing::AssertionSuccess();
}

bool TestPort::Receive(std::vector<uint8_t>& frame, int wait_ms) {
    if (sock < 0)
        return false;
    // A 2048-byte buffer: recvfrom cuts a longer frame to that size.
    frame.resize(2048);
    while (true) {
        pollfd pfd{sock, POLLIN, 0};
        // A timeout or a poll error ends the wait with false. The wait starts again after each
        // skipped frame, so the total time can exceed wait_ms.
        if (poll(&pfd, 1, wait_ms) <= 0)
            return false;
        sockaddr_ll from{};
        socklen_t from_len = sizeof from;
        const ssize_t got =
            recvfrom(sock, frame.data(), frame.size(), 0, reinterpret_cast<sockaddr*>(&from), &from_len);
        if (got < 0)
            return false;
        // Our own sends come back on a packet socket; they are not answers.
        if (from.sll_pkttype == PACKET_OUTGOING)
            continue;
        // The destination MAC is the first 6 bytes of a frame. A runt frame and any frame for
        // another address, broadcast included, are skipped.
        if (got < 6 || std::memcmp(frame.data(), own_mac.data(), 6) != 0)
            continue;
        // Shrinks the buffer to the bytes actually received.
        frame.resize(static_cast<size_t>(got));
        return true;
    }
}

}  // namespace provix::test
