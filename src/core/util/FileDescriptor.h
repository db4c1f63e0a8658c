#pragma once

#include <string_view>

namespace provix {

// Owns a file descriptor and closes it once. Move-only; every descriptor Provix holds lives in one
// of these and is created close-on-exec, so a program Provix starts inherits none.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd(fd) {}
    ~FileDescriptor();
    FileDescriptor(FileDescriptor&& other) noexcept;
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int Get() const { return fd; }
    bool IsOpen() const { return fd >= 0; }
    // Closing reports the last deferred write error on some file systems, so writers check it.
    bool Close();

private:
    int fd = -1;
};

// Raises this process's soft limit of open descriptors to its hard limit: a transfer worker holds
// two while it runs, and the usual default of 1024 would fail a batch of several hundred devices.
void RaiseDescriptorLimit();

// Writes all of data, resuming after interruptions and partial writes; false on an error (errno).
bool WriteAll(int fd, std::string_view data);

}  // namespace provix
