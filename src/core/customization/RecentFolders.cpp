/*
 * One instance for the run keeps a folder per file kind: Remember stores a chosen file's parent
 * folder, and FolderFor returns it, else an empty string.
 */
#include "core/customization/RecentFolders.h"

#include <filesystem>

namespace provix {

RecentFolders& RecentFolders::ForThisRun() {
    static RecentFolders folders;
    return folders;
}

std::string RecentFolders::FolderFor(FileKind kind) const {
    const auto found = folders.find(kind);
    return found == folders.end() ? std::string() : found->second;
}

void RecentFolders::Remember(FileKind kind, const std::string& chosen_file) {
    if (chosen_file.empty())
        return;
    const std::string folder = std::filesystem::path(chosen_file).parent_path().string();
    // A bare name such as "logo.png" has no parent and keeps the folder remembered before.
    if (!folder.empty())
        folders[kind] = folder;
}

}  // namespace provix
