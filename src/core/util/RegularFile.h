#pragma once

#include "core/util/FileDescriptor.h"
#include "core/util/Problem.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace provix {

// Opens path for reading when it is a regular file. The open never blocks (a FIFO without a
// writer would otherwise hold its caller for good) and anything that is not a regular file (FIFO,
// device, socket, folder) is refused. The descriptor (close-on-exec), or none and a problem naming
// the path and the reason (cause Unreadable).
Result<FileDescriptor> OpenRegularFile(const std::string& path);

// Whether path can be opened as a regular file (see OpenRegularFile), for readers that open it
// themselves (the image reader).
Problem CheckReadableRegularFile(const std::string& path);

// The first max_bytes of the regular file at path (see OpenRegularFile), or the problem when the file
// cannot be opened or read (then no bytes at all).
Result<std::string> ReadRegularFile(const std::string& path, std::size_t max_bytes);

}  // namespace provix
