#include "core/devices/COperateCharacter.h"

#include <cerrno>
#include <cstdio>

namespace provix {

bool COperateCharacter::AppendLine(const std::string& text, const std::string& path) {
    return AppendLine(text, path, std::string());
}

bool COperateCharacter::AppendLine(const std::string& text, const std::string& path,
                                   const std::string& header) {
    if (text.empty())
        return false;
    std::string line = text + "\r\n";

    std::lock_guard guard(lock);
    std::FILE* file = std::fopen(path.c_str(), "ab+e");
    if (!file)
        return false;
    if (!header.empty() && std::fseek(file, 0, SEEK_END) == 0 && std::ftell(file) == 0)
        line.insert(0, header + "\r\n");
    // One write per call keeps the line whole even against another process appending to the file.
    const bool written = std::fwrite(line.data(), 1, line.size(), file) == line.size();
    const int write_error = errno;
    // A full disk often shows only here, when the buffered line is flushed.
    const bool closed = std::fclose(file) == 0;
    if (!written)
        errno = write_error;
    return closed && written;
}

}  // namespace provix
