#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace provix::test {

// A fresh folder, removed with everything in it at the end. The name says which test left it
// behind should a crash keep it.
class TempFolder {
public:
    explicit TempFolder(const std::string& name = "provix-test",
                        const std::filesystem::path& base = std::filesystem::temp_directory_path()) {
        std::string pattern = (base / (name + "-XXXXXX")).string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed for " + pattern);
        path = pattern + "/";
    }
    ~TempFolder() {
        // A test may have taken the owner's rights away to see a write fail.
        std::error_code error;
        std::filesystem::permissions(path, std::filesystem::perms::owner_all, error);
        std::filesystem::remove_all(path, error);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // Folder path with a trailing "/".
    const std::string& Path() const { return path; }
    // The same without it, for joining with "/".
    std::filesystem::path Root() const { return std::filesystem::path(path).parent_path(); }
    std::string operator/(const std::string& name) const { return path + name; }

private:
    std::string path;
};

inline std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace provix::test
