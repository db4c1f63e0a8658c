#pragma once

#include <map>
#include <string>

namespace provix {

enum class FileKind { Logo, Configuration };

// The folder each kind of file was last chosen from, so that the next file dialog for that kind opens
// there. Kept for the program's run only.
class RecentFolders {
public:
    // The program's one memory of folders.
    static RecentFolders& ForThisRun();

    // Empty until a file of that kind was chosen.
    std::string FolderFor(FileKind kind) const;
    // Notes the folder holding `chosen_file`; an empty path (a cancelled dialog) changes nothing.
    void Remember(FileKind kind, const std::string& chosen_file);

private:
    std::map<FileKind, std::string> folders;
};

}  // namespace provix
