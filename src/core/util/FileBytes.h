#pragma once

#include "core/util/Problem.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace provix {

// Reads a whole regular file. Its bytes, or a problem naming the path and the system's reason when
// it cannot be opened, is no regular file or cannot be read (cause Unreadable), or is larger than
// max_bytes (cause Limit): a file is never taken cut short.
Result<std::string> ReadFileBytes(const std::string& path, std::size_t max_bytes);

enum class Durability { Flushed, Unflushed };

// Replaces path with bytes in one step: the bytes go to a temporary file beside it that is then
// renamed over it, so a reader never sees a half-written file. An existing file keeps its
// permissions, a new one gets 0644, unless `mode` is given: then the file has exactly that mode (the
// temporary file is 0600 until it is set, so a private file is never readable by others). Flushed
// waits for the disk before the rename and for the folder after it, for files that must survive a
// crash. The problem names the path and the system's reason.
Problem WriteFileReplacing(const std::string& path, std::string_view bytes, Durability durability,
                           std::optional<mode_t> mode = std::nullopt);

}  // namespace provix
