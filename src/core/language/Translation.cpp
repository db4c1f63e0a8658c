/*
 * Keeps the current language as one immutable state object behind a shared pointer, which is
 * replaced whole under a shared_mutex and read through short-lived snapshots. InitLanguage stores
 * the folder and then loads the language that the locale number maps to in the mapping file's LCID
 * section. LoadLanguage fills a fresh state from the language file before publishing it, so a
 * lookup never sees a half-read file. TranslateText looks up the lower-cased English text in the
 * "ProgramOutStr" section, falls back to the English text and turns the file's markers into real
 * characters; FillText then places values into the result.
 */
#include "core/language/Translation.h"

#include "core/language/LocaleId.h"
#include "core/util/COperateFileIni.h"
#include "core/util/Utf8Text.h"

#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string_view>

namespace provix {
namespace {

// Length limit handed to every ini read here.
constexpr std::size_t kMaxValueChars = 1023;
constexpr const char* kMappingFile = "Language.ini";
constexpr const char* kDefaultLanguage = "English";

// Published once per LoadLanguage and never changed afterwards, so lookups need the lock only
// long enough to take a reference.
struct LanguageState {
    std::string folder;
    std::string language = kDefaultLanguage;
    std::string file_path;
    COperateFileIni strings;
};

std::shared_mutex g_mutex;
// Starts as an empty state named English with no folder.
std::shared_ptr<const LanguageState> g_state = std::make_shared<LanguageState>();

// Copying the pointer under the shared lock keeps the state alive for the caller, even if
// LoadLanguage publishes a new one meanwhile.
std::shared_ptr<const LanguageState> Snapshot() {
    std::shared_lock lock(g_mutex);
    return g_state;
}

void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
    std::string out;
    std::size_t start = 0;
    for (std::size_t hit; (hit = text.find(from, start)) != std::string::npos; start = hit + from.size()) {
        out.append(text, start, hit - start);
        out.append(to);
    }
    // Start stays 0 only when nothing matched (each from passed here is non-empty), and then the
    // text is left as it is.
    if (start == 0)
        return;
    out.append(text, start, std::string::npos);
    text = std::move(out);
}

// A language file cannot hold line breaks or surrounding blanks in a value; these stand for them.
void ApplyValueSyntax(std::string& value) {
    // "\\r\\n" goes first; otherwise its "\\n" part would become a line feed and leave "\\r"
    // behind.
    ReplaceAll(value, "\\r\\n", "\r\n");
    ReplaceAll(value, "\\n", "\n");
    ReplaceAll(value, "[~NullInfoVallo~]", "");
    ReplaceAll(value, "[~Null~]", " ");
}

}  // namespace

bool InitLanguage(const std::string& folder) {
    {
        // The new state carries only the folder; LoadLanguage below fills in the language and its
        // file.
        auto state = std::make_shared<LanguageState>();
        state->folder = folder;
        std::unique_lock lock(g_mutex);
        g_state = std::move(state);
    }
    // Always returns true.
    LoadLanguage(GetLanguageName());
    return true;
}

std::string GetLanguageName() {
    return GetLanguageName(SystemLocaleId());
}

std::string GetLanguageName(unsigned locale_id) {
    // Only the low 16 bits form the key, so 2052 reads key "2052" in section "LCID"; an empty
    // value means English.
    const std::string key = std::to_string(locale_id & 0xFFFFu);
    const std::string mapping = Snapshot()->folder + "Languages/" + kMappingFile;
    std::string name = COperateFileIni::ReadString(mapping, "LCID", key, "", kMaxValueChars);
    return name.empty() ? kDefaultLanguage : name;
}

void LoadLanguage(const std::string& name) {
    auto state = std::make_shared<LanguageState>();
    // Keeps the folder set by InitLanguage, so a call before it builds the path from an empty
    // folder.
    state->folder = Snapshot()->folder;
    state->language = name.empty() ? kDefaultLanguage : name;
    state->file_path = state->folder + "Languages/" + state->language + ".lng";
    // The file is read before the lock is taken, so readers are not held up during the read.
    state->strings.Load(state->file_path);
    std::unique_lock lock(g_mutex);
    g_state = std::move(state);
}

std::string CurrentLanguage() {
    return Snapshot()->language;
}

std::string CurrentLanguageFile() {
    return Snapshot()->file_path;
}

std::string TranslateText(const std::string& english) {
    if (english.empty())
        return {};
    const auto state = Snapshot();
    // The keys are the lower-cased English texts, so "Open" and "open" share one entry.
    std::string value = state->strings.GetString("ProgramOutStr", Utf8ToLower(english), "", kMaxValueChars);
    if (value.empty())
        value = english;
    // The markers are applied to the English fallback too, so source texts may use them.
    ApplyValueSyntax(value);
    return value;
}

std::string FillText(std::string_view pattern, std::initializer_list<std::string> values) {
    std::string out;
    auto value = values.begin();
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        // A '%' as the last character has no kind after it and is copied as it is.
        if (pattern[i] == '%' && i + 1 < pattern.size()) {
            const char kind = pattern[i + 1];
            if (kind == '%') {
                out += '%';
                ++i;
                continue;
            }
            // Both kinds take the next value as text, and once the values run out, later "%s" and
            // "%d" stay in the text. For example, "%d of %s%%" with {"3", "10"} gives "3 of 10%".
            if ((kind == 's' || kind == 'd') && value != values.end()) {
                out += *value++;
                ++i;
                continue;
            }
        }
        out += pattern[i];
    }
    return out;
}

}  // namespace provix
