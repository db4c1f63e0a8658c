#include "core/devices/COperateCharacter.h"

#include "core/util/StdioFile.h"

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
    StdioFile file(path, "ab+e");
    if (!file)
        return false;
    if (!header.empty() && std::fseek(file.get(), 0, SEEK_END) == 0 && std::ftell(file.get()) == 0)
        line.insert(0, header + "\r\n");
    // One write per call keeps the line whole even against another process appending to the file.
    return file.Write(line) && file.Close();
}

}  // namespace provix
