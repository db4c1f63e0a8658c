#pragma once

#include "core/util/RegularFile.h"

#include <string>

namespace provix {

// An advisory lock (flock) on a file beside the template file, held from the load to the save of a
// change. Two writers (the desktop and provixctl, or two shells) would otherwise each load, change
// and replace the file, and the later one would drop the earlier one's change.
class TemplateFileLock {
public:
    // Waits until no other writer holds the lock of the template file at `template_path`.
    explicit TemplateFileLock(const std::string& template_path);
    TemplateFileLock(const TemplateFileLock&) = delete;
    TemplateFileLock& operator=(const TemplateFileLock&) = delete;

    // False when the lock file could not be opened or locked (a folder that cannot be written).
    bool Held() const { return held; }

    // ".Config.ini.lock" beside "Config.ini".
    static std::string LockPathOf(const std::string& template_path);

private:
    FileDescriptor fd;
    bool held = false;
};

}  // namespace provix
