#pragma once

#include <functional>
#include <string>

namespace provix {

// The batch sheet's template, below the resources folder.
inline constexpr const char* kSheetTemplatePath = "ExcelTemplate/Template.xlsx";

// $HOME when set and not empty, else this user's home folder in the password database; empty when
// neither has one.
std::string UserHomeFolder();

// Folder of the running executable with a trailing "/"; computed on first use and kept.
const std::string& ExecutableFolder();

// Where the program reads its resources and writes its files. Every folder ends in "/", except
// `work`, which is empty when the relative work folders resolve in the working directory.
struct ProgramFolders {
    enum class Layout {
        Portable,   // a writable folder holding its own Skin/: every file beside the executable
        Installed,  // resources in ../share/provix, written files in the user's data folder
        BuildTree,  // neither (a build's test programs): beside the executable, nothing made
    };
    Layout layout = Layout::Portable;
    std::string resources;  // Skin/, Languages/, ExcelTemplate/, the installed Setting.ini
    std::string settings;   // the folder whose Setting.ini is read
    std::string data;       // the results store, IniTemplate/, provix.log
    std::string work;       // Log/, ModifyXml/, ModifyExcel/, ModifyPicture/

    std::string TemplateFile() const { return data + "IniTemplate/Config.ini"; }
    std::string SheetTemplate() const;
};

// What deciding the folders needs to know of the executable and the user.
struct FolderFacts {
    std::string executable_folder;  // ends in "/"
    bool executable_folder_writable = false;
    std::string xdg_data_home;  // $XDG_DATA_HOME as set, empty when unset
    std::string home;           // $HOME, else the password database's home folder
    // Whether a folder (ending in "/") or a regular file exists.
    std::function<bool(const std::string&)> exists;
};

struct FolderDecision {
    ProgramFolders folders;
    std::string message;  // for the operator: why the files have no place, and what to set
    bool Decided() const { return message.empty(); }
};

FolderDecision DecideProgramFolders(const FolderFacts& facts);

// The facts of this process: /proc/self/exe, the environment, the password database.
FolderFacts ProbeFolderFacts();

// The process-wide folders, decided from ProbeFolderFacts() on first use and kept. When the user's
// data folder has no place the installed layout falls back to the working directory, after
// PrepareProgramFolders() has said why.
const ProgramFolders& Folders();

struct FolderPreparation {
    std::string message;  // for the operator: the folder that could not be made and why
    bool Ready() const { return message.empty(); }
};

// Makes the user's data folder and its work folders on first start (installed layout only; the
// build lays out a portable folder).
FolderPreparation PrepareProgramFolders(const FolderDecision& decision);
FolderPreparation PrepareProgramFolders();

}  // namespace provix
