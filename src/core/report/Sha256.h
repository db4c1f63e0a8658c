#pragma once

#include "core/util/Problem.h"

#include <string>
#include <string_view>

namespace provix {

// Lower-case hex SHA-256 of bytes.
std::string Sha256Hex(std::string_view bytes);

// Lower-case hex SHA-256 of the regular file at path, read in pieces so that a large logo costs no
// more memory than a small one; the problem names the path and the reason when it cannot be read.
Result<std::string> FileSha256Hex(const std::string& path);

}  // namespace provix
