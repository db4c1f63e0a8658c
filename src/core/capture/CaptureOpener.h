#pragma once

#include "core/capture/CaptureRole.h"
#include "core/frame/EtherFrame.h"
#include "core/util/FileDescriptor.h"
#include "core/util/Problem.h"

#include <chrono>
#include <string>
#include <vector>

namespace provix {

// An opened packet socket of one role, or why there is none: the operator's text, and for missing
// capture rights (the helper is missing, cannot be run by this user or lacks its capability) the
// cause Rights, so a screen can say so plainly, and the one step that fixes it. The fix is empty when
// there is no single one (an adapter switched off, gone).
struct CaptureSocket {
    FileDescriptor fd;
    Problem error;
    // A channel of the capture helper, which keeps the packet sockets itself: frames come in its
    // batches (PacketSocket reads both kinds) and are sent one per message, as on a packet socket.
    bool relayed = false;
};

// The commands that give the capture helper at `helper_path` of a portable folder to the user's
// own group only, then its capabilities (a change of group clears them, so they come last).
std::string PermissionFixCommand(const std::string& helper_path);

// How long a starting helper has to greet before it is killed.
inline constexpr std::chrono::milliseconds kHelperDeadline{2000};

// A descriptor that becomes readable when the program is stopping (provixctl: a signal descriptor
// of its stop signals, never read here); a helper's start then ends at once. -1: none.
void SetCaptureStartStop(int fd);

// The one way the engine opens a capture: in this process when it holds CAP_NET_RAW (root: tests,
// lab, benchmark), otherwise a channel of the adapter's capture helper, which alone carries the
// capture rights and is started once per adapter for the rest of the run. Both check the adapter by
// the same rules and attach the same locked filter.
CaptureSocket OpenCaptureSocket(const std::string& adapter, const MacAddress& adapter_mac, CaptureRole role);

// Where the capture helper is looked for: beside this program (a portable folder), else where the
// package installs it.
struct CaptureHelper {
    std::string path;
    bool installed = false;
};
CaptureHelper FindCaptureHelper();

// A channel of `role` from the helper at `helper` serving `adapter`, started when none serves it.
CaptureSocket OpenThroughHelper(const CaptureHelper& helper, const std::string& adapter, CaptureRole role);

// One start of the helper at `path` with `args` after its name, with no environment, the standard
// streams on /dev/null but its error stream, and one end of a sequenced-packet socket pair (its
// control channel) at descriptor 3. Waits on the helper's process descriptor until it greets or
// exits, at most `deadline`; the start stop descriptor ends the wait at once. A helper that did not
// greet is killed and reaped.
struct CaptureHelperRun {
    int start_error = 0;     // errno of starting it (ENOENT: missing, EACCES: not executable); 0 when it ran
    int exit_code = -1;      // its exit status when it exited before greeting; -1 otherwise
    bool timed_out = false;  // it did not answer within the deadline
    bool stopped = false;    // the program was stopping
    std::string message;     // what it wrote on its error stream before it exited (the first 512 bytes)
    // When it greeted: the adapter's address, and what keeps the relay: its control channel, its
    // error stream and its process.
    MacAddress adapter_mac{};
    FileDescriptor control;
    FileDescriptor error_stream;
    FileDescriptor process;
    int pid = -1;
    bool Greeted() const { return control.IsOpen(); }
};
CaptureHelperRun RunCaptureHelper(const std::string& path, const std::vector<std::string>& args,
                                  std::chrono::milliseconds deadline = kHelperDeadline);
// Asks the helper behind `control` for a new channel of `role`; closed when the helper has gone.
FileDescriptor OpenRelayChannel(int control, CaptureRole role);
// Closes a greeted helper's control channel and reaps it (killed if it does not leave at once).
void EndCaptureHelper(CaptureHelperRun& run);

// Whether this process may open packet sockets itself.
bool HoldsCaptureRights();

}  // namespace provix
