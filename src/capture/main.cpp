// provix-capture: the one program that holds the capture rights. It opens the adapter's packet
// sockets (one per role, each with its filter attached and locked), drops every right, confines
// itself to the relay's system calls and relays frames for its client until the client goes. No
// packet socket ever leaves it, and it sends only Provix's own frames. It reads no environment,
// file or path and starts no program.
//
//   provix-capture ADAPTER CONTROL-FD
//
// Exit 0: the client went; 2: refused (arguments, descriptors, adapter); 3: no capability for raw
// frames; 4: a burst of frames that were not Provix's own; 1: other.

#include "core/capture/BrokerSandbox.h"
#include "core/capture/CaptureBroker.h"
#include "core/capture/RelayWire.h"
#include "core/capture/RoleSocket.h"

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kClientGone = 0;
constexpr int kFailed = 1;
constexpr int kRefused = 2;
constexpr int kNoCapability = 3;
constexpr int kTooManyRefusals = 4;
// Descriptors 0-2 are the standard streams; the client never passes a large number.
constexpr int kMinSocketFd = 3;
constexpr int kMaxSocketFd = 1023;

int Exit(int code, const std::string& line) {
    std::fprintf(stderr, "provix-capture: %s\n", line.c_str());
    return code;
}

// Without the three standard streams the first socket opened would take one of their numbers, and
// a line meant for the error stream would go out on the wire.
bool StandardStreamsOpen() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) < 0) {
            return false;
        }
    }
    return true;
}

// The descriptor number, when it names an inherited Unix sequenced-packet socket.
int ParseControlFd(std::string_view text) {
    int fd = -1;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), fd);
    if (error != std::errc() || end != text.data() + text.size() || fd < kMinSocketFd || fd > kMaxSocketFd) {
        return -1;
    }
    int domain = 0;
    int type = 0;
    socklen_t domain_size = sizeof domain;
    socklen_t type_size = sizeof type;
    if (::getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &domain_size) != 0 || domain != AF_UNIX ||
        ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &type_size) != 0 || type != SOCK_SEQPACKET) {
        return -1;
    }
    return fd;
}

}  // namespace

int main(int argc, char** argv) {
    const int parent = static_cast<int>(::getppid());
    if (!StandardStreamsOpen()) {
        return kRefused;
    }
    // A client that closed its end of the error stream must not end the relay.
    std::signal(SIGPIPE, SIG_IGN);
    if (argc != 3) {
        return Exit(kRefused, "usage: provix-capture ADAPTER CONTROL-FD");
    }
    const std::string adapter = argv[1];
    const int control = ParseControlFd(argv[2]);
    if (control < 0) {
        return Exit(kRefused,
                    "the last argument must be the number of an inherited Unix sequenced-packet socket");
    }
    if (const std::string failed = provix::LeaveWithParent(parent); !failed.empty()) {
        return Exit(kFailed, failed);
    }
    const provix::AdapterCheck check = provix::CheckCaptureAdapter(adapter);
    if (!check.Passed()) {
        return Exit(kRefused, check.refusal);
    }
    provix::RoleSocket roles[] = {
        provix::OpenRoleSocket(adapter, check.mac, provix::CaptureRole::DiscoveryReceiver),
        provix::OpenRoleSocket(adapter, check.mac, provix::CaptureRole::TransferReceiver),
        provix::OpenRoleSocket(adapter, check.mac, provix::CaptureRole::Sender),
    };
    for (const provix::RoleSocket& opened : roles) {
        if (!opened.fd.IsOpen()) {
            return Exit(opened.permission ? kNoCapability : kFailed, opened.error);
        }
    }
    for (const std::string& failed : {provix::DropCapabilities(), provix::ConfineToRelay()}) {
        if (!failed.empty()) {
            return Exit(kFailed, failed);
        }
    }
    provix::RelayGreeting greeting;
    std::memcpy(greeting.adapter_mac, check.mac.data(), sizeof greeting.adapter_mac);
    if (::send(control, &greeting, sizeof greeting, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof greeting)) {
        return Exit(kFailed, std::string("cannot greet the client: ") + std::strerror(errno));
    }
    const provix::BrokerSockets sockets{control, roles[0].fd.Get(), roles[1].fd.Get(), roles[2].fd.Get(),
                                        check.mac};
    const provix::BrokerEnd end = provix::RunBroker(sockets);
    switch (end.why) {
        case provix::BrokerEnd::Why::ClientGone:
            return kClientGone;
        case provix::BrokerEnd::Why::AdapterGone:
            return Exit(kFailed, end.line);
        case provix::BrokerEnd::Why::TooManyRefusals:
            return Exit(kTooManyRefusals, end.line);
    }
    return kFailed;
}
