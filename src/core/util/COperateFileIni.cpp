/*
 * Holds a profile file as lookup tables. Load reads the file with a size cap and hands the bytes
 * to LoadFromBytes. LoadFromBytes decodes them to UTF-8, splits them into lines, reads each line
 * that is not valid UTF-8 as Windows-1252, and passes every line to ParseLine together with a
 * pointer to the current section. Sections are kept in a vector in file order, and section_index
 * maps each folded name to its position. GetString folds both names the same way before looking
 * them up, so the case and the surrounding blanks written in the file never matter.
 */
#include "core/util/COperateFileIni.h"

#include "core/util/RegularFile.h"
#include "core/util/Utf8Text.h"

#include <algorithm>

namespace provix {
namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\f' || c == '\v' || c == '\r' || c == '\n';
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// Trims before lowercasing, so " Main " and "MAIN" both fold to "main".
std::string Fold(std::string_view name) {
    return Utf8ToLower(Trim(name));
}

// One pair of matching quotes around a value is not part of it.
std::string_view Unquote(std::string_view value) {
    // "\"abc\"" becomes abc. "'x\"" stays as it is because the two ends differ, and a lone "\""
    // stays as it is because it is shorter than two characters.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

// The file bytes as UTF-8 text without byte-order mark or NUL bytes.
std::string Decode(std::string_view bytes) {
    std::string text;
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        // FF FE is the little-endian UTF-16 byte-order mark and FE FF the big-endian one; the two
        // mark bytes are skipped before converting.
        text = Utf16ToUtf8(bytes.substr(2), false);
    } else if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFE &&
               static_cast<unsigned char>(bytes[1]) == 0xFF) {
        text = Utf16ToUtf8(bytes.substr(2), true);
    } else {
        if (bytes.substr(0, 3) == "\xEF\xBB\xBF")
            bytes.remove_prefix(3);
        text.assign(bytes);
    }
    // A NUL would end the text for every C-string consumer downstream; drop it instead.
    std::erase(text, '\0');
    return text;
}

}  // namespace

bool COperateFileIni::Load(const std::string& path) {
    // Clearing before the read means a failed Load leaves an empty object rather than the previous
    // file.
    sections.clear();
    section_index.clear();
    const Result<std::string> read = ReadRegularFile(path, kMaxFileBytes);
    if (!read.Passed())
        return false;
    LoadFromBytes(read.value);
    return true;
}

void COperateFileIni::LoadFromBytes(std::string_view bytes) {
    sections.clear();
    section_index.clear();
    // The cut is applied here as well, so bytes handed in directly obey the same limit as a file
    // read by Load.
    const std::string text = Decode(bytes.substr(0, kMaxFileBytes));
    Section* current = nullptr;
    std::size_t start = 0;
    while (start < text.size()) {
        // A CRLF pair ends one line at the CR and then yields an empty line at the LF, which
        // ParseLine drops after trimming.
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos)
            end = text.size();
        std::string_view line(text.data() + start, end - start);
        // The encoding is checked per line, so a file that mixes UTF-8 lines with Windows-1252
        // lines still reads correctly.
        if (IsValidUtf8(line)) {
            ParseLine(line, current);
        } else {
            const std::string converted = Cp1252ToUtf8(line);
            ParseLine(converted, current);
        }
        start = end + 1;
    }
}

void COperateFileIni::ParseLine(std::string_view line, Section*& current) {
    line = Trim(line);
    if (line.empty())
        return;
    if (line.front() == '[') {
        // The last ']' closes the name, so "[a]b]" names section "a]b". A '[' with no ']' at all
        // falls through and is parsed as a key line.
        const std::size_t close = line.rfind(']');
        if (close != std::string_view::npos) {
            std::string name = Fold(line.substr(1, close - 1));
            // A repeated section is unreachable: lookups stop at the first one of that name.
            const auto [it, added] = section_index.try_emplace(std::move(name), sections.size());
            if (added) {
                sections.emplace_back();
                // The pointer is taken again after each emplace_back because growing the vector
                // may move every section and invalidate older pointers.
                current = &sections.back();
            } else {
                // With no current section, the lines of the duplicate section are skipped until
                // the next header.
                current = nullptr;
            }
            return;
        }
    }
    // Key lines that come before the first section header are dropped.
    if (current == nullptr)
        return;
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos)
        return;
    std::string key = Fold(line.substr(0, eq));
    if (key.empty())
        return;
    // try_emplace keeps the first value for a key. For example, "Key = 'v' " stores v under "key".
    current->values.try_emplace(std::move(key), Unquote(Trim(line.substr(eq + 1))));
}

std::string COperateFileIni::GetString(std::string_view section, std::string_view key,
                                       std::string_view default_value, std::size_t max_chars) const {
    const auto sit = section_index.find(Fold(section));
    if (sit != section_index.end()) {
        const auto& values = sections[sit->second].values;
        const auto kit = values.find(Fold(key));
        if (kit != values.end())
            return Utf8Left(kit->second, max_chars);
    }
    return Utf8Left(default_value, max_chars);
}

bool COperateFileIni::HasSection(std::string_view section) const {
    return section_index.count(Fold(section)) != 0;
}

std::string COperateFileIni::ReadString(const std::string& path, std::string_view section,
                                        std::string_view key, std::string_view default_value,
                                        std::size_t max_chars) {
    COperateFileIni ini;
    // A failed Load is not checked: an unreadable file simply yields the default value.
    ini.Load(path);
    return ini.GetString(section, key, default_value, max_chars);
}

}  // namespace provix
