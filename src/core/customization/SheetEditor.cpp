/*
 * Finds and runs the program that opens an exported sheet, then judges how its run ended.
 * ChooseSheetEditor takes the command from Setting.ini when set. Otherwise it walks the desktop's
 * MIME associations to the first visible desktop entry with a usable Exec line, and gives
 * LibreOffice a private, seeded profile. StartSheetEditor spawns the command through
 * CSheetEditorProcess, whose Finished, Wait or pidfd tell when the program ends. The caller reads
 * the sheet's state before and after the run with ReadSheetFileState and passes both, with the
 * exported bytes, to JudgeSheetEditorEnd; its verdict picks the note and the diagnostic line. The
 * only state kept across calls is the process-wide fallback profile folder.
 */
#include "core/customization/SheetEditor.h"

#include "core/language/Translation.h"
#include "core/util/COperateFileIni.h"
#include "core/util/FileBytes.h"
#include "core/util/PrivateFolder.h"
#include "core/util/ProgramFolders.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string_view>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

// Handed to posix_spawnp, so the sheet program inherits this process's environment, PATH and XDG
// variables included.
extern char** environ;

namespace provix {
namespace {

// A desktop entry or MIME list above 1 MiB fails to read and counts as absent, like any unreadable
// one.
constexpr std::size_t kMaxDesktopFileBytes = 1u << 20;
// Larger than any workbook the loader reads.
constexpr std::size_t kMaxSheetFileBytes = 128u << 20;

std::string EnvOr(const char* name, const std::string& fallback) {
    const char* value = std::getenv(name);
    return value && *value ? std::string(value) : fallback;
}

// Empty items are dropped: "a::b:" split at ':' gives {"a", "b"}, and "" gives nothing, so doubled
// colons and ';'-ended desktop lists need no special case.
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> items;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(separator, start);
        // With npos as the count, substr takes the rest of the text for the last item.
        std::string item = text.substr(start, end == std::string::npos ? end : end - start);
        if (!item.empty())
            items.push_back(std::move(item));
        if (end == std::string::npos)
            return items;
        start = end + 1;
    }
}

// The value of key in group of a desktop entry or MIME list file (freedesktop key files: exact,
// case-sensitive names, the first one wins).
std::optional<std::string> KeyFileValue(const std::string& path, std::string_view group,
                                        std::string_view key) {
    const Result<std::string> read = ReadFileBytes(path, kMaxDesktopFileBytes);
    if (!read.Passed())
        return std::nullopt;
    const std::string& bytes = read.value;
    bool in_group = false;
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.find('\n', start);
        if (end == std::string::npos)
            end = bytes.size();
        std::string_view line(bytes.data() + start, end - start);
        // Steps past the newline; after the last line this passes the end, and the loop test stops
        // the scan.
        start = end + 1;
        // In CRLF files the \r is dropped, so a key at the line's end still matches.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty() || line[0] == '#')
            continue;
        if (line[0] == '[') {
            // Each header switches matching on or off, so keys are taken only below "[group]" and
            // before the next header; a second block of the same group counts again.
            in_group = line == "[" + std::string(group) + "]";
            continue;
        }
        const std::size_t equals = line.find('=');
        if (!in_group || equals == std::string_view::npos)
            continue;
        std::string_view name = line.substr(0, equals);
        // Blanks around '=' are allowed: "Exec = soffice %U" reads the name "Exec" and the value
        // "soffice %U"; a localized key such as "Name[de]" never matches a plain name.
        while (!name.empty() && name.back() == ' ')
            name.remove_suffix(1);
        if (name != key)
            continue;
        std::string_view value = line.substr(equals + 1);
        while (!value.empty() && value.front() == ' ')
            value.remove_prefix(1);
        return std::string(value);
    }
    return std::nullopt;
}

// The string-level escapes of a desktop entry value (\s \n \t \r \\), applied before the quoting.
std::string Unescaped(const std::string& value) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        // The text a\sb becomes "a b"; a trailing lone backslash has no next character and is
        // copied as it is by the else branch.
        if (value[i] == '\\' && i + 1 < value.size()) {
            const char next = value[++i];
            if (next == 's')
                out += ' ';
            else if (next == 'n')
                out += '\n';
            else if (next == 't')
                out += '\t';
            else if (next == 'r')
                out += '\r';
            else if (next == '\\')
                out += '\\';
            else
                out.append({'\\', next});  // left for the quoting rules
        } else {
            out += value[i];
        }
    }
    return out;
}

// Splits a command line at blanks; double quotes group, and inside them a backslash takes the next
// character as it is.
std::vector<std::string> SplitCommandLine(const std::string& line) {
    std::vector<std::string> args;
    std::string current;
    bool in_arg = false;
    bool quoted = false;
    // The line "my app" -x gives the arguments my app and -x; outside quotes a backslash is an
    // ordinary character, and an unclosed quote runs to the end of the line.
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c == '\\' && i + 1 < line.size())
                current += line[++i];
            else if (c == '"')
                quoted = false;
            else
                current += c;
        } else if (c == '"') {
            // Setting in_arg here makes a pair of quotes with nothing inside still yield one empty
            // argument.
            quoted = in_arg = true;
        } else if (c == ' ' || c == '\t') {
            if (in_arg)
                args.push_back(std::move(current));
            current.clear();
            in_arg = false;
        } else {
            current += c;
            in_arg = true;
        }
    }
    // The last argument has no blank after it and is pushed here.
    if (in_arg)
        args.push_back(std::move(current));
    return args;
}

std::string FileUrl(const std::string& path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string url = "file://";
    for (const char c : path) {
        // The cast keeps std::isalnum defined for bytes above 0x7F.
        const unsigned char u = static_cast<unsigned char>(c);
        // Every byte but letters, digits and /-._~ is percent-encoded, so each byte of a UTF-8
        // name is encoded on its own.
        if (std::isalnum(u) || std::strchr("/-._~", c)) {
            url += c;
        } else {
            url += '%';
            url += kHex[u >> 4];
            url += kHex[u & 15];
        }
    }
    return url;
}

bool IsLibreOffice(const std::string& program) {
    // For a bare name rfind gives npos, and npos + 1 wraps to 0, so "soffice" is taken whole;
    // "/usr/bin/libreoffice7.6" yields "libreoffice7.6", which the prefix test accepts.
    const std::string name = program.substr(program.rfind('/') + 1);
    return name.rfind("libreoffice", 0) == 0 || name == "soffice" || name == "localc";
}

// The desktop entry file of an id, looked up in the application folders in order of precedence.
std::optional<std::string> DesktopEntryPath(const std::string& id, const XdgFolders& xdg) {
    // data_home comes first, so an entry in the user's own applications folder shadows a system
    // one with the same id.
    std::vector<std::string> folders = {xdg.data_home};
    folders.insert(folders.end(), xdg.data_dirs.begin(), xdg.data_dirs.end());
    std::vector<std::string> names = {id};
    // "kde4-calc.desktop" may stand for "kde4/calc.desktop".
    if (const std::size_t dash = id.find('-'); dash != std::string::npos)
        names.push_back(id.substr(0, dash) + "/" + id.substr(dash + 1));
    for (const std::string& folder : folders) {
        for (const std::string& name : names) {
            const std::string path = folder + "/applications/" + name;
            // The first readable file wins; an unreadable one is skipped rather than ending the
            // search.
            if (::access(path.c_str(), R_OK) == 0)
                return path;
        }
    }
    return std::nullopt;
}

// Desktop ids that open the MIME type, in the order the desktop prefers them.
std::vector<std::string> CandidateApplications(const XdgFolders& xdg, const std::string& mime_type) {
    // For each folder the desktop-specific lists (gnome-mimeapps.list for the desktop "gnome")
    // come before the plain one, and config folders before the data folders' applications folders.
    std::vector<std::string> lists;
    const auto add_lists = [&](const std::string& folder) {
        for (const std::string& desktop : xdg.desktops)
            lists.push_back(folder + "/" + desktop + "-mimeapps.list");
        lists.push_back(folder + "/mimeapps.list");
    };
    add_lists(xdg.config_home);
    for (const std::string& dir : xdg.config_dirs)
        add_lists(dir);
    add_lists(xdg.data_home + "/applications");
    for (const std::string& dir : xdg.data_dirs)
        add_lists(dir + "/applications");

    std::vector<std::string> ids;
    // Every list's Default Applications come before any list's Added Associations, so a default
    // set anywhere outranks every added one. Ids may repeat across sources; ChooseSheetEditor
    // takes the first that resolves, so a repeat costs only another lookup.
    for (const char* group : {"Default Applications", "Added Associations"}) {
        for (const std::string& list : lists) {
            if (const std::optional<std::string> value = KeyFileValue(list, group, mime_type)) {
                for (std::string& id : Split(*value, ';'))
                    ids.push_back(std::move(id));
            }
        }
    }
    // The caches follow the associations, the user's data folder first.
    std::vector<std::string> caches = {xdg.data_home + "/applications/mimeinfo.cache"};
    for (const std::string& dir : xdg.data_dirs)
        caches.push_back(dir + "/applications/mimeinfo.cache");
    for (const std::string& cache : caches) {
        if (const std::optional<std::string> value = KeyFileValue(cache, "MIME Cache", mime_type)) {
            for (std::string& id : Split(*value, ';'))
                ids.push_back(std::move(id));
        }
    }
    // Without a cache (no desktop database tool installed), the entries' own MIME lists are read.
    std::vector<std::string> folders = {xdg.data_home};
    folders.insert(folders.end(), xdg.data_dirs.begin(), xdg.data_dirs.end());
    for (const std::string& folder : folders) {
        std::vector<std::string> entries;
        std::error_code ec;
        // With the error_code overload, a missing applications folder yields no entries instead of
        // throwing.
        for (const auto& file : std::filesystem::directory_iterator(folder + "/applications", ec)) {
            if (file.path().extension() == ".desktop")
                entries.push_back(file.path().filename().string());
        }
        // Directory order is unspecified; sorting by file name makes the choice among entries
        // repeatable.
        std::sort(entries.begin(), entries.end());
        for (const std::string& id : entries) {
            const std::optional<std::string> types =
                KeyFileValue(folder + "/applications/" + id, "Desktop Entry", "MimeType");
            // An entry without a MimeType key lists nothing and never matches.
            const std::vector<std::string> listed = types ? Split(*types, ';') : std::vector<std::string>();
            if (std::find(listed.begin(), listed.end(), mime_type) != listed.end())
                ids.push_back(id);
        }
    }
    return ids;
}

}  // namespace

XdgFolders XdgFolders::FromEnvironment() {
    // The home folder may be empty; cache_home then stays empty, which sends the LibreOffice
    // profile to a private folder below /tmp.
    const std::string home = UserHomeFolder();
    XdgFolders xdg;
    xdg.config_home = EnvOr("XDG_CONFIG_HOME", home + "/.config");
    // Split drops empty entries, so "/usr/share::" gives one folder.
    xdg.config_dirs = Split(EnvOr("XDG_CONFIG_DIRS", "/etc/xdg"), ':');
    xdg.data_home = EnvOr("XDG_DATA_HOME", home + "/.local/share");
    xdg.data_dirs = Split(EnvOr("XDG_DATA_DIRS", "/usr/local/share:/usr/share"), ':');
    xdg.cache_home = EnvOr("XDG_CACHE_HOME", home.empty() ? std::string() : home + "/.cache");
    for (std::string desktop : Split(EnvOr("XDG_CURRENT_DESKTOP", ""), ':')) {
        // Lower-cased because list names are built from it: "ubuntu:GNOME" gives "ubuntu" and
        // "gnome", read as ubuntu-mimeapps.list and gnome-mimeapps.list.
        std::transform(desktop.begin(), desktop.end(), desktop.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        xdg.desktops.push_back(desktop);
    }
    return xdg;
}

std::vector<std::string> ExpandDesktopExec(const std::string& exec, const std::string& file) {
    std::vector<std::string> args;
    bool file_given = false;
    // String escapes are undone first, then quoting splits the arguments, then field codes are
    // expanded within each argument.
    for (const std::string& arg : SplitCommandLine(Unescaped(exec))) {
        std::string expanded;
        bool keep = true;
        for (std::size_t i = 0; i < arg.size(); ++i) {
            // A '%' as the last character of an argument has no code and is kept as it is.
            if (arg[i] != '%' || i + 1 == arg.size()) {
                expanded += arg[i];
                continue;
            }
            const char code = arg[++i];
            if (code == '%') {
                expanded += '%';
            } else if (std::strchr("fFuU", code)) {
                expanded += file;
                file_given = true;
            } else if (arg.size() == 2) {
                keep = false;  // %i, %c, %k and the deprecated codes stand alone and are dropped
            }
        }
        if (keep)
            args.push_back(std::move(expanded));
    }
    // An Exec without %f, %F, %u or %U gets the file as its last argument; an Exec with no
    // arguments stays empty, and ChooseSheetEditor skips it.
    if (!file_given && !args.empty())
        args.push_back(file);
    return args;
}

std::string SheetProfileFolder(const std::string& cache_home, const std::string& temp_folder) {
    // A cache folder names a fixed place; only without one is a private folder made, a new one on
    // each call of this overload.
    if (!cache_home.empty())
        return cache_home + "/provix/libreoffice-profile";
    // The profile sits one level below the private folder, which the one-argument overload relies
    // on when it strips the last component to recheck privacy.
    const Result<std::string> made = MakePrivateTempFolder(temp_folder, "provix-profile-");
    return made.Passed() ? made.value + "/libreoffice-profile" : std::string();
}

std::string SheetProfileFolder(const std::string& cache_home) {
    if (!cache_home.empty())
        return SheetProfileFolder(cache_home, std::string());
    // One folder for the process, so that each sheet opened does not build a profile anew; made
    // again when it has gone or is no longer this user's alone.
    static std::string folder;
    // rfind('/') cuts off "/libreoffice-profile", leaving the private temp folder to check. A new
    // folder is made when that one is gone or no longer private, or when an earlier attempt left
    // folder empty.
    if (folder.empty() || !CheckPrivateFolder(folder.substr(0, folder.rfind('/'))).Passed())
        folder = SheetProfileFolder(std::string(), "/tmp");
    return folder;
}

bool SeedSheetProfile(const std::string& profile) {
    const std::string settings = profile + "/user/registrymodifications.xcu";
    std::error_code ec;
    // A profile that already holds settings, whether LibreOffice or an earlier seed wrote them, is
    // left untouched and counts as seeded.
    if (std::filesystem::exists(settings, ec))
        return true;
    // The profile holds the operator's macro settings: this user's alone, as LibreOffice makes it.
    if (!std::filesystem::create_directories(profile + "/user", ec) && ec)
        return false;
    // Both folders become owner-only (0700); an error here does not stop the seeding.
    for (const std::string& folder : {profile, profile + "/user"})
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all, ec);
    // The last version set far ahead: no release counts as an upgrade, so no "what's new" bar. The
    // appeals wait half a year after the time they were last shown, here far ahead as well.
    const auto item = [](const char* path, const char* name, const char* type, const char* value) {
        // An empty type leaves out the oor:type attribute, as for ooSetupLastVersion.
        return std::string("<item oor:path=\"") + path + "\"><prop oor:name=\"" + name +
               "\" oor:op=\"fuse\"" + (*type ? std::string(" oor:type=\"") + type + "\"" : std::string()) +
               "><value>" + value + "</value></prop></item>\n";
    };
    const std::string bytes =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" "
        "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
        "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n" +
        item("/org.openoffice.Office.Common/Misc", "ShowTipOfTheDay", "xs:boolean", "false") +
        item("/org.openoffice.Office.Common/Misc", "FirstRun", "xs:boolean", "false") +
        item("/org.openoffice.Setup/Office", "ooSetupInstCompleted", "xs:boolean", "true") +
        item("/org.openoffice.Setup/Product", "ooSetupLastVersion", "", "99.9") +
        item("/org.openoffice.Setup/Product", "LastTimeGetInvolvedShown", "xs:long", "4102444800") +
        item("/org.openoffice.Setup/Product", "LastTimeDonateShown", "xs:long", "4102444800") +
        "</oor:items>\n";
    // True only when the settings file was written.
    return WriteFileReplacing(settings, bytes, Durability::Unflushed).Passed();
}

SheetEditorCommand ChooseSheetEditor(const std::string& sheet_path, const std::string& settings_folder,
                                     const XdgFolders& xdg, const std::string& mime_type) {
    SheetEditorCommand command;
    const std::string setting = settings_folder + "Setting.ini";
    // At most 4096 characters are read; an empty or missing key falls back to the desktop's
    // choice.
    const std::string configured = COperateFileIni::ReadString(setting, "Program", "SheetEditor", "", 4096);
    if (!configured.empty()) {
        bool file_given = false;
        for (std::string arg : SplitCommandLine(configured)) {
            // After each replacement the search resumes past the inserted path, so a sheet path
            // that itself contains "%f" is not expanded again; "gnumeric %f" gives {gnumeric,
            // /s.xlsx}.
            for (std::size_t at = 0; (at = arg.find("%f", at)) != std::string::npos;
                 at += sheet_path.size()) {
                arg.replace(at, 2, sheet_path);
                file_given = true;
            }
            command.argv.push_back(std::move(arg));
        }
        // A setting that splits into no arguments still returns here with argv empty, without
        // asking the desktop; Start then refuses it.
        if (!file_given && !command.argv.empty())
            command.argv.push_back(sheet_path);
        command.origin = setting;
        return command;
    }

    for (const std::string& id : CandidateApplications(xdg, mime_type)) {
        const std::optional<std::string> entry = DesktopEntryPath(id, xdg);
        // Ids without a readable entry file and entries with Hidden=true are passed over.
        if (!entry || KeyFileValue(*entry, "Desktop Entry", "Hidden") == "true")
            continue;
        const std::optional<std::string> exec = KeyFileValue(*entry, "Desktop Entry", "Exec");
        std::vector<std::string> argv =
            exec ? ExpandDesktopExec(*exec, sheet_path) : std::vector<std::string>();
        if (argv.empty())
            continue;
        if (IsLibreOffice(argv[0])) {
            const std::string profile = SheetProfileFolder(xdg.cache_home);
            if (!profile.empty()) {
                argv.insert(argv.begin() + 1, "-env:UserInstallation=" + FileUrl(profile));
                // A failed seed is not checked; the profile is used all the same.
                SeedSheetProfile(profile);
            }
        }
        command.argv = std::move(argv);
        command.origin = *entry;
        return command;
    }
    // No candidate gave a command: argv and origin stay empty.
    return command;
}

// A program still running belongs to the operator and is left alone; only the handle goes.
CSheetEditorProcess::~CSheetEditorProcess() = default;

Problem CSheetEditorProcess::Start(const std::vector<std::string>& argv) {
    // A second Start while the first program runs is refused, keeping that program's pid and
    // pid_fd.
    if (Running())
        return {"a sheet program is already running"};
    if (argv.empty())
        return {"no program is set up to open .xlsx files"};
    std::vector<char*> args;
    // posix_spawnp takes char* const[]; the strings of argv outlive the call, so pointing into
    // them is enough.
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    // The caller may block stop signals in all its threads; the program must not inherit that.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGCHLD})
        sigaddset(&defaults, signal);
    // An empty mask, default handling for these five signals and a process group of the child's
    // own (pgroup 0) take effect only through the flags set below.
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    pid_t child = -1;
    // posix_spawnp searches PATH for a bare name; its failure, a missing program included, comes
    // back as the returned error number.
    const int error = posix_spawnp(&child, args[0], nullptr, &attributes, args.data(), environ);
    posix_spawnattr_destroy(&attributes);
    if (error != 0)
        return {argv[0] + ": " + std::strerror(error)};
    // State is reset only after a successful spawn, so a failed Start leaves a previous run's
    // result readable.
    pid = child;
    ended = false;
    exit_status = -1;
    // pidfd_open makes its descriptors close-on-exec.
    pid_fd = FileDescriptor(static_cast<int>(::syscall(SYS_pidfd_open, child, 0)));
    return {};
}

void CSheetEditorProcess::Collect(int status) {
    ended = true;
    // A death by signal gives -1, which JudgeSheetEditorEnd counts as Failed like any non-zero
    // status.
    exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool CSheetEditorProcess::Finished() {
    // Never started gives false; already ended gives true without another waitpid.
    if (pid <= 0 || ended)
        return pid > 0;
    int status = 0;
    // WNOHANG returns 0 while the program runs, leaving ended false; ECHILD marks it ended with
    // exit_status left at -1.
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid)
        Collect(status);
    else if (done < 0 && errno == ECHILD)
        ended = true;  // collected elsewhere
    return ended;
}

int CSheetEditorProcess::Wait() {
    // Running is false before any Start, so Wait then returns -1 at once.
    while (Running()) {
        int status = 0;
        // EINTR retries; any other failure ends the loop with exit_status left at -1.
        const pid_t done = ::waitpid(pid, &status, 0);
        if (done == pid)
            Collect(status);
        else if (done < 0 && errno != EINTR)
            ended = true;
    }
    return exit_status;
}

Problem StartSheetEditor(const std::string& sheet_path, const std::string& settings_folder,
                         const XdgFolders& xdg, CSheetEditorProcess& process, SheetEditorCommand& command) {
    command = ChooseSheetEditor(sheet_path, settings_folder, xdg);
    // command is filled even when Start fails, so the caller can log which program was tried.
    const Problem started = process.Start(command.argv);
    if (started.Passed())
        return {};
    // The translated message is for the operator; Start's English reason goes into the detail.
    return {TranslateText("Open excel fail!"), {}, {}, started.message};
}

Problem StartSheetEditor(const std::string& sheet_path, const std::string& settings_folder,
                         const XdgFolders& xdg, CSheetEditorProcess& process) {
    SheetEditorCommand command;
    return StartSheetEditor(sheet_path, settings_folder, xdg, process, command);
}

SheetFileState ReadSheetFileState(const std::string& path) {
    SheetFileState state;
    struct stat st {};
    // Either failure gives the default state (read false, no bytes, time 0), so any two unreadable
    // states compare equal.
    if (::stat(path.c_str(), &st) != 0)
        return {};
    Result<std::string> read = ReadFileBytes(path, kMaxSheetFileBytes);
    if (!read.Passed())
        return {};
    state.bytes = std::move(read.value);
    state.read = true;
    // Nanoseconds since the epoch: 10 s and 5 ns give 10000000005.
    state.modified_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return state;
}

SheetEditorEnd JudgeSheetEditorEnd(int exit_status, std::chrono::milliseconds ran,
                                   const SheetFileState& before, const SheetFileState& after,
                                   const std::string& exported) {
    // Any non-zero status, -1 from a signal included, is Failed before the sheet is looked at.
    if (exit_status != 0)
        return SheetEditorEnd::Failed;
    // Both conditions are needed: 800 ms with identical bytes and modification time is HandedOff,
    // while 60 s with identical bytes falls through and reads as NotSaved.
    if (ran < kSheetHandOffTime && after == before)
        return SheetEditorEnd::HandedOff;
    // Saved under another name or format, or closed without saving: the sheet is as it was exported.
    if (after.read && after.bytes == exported)
        return SheetEditorEnd::NotSaved;
    // Anything else counts as Saved, an unreadable file after a long run included.
    return SheetEditorEnd::Saved;
}

std::string SheetEditorEndNote(SheetEditorEnd end) {
    switch (end) {
        case SheetEditorEnd::Saved:
            // Saved has no note and falls through to the empty return.
            break;
        case SheetEditorEnd::NotSaved:
            return TranslateText(
                "The batch sheet was not saved: each device gets the values it was prefilled with.");
        case SheetEditorEnd::Failed:
        // Both ends share one message.
        case SheetEditorEnd::HandedOff:
            return TranslateText("Unable to open excel file!");
    }
    return {};
}

std::string SheetEditorEndDiagnostic(SheetEditorEnd end, int exit_status, std::chrono::milliseconds ran,
                                     const std::vector<std::string>& argv) {
    const std::string program = argv.empty() ? std::string("the sheet program") : argv[0];
    // -1 reads as "ended by a signal", matching Collect; "soffice", status 1 and 350 ms give
    // "soffice exited with status 1 after 350 ms".
    const std::string status =
        exit_status < 0 ? "ended by a signal" : "exited with status " + std::to_string(exit_status);
    switch (end) {
        case SheetEditorEnd::Failed:
            return program + " " + status + " after " + std::to_string(ran.count()) + " ms";
        case SheetEditorEnd::HandedOff:
            return program + " " + status + " after " + std::to_string(ran.count()) +
                   " ms without touching the sheet: it may have handed the file to an instance already "
                   "running";
        case SheetEditorEnd::Saved:
        case SheetEditorEnd::NotSaved:
            // Saved and NotSaved have no diagnostic.
            break;
    }
    return {};
}

}  // namespace provix
