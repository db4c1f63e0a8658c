#pragma once

#include "core/util/RegularFile.h"

#include <chrono>
#include <functional>
#include <string>

namespace provix {

// How long a change waits for the template file's lock. The lock may be held by another user's
// program (a portable folder is shared), so the wait is bounded and a stop request ends it at once.
struct TemplateLockWait {
    std::chrono::milliseconds deadline{3000};
    // Sleeps for the given time between two tries; false when the run was asked to stop. Empty: a
    // plain sleep that is never stopped.
    std::function<bool(std::chrono::milliseconds)> sleep;
};

// An advisory lock (flock) on a file beside the template file, held from the load to the save of a
// change. Two writers (the desktop and provixctl, or two shells) would otherwise each load, change
// and replace the file, and the later one would drop the earlier one's change.
class TemplateFileLock {
public:
    // Tries the lock of the template file at `template_path` until `wait` ends.
    explicit TemplateFileLock(const std::string& template_path, const TemplateLockWait& wait = {});
    TemplateFileLock(const TemplateFileLock&) = delete;
    TemplateFileLock& operator=(const TemplateFileLock&) = delete;

    // False when the lock file could not be opened or locked (a folder that cannot be written), or
    // another writer held it throughout the wait.
    bool Held() const { return held; }
    // Another writer held the lock until the deadline passed or the stop request came.
    bool InUse() const { return in_use; }

    // ".Config.ini.lock" beside "Config.ini".
    static std::string LockPathOf(const std::string& template_path);

private:
    FileDescriptor fd;
    bool held = false;
    bool in_use = false;
};

}  // namespace provix
