/*
 * Reads and writes an INI-style template file in which each bracketed section is a template
 * holding key=value lines, kept as a sorted map of maps. Load streams the file in chunks, splits
 * it into lines and hands each line to ParseLine, which tracks the current section through an
 * iterator shared across calls. Save writes Serialize's text to a temporary file beside the real
 * target, syncs it and renames it over the target. Failed loads leave an English message in
 * lastError and a translated one in translated_error.
 */
#include "antitheft/TemplateStore.h"

#include "language/Translation.h"
#include "ui/RegularFile.h"

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace provix {

namespace {

// Only spaces and tabs are trimmed, and an all-blank input gives an empty view; " a b\t" gives
// first 1 and last 3, so substr(1, 3) is "a b".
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

// Accepts a key only if Serialize then ParseLine would give it back unchanged. The parser splits
// at the first '=' and trims edge blanks, and a leading ';' or '#' marks a comment while a leading
// '[' could read as a header.
bool KeyReadsBack(std::string_view key) {
    if (key.empty() || HasLineBreak(key) || key.find('=') != std::string_view::npos)
        return false;
    if (TrimBlanks(key).size() != key.size())
        return false;
    return key.front() != ';' && key.front() != '#' && key.front() != '[';
}

// The file that Save really replaces: a symbolic link keeps pointing at the updated file.
std::filesystem::path ReplaceTarget(const std::string& path) {
    std::error_code error;
    // If the link cannot be resolved, the path itself is returned, so the rename replaces the link
    // rather than what it points to.
    if (std::filesystem::is_symlink(path, error)) {
        auto resolved = std::filesystem::canonical(path, error);
        if (!error)
            return resolved;
    }
    return path;
}

// Creates the file in the target's own folder, so the later rename stays within one filesystem.
// The name joins the process id and a process-wide counter, and O_EXCL refuses an existing file.
// Only EEXIST leads to another try, up to 100 tries, and any other failure returns -1 at once with
// errno set by open.
int CreateTemporaryBeside(const std::filesystem::path& target, std::string& temp_path) {
    static std::atomic<unsigned> counter{0};
    auto folder = target.parent_path();
    if (folder.empty())
        folder = ".";
    for (int attempt = 0; attempt < 100; ++attempt) {
        const auto name = "." + target.filename().string() + ".tmp-" + std::to_string(::getpid()) + "-" +
                          std::to_string(counter++);
        temp_path = (folder / name).string();
        // 0666 lets the umask decide, as for any new file; an existing file's mode is copied below.
        const int fd = ::open(temp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

}  // namespace

// lastError keeps the English text and translated_error the same text in the current language.
void TemplateStore::SetOpenError(const std::string& path) {
    lastError = "Cannot open file: " + path;
    translated_error = TranslateText("Cannot open file: ") + path;
}

bool TemplateStore::Load(const std::string& path) {
    // Only a regular file: a directory would read as empty and a device or pipe might never end.
    const FileDescriptor fd = OpenRegularFile(path);
    if (!fd.IsOpen()) {
        SetOpenError(path);
        return false;
    }

    // Cleared only after the open succeeds, so a file that cannot be opened leaves the previous
    // contents in place.
    sections.clear();
    lastError.clear();
    translated_error.clear();
    // Starts at end(), so key lines before the first header are dropped.
    auto current = sections.end();
    std::size_t line_number = 0;
    std::string pending;
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        const ssize_t count = ::read(fd.Get(), buffer.data(), buffer.size());
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0) {
            // A store holding only the head of the file would drop the rest on the next save.
            sections.clear();
            SetOpenError(path);
            return false;
        }
        if (count == 0)
            break;
        std::string_view chunk(buffer.data(), static_cast<std::size_t>(count));
        // A line cut by a chunk boundary is joined in pending: with chunks "[a]\nk=" and "v\n",
        // pending holds "k=", and the next newline yields "k=v".
        for (auto end = chunk.find('\n'); end != std::string_view::npos; end = chunk.find('\n')) {
            std::string_view line = chunk.substr(0, end);
            if (!pending.empty()) {
                pending.append(line);
                line = pending;
            }
            // Files written on Windows end their lines with CR LF.
            if (!line.empty() && line.back() == '\r')
                line.remove_suffix(1);
            // ParseLine fails only on a duplicate section, and it has already emptied the store by
            // then.
            if (!ParseLine(line, ++line_number, current))
                return false;
            pending.clear();
            chunk.remove_prefix(end + 1);
        }
        pending.append(chunk);
    }
    // Handles a last line that has no newline after it.
    if (!pending.empty() && !ParseLine(pending, ++line_number, current))
        return false;
    return true;
}

bool TemplateStore::ParseLine(std::string_view line, std::size_t line_number,
                              std::map<std::string, TemplateSection>::iterator& current) {
    line = TrimBlanks(line);
    if (line.empty() || line.front() == ';' || line.front() == '#')
        return true;

    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
        // Only the outer line is trimmed, so "[ a ]" names the section " a ".
        auto [it, inserted] = sections.try_emplace(std::string(line.substr(1, line.size() - 2)));
        if (!inserted) {
            lastError =
                "Duplicate section \"" + it->first + "\" found at line " + std::to_string(line_number);
            translated_error = TranslateText("Duplicate section \"") + it->first +
                               TranslateText("\" found at line ") + std::to_string(line_number);
            sections.clear();
            return false;
        }
        // Lines under "[]" have no template to belong to.
        current = it->first.empty() ? sections.end() : it;
        return true;
    }

    if (current == sections.end())
        return true;
    const auto equals = line.find('=');
    if (equals == std::string_view::npos)
        return true;
    const auto key = TrimBlanks(line.substr(0, equals));
    if (key.empty())
        return true;
    // A repeated key keeps its last value. The split is at the first '=', so "a=b=c" stores key
    // "a" with value "b=c".
    current->second.insert_or_assign(std::string(key), std::string(TrimBlanks(line.substr(equals + 1))));
    return true;
}

// Sections and keys come out in map order, each line ends in CR LF, and a blank line follows each
// section.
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

bool TemplateStore::Save(const std::string& path) const {
    const auto target = ReplaceTarget(path);
    std::string temp_path;
    const int raw_fd = CreateTemporaryBeside(target, temp_path);
    if (raw_fd < 0)
        return false;
    FileDescriptor fd(raw_fd);

    struct stat info {};
    bool ok = true;
    // When the target does not exist yet, stat fails and the new file keeps the mode set by the
    // umask.
    if (::stat(target.c_str(), &info) == 0)
        ok = ::fchmod(fd.Get(), info.st_mode & 07777) == 0;
    // fsync before rename, or a crash could leave the new name pointing at empty blocks.
    ok = ok && WriteAll(fd.Get(), Serialize()) && ::fsync(fd.Get()) == 0;
    // Close runs even after a failed write, and a failed close also fails the save.
    ok = fd.Close() && ok;
    ok = ok && ::rename(temp_path.c_str(), target.c_str()) == 0;
    // On any failure the temporary file is removed and the target is left as it was.
    if (!ok)
        ::unlink(temp_path.c_str());
    return ok;
}

void TemplateStore::Clear() {
    sections.clear();
    lastError.clear();
    translated_error.clear();
}

std::vector<std::string> TemplateStore::SectionNames() const {
    std::vector<std::string> names;
    names.reserve(sections.size());
    for (const auto& entry : sections)
        names.push_back(entry.first);
    return names;
}

// A key that is present with an empty value returns the empty string, not the fallback.
std::string TemplateStore::GetValue(const std::string& section, const std::string& key,
                                    const std::string& fallback) const {
    const auto found_section = sections.find(section);
    if (found_section == sections.end())
        return fallback;
    const auto found_key = found_section->second.find(key);
    return found_key == found_section->second.end() ? fallback : found_key->second;
}

bool TemplateStore::SetValue(const std::string& section, const std::string& key, const std::string& value) {
    // An empty section name is refused because keys under "[]" are dropped by ParseLine on load.
    if (section.empty() || HasLineBreak(section) || !KeyReadsBack(key) || HasLineBreak(value))
        return false;
    // operator[] creates the section if it is not there yet.
    sections[section].insert_or_assign(key, value);
    return true;
}

bool TemplateStore::HasSection(const std::string& name) const {
    return sections.count(name) != 0;
}

// Changes only the in-memory map, and does nothing when the name is absent.
void TemplateStore::RemoveSection(const std::string& name) {
    sections.erase(name);
}

}  // namespace provix
