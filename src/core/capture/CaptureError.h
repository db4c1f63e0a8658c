#pragma once

#include <string>

namespace provix {

// Why a capture could not be opened, for the operator: what went wrong and the one step that fixes
// it. permission is set when capture rights are missing (the helper is missing, cannot be run by
// this user or lacks its capability), so a screen can say so plainly.
struct CaptureError {
    std::string text;
    bool permission = false;
    std::string fix;  // empty when there is no single fix (an adapter switched off, gone)
};

// The command that gives the capture helper at `helper_path` its capabilities.
std::string PermissionFixCommand(const std::string& helper_path);

}  // namespace provix
