#include "core/capture/RoleSocket.h"

#include "core/capture/CaptureFilterText.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <linux/filter.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netpacket/packet.h>
#include <pcap/pcap.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

namespace provix {
namespace {

constexpr std::size_t kMaxNameBytes = IFNAMSIZ - 1;
// A frame of the protocol is 1286 bytes; the filter cuts anything longer to an Ethernet frame.
constexpr int kSnaplen = 1518;
// Holds a burst of a few thousand discovery answers or acknowledgements.
constexpr int kReceiveBufferBytes = 8 * 1024 * 1024;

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
    if (name == "." || name == "..") {
        return "\"" + std::string(name) + "\" is no adapter name";
    }
    return {};
}

// The kernel's own program: compiled from the role's filter text, or one that accepts nothing.
struct Program {
    bpf_program compiled{};
    sock_filter reject = BPF_STMT(BPF_RET | BPF_K, 0);
    sock_fprog kernel{1, &reject};
    ~Program() { pcap_freecode(&compiled); }
};

bool Compile(Program& program, const std::string& text, std::string& error) {
    if (text.empty()) {
        return true;
    }
    pcap_t* dead = pcap_open_dead(DLT_EN10MB, kSnaplen);
    if (!dead) {
        error = "cannot compile the capture filter";
        return false;
    }
    const bool compiled = pcap_compile(dead, &program.compiled, text.c_str(), 1, PCAP_NETMASK_UNKNOWN) == 0;
    if (!compiled) {
        error = "cannot compile the capture filter \"" + text + "\": " + pcap_geterr(dead);
    }
    pcap_close(dead);
    if (!compiled) {
        return false;
    }
    // libpcap's instructions have the kernel's layout.
    program.kernel.len = static_cast<unsigned short>(program.compiled.bf_len);
    program.kernel.filter = reinterpret_cast<sock_filter*>(program.compiled.bf_insns);
    return true;
}

}  // namespace

AdapterCheck CheckCaptureAdapter(std::string_view name) {
    AdapterCheck check;
    check.refusal = NameRefusal(name);
    if (!check.refusal.empty()) {
        return check;
    }
    const FileDescriptor probe(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    ifreq request{};
    std::memcpy(request.ifr_name, name.data(), name.size());
    if (!probe.IsOpen() || ::ioctl(probe.Get(), SIOCGIFFLAGS, &request) != 0) {
        check.refusal = Why("no adapter", name);
        return check;
    }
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
        std::memcpy(check.mac.data(), request.ifr_hwaddr.sa_data, kMacSize);
    }
    return check;
}

RoleSocket OpenRoleSocket(const std::string& adapter, const MacAddress& adapter_mac, CaptureRole role) {
    RoleSocket result;
    const unsigned index = ::if_nametoindex(adapter.c_str());
    if (index == 0) {
        result.error = Why("no adapter", adapter);
        return result;
    }
    Program program;
    if (!Compile(program, RoleFilterText(role, adapter_mac), result.error)) {
        return result;
    }
    // Protocol 0 receives nothing until the bind below, so no frame slips in before the filter.
    FileDescriptor fd(::socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0));
    if (!fd.IsOpen()) {
        result.permission = errno == EPERM || errno == EACCES;
        result.error = Why("cannot open a packet socket on", adapter);
        return result;
    }
    const int on = 1;
    if (::setsockopt(fd.Get(), SOL_SOCKET, SO_ATTACH_FILTER, &program.kernel, sizeof program.kernel) != 0 ||
        ::setsockopt(fd.Get(), SOL_SOCKET, SO_LOCK_FILTER, &on, sizeof on) != 0) {
        result.error = Why("cannot attach the capture filter on", adapter);
        return result;
    }
    if (role != CaptureRole::Sender) {
        // Beyond the system's limit only with CAP_NET_ADMIN; the default still works, with less room.
        if (::setsockopt(fd.Get(), SOL_SOCKET, SO_RCVBUFFORCE, &kReceiveBufferBytes,
                         sizeof kReceiveBufferBytes) != 0) {
            ::setsockopt(fd.Get(), SOL_SOCKET, SO_RCVBUF, &kReceiveBufferBytes, sizeof kReceiveBufferBytes);
        }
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
    address.sll_protocol = htons(kEtherType);
    address.sll_ifindex = static_cast<int>(index);
    if (::bind(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        result.error = Why("cannot bind a packet socket to", adapter);
        return result;
    }
    result.fd = std::move(fd);
    return result;
}

}  // namespace provix
