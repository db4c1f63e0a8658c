#pragma once

#include "core/capture/CaptureRole.h"
#include "core/frame/EtherFrame.h"
#include "core/util/FileDescriptor.h"
#include "core/util/Problem.h"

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
};

// The command that gives the capture helper at `helper_path` its capabilities.
std::string PermissionFixCommand(const std::string& helper_path);

// The one way the engine opens a capture: in this process when it holds CAP_NET_RAW (root: tests,
// lab, benchmark), otherwise through the capture helper, which alone carries the capture rights.
// Both check the adapter by the same rules and attach the same locked filter.
CaptureSocket OpenCaptureSocket(const std::string& adapter, const MacAddress& adapter_mac, CaptureRole role);

// Where the capture helper is looked for: beside this program (a portable folder), else where the
// package installs it.
struct CaptureHelper {
    std::string path;
    bool installed = false;
};
CaptureHelper FindCaptureHelper();

// Runs the helper at `helper` for a socket of `role` on `adapter`.
CaptureSocket OpenThroughHelper(const CaptureHelper& helper, const std::string& adapter, CaptureRole role);

// One run of the helper at `path` with `args` after its name, with no environment, the standard
// streams on /dev/null but its error stream, and one end of a socket pair at descriptor 3.
struct CaptureHelperRun {
    int start_error = 0;  // errno of starting it (ENOENT: missing, EACCES: not executable); 0 when it ran
    int exit_code = -1;   // its exit status; -1 when it did not exit normally
    std::string message;  // what it wrote on its error stream (the first 512 bytes)
    FileDescriptor fd;    // the socket it handed over, close-on-exec
};
CaptureHelperRun RunCaptureHelper(const std::string& path, const std::vector<std::string>& args);

// Whether this process may open packet sockets itself.
bool HoldsCaptureRights();

}  // namespace provix
