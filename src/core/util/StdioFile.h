#pragma once

#include <cerrno>
#include <cstdio>
#include <string>
#include <utility>

namespace provix {

// Owns one stdio stream, opened close-on-exec ("e" in the mode) by the caller's choice of mode.
// Close() says what fclose found: a full disk often shows only when the buffered data is flushed.
class StdioFile {
public:
    StdioFile() = default;
    StdioFile(const std::string& path, const char* mode) : file(std::fopen(path.c_str(), mode)) {}
    // Keeps errno, so that a caller returning after a failed write still reports that failure.
    ~StdioFile() {
        if (file) {
            const int error = errno;
            std::fclose(file);
            errno = error;
        }
    }
    StdioFile(StdioFile&& other) noexcept : file(std::exchange(other.file, nullptr)) {}
    StdioFile& operator=(StdioFile&& other) noexcept {
        if (this != &other) {
            if (file)
                std::fclose(file);
            file = std::exchange(other.file, nullptr);
        }
        return *this;
    }
    StdioFile(const StdioFile&) = delete;
    StdioFile& operator=(const StdioFile&) = delete;

    explicit operator bool() const { return file != nullptr; }
    std::FILE* get() const { return file; }

    // Writes all of text; false (errno tells why) when part of it did not go into the stream.
    bool Write(const std::string& text) {
        return file && std::fwrite(text.data(), 1, text.size(), file) == text.size();
    }

    // False when the stream was not open or could not be flushed and closed; errno then tells why.
    bool Close() { return file && std::fclose(std::exchange(file, nullptr)) == 0; }

private:
    std::FILE* file = nullptr;
};

}  // namespace provix
