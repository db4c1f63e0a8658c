#pragma once

#include "core/util/Problem.h"

#include <cstddef>
#include <memory>
#include <string>

namespace provix {

class FileDescriptor;

// The folder of one provixctl run's private results store, "provixctl-PID-XXXXXX" in the user's
// runtime folder. The run holds a lock on the folder while it lives, so a run killed outright
// (kill -9, power cut of a container) leaves a folder that the next run recognises and removes:
// its lock is free and its PID gone. Removed with its contents when the owner ends.
class CtlScratchFolder {
public:
    CtlScratchFolder();
    ~CtlScratchFolder();
    CtlScratchFolder(const CtlScratchFolder&) = delete;
    CtlScratchFolder& operator=(const CtlScratchFolder&) = delete;

    // Makes the folder in parent.
    Problem Create(const std::string& parent);
    // "" before Create and after Remove.
    const std::string& Path() const { return path; }
    void Remove();

private:
    std::string path;
    std::unique_ptr<FileDescriptor> lock;
};

// $XDG_RUNTIME_DIR when it names an absolute folder; otherwise $TMPDIR (absolute) or /tmp.
std::string ScratchParentFolder();

// Removes the scratch folders in parent that runs now gone left behind: ours (same user), unlocked,
// and named after a process that no longer exists. How many were removed.
std::size_t SweepScratchFolders(const std::string& parent);

}  // namespace provix
