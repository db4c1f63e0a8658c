#pragma once

#include "core/util/Problem.h"

#include <string>

namespace provix {

// Whether folder is a folder of this user that nobody else can write to, and no symlink. A folder in
// the shared /tmp may have been made first by another user, with files of theirs in it.
Problem CheckPrivateFolder(const std::string& folder);

// Makes folder (mode 0700) when it is missing, then checks it as CheckPrivateFolder does.
Problem PreparePrivateFolder(const std::string& folder);

// A new folder below parent, named prefix and six random characters, mode 0700, checked as
// CheckPrivateFolder does: a name nobody could have made first.
Result<std::string> MakePrivateTempFolder(const std::string& parent, const std::string& prefix);

}  // namespace provix
