// provix-capture: the one program that holds the capture rights. It opens one packet socket of a
// role on an adapter, with the role's filter attached and locked, hands it to its parent over an
// inherited Unix socket and exits. It reads no environment, file or path and starts no program.
//
//   provix-capture ADAPTER discovery|transfer|sender SOCKET-FD
//
// Exit 0: handed over; 2: refused (arguments, adapter); 3: no capability for raw frames; 1: other.

#include "core/capture/RoleSocket.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <sys/socket.h>

namespace {

constexpr int kHandedOver = 0;
constexpr int kFailed = 1;
constexpr int kRefused = 2;
constexpr int kNoCapability = 3;
// Descriptors 0-2 are the standard streams; the parent never passes a large number.
constexpr int kMinSocketFd = 3;
constexpr int kMaxSocketFd = 1023;

int Exit(int code, const std::string& line) {
    std::fprintf(stderr, "provix-capture: %s\n", line.c_str());
    return code;
}

// The descriptor number, when it names an inherited Unix datagram or sequenced-packet socket.
int ParseSocketFd(std::string_view text) {
    int fd = -1;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), fd);
    if (error != std::errc() || end != text.data() + text.size() || fd < kMinSocketFd || fd > kMaxSocketFd) {
        return -1;
    }
    int domain = 0;
    socklen_t size = sizeof domain;
    if (::getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &size) != 0 || domain != AF_UNIX) {
        return -1;
    }
    return fd;
}

bool HandOver(int socket_fd, int packet_fd) {
    char byte = 'P';
    iovec data{&byte, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof packet_fd)] = {};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof packet_fd);
    std::memcpy(CMSG_DATA(header), &packet_fd, sizeof packet_fd);
    return ::sendmsg(socket_fd, &message, MSG_NOSIGNAL) == 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        return Exit(kRefused, "usage: provix-capture ADAPTER discovery|transfer|sender SOCKET-FD");
    }
    const std::string adapter = argv[1];
    const std::optional<provix::CaptureRole> role = provix::ParseCaptureRole(argv[2]);
    if (!role) {
        return Exit(kRefused, "unknown role; the roles are discovery, transfer and sender");
    }
    const int socket_fd = ParseSocketFd(argv[3]);
    if (socket_fd < 0) {
        return Exit(kRefused, "the last argument must be the number of an inherited Unix socket");
    }
    const provix::AdapterCheck check = provix::CheckCaptureAdapter(adapter);
    if (!check.Passed()) {
        return Exit(kRefused, check.refusal);
    }
    const provix::RoleSocket opened = provix::OpenRoleSocket(adapter, check.mac, *role);
    if (!opened.fd.IsOpen()) {
        return Exit(opened.permission ? kNoCapability : kFailed, opened.error);
    }
    if (!HandOver(socket_fd, opened.fd.Get())) {
        return Exit(kFailed, std::string("cannot hand the socket over: ") + std::strerror(errno));
    }
    return kHandedOver;
}
