#pragma once

#include "support/TempFolder.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace provix::fuzz {

// A private folder of this harness process, removed when the process ends. Memory-backed where
// there is such a file system: a disk's fsync would slow every run a hundredfold.
class Folder : public test::TempFolder {
public:
    explicit Folder(const char* name)
        : TempFolder(std::string("provix-fuzz-") + name,
                     ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") {}
};

// The input as a file, the way the program meets it.
inline void WriteBytes(const std::string& path, const std::uint8_t* data, std::size_t size) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        __builtin_trap();
    if (size > 0)
        std::fwrite(data, 1, size, file);
    std::fclose(file);
}

}  // namespace provix::fuzz
