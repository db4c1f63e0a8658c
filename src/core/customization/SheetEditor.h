#pragma once

#include "core/util/FileDescriptor.h"
#include "core/util/Problem.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace provix {

// Where the desktop keeps its file associations and application entries (the XDG base directories).
struct XdgFolders {
    std::string config_home;               // $XDG_CONFIG_HOME, else ~/.config
    std::vector<std::string> config_dirs;  // $XDG_CONFIG_DIRS, else /etc/xdg
    std::string data_home;                 // $XDG_DATA_HOME, else ~/.local/share
    std::vector<std::string> data_dirs;    // $XDG_DATA_DIRS, else /usr/local/share:/usr/share
    std::string cache_home;                // $XDG_CACHE_HOME, else ~/.cache; empty without a home folder
    std::vector<std::string> desktops;     // $XDG_CURRENT_DESKTOP, lower case

    // "~" is $HOME, else the home folder in the password database.
    static XdgFolders FromEnvironment();
};

inline constexpr const char* kXlsxMimeType =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";
inline constexpr const char* kCsvMimeType = "text/csv";

struct SheetEditorCommand {
    std::vector<std::string> argv;  // empty when nothing is set up to open the sheet
    std::string origin;             // the setting or desktop entry the command came from
};

// The folder of LibreOffice's private profile: below cache_home when there is one, else (no home
// folder at all) in a new folder of this user's alone below temp_folder, never at a name another user
// could make first and fill with a profile whose macros would run as the operator. Empty when no
// such folder can be made.
std::string SheetProfileFolder(const std::string& cache_home, const std::string& temp_folder);
// As above, below /tmp, with the folder made once for the process and kept while it stays private.
std::string SheetProfileFolder(const std::string& cache_home);
// Gives a profile LibreOffice has not made yet the settings that keep its first open quiet: no tip
// of the day, no first-start or "what's new" bar, no appeals. A profile that exists is left as it
// is. False when the settings could not be written (LibreOffice then opens as it would anyway).
bool SeedSheetProfile(const std::string& profile);

// The command that opens sheet_path: the "SheetEditor" key of section "Program" in
// settings_folder + "Setting.ini" when set (a command line; "%f" stands for the sheet, which is
// otherwise added at its end), else the desktop's default application for .xlsx files. LibreOffice
// chosen by the desktop gets a private user profile: it then runs as an instance of its own that
// ends when its window closes, instead of handing the file to a running instance and exiting.
// A mime_type other than .xlsx's (kCsvMimeType for a report) asks the desktop for that type's program.
SheetEditorCommand ChooseSheetEditor(const std::string& sheet_path, const std::string& settings_folder,
                                     const XdgFolders& xdg, const std::string& mime_type = kXlsxMimeType);

// The arguments of a desktop entry's Exec value with its field codes expanded for one file.
std::vector<std::string> ExpandDesktopExec(const std::string& exec, const std::string& file);

// A started sheet program. The caller waits without blocking: PollFd() turns readable when the
// program has ended (a Qt screen watches it with a QSocketNotifier), or Finished() is asked on a timer.
class CSheetEditorProcess {
public:
    CSheetEditorProcess() = default;
    ~CSheetEditorProcess();
    CSheetEditorProcess(const CSheetEditorProcess&) = delete;
    CSheetEditorProcess& operator=(const CSheetEditorProcess&) = delete;

    // Starts argv in a process group of its own with default signal handling. The problem (in English,
    // for the diagnostic log) when it cannot be started, no such program included.
    Problem Start(const std::vector<std::string>& argv);

    bool Running() const { return pid > 0 && !ended; }
    pid_t Pid() const { return pid; }
    // A descriptor that is readable once the program has ended; -1 where the system offers none.
    int PollFd() const { return pid_fd.Get(); }
    // True once the program has ended (collecting it); never blocks.
    bool Finished();
    // Blocks until the program ends; its exit status, or -1 when it did not exit normally.
    int Wait();
    int ExitStatus() const { return exit_status; }

private:
    void Collect(int status);

    pid_t pid = -1;
    FileDescriptor pid_fd;
    bool ended = false;
    int exit_status = -1;
};

// What the sheet's file holds and when it was last written; read false when it cannot be read.
struct SheetFileState {
    bool read = false;
    std::string bytes;
    std::int64_t modified_ns = 0;
    bool operator==(const SheetFileState&) const = default;
};

SheetFileState ReadSheetFileState(const std::string& path);

// How a run of the sheet program ended, for the operator.
enum class SheetEditorEnd {
    Saved,      // the sheet now holds something else than the export wrote
    NotSaved,   // it still holds what the export wrote: the prefilled values will be sent
    Failed,     // the program ended with a non-zero status (or by a signal)
    HandedOff,  // it ended quickly without touching the sheet: the file went to an instance already running
};

// A program that ends sooner than this without touching the sheet cannot have shown it to anyone.
inline constexpr std::chrono::milliseconds kSheetHandOffTime{2000};

// Judges a run: its exit status (-1 when it did not exit normally), how long it ran, the sheet's
// state before and after it, and the bytes the export wrote.
SheetEditorEnd JudgeSheetEditorEnd(int exit_status, std::chrono::milliseconds ran,
                                   const SheetFileState& before, const SheetFileState& after,
                                   const std::string& exported);

// The note for an end (translated); empty for Saved.
std::string SheetEditorEndNote(SheetEditorEnd end);

// The diagnostic line for a run that failed or handed the file off; empty otherwise.
std::string SheetEditorEndDiagnostic(SheetEditorEnd end, int exit_status, std::chrono::milliseconds ran,
                                     const std::vector<std::string>& argv);

// The core of "open the sheet and wait": chooses the command and starts it. When nothing could be
// started, the message is "Open excel fail!" (translated) and the detail says why.
Problem StartSheetEditor(const std::string& sheet_path, const std::string& settings_folder,
                         const XdgFolders& xdg, CSheetEditorProcess& process);
// The same, telling the command that was started.
Problem StartSheetEditor(const std::string& sheet_path, const std::string& settings_folder,
                         const XdgFolders& xdg, CSheetEditorProcess& process, SheetEditorCommand& command);

}  // namespace provix
