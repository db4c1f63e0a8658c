#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace provix {

// The operator's program run after each verified device (--on-done), for example to print a label.
inline constexpr std::chrono::seconds kLabelHookLimit{20};

// How one run of the hook ended, in the operator's words; empty message when it exited 0.
struct LabelHookEnd {
    std::string mac;
    std::string message;  // "exited with status 3", "was stopped after 20 s", "could not be started: ..."
};

// Runs the hook without a shell: `program` is the program (looked up on PATH when it has no slash),
// given no arguments. The values go as environment variables added to the station's own environment
// (PROVIX_MAC, PROVIX_SSID_24, ...), in place of any of the same name. Its standard input is /dev/null, its
// output goes to the station's error stream (the station's own output stays one line per device for scripts).
// A run still going after `limit` is killed with its process group. Runs do not block the station: Poll
// collects those that ended. Only the hook's own runs are waited for, so other children of the
// station (the capture helper) are left to their owners.
class LabelHooks {
public:
    explicit LabelHooks(std::string program, std::chrono::milliseconds limit = kLabelHookLimit);
    ~LabelHooks();  // kills and reaps runs still going
    LabelHooks(const LabelHooks&) = delete;
    LabelHooks& operator=(const LabelHooks&) = delete;

    // Starts one run; a run that cannot start is reported by the next Poll.
    void Start(const std::string& mac, const std::vector<std::pair<std::string, std::string>>& values);
    // Runs that ended since the last call (killing those past their limit first). Never waits: a run
    // killed here whose end the system has not reported yet is given by a later call.
    std::vector<LabelHookEnd> Poll();
    // Waits for every run still going, at most until each one's limit; then what Poll gives.
    std::vector<LabelHookEnd> WaitAll();
    std::size_t Running() const;

private:
    struct Run {
        std::string mac;
        pid_t pid = -1;
        std::chrono::steady_clock::time_point started;
        bool killed = false;  // its group was sent SIGKILL at the limit; not reaped yet
    };
    std::string program;
    std::chrono::milliseconds limit;
    std::vector<Run> runs;
    std::vector<LabelHookEnd> ended;  // not yet collected (those that could not start)
};

}  // namespace provix
