/*
 * Reads the program's look from "Setting.ini" and builds the full paths of the skin images,
 * keeping both in process-wide values that the Load functions fill and the accessors hand out by
 * reference. One table, kSkinFiles, pairs each image file name with a member pointer into
 * SkinImagePaths, and MakeSkinPaths, SkinImageFiles and MissingSkinFiles all walk it, so one row
 * here plus one field there adds an image. ReadSettings feeds every raw value through the
 * saturating integer parser or the comma-splitting colour parser, then assembles the two grid
 * fonts from the parsed numbers and the final face name.
 */
#include "core/settings/AppSettings.h"

#include "core/util/COperateFileIni.h"
#include "core/util/ProgramFolders.h"
#include "core/util/Utf8Text.h"

#include <climits>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace provix {
namespace {

// Longest value text GetString returns; the face name is cut further to 31 characters, the limit
// FontDescription states.
constexpr std::size_t kMaxValueChars = 63;
constexpr std::size_t kMaxFaceChars = 31;

// The order of rows is the order MissingSkinFiles reports paths in.
const SkinImageFile kSkinFiles[] = {
    {"main_bk.png", &SkinImagePaths::main_bk_png},
    {"main_bk.jpg", &SkinImagePaths::main_bk_jpg},
    {"main_bk3.jpg", &SkinImagePaths::main_bk3},
    {"wait_search.gif", &SkinImagePaths::wait_search},
    {"olvar_logo.bmp", &SkinImagePaths::olvar_logo},
    {"scan_btn_normal.png", &SkinImagePaths::scan_btn_normal},
    {"scan_btn_over.png", &SkinImagePaths::scan_btn_over},
    {"scan_btn_down.png", &SkinImagePaths::scan_btn_down},
    {"scan_btn_disable.png", &SkinImagePaths::scan_btn_disable},
    {"combox_down.png", &SkinImagePaths::combox_down},
    {"protection_btn_normal.png", &SkinImagePaths::protection_btn_normal},
    {"protection_btn_over.png", &SkinImagePaths::protection_btn_over},
    {"protection_btn_down.png", &SkinImagePaths::protection_btn_down},
    {"protection_btn_disable.png", &SkinImagePaths::protection_btn_disable},
    {"change_btn_normal.png", &SkinImagePaths::change_btn_normal},
    {"select.bmp", &SkinImagePaths::select},
    {"unselect.bmp", &SkinImagePaths::unselect},
    {"part_select.bmp", &SkinImagePaths::part_select},
    {"success.bmp", &SkinImagePaths::success},
    {"error.bmp", &SkinImagePaths::error},
    {"operating.bmp", &SkinImagePaths::operating},
    {"verifying.bmp", &SkinImagePaths::verifying},
    {"verified.bmp", &SkinImagePaths::verified},
    {"wifi_differs.bmp", &SkinImagePaths::wifi_differs},
    {"not_seen.bmp", &SkinImagePaths::not_seen},
    {"apply_btn_normal.png", &SkinImagePaths::apply_btn_normal},
    {"apply_btn_over.png", &SkinImagePaths::apply_btn_over},
    {"apply_btn_down.png", &SkinImagePaths::apply_btn_down},
    {"apply_btn_disable.png", &SkinImagePaths::apply_btn_disable},
    {"cancel_btn_normal.png", &SkinImagePaths::cancel_btn_normal},
    {"cancel_btn_over.png", &SkinImagePaths::cancel_btn_over},
    {"cancel_btn_down.png", &SkinImagePaths::cancel_btn_down},
    {"choose_btn_normal.png", &SkinImagePaths::choose_btn_normal},
    {"btn_ini_file.png", &SkinImagePaths::btn_ini_file},
    {"btn_pic_file.png", &SkinImagePaths::btn_pic_file},
    {"btn_switch_on.png", &SkinImagePaths::btn_switch_on},
    {"btn_switch_off.png", &SkinImagePaths::btn_switch_off},
    {"btn_template.png", &SkinImagePaths::btn_template},
    {"btn_close_normal.png", &SkinImagePaths::btn_close_normal},
    {"btn_close_normal2.png", &SkinImagePaths::btn_close_normal2},
    {"btn_close_over.png", &SkinImagePaths::btn_close_over},
    {"btn_close_down.png", &SkinImagePaths::btn_close_down},
    {"btn_child_close.png", &SkinImagePaths::btn_child_close},
    {"btn_child_close2.png", &SkinImagePaths::btn_child_close2},
    {"btn_min_normal.png", &SkinImagePaths::btn_min_normal},
    {"btn_min_over.png", &SkinImagePaths::btn_min_over},
    {"btn_min_down.png", &SkinImagePaths::btn_min_down},
    {"help_normal.bmp", &SkinImagePaths::help_normal},
};

// Written only by the Load functions; references from AppSettings() and SkinImages() stay valid
// for the whole run.
AppSettingsValues g_settings;
SkinImagePaths g_skin;

// Fields of a colour text: every comma ends a field, the text after the last comma counts only
// when not empty, and a comma inside quotes does not split (the quotes themselves are dropped).
std::vector<std::string> SplitColourFields(std::string_view text) {
    // For example "10,20,30," gives three fields, as the empty text after the last comma is
    // dropped, while "10,,30" also gives three, with an empty middle that parses as 0.
    std::vector<std::string> fields;
    std::string field;
    // Holds the opening quote; only the same character closes it, and an unclosed quote keeps
    // every later comma inside the field.
    char quote = 0;
    for (const char c : text) {
        if (quote != 0) {
            if (c == quote)
                quote = 0;
            else
                field += c;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == ',') {
            fields.push_back(std::move(field));
            field.clear();
        } else {
            field += c;
        }
    }
    if (!field.empty())
        fields.push_back(std::move(field));
    return fields;
}

// The C-locale white-space set, tested directly so the result does not depend on the current
// locale.
bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

// Accumulation is capped at INT_MAX + 1, so the long long never overflows and "-2147483648" still
// reaches INT_MIN exactly, while the positive side clamps to INT_MAX; "  +12abc" gives 12 and
// "-99999999999" gives INT_MIN.
int ParseSettingInteger(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size() && IsSpace(text[pos]))
        ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-'))
        negative = text[pos++] == '-';
    long long value = 0;
    for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos) {
        value = value * 10 + (text[pos] - '0');
        if (value > static_cast<long long>(INT_MAX) + 1)
            value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative)
        return static_cast<int>(-value);
    return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

// The colour is written only after all three fields pass, so "1,2,3,4" or "256,0,0" leaves it as
// it was; " 12 ,34,56" passes, since leading spaces are skipped and the text after the digits is
// ignored.
bool ParseSettingColour(std::string_view text, Colour& colour) {
    const std::vector<std::string> fields = SplitColourFields(text);
    if (fields.size() != 3)
        return false;
    int parts[3];
    for (int i = 0; i < 3; ++i) {
        parts[i] = ParseSettingInteger(fields[i]);
        if (parts[i] < 0 || parts[i] > 255)
            return false;
    }
    colour = {static_cast<std::uint8_t>(parts[0]), static_cast<std::uint8_t>(parts[1]),
              static_cast<std::uint8_t>(parts[2])};
    return true;
}

// For example -15 selects by character height at 15 pixels, and 2000 by cell height clamped to
// 1000.
FontSize InterpretFontHeight(int height) {
    if (height == 0)
        return {};
    // Widened first: the most negative int has no positive counterpart.
    const long long magnitude =
        std::min<long long>(std::llabs(static_cast<long long>(height)), kMaxFontPixels);
    return {height > 0 ? FontSize::By::CellHeight : FontSize::By::CharacterHeight,
            static_cast<int>(magnitude)};
}

// A missing file, section or key yields the fallback text, which then goes through the same
// parsing as a value from the file.
AppSettingsValues ReadSettings(const std::string& folder) {
    COperateFileIni ini;
    ini.Load(folder + "Setting.ini");
    const auto read = [&](const char* section, const char* key, const char* fallback) {
        return ini.GetString(section, key, fallback, kMaxValueChars);
    };

    // Colours start black and stay so when their text is malformed.
    AppSettingsValues s;
    ParseSettingColour(read("Color", "ChildBkColor", "255,255,255"), s.ChildBkColor);
    s.FontName = Utf8Left(read("Font", "FontName", "Microsoft YaHei"), kMaxFaceChars);
    ParseSettingColour(read("Color", "LineColor", "215,215,215"), s.LineColor);
    const int title_weight = ParseSettingInteger(read("Font", "GridTitleFontWeight", "700"));
    const int title_height = ParseSettingInteger(read("Font", "GridTitleFontHeight", "15"));
    const int cell_weight = ParseSettingInteger(read("Font", "GridFontWeight", "0"));
    const int cell_height = ParseSettingInteger(read("Font", "GridFontHeight", "15"));
    ParseSettingColour(read("Color", "GridTextColor", "0,0,0"), s.GridTextColor);
    ParseSettingColour(read("Color", "GridTitleTextColor", "237,112,32"), s.GridTitleTextColor);
    ParseSettingColour(read("Color", "GridTitleBkColor", "186,199,231"), s.GridTitleBkColor);

    // Built only after FontName is final, so both fonts carry the shortened face.
    s.GridTitleFont = {title_height, title_weight, s.FontName};
    s.GridCellFont = {cell_height, cell_weight, s.FontName};
    return s;
}

// folder must end in "/"; each row's member pointer selects the field that receives folder +
// "Skin/" + its file name.
SkinImagePaths MakeSkinPaths(const std::string& folder) {
    SkinImagePaths paths;
    for (const SkinImageFile& f : kSkinFiles)
        paths.*f.path = folder + "Skin/" + f.file;
    return paths;
}

std::span<const SkinImageFile> SkinImageFiles() {
    return kSkinFiles;
}

std::vector<std::string> MissingSkinFiles(const SkinImagePaths& paths) {
    std::vector<std::string> missing;
    for (const SkinImageFile& f : kSkinFiles) {
        struct stat info {};
        const std::string& path = paths.*f.path;
        // A failed stat, such as a file that is absent or cannot be reached, or a path naming a
        // directory, counts as missing.
        if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
            missing.push_back(path);
    }
    return missing;
}

// The overloads without a folder take it from Folders(): settings for the ini file, resources for
// the skin.
void LoadSettings() {
    LoadSettings(Folders().settings);
}
void LoadSettings(const std::string& folder) {
    g_settings = ReadSettings(folder);
}
void LoadSkinPaths() {
    LoadSkinPaths(Folders().resources);
}
void LoadSkinPaths(const std::string& folder) {
    g_skin = MakeSkinPaths(folder);
}

const AppSettingsValues& AppSettings() {
    return g_settings;
}
const SkinImagePaths& SkinImages() {
    return g_skin;
}

}  // namespace provix
