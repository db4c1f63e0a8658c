#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace provix {

// Reads a whole regular file into bytes. False, with why (the path and the system's reason), when it
// cannot be opened, is no regular file, cannot be read or is larger than max_bytes: a file is never
// taken cut short.
bool ReadFileBytes(const std::string& path, std::size_t max_bytes, std::string& bytes, std::string& why);

enum class Durability { Flushed, Unflushed };

// Replaces path with bytes in one step: the bytes go to a temporary file beside it that is then
// renamed over it, so a reader never sees a half-written file. An existing file keeps its
// permissions. Flushed waits for the disk before the rename, for files that must survive a crash.
bool WriteFileReplacing(const std::string& path, std::string_view bytes, Durability durability,
                        std::string& why);

}  // namespace provix
