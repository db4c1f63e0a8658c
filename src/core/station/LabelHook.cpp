#include "core/station/LabelHook.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <spawn.h>
#include <string_view>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

extern char** environ;

namespace provix {
namespace {

using Clock = std::chrono::steady_clock;

// How often WaitAll looks for ended runs: short beside any limit, long enough not to spin.
constexpr std::chrono::milliseconds kWaitStep{10};

// The spawn settings, destroyed on every path.
struct SpawnSetup {
    posix_spawn_file_actions_t actions{};
    posix_spawnattr_t attributes{};
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup() {
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

std::vector<std::string> EnvironmentWith(const std::vector<std::pair<std::string, std::string>>& values) {
    std::vector<std::string> variables;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        const std::string_view name = text.substr(0, text.find('='));
        // Two entries of one name leave it to the program which one it reads.
        if (std::none_of(values.begin(), values.end(),
                         [&](const auto& value) { return value.first == name; }))
            variables.emplace_back(text);
    }
    for (const auto& [name, value] : values) {
        variables.push_back(name + "=" + value);
    }
    return variables;
}

// 0 and the process id, or the system's error number.
int SpawnHook(const std::string& program, std::vector<std::string>& variables, pid_t& pid) {
    SpawnSetup setup;
    // Nothing waits for the hook's input; its output must not mix into the station's one line a device.
    posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&setup.actions, STDERR_FILENO, STDOUT_FILENO);
    // Its own group, so that the kill at the limit reaches what it started too (a print spooler
    // client, a sleep). Signals the station ignores or blocks are the hook's own again.
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setpgroup(&setup.attributes, 0);
    posix_spawnattr_setsigmask(&setup.attributes, &none);
    posix_spawnattr_setsigdefault(&setup.attributes, &all);
    posix_spawnattr_setflags(&setup.attributes,
                             POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    std::vector<char*> environment;
    for (std::string& variable : variables) {
        environment.push_back(variable.data());
    }
    environment.push_back(nullptr);
    std::string name = program;
    char* arguments[] = {name.data(), nullptr};
    // posix_spawnp looks the name up on PATH only when it has no slash, and never hands a file
    // without a #! line to a shell.
    return ::posix_spawnp(&pid, program.c_str(), &setup.actions, &setup.attributes, arguments,
                          environment.data());
}

// waitpid for one run only: the station's other children are not ours to reap.
pid_t Reap(pid_t pid, int& status, int options) {
    pid_t got;
    do {
        got = ::waitpid(pid, &status, options);
    } while (got < 0 && errno == EINTR);
    return got;
}

std::string DurationText(std::chrono::milliseconds duration) {
    if (duration.count() % 1000 == 0)
        return std::to_string(duration.count() / 1000) + " s";
    return std::to_string(duration.count()) + " ms";
}

std::string EndText(int status, bool killed, std::chrono::milliseconds limit) {
    if (WIFSIGNALED(status) && killed && WTERMSIG(status) == SIGKILL)
        return "was stopped after " + DurationText(limit);
    if (WIFSIGNALED(status)) {
        return "was ended by signal " + std::to_string(WTERMSIG(status)) + " (" +
               ::strsignal(WTERMSIG(status)) + ")";
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
        return "exited with status " + std::to_string(WEXITSTATUS(status));
    return {};
}

}  // namespace

LabelHooks::LabelHooks(std::string program, std::chrono::milliseconds limit)
    : program(std::move(program)), limit(limit) {}

LabelHooks::~LabelHooks() {
    for (const Run& run : runs) {
        ::kill(-run.pid, SIGKILL);
        int status = 0;
        Reap(run.pid, status, 0);
    }
}

void LabelHooks::Start(const std::string& mac,
                       const std::vector<std::pair<std::string, std::string>>& values) {
    std::vector<std::string> variables = EnvironmentWith(values);
    pid_t pid = -1;
    const int error = SpawnHook(program, variables, pid);
    if (error != 0) {
        ended.push_back({mac, "could not be started: " + program + ": " + std::strerror(error)});
        return;
    }
    runs.push_back({mac, pid, Clock::now()});
}

std::vector<LabelHookEnd> LabelHooks::Poll() {
    const Clock::time_point now = Clock::now();
    for (auto run = runs.begin(); run != runs.end();) {
        int status = 0;
        pid_t got = Reap(run->pid, status, WNOHANG);
        // Until the run is reaped its process id, and so its group's, cannot be given to another.
        if (got == 0 && !run->killed && now - run->started >= limit) {
            ::kill(-run->pid, SIGKILL);
            run->killed = true;
            got = Reap(run->pid, status, WNOHANG);
        }
        if (got == 0) {
            ++run;
            continue;
        }
        // Only when the station lets the system reap its children (SIGCHLD ignored) is the status lost.
        ended.push_back(
            {run->mac, got < 0 ? "ended, its exit status unknown" : EndText(status, run->killed, limit)});
        run = runs.erase(run);
    }
    return std::exchange(ended, {});
}

std::vector<LabelHookEnd> LabelHooks::WaitAll() {
    std::vector<LabelHookEnd> all = Poll();
    while (!runs.empty()) {
        std::this_thread::sleep_for(kWaitStep);
        std::vector<LabelHookEnd> more = Poll();
        all.insert(all.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    }
    return all;
}

std::size_t LabelHooks::Running() const {
    return runs.size();
}

}  // namespace provix
