#pragma once

#include "core/util/FileDescriptor.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace provix {

// Opens path for reading when it is a regular file. The open never blocks (a FIFO without a
// writer would otherwise hold its caller for good) and anything that is not a regular file (FIFO,
// device, socket, folder) is refused. The descriptor (close-on-exec), or none with the reason in why.
FileDescriptor OpenRegularFile(const std::string& path, std::string* why = nullptr);

// Whether path can be opened as a regular file (see OpenRegularFile), for readers that open it
// themselves (the image reader); false with the reason in why.
bool IsReadableRegularFile(const std::string& path, std::string* why = nullptr);

// The first max_bytes of the regular file at path (see OpenRegularFile). False, with the reason in
// why when given, when the file cannot be opened or read.
bool ReadRegularFile(const std::string& path, std::size_t max_bytes, std::string& bytes,
                     std::string* why = nullptr);

}  // namespace provix
