/*
 * Holds the anti-theft template file as a sorted map of sections, each a sorted map of keys to
 * values. Load reads the file in 64 KiB chunks and cuts it into lines, carrying a line split
 * across two reads. It strips a trailing CR and hands each line to ParseLine, which builds the map
 * and follows the current section through an iterator. SetValue refuses text that would not parse
 * back the same way, so that Serialize's CR LF output round-trips through Load. Save writes that
 * text to an anonymous or named temporary in the target's folder, fsyncs it, names it and renames
 * it over the target. Test probes can stop the writer between those steps.
 */
#include "core/antitheft/TemplateStore.h"

#include "core/language/Translation.h"
#include "core/util/RegularFile.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <signal.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace provix {

namespace {

// Returns a view into `text` with only spaces and tabs cut from both ends, so "  a b\t" gives "a
// b". A text of blanks only gives an empty view.
std::string_view TrimBlanks(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

bool HasLineBreak(std::string_view text) {
    return text.find_first_of("\r\n") != std::string_view::npos;
}

// A key passes only when ParseLine would read it back unchanged. ParseLine trims it, splits at the
// first "=", skips lines starting with ";" or "#", and takes a line that starts with "[" and ends
// with "]" as a header. For example, key "[a" with value "]" would be written as "[a=]".
bool KeyReadsBack(std::string_view key) {
    if (key.empty() || HasLineBreak(key) || key.find('=') != std::string_view::npos)
        return false;
    if (TrimBlanks(key).size() != key.size())
        return false;
    return key.front() != ';' && key.front() != '#' && key.front() != '[';
}

// The file that Save really replaces: a symbolic link keeps pointing at the updated file.
std::filesystem::path ReplaceTarget(const std::string& path) {
    // The error_code overloads keep a failed check from throwing; any failure falls back to the
    // path as given.
    std::error_code error;
    if (std::filesystem::is_symlink(path, error)) {
        // canonical resolves the whole chain of links. If it fails, the link itself is replaced by
        // the rename.
        auto resolved = std::filesystem::canonical(path, error);
        if (!error)
            return resolved;
    }
    return path;
}

// Temporaries are named ".Config.ini.tmp-PID-N" after the writer that made them.
std::string TemporaryPrefix(const std::filesystem::path& target) {
    // For "/x/Config.ini" this gives ".Config.ini.tmp-". The sweep finds leftovers by matching
    // this same prefix.
    return "." + target.filename().string() + ".tmp-";
}

std::filesystem::path FolderOf(const std::filesystem::path& target) {
    auto folder = target.parent_path();
    // A bare "Config.ini" has an empty parent, and "." keeps open, linkat and the directory scan
    // in the working folder.
    return folder.empty() ? "." : folder;
}

std::string NextTemporaryPath(const std::filesystem::path& target) {
    // The counter is shared by every store in the process and is atomic, so two saves in one
    // process get different names. The pid keeps processes apart: the third name made by pid 4242
    // ends "tmp-4242-2".
    static std::atomic<unsigned> counter{0};
    const auto name = TemporaryPrefix(target) + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    return (FolderOf(target) / name).string();
}

int CreateTemporaryBeside(const std::filesystem::path& target, std::string& temp_path) {
    // O_EXCL fails with EEXIST when the name is taken, for example by a leftover of an earlier
    // process with the same pid. Only that error moves on to the next counter, for up to 100
    // tries. Any other error returns -1 with errno set.
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp_path = NextTemporaryPath(target);
        // 0666 lets the umask decide, as for any new file; an existing file's mode is copied below.
        const int fd = ::open(temp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// Gives the anonymous file open as `fd` a temporary name beside the target, ready to be renamed.
bool NameAnonymousFile(int fd, const std::filesystem::path& target, std::string& temp_path) {
    // Linking the /proc entry with AT_SYMLINK_FOLLOW gives the O_TMPFILE file a real name without
    // reopening it.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp_path = NextTemporaryPath(target);
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temp_path.c_str(), AT_SYMLINK_FOLLOW) == 0)
            return true;
        // Only a taken name is worth another try; other errors end the loop.
        if (errno != EEXIST)
            break;
    }
    // On failure the last name tried may belong to another writer, so it is cleared to keep Save
    // from unlinking it.
    temp_path.clear();
    return false;
}

// Removes the temporaries of writers that were killed between naming their file and renaming it.
// Those of a live writer (another process saving right now) are left alone.
void SweepDeadWritersTemporaries(const std::filesystem::path& target) {
    // A directory that cannot be listed leaves `error` set and the loop runs zero times, so the
    // save goes on.
    const std::string prefix = TemporaryPrefix(target);
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(FolderOf(target), error)) {
        const std::string name = entry.path().filename().string();
        if (name.compare(0, prefix.size(), prefix) != 0)
            continue;
        const std::string rest = name.substr(prefix.size());
        const auto dash = rest.find('-');
        // The rest must be digits up to the first dash: "4242-2" passes, while "-2", "42a-2" and
        // "42" are skipped. The nine-digit limit keeps the number within range for stol.
        if (dash == 0 || dash == std::string::npos || rest.find_first_not_of("0123456789") != dash ||
            dash > 9)
            continue;
        const pid_t pid = static_cast<pid_t>(std::stol(rest.substr(0, dash)));
        // Signal 0 only probes whether the pid exists. Only ESRCH proves the writer dead; EPERM (a
        // live process of another user) keeps the file. The process's own temporaries are skipped
        // because another of its threads may be saving.
        if (pid != ::getpid() && ::kill(pid, 0) != 0 && errno == ESRCH)
            ::unlink(entry.path().c_str());
    }
}

// Process-wide and unsynchronized: the probe set here is seen by every store's Save.
void (*save_probe)(TemplateSaveStep) = nullptr;

void Probe(TemplateSaveStep step) {
    if (save_probe)
        save_probe(step);
}

Problem OpenProblem(const std::string& path) {
    return {TranslateText("Cannot open file: ") + path, {}, path, "Cannot open file: " + path};
}

}  // namespace

// The store is cleared only after the open succeeds, so a missing file leaves the previous
// contents in place.
Problem TemplateStore::Load(const std::string& path) {
    // Only a regular file: a directory would read as empty and a device or pipe might never end.
    const FileDescriptor fd = OpenRegularFile(path).value;
    if (!fd.IsOpen())
        return OpenProblem(path);

    sections.clear();
    // Starting at end() drops every key line before the first header.
    auto current = sections.end();
    std::size_t line_number = 0;
    // Holds the head of a line whose end has not been read yet.
    std::string pending;
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        const ssize_t count = ::read(fd.Get(), buffer.data(), buffer.size());
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0) {
            // A store holding only the head of the file would drop the rest on the next save.
            sections.clear();
            return OpenProblem(path);
        }
        if (count == 0)
            break;
        std::string_view chunk(buffer.data(), static_cast<std::size_t>(count));
        for (auto end = chunk.find('\n'); end != std::string_view::npos; end = chunk.find('\n')) {
            std::string_view line = chunk.substr(0, end);
            // The line becomes a view into `pending`, which is cleared only after ParseLine has
            // used it. For example, reads of "ke" and then "y=v\n" give "key=v".
            if (!pending.empty()) {
                pending.append(line);
                line = pending;
            }
            // Files written on Windows end their lines with CR LF.
            if (!line.empty() && line.back() == '\r')
                line.remove_suffix(1);
            if (Problem problem = ParseLine(line, ++line_number, current); !problem.Passed())
                return problem;
            pending.clear();
            chunk.remove_prefix(end + 1);
        }
        pending.append(chunk);
    }
    // A last line without a trailing newline is still parsed.
    if (!pending.empty())
        return ParseLine(pending, ++line_number, current);
    return {};
}

Problem TemplateStore::ParseLine(std::string_view line, std::size_t line_number,
                                 std::map<std::string, TemplateSection>::iterator& current) {
    line = TrimBlanks(line);
    if (line.empty() || line.front() == ';' || line.front() == '#')
        return {};

    // A header needs at least "[]". A lone "[" falls through and, having no "=", is ignored.
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
        // The name inside the brackets is not trimmed, so "[ a ]" names the section " a ".
        auto [it, inserted] = sections.try_emplace(std::string(line.substr(1, line.size() - 2)));
        if (!inserted) {
            Problem duplicate{
                TranslateText("Duplicate section \"") + it->first + TranslateText("\" found at line ") +
                    std::to_string(line_number),
                {},
                it->first,
                "Duplicate section \"" + it->first + "\" found at line " + std::to_string(line_number)};
            sections.clear();
            return duplicate;
        }
        // Lines under "[]" have no template to belong to.
        current = it->first.empty() ? sections.end() : it;
        return {};
    }

    if (current == sections.end())
        return {};
    const auto equals = line.find('=');
    if (equals == std::string_view::npos)
        return {};
    const auto key = TrimBlanks(line.substr(0, equals));
    if (key.empty())
        return {};
    // Only the first "=" splits, and a repeated key keeps its last value: "a = b=c" stores key "a"
    // with value "b=c".
    current->second.insert_or_assign(std::string(key), std::string(TrimBlanks(line.substr(equals + 1))));
    return {};
}

// Output follows the maps' byte order, with a blank line after each section: "[s]\r\nk=v\r\n\r\n".
// An empty store gives an empty string.
std::string TemplateStore::Serialize() const {
    std::string text;
    for (const auto& [name, keys] : sections) {
        text.append("[").append(name).append("]\r\n");
        for (const auto& [key, value] : keys)
            text.append(key).append("=").append(value).append("\r\n");
        text.append("\r\n");
    }
    return text;
}

void TemplateStore::SetSaveProbe(void (*probe)(TemplateSaveStep)) {
    save_probe = probe;
}

bool TemplateStore::Save(const std::string& path) const {
    // Resolving links first makes the temporary land in the real file's folder, where rename can
    // replace it.
    const auto target = ReplaceTarget(path);
    SweepDeadWritersTemporaries(target);
    // An anonymous file leaves nothing behind when the writer is killed while writing it; file
    // systems without O_TMPFILE get a named temporary at once.
    std::string temp_path;
    // With O_TMPFILE the path is the folder, and the kernel creates an unnamed file on that
    // folder's file system.
    int raw_fd = ::open(FolderOf(target).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    const bool anonymous = raw_fd >= 0;
    // Only errors meaning that O_TMPFILE is unsupported fall back to a named file; a permission
    // error, for example, fails the save.
    if (!anonymous && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL))
        raw_fd = CreateTemporaryBeside(target, temp_path);
    if (raw_fd < 0)
        return false;
    FileDescriptor fd(raw_fd);

    struct stat info {};
    bool ok = true;
    // When the target exists its permission bits, including setuid, setgid and sticky, are copied;
    // a new file keeps the umask's mode.
    if (::stat(target.c_str(), &info) == 0)
        ok = ::fchmod(fd.Get(), info.st_mode & 07777) == 0;
    // fsync before rename, or a crash could leave the new name pointing at empty blocks.
    ok = ok && WriteAll(fd.Get(), Serialize()) && ::fsync(fd.Get()) == 0;
    // At this probe an anonymous file still has no name, while the fallback's named temporary
    // already exists.
    Probe(TemplateSaveStep::Written);
    // The file is named only after it has been fully written and synced, so a partial file never
    // appears under a name.
    if (ok && anonymous)
        ok = NameAnonymousFile(fd.Get(), target, temp_path);
    // Close comes first in the expression so that it always runs, and its failure also fails the
    // save.
    ok = fd.Close() && ok;
    Probe(TemplateSaveStep::Named);
    // rename replaces the target in one step. If anything failed, the temporary is removed; an
    // empty path means nothing was named.
    ok = ok && ::rename(temp_path.c_str(), target.c_str()) == 0;
    if (!ok && !temp_path.empty())
        ::unlink(temp_path.c_str());
    return ok;
}

void TemplateStore::Clear() {
    sections.clear();
}

std::vector<std::string> TemplateStore::SectionNames() const {
    std::vector<std::string> names;
    names.reserve(sections.size());
    for (const auto& entry : sections)
        names.push_back(entry.first);
    return names;
}

// An existing key with an empty value returns that empty value, not the fallback.
std::string TemplateStore::GetValue(const std::string& section, const std::string& key,
                                    const std::string& fallback) const {
    const auto found_section = sections.find(section);
    if (found_section == sections.end())
        return fallback;
    const auto found_key = found_section->second.find(key);
    return found_key == found_section->second.end() ? fallback : found_key->second;
}

bool TemplateStore::SetValue(const std::string& section, const std::string& key, const std::string& value) {
    // A section name is checked only for emptiness and line breaks; ParseLine trims a header line,
    // so names ending in blanks still read back.
    if (section.empty() || HasLineBreak(section) || !KeyReadsBack(key) || HasLineBreak(value))
        return false;
    // operator[] creates the section when it is missing.
    sections[section].insert_or_assign(key, value);
    return true;
}

bool TemplateStore::HasSection(const std::string& name) const {
    return sections.count(name) != 0;
}

void TemplateStore::RemoveSection(const std::string& name) {
    sections.erase(name);
}

}  // namespace provix
