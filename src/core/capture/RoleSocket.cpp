/*
 * Vets an adapter and opens a role's packet socket. CheckCaptureAdapter checks the name syntax
 * first, then the adapter's flags and hardware address through ioctls on an unprivileged probe
 * socket. OpenRoleSocket works in a set order. It attaches and locks the filter before binding.
 * For the receiving roles it enlarges the receive buffer and turns on promiscuous membership. It
 * then binds to the adapter's index and EtherType, confirms that the index still carries the name
 * and turns on arrival stamps. Every failure returns a one-line error with errno's text.
 */
#include "core/capture/RoleSocket.h"

#include "core/capture/RoleProgram.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <linux/filter.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netpacket/packet.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <vector>

namespace provix {
namespace {

// IFNAMSIZ counts the terminating NUL, so a name may have 15 bytes.
constexpr std::size_t kMaxNameBytes = IFNAMSIZ - 1;
// Holds a burst of a few thousand discovery answers or acknowledgements.
constexpr int kReceiveBufferBytes = 8 * 1024 * 1024;

// Reads errno, so it must run straight after the failing call.
std::string Why(const std::string& step, std::string_view adapter) {
    return step + " " + std::string(adapter) + ": " + std::strerror(errno);
}

bool NameCharactersAllowed(std::string_view name) {
    for (char c : name) {
        // No blanks or control characters (the refusal is one line), none the kernel refuses.
        if (c <= ' ' || c > '~' || c == '/' || c == ':') {
            return false;
        }
    }
    return true;
}

std::string NameRefusal(std::string_view name) {
    if (name.empty()) {
        return "no adapter named";
    }
    if (name.size() > kMaxNameBytes) {
        return "adapter names have at most 15 bytes";
    }
    if (!NameCharactersAllowed(name)) {
        return "adapter names have printable characters without '/' or ':'";
    }
    // Both names pass the character check, so they are refused here.
    if (name == "." || name == "..") {
        return "\"" + std::string(name) + "\" is no adapter name";
    }
    return {};
}

}  // namespace

AdapterCheck CheckCaptureAdapter(std::string_view name) {
    AdapterCheck check;
    check.refusal = NameRefusal(name);
    if (!check.refusal.empty()) {
        return check;
    }
    // The interface ioctls only need a socket to act on; a Unix datagram socket needs no capture
    // rights.
    const FileDescriptor probe(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    ifreq request{};
    // The name is at most 15 bytes and `request` is zeroed, so ifr_name stays NUL-terminated.
    std::memcpy(request.ifr_name, name.data(), name.size());
    if (!probe.IsOpen() || ::ioctl(probe.Get(), SIOCGIFFLAGS, &request) != 0) {
        check.refusal = Why("no adapter", name);
        return check;
    }
    // The first failing test gives the refusal, in this order: loopback, down, no hardware
    // address, not Ethernet.
    const auto flags = request.ifr_flags;
    if (flags & IFF_LOOPBACK) {
        check.refusal = std::string(name) + " is the loopback, not an Ethernet adapter";
    } else if (!(flags & IFF_UP)) {
        check.refusal = std::string(name) + " is switched off";
    } else if (::ioctl(probe.Get(), SIOCGIFHWADDR, &request) != 0) {
        check.refusal = Why("cannot read the hardware address of", name);
    } else if (request.ifr_hwaddr.sa_family != ARPHRD_ETHER) {
        check.refusal = std::string(name) + " is not an Ethernet adapter";
    } else {
        // The address is filled in only when every test passed.
        std::memcpy(check.mac.data(), request.ifr_hwaddr.sa_data, kMacSize);
    }
    return check;
}

RoleSocket OpenRoleSocket(const std::string& adapter, const MacAddress& adapter_mac, CaptureRole role) {
    RoleSocket result;
    const unsigned index = ::if_nametoindex(adapter.c_str());
    // if_nametoindex returns 0 for a name with no adapter.
    if (index == 0) {
        result.error = Why("no adapter", adapter);
        return result;
    }
    std::vector<sock_filter> program = RoleProgram(role, adapter_mac);
    // The kernel structure points into `program`, which must live until the filter is attached.
    const sock_fprog kernel{static_cast<unsigned short>(program.size()), program.data()};
    // Protocol 0 receives nothing until the bind below, so no frame slips in before the filter.
    FileDescriptor fd(::socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0));
    if (!fd.IsOpen()) {
        // Tells a missing capability apart from other failures, so the caller can say what is
        // needed.
        result.permission = errno == EPERM || errno == EACCES;
        result.error = Why("cannot open a packet socket on", adapter);
        return result;
    }
    const int on = 1;
    // SO_LOCK_FILTER stops the filter from being changed or removed later, and failing to lock is
    // an error just as failing to attach is.
    if (::setsockopt(fd.Get(), SOL_SOCKET, SO_ATTACH_FILTER, &kernel, sizeof kernel) != 0 ||
        ::setsockopt(fd.Get(), SOL_SOCKET, SO_LOCK_FILTER, &on, sizeof on) != 0) {
        result.error = Why("cannot attach the capture filter on", adapter);
        return result;
    }
    // The sender only transmits and its filter accepts nothing, so it skips the buffer and
    // promiscuous mode.
    if (role != CaptureRole::Sender) {
        // Beyond the system's limit only with CAP_NET_ADMIN; the default still works, with less room.
        if (::setsockopt(fd.Get(), SOL_SOCKET, SO_RCVBUFFORCE, &kReceiveBufferBytes,
                         sizeof kReceiveBufferBytes) != 0) {
            ::setsockopt(fd.Get(), SOL_SOCKET, SO_RCVBUF, &kReceiveBufferBytes, sizeof kReceiveBufferBytes);
        }
        // Promiscuous membership lets frames addressed to other hardware addresses reach the
        // filter, which the transfer receiver's program accepts.
        packet_mreq promiscuous{};
        promiscuous.mr_ifindex = static_cast<int>(index);
        promiscuous.mr_type = PACKET_MR_PROMISC;
        if (::setsockopt(fd.Get(), SOL_PACKET, PACKET_ADD_MEMBERSHIP, &promiscuous, sizeof promiscuous) !=
            0) {
            result.error = Why("cannot make promiscuous", adapter);
            return result;
        }
    }
    sockaddr_ll address{};
    address.sll_family = AF_PACKET;
    // The protocol is given in network byte order, as sockaddr_ll expects.
    address.sll_protocol = htons(kEtherType);
    address.sll_ifindex = static_cast<int>(index);
    if (::bind(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        result.error = Why("cannot bind a packet socket to", adapter);
        return result;
    }
    // The index was looked up by name: an adapter removed and another made under its index since then
    // is not the one that was checked.
    char bound_name[IF_NAMESIZE] = {};
    // A failed lookup, or a different name under the same index, fails the open.
    if (!::if_indextoname(index, bound_name) || adapter != bound_name) {
        result.error = "the adapter " + adapter + " changed while it was being opened";
        return result;
    }
    // Matches what PacketSocket sets on a socket it reads directly, and a failure here is ignored.
    if (role != CaptureRole::Sender) {
        ::setsockopt(fd.Get(), SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
    }
    // `fd` is set only when every step passed, so an empty error and an open socket go together.
    result.fd = std::move(fd);
    return result;
}

}  // namespace provix
