/*
 * Opens a packet socket for a capture role, either directly when this process holds CAP_NET_RAW or
 * as a channel relayed by a separate helper process. Helpers are spawned from one lasting thread
 * and must greet on their control channel within a deadline. They are then kept per helper path
 * and adapter in a registry that is never destroyed. That registry reuses a live helper for each
 * new channel and restarts a dead one. Failures become operator text with a cause and, where one
 * exists, a single fix, chosen from the spawn errno, the helper's exit code and its first error
 * line.
 */
#include "core/capture/CaptureOpener.h"

#include "core/capture/RelayWire.h"
#include "core/capture/RoleSocket.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <grp.h>
#include <linux/capability.h>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <poll.h>
#include <pwd.h>
#include <spawn.h>
#include <string_view>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#ifndef PROVIX_INSTALLED_CAPTURE_HELPER
// The fallback path, used when no helper sits beside the program; it can be overridden at build
// time.
#define PROVIX_INSTALLED_CAPTURE_HELPER "/usr/lib/provix/provix-capture"
#endif

namespace provix {
namespace {

constexpr const char* kHelperName = "provix-capture";
// The helper's exit codes.
constexpr int kHelperRefused = 2;
constexpr int kHelperNoCapability = 3;
// Where the helper finds its control channel.
constexpr int kHelperSocketFd = 3;
// Descriptors below this are moved up first, so that placing them at 2 and 3 never lands on
// themselves (a descriptor moved onto itself would keep its close-on-exec flag).
constexpr int kFirstFreeFd = 10;
constexpr std::size_t kMaxHelperMessage = 512;
// Room for the helper's batches while the reader is busy; the kernel caps it at its own limit.
constexpr int kChannelBufferBytes = 4 * 1024 * 1024;
// What the package's configuration leaves where the helper's file system cannot hold capabilities.
constexpr const char* kNoCapabilityMark = "/var/lib/provix/helper-without-capabilities";

// Set by SetCaptureStartStop and read on every poll pass of AwaitGreeting; while it is -1, poll
// skips that entry.
std::atomic<int> start_stop_fd{-1};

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
    // Falls back to a literal placeholder in the printed command when the user has no passwd
    // entry.
    return "USER";
}

std::string GroupName() {
    std::array<char, 4096> buffer{};
    group entry{};
    group* found = nullptr;
    if (::getgrgid_r(::getgid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found) {
        return found->gr_name;
    }
    return std::to_string(::getgid());
}

FileDescriptor MovedUp(FileDescriptor fd) {
    if (fd.Get() >= kFirstFreeFd) {
        return fd;
    }
    // F_DUPFD_CLOEXEC takes the lowest free descriptor at or above 10 and sets close-on-exec; on
    // failure the result holds -1, which RunCaptureHelper detects and reports through errno.
    return FileDescriptor(::fcntl(fd.Get(), F_DUPFD_CLOEXEC, kFirstFreeFd));
}

// A CaptureSocket with no descriptor; `rights` selects the cause Rights so screens can show the
// permission case.
CaptureSocket Failure(std::string text, bool rights = false, std::string fix = {}) {
    CaptureSocket result;
    result.error = {
        std::move(text), std::move(fix), {}, {}, rights ? ProblemCause::Rights : ProblemCause::Other};
    return result;
}

std::string AddToGroupFix() {
    return "ask an administrator to add you to the group provix (sudo usermod -aG provix " + UserName() +
           "), then log in again";
}

// The message and fix when the helper cannot be started (errno from posix_spawn).
CaptureSocket StartFailure(const CaptureHelper& helper, int error) {
    // For ENOENT, an installed helper calls for a reinstall, while a portable one must be put back
    // and given its rights again.
    if (error == ENOENT) {
        return Failure("the capture helper " + helper.path + " is missing", true,
                       helper.installed ? "reinstall the provix package"
                                        : "put provix-capture beside the program again, then run: " +
                                              PermissionFixCommand(helper.path));
    }
    // Both errnos mean this user may not execute the helper: for an installed helper the fix is
    // joining the provix group, for a portable one it is the permission command.
    if (error == EACCES || error == EPERM) {
        return Failure("the capture helper " + helper.path + " cannot be run by this user", true,
                       helper.installed ? AddToGroupFix() : PermissionFixCommand(helper.path));
    }
    return Failure("cannot start the capture helper " + helper.path + ": " + std::strerror(error));
}

CaptureSocket NoCapabilityFailure(const CaptureHelper& helper, const std::string& line) {
    if (!helper.installed) {
        return Failure("the capture helper " + helper.path + " lacks its capability (" + line + ")", true,
                       PermissionFixCommand(helper.path));
    }
    std::error_code ec;
    // An error while checking counts as no mark, which leads to the dpkg-reconfigure fix.
    if (std::filesystem::exists(kNoCapabilityMark, ec)) {
        // The package tried and the file system refused: the same command would fail again.
        return Failure("the file system of " + helper.path +
                           " cannot hold file capabilities; the helper stays unprivileged and only root can "
                           "capture",
                       true);
    }
    return Failure("the capture helper " + helper.path + " lacks its capability (" + line + ")", true,
                   "sudo dpkg-reconfigure provix");
}

// The first bytes the helper wrote on its error stream.
std::string ReadMessage(const FileDescriptor& stream) {
    // Reads until end of stream or 512 bytes. It is called after the helper is reaped and after
    // the parent's write end was closed, so end of stream arrives once the helper's output is
    // drained.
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

// Starts helpers from one thread that lasts as long as the program: a helper asks to be killed
// when the thread that started it ends, and the threads that open captures come and go.
class LastingSpawner {
public:
    static LastingSpawner& Instance() {
        static LastingSpawner spawner;
        return spawner;
    }

    // Hands `job` to the worker thread and blocks until it has run, then returns its value. The
    // idle wait admits one caller at a time. pending stays set until that caller has read the
    // result, so the worker cannot run the same job twice.
    int Run(const std::function<int()>& job) {
        std::unique_lock guard(lock);
        idle.wait(guard, [this] { return !pending; });
        pending = &job;
        result.reset();
        wake.notify_all();
        done.wait(guard, [this] { return result.has_value(); });
        const int value = *result;
        pending = nullptr;
        result.reset();
        idle.notify_all();
        return value;
    }

    // Runs at static destruction: a job that is already running finishes first, and the worker
    // returns at its next wake.
    ~LastingSpawner() {
        {
            std::lock_guard guard(lock);
            quit = true;
        }
        wake.notify_all();
        worker.join();
    }

private:
    LastingSpawner() : worker([this] { Serve(); }) {}

    void Serve() {
        std::unique_lock guard(lock);
        for (;;) {
            wake.wait(guard, [this] { return quit || (pending && !result); });
            if (quit) {
                return;
            }
            const std::function<int()>* job = pending;
            // The lock is released while the job runs, so other callers can take it and reach
            // their idle wait.
            guard.unlock();
            const int value = (*job)();
            guard.lock();
            result = value;
            done.notify_all();
        }
    }

    std::mutex lock;
    std::condition_variable wake;
    std::condition_variable done;
    std::condition_variable idle;
    const std::function<int()>* pending = nullptr;
    std::optional<int> result;
    bool quit = false;
    std::thread worker;
};

// Retries on EINTR. exit_code is set only for a normal exit, so a helper killed by a signal keeps
// -1. Setting pid to -1 makes a second Reap do nothing.
void Reap(CaptureHelperRun& run) {
    if (run.pid <= 0) {
        return;
    }
    int status = 0;
    pid_t waited = -1;
    do {
        waited = ::waitpid(run.pid, &status, 0);
    } while (waited < 0 && errno == EINTR);
    if (waited == run.pid && WIFEXITED(status)) {
        run.exit_code = WEXITSTATUS(status);
    }
    run.pid = -1;
    run.process = {};
}

void Kill(CaptureHelperRun& run) {
    if (run.pid > 0) {
        ::kill(run.pid, SIGKILL);
    }
    Reap(run);
}

bool Readable(const pollfd& entry) {
    return entry.fd >= 0 && (entry.revents & (POLLIN | POLLHUP | POLLERR));
}

// Waits for the greeting, the helper's exit, the deadline or the program's stop.
void AwaitGreeting(CaptureHelperRun& run, FileDescriptor& control, const FileDescriptor& message,
                   std::chrono::milliseconds deadline) {
    // The deadline is absolute, and each pass polls only for the time that is left: for example,
    // 2000 ms with 1500 ms already spent polls for 500 ms.
    const auto until = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            run.timed_out = true;
            Kill(run);
            return;
        }
        // The checks run in order: the stop first, then a greeting, then the helper's exit or
        // hangup. A greeting already queued therefore wins over a close that follows it.
        pollfd fds[3] = {
            {control.Get(), POLLIN, 0}, {run.process.Get(), POLLIN, 0}, {start_stop_fd.load(), POLLIN, 0}};
        const int ready = ::poll(fds, 3, static_cast<int>(left.count()));
        // On EINTR the revents stay zero and the loop runs again; any other poll failure kills the
        // helper with neither timed_out nor stopped set.
        if (ready < 0 && errno != EINTR) {
            Kill(run);
            return;
        }
        if (Readable(fds[2])) {
            run.stopped = true;
            Kill(run);
            return;
        }
        if (fds[0].revents & POLLIN) {
            RelayGreeting greeting;
            // On a sequenced-packet socket this recv consumes one whole message, so a message of
            // another size or with the wrong magic is dropped and the wait goes on.
            const ssize_t got = ::recv(control.Get(), &greeting, sizeof greeting, MSG_DONTWAIT);
            if (got == static_cast<ssize_t>(sizeof greeting) && greeting.magic == kRelayMagic) {
                std::memcpy(run.adapter_mac.data(), greeting.adapter_mac, kMacSize);
                run.control = std::move(control);
                return;
            }
        }
        // On exit or hangup before a greeting, the helper is reaped first so exit_code is known,
        // and then its error output is read.
        if (Readable(fds[1]) || (fds[0].revents & (POLLHUP | POLLERR))) {
            Reap(run);
            run.message = ReadMessage(message);
            return;
        }
    }
}

// The adapter's running helper, shared by every capture of the adapter in this process.
class HelperLink {
public:
    explicit HelperLink(CaptureHelperRun run) : run(std::move(run)) {}
    ~HelperLink() { EndCaptureHelper(run); }
    HelperLink(const HelperLink&) = delete;
    HelperLink& operator=(const HelperLink&) = delete;

    // Zero ready entries with no wait means the helper has neither exited nor written to or closed
    // its control channel; any of these counts as gone.
    bool Alive() const {
        pollfd fds[2] = {{run.control.Get(), POLLIN, 0}, {run.process.Get(), POLLIN, 0}};
        return ::poll(fds, 2, 0) == 0;
    }

    FileDescriptor Channel(CaptureRole role) const { return OpenRelayChannel(run.control.Get(), role); }

private:
    CaptureHelperRun run;
};

class HelperLinks {
public:
    static HelperLinks& Instance() {
        // Never destroyed: a worker may still open a channel while the program exits; the helpers
        // leave when the program's descriptors close.
        static HelperLinks* links = new HelperLinks;
        return *links;
    }

    // Reuses a live helper while it still hands out a channel. Otherwise it drops the old link and
    // starts a new helper with the adapter name and the control descriptor number as arguments.
    CaptureSocket Open(const CaptureHelper& helper, const std::string& adapter, CaptureRole role) {
        Slot& slot = SlotOf(helper.path, adapter);
        std::lock_guard guard(slot.lock);
        if (slot.link && slot.link->Alive()) {
            if (FileDescriptor channel = slot.link->Channel(role); channel.IsOpen()) {
                return Relayed(std::move(channel));
            }
        }
        // Resetting the link runs EndCaptureHelper, which may wait up to a second for the old
        // helper to leave.
        slot.link.reset();
        CaptureHelperRun run = RunCaptureHelper(helper.path, {adapter, std::to_string(kHelperSocketFd)});
        if (run.start_error != 0) {
            return StartFailure(helper, run.start_error);
        }
        if (!run.Greeted()) {
            return Refusal(helper, run);
        }
        slot.link = std::make_unique<HelperLink>(std::move(run));
        FileDescriptor channel = slot.link->Channel(role);
        // errno here is whatever the failed call inside OpenRelayChannel left.
        if (!channel.IsOpen()) {
            return Failure("the capture helper " + helper.path +
                           " closed its channel: " + std::strerror(errno));
        }
        return Relayed(std::move(channel));
    }

private:
    struct Slot {
        std::mutex lock;  // held while the helper starts: captures of other adapters go on
        std::unique_ptr<HelperLink> link;
    };

    // The map lock covers only lookup and insertion; slots sit behind unique_ptr, so the returned
    // reference stays valid as the map grows.
    Slot& SlotOf(const std::string& path, const std::string& adapter) {
        std::lock_guard guard(lock);
        std::unique_ptr<Slot>& slot = slots[{path, adapter}];
        if (!slot) {
            slot = std::make_unique<Slot>();
        }
        return *slot;
    }

    static CaptureSocket Relayed(FileDescriptor channel) {
        CaptureSocket result;
        result.fd = std::move(channel);
        result.relayed = true;
        return result;
    }

    // Checked in order: stop, timeout, then the exit code; for kHelperRefused the helper's own
    // line is the whole message.
    static CaptureSocket Refusal(const CaptureHelper& helper, const CaptureHelperRun& run) {
        if (run.stopped) {
            return Failure("stopped while the capture helper started");
        }
        if (run.timed_out) {
            return Failure("the capture helper did not answer (" + helper.path + ", " +
                           std::to_string(kHelperDeadline.count() / 1000) + " s)");
        }
        const std::string line = HelperLine(run.message);
        if (run.exit_code == kHelperNoCapability) {
            return NoCapabilityFailure(helper, line);
        }
        if (run.exit_code == kHelperRefused) {
            return Failure(line);
        }
        return Failure("the capture helper " + helper.path + " failed" + (line.empty() ? "" : ": " + line));
    }

    std::mutex lock;
    std::map<std::pair<std::string, std::string>, std::unique_ptr<Slot>> slots;
};

}  // namespace

std::string PermissionFixCommand(const std::string& helper_path) {
    return "sudo chgrp " + GroupName() + " " + helper_path + " && sudo chmod 0750 " + helper_path +
           " && sudo setcap cap_net_raw,cap_net_admin+ep " + helper_path;
}

void SetCaptureStartStop(int fd) {
    start_stop_fd.store(fd);
}

bool HoldsCaptureRights() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (::syscall(SYS_capget, &header, data) != 0) {
        return false;
    }
    // Only the effective CAP_NET_RAW bit decides. A failed capget counts as no rights, which sends
    // the open through the helper.
    return (data[CAP_TO_INDEX(CAP_NET_RAW)].effective & CAP_TO_MASK(CAP_NET_RAW)) != 0;
}

CaptureHelper FindCaptureHelper() {
    const std::string folder = ExecutableFolder();
    const std::string beside = folder + "/" + kHelperName;
    std::error_code ec;
    // A helper beside the program wins. The installed path is used when it exists or when the
    // program runs from /usr/bin. Otherwise the beside path is still returned, so a start fails
    // with ENOENT and gets the portable fix.
    if (!folder.empty() && std::filesystem::exists(beside, ec)) {
        return {beside, false};
    }
    if (std::filesystem::exists(PROVIX_INSTALLED_CAPTURE_HELPER, ec) || folder == "/usr/bin") {
        return {PROVIX_INSTALLED_CAPTURE_HELPER, true};
    }
    return {beside, false};
}

CaptureHelperRun RunCaptureHelper(const std::string& path, const std::vector<std::string>& args,
                                  std::chrono::milliseconds deadline) {
    CaptureHelperRun run;
    int pair[2] = {-1, -1};
    // Our end stays here and is only handed on once the helper greets; the other end becomes
    // descriptor 3 in the helper.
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

    // Standard input and output go to /dev/null, the pipe's write end becomes standard error and
    // the control end becomes descriptor 3; every descriptor from 4 up is closed in the child.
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
    // The lambda runs on the lasting thread while this thread waits in Run, so its references to
    // pid, actions and argv stay valid.
    run.start_error = LastingSpawner::Instance().Run([&] {
        return ::posix_spawn(&pid, path.c_str(), actions.Get(), nullptr, argv.data(), no_environment);
    });
    // Closing the parent's copies lets AwaitGreeting see a hangup, and lets ReadMessage reach end
    // of stream, when the helper exits.
    theirs.Close();
    message_end.Close();
    if (run.start_error != 0) {
        return run;
    }
    run.pid = pid;
    // pidfd_open makes its descriptor close-on-exec.
    run.process = FileDescriptor(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    // If pidfd_open failed, the process descriptor holds -1 and poll skips it, leaving the control
    // hangup and the deadline to end the wait.
    AwaitGreeting(run, ours, message, deadline);
    // Only a greeted helper keeps the pipe's read end; otherwise it closes on return.
    if (run.Greeted()) {
        run.error_stream = std::move(message);
    }
    return run;
}

void EndCaptureHelper(CaptureHelperRun& run) {
    // Closing the control end first tells the helper to leave; its process descriptor then gets up
    // to 1000 ms before SIGKILL.
    run.control = {};
    if (run.pid > 0) {
        // It leaves as soon as its control channel closes.
        pollfd gone{run.process.Get(), POLLIN, 0};
        if (::poll(&gone, 1, 1000) <= 0) {
            ::kill(run.pid, SIGKILL);
        }
    }
    Reap(run);
}

FileDescriptor OpenRelayChannel(int control, CaptureRole role) {
    int pair[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
        return {};
    }
    FileDescriptor ours(pair[0]);
    const FileDescriptor theirs(pair[1]);
    // The helper's batches are limited by what its end may have queued.
    ::setsockopt(theirs.Get(), SOL_SOCKET, SO_SNDBUF, &kChannelBufferBytes, sizeof kChannelBufferBytes);
    RelayChannelRequest request;
    request.role = static_cast<std::uint32_t>(role);
    // A failed socketpair or send returns a closed descriptor, which callers read as the helper
    // being gone.
    if (!SendChannelRequest(control, request, theirs.Get())) {
        return {};
    }
    return ours;
}

CaptureSocket OpenThroughHelper(const CaptureHelper& helper, const std::string& adapter, CaptureRole role) {
    return HelperLinks::Instance().Open(helper, adapter, role);
}

CaptureSocket OpenCaptureSocket(const std::string& adapter, const MacAddress& adapter_mac, CaptureRole role) {
    // With CAP_NET_RAW the adapter is checked and the role's socket is opened here, and its error
    // and permission flag map onto the same Problem causes as the helper path.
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
