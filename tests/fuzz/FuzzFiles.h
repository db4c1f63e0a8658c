#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include <stdlib.h>
#include <unistd.h>

namespace provix::fuzz {

// A private folder of this harness process, removed when the process ends. Memory-backed where
// there is such a file system: a disk's fsync would slow every run a hundredfold.
class Folder {
public:
    explicit Folder(const char* name) {
        const char* base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        std::string pattern = std::string(base) + "/provix-fuzz-" + name + "-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr)
            __builtin_trap();
        path = pattern + "/";
    }
    ~Folder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    // With a trailing "/".
    const std::string& Path() const { return path; }

private:
    std::string path;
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
