#include "core/capture/CaptureOpener.h"

#include "core/capture/RoleSocket.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <linux/capability.h>
#include <pwd.h>
#include <spawn.h>
#include <string_view>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef PROVIX_INSTALLED_CAPTURE_HELPER
#define PROVIX_INSTALLED_CAPTURE_HELPER "/usr/lib/provix/provix-capture"
#endif

namespace provix {
namespace {

constexpr const char* kHelperName = "provix-capture";
// The helper's exit codes.
constexpr int kHelperRefused = 2;
constexpr int kHelperNoCapability = 3;
// Where the helper finds its end of the socket pair.
constexpr int kHelperSocketFd = 3;
// Descriptors below this are moved up first, so that placing them at 2 and 3 never lands on
// themselves (a descriptor moved onto itself would keep its close-on-exec flag).
constexpr int kFirstFreeFd = 10;
constexpr std::size_t kMaxHelperMessage = 512;

std::string ExecutableFolder() {
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : self.parent_path().string();
}

std::string UserName() {
    std::array<char, 4096> buffer{};
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found) {
        return found->pw_name;
    }
    return "USER";
}

FileDescriptor MovedUp(FileDescriptor fd) {
    if (fd.Get() >= kFirstFreeFd) {
        return fd;
    }
    return FileDescriptor(::fcntl(fd.Get(), F_DUPFD_CLOEXEC, kFirstFreeFd));
}

CaptureSocket Failure(std::string text, bool rights = false, std::string fix = {}) {
    CaptureSocket result;
    result.error = {
        std::move(text), std::move(fix), {}, {}, rights ? ProblemCause::Rights : ProblemCause::Other};
    return result;
}

// The message and fix when the helper cannot be started (errno from posix_spawn).
CaptureSocket StartFailure(const CaptureHelper& helper, int error) {
    if (error == ENOENT) {
        return Failure("the capture helper " + helper.path + " is missing", true,
                       helper.installed ? "reinstall the provix package"
                                        : "put provix-capture beside the program again, then run: " +
                                              PermissionFixCommand(helper.path));
    }
    if (error == EACCES || error == EPERM) {
        return Failure("the capture helper " + helper.path + " cannot be run by this user", true,
                       helper.installed
                           ? "ask an administrator to add you to the group provix (sudo usermod -aG "
                             "provix " +
                                 UserName() + "), then log in again"
                           : "sudo chmod a+rx " + helper.path);
    }
    return Failure("cannot start the capture helper " + helper.path + ": " + std::strerror(error));
}

// The first bytes the helper wrote on its error stream.
std::string ReadMessage(const FileDescriptor& stream) {
    std::string text(kMaxHelperMessage, '\0');
    std::size_t got = 0;
    while (got < text.size()) {
        const ssize_t n = ::read(stream.Get(), text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    text.resize(got);
    return text;
}

// The helper's first line, without its name.
std::string HelperLine(const std::string& message) {
    const std::string line = message.substr(0, message.find('\n'));
    constexpr std::string_view prefix = "provix-capture: ";
    return line.starts_with(prefix) ? line.substr(prefix.size()) : line;
}

FileDescriptor ReceiveDescriptor(const FileDescriptor& socket) {
    char byte = 0;
    iovec data{&byte, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    if (::recvmsg(socket.Get(), &message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC) != 1) {
        return {};
    }
    const cmsghdr* header = CMSG_FIRSTHDR(&message);
    if (!header || header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS ||
        header->cmsg_len != CMSG_LEN(sizeof(int))) {
        return {};
    }
    int fd = -1;
    std::memcpy(&fd, CMSG_DATA(header), sizeof fd);
    return FileDescriptor(fd);
}

class SpawnActions {
public:
    SpawnActions() { ::posix_spawn_file_actions_init(&actions); }
    ~SpawnActions() { ::posix_spawn_file_actions_destroy(&actions); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    posix_spawn_file_actions_t* Get() { return &actions; }

private:
    posix_spawn_file_actions_t actions;
};

}  // namespace

std::string PermissionFixCommand(const std::string& helper_path) {
    return "sudo setcap cap_net_raw,cap_net_admin+ep " + helper_path;
}

bool HoldsCaptureRights() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (::syscall(SYS_capget, &header, data) != 0) {
        return false;
    }
    return (data[CAP_TO_INDEX(CAP_NET_RAW)].effective & CAP_TO_MASK(CAP_NET_RAW)) != 0;
}

CaptureHelper FindCaptureHelper() {
    const std::string folder = ExecutableFolder();
    const std::string beside = folder + "/" + kHelperName;
    std::error_code ec;
    if (!folder.empty() && std::filesystem::exists(beside, ec)) {
        return {beside, false};
    }
    if (std::filesystem::exists(PROVIX_INSTALLED_CAPTURE_HELPER, ec) || folder == "/usr/bin") {
        return {PROVIX_INSTALLED_CAPTURE_HELPER, true};
    }
    return {beside, false};
}

CaptureHelperRun RunCaptureHelper(const std::string& path, const std::vector<std::string>& args) {
    CaptureHelperRun run;
    int pair[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
        run.start_error = errno;
        return run;
    }
    FileDescriptor ours(pair[0]);
    FileDescriptor theirs = MovedUp(FileDescriptor(pair[1]));
    int stream[2] = {-1, -1};
    if (::pipe2(stream, O_CLOEXEC) != 0) {
        run.start_error = errno;
        return run;
    }
    FileDescriptor message(stream[0]);
    FileDescriptor message_end = MovedUp(FileDescriptor(stream[1]));
    if (!theirs.IsOpen() || !message_end.IsOpen()) {
        run.start_error = errno;
        return run;
    }

    SpawnActions actions;
    ::posix_spawn_file_actions_addopen(actions.Get(), 0, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_addopen(actions.Get(), 1, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_adddup2(actions.Get(), message_end.Get(), 2);
    ::posix_spawn_file_actions_adddup2(actions.Get(), theirs.Get(), kHelperSocketFd);
    ::posix_spawn_file_actions_addclosefrom_np(actions.Get(), kHelperSocketFd + 1);
    std::vector<char*> argv{const_cast<char*>(path.c_str())};
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    char* const no_environment[] = {nullptr};
    pid_t pid = -1;
    run.start_error = ::posix_spawn(&pid, path.c_str(), actions.Get(), nullptr, argv.data(), no_environment);
    theirs.Close();
    message_end.Close();
    if (run.start_error != 0) {
        return run;
    }
    int status = 0;
    pid_t waited = -1;
    do {
        waited = ::waitpid(pid, &status, 0);
    } while (waited < 0 && errno == EINTR);
    run.exit_code = waited == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.message = ReadMessage(message);
    run.fd = ReceiveDescriptor(ours);
    return run;
}

CaptureSocket OpenThroughHelper(const CaptureHelper& helper, const std::string& adapter, CaptureRole role) {
    CaptureHelperRun run =
        RunCaptureHelper(helper.path, {adapter, CaptureRoleName(role), std::to_string(kHelperSocketFd)});
    if (run.start_error != 0) {
        return StartFailure(helper, run.start_error);
    }
    CaptureSocket result;
    result.fd = std::move(run.fd);
    if (result.fd.IsOpen()) {
        return result;
    }
    const std::string line = HelperLine(run.message);
    if (run.exit_code == kHelperNoCapability) {
        return Failure("the capture helper " + helper.path + " lacks its capability (" + line + ")", true,
                       PermissionFixCommand(helper.path));
    }
    if (run.exit_code == kHelperRefused) {
        return Failure(line);
    }
    return Failure("the capture helper " + helper.path + " failed" + (line.empty() ? "" : ": " + line));
}

CaptureSocket OpenCaptureSocket(const std::string& adapter, const MacAddress& adapter_mac, CaptureRole role) {
    if (!HoldsCaptureRights()) {
        return OpenThroughHelper(FindCaptureHelper(), adapter, role);
    }
    const AdapterCheck check = CheckCaptureAdapter(adapter);
    if (!check.Passed()) {
        return Failure(check.refusal);
    }
    RoleSocket opened = OpenRoleSocket(adapter, adapter_mac, role);
    CaptureSocket result;
    result.fd = std::move(opened.fd);
    if (!result.fd.IsOpen()) {
        result.error = {
            opened.error, {}, {}, {}, opened.permission ? ProblemCause::Rights : ProblemCause::Other};
    }
    return result;
}

}  // namespace provix
