/*
 * Tests how Setting.ini is turned into AppSettingsValues. It covers the defaults when no file
 * exists, the shipped resource file, the malformed and other-case fixtures, and the parsers for
 * colours, integers and font heights. It also checks cutting the font name to length, the
 * process-wide LoadSettings and LoadSkinPaths, the table of skin images with its missing-file
 * check, and ExecutableFolder. ReadSettings is given a folder path that ends in '/', and the file
 * name is added straight onto it.
 */
#include "core/settings/AppSettings.h"
#include "core/util/COperateFileIni.h"
#include "core/util/ProgramFolders.h"
#include "support/TempFolder.h"

#include <algorithm>
#include <climits>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <set>
#include <unistd.h>

namespace provix {
namespace {

// Folder of fixtures; each test adds the name of its own subfolder.
const std::string kData = std::string(PROVIX_TEST_DATA) + "/settings/";
// The colour a malformed value ends up as, per the malformed fixture.
constexpr Colour kBlack{0, 0, 0};

// The folder does not exist, so every value is its default. The title and cell fonts share height
// 15 and differ only in weight.
TEST(Settings, WithoutAFileEveryValueTakesItsDefault) {
    const AppSettingsValues s = ReadSettings(kData + "no_such_folder/");
    EXPECT_EQ(s.ChildBkColor, (Colour{255, 255, 255}));
    EXPECT_EQ(s.LineColor, (Colour{215, 215, 215}));
    EXPECT_EQ(s.GridTextColor, kBlack);
    EXPECT_EQ(s.GridTitleTextColor, (Colour{237, 112, 32}));
    EXPECT_EQ(s.GridTitleBkColor, (Colour{186, 199, 231}));
    EXPECT_EQ(s.FontName, "Microsoft YaHei");
    EXPECT_EQ(s.GridTitleFont, (FontDescription{15, 700, "Microsoft YaHei"}));
    EXPECT_EQ(s.GridCellFont, (FontDescription{15, 0, "Microsoft YaHei"}));
}

TEST(Settings, ShippedFileSetsEveryKeyWithAValidValue) {
    // The shipped look differs from the built-in defaults; a key it misspells or a colour it breaks
    // would silently fall back to a default or to black.
    const std::string path = std::string(PROVIX_RESOURCES) + "/Setting.ini";
    const AppSettingsValues shipped = ReadSettings(std::string(PROVIX_RESOURCES) + "/");
    const struct {
        const char* section;
        const char* key;
    } keys[] = {{"Color", "ChildBkColor"},       {"Color", "LineColor"},          {"Color", "GridTextColor"},
                {"Color", "GridTitleTextColor"}, {"Color", "GridTitleBkColor"},   {"Font", "FontName"},
                {"Font", "GridTitleFontWeight"}, {"Font", "GridTitleFontHeight"}, {"Font", "GridFontWeight"},
                {"Font", "GridFontHeight"}};
    for (const auto& k : keys) {
        SCOPED_TRACE(k.key);
        // The key is counted as missing only when ReadString returns the "<missing>" default; 63
        // is the buffer size passed for the value.
        EXPECT_NE(COperateFileIni::ReadString(path, k.section, k.key, "<missing>", 63), "<missing>");
    }
    // GridTextColor is left out because black is its default, so black would not reveal a broken
    // value.
    for (const Colour* colour : {&shipped.ChildBkColor, &shipped.LineColor, &shipped.GridTitleTextColor,
                                 &shipped.GridTitleBkColor}) {
        EXPECT_NE(*colour, kBlack);
    }
    EXPECT_EQ(shipped.GridTitleFont.face, "Microsoft YaHei");
    EXPECT_GT(shipped.GridTitleFont.height, 0);
    EXPECT_GT(shipped.GridCellFont.height, 0);
}

TEST(Settings, MalformedValuesGiveBlackAndLeadingDigits) {
    const AppSettingsValues s = ReadSettings(kData + "malformed/");
    EXPECT_EQ(s.ChildBkColor, kBlack);                 // two numbers
    EXPECT_EQ(s.LineColor, kBlack);                    // one above 255
    EXPECT_EQ(s.GridTextColor, (Colour{10, 20, 30}));  // the empty last field is dropped
    EXPECT_EQ(s.GridTitleTextColor, kBlack);           // ",," makes four fields
    EXPECT_EQ(s.GridTitleBkColor, kBlack);             // negative
    EXPECT_EQ(s.GridTitleFont.weight, 0);              // "bold"
    EXPECT_EQ(s.GridTitleFont.height, 12);             // "12px"
    EXPECT_EQ(s.GridCellFont.weight, 400);
    EXPECT_EQ(s.GridCellFont.height, 0);  // present but empty: not the default
}

// Section and key lookup ignores letter case, and the one face name applies to both grid fonts.
TEST(Settings, SectionsAndKeysInOtherLetterCaseAreFound) {
    const AppSettingsValues s = ReadSettings(kData + "other_case/");
    EXPECT_EQ(s.ChildBkColor, (Colour{1, 2, 3}));
    EXPECT_EQ(s.GridTitleFont, (FontDescription{15, 400, "DejaVu Sans"}));
    EXPECT_EQ(s.GridCellFont.face, "DejaVu Sans");
}

// When ok is false, the colour passed in must come back unchanged.
struct ColourCase {
    const char* text;
    bool ok;
    Colour colour;
};

// From the cases: after one empty trailing field is dropped there must be exactly three fields.
// Each field reads its leading digits after optional spaces and sign, and a field with none is 0,
// as with "abc" or "0x10". Quotes are skipped but do not protect a comma. A field that is
// negative, above 255 or overflowing fails the whole colour.
TEST(Settings, ColourSplitter) {
    const ColourCase cases[] = {
        {"1,2,3", true, {1, 2, 3}},
        {"255,255,255", true, {255, 255, 255}},
        {"1,2,3,", true, {1, 2, 3}},
        {" 12,abc,3", true, {12, 0, 3}},
        {"1 ,+2 ,3x", true, {1, 2, 3}},
        {"0x10,2,3", true, {0, 2, 3}},
        {"\"1\",'2',3", true, {1, 2, 3}},
        {"1,2", false, {}},
        {"1,2,3,4", false, {}},
        {"1,,2,3", false, {}},
        {"1,2,3,,", false, {}},
        {"1,2,3, ", false, {}},
        {",1,2", true, {0, 1, 2}},
        {"1,2,256", false, {}},
        {"-1,2,3", false, {}},
        {"1,2,99999999999", false, {}},
        {"\"1,2\",3", false, {}},
        {"", false, {}},
        {",,", false, {}},
    };
    for (const ColourCase& c : cases) {
        // Preset to 9,9,9 so a write on a failing parse shows up.
        Colour colour{9, 9, 9};
        EXPECT_EQ(ParseSettingColour(c.text, colour), c.ok) << c.text;
        EXPECT_EQ(colour, (c.ok ? c.colour : Colour{9, 9, 9})) << c.text;
    }
}

// Red takes the low byte, then green, then blue: {1,2,3} packs to 1 + 512 + 196608 = 197121.
TEST(Settings, ColourPacksRedLowest) {
    EXPECT_EQ((Colour{1, 2, 3}).Value(), 1u + 2u * 256u + 3u * 65536u);
    EXPECT_EQ((Colour{255, 255, 255}).Value(), 0xFFFFFFu);
}

// Leading whitespace is skipped, one sign is allowed, and digits are read up to the first
// non-digit. No digits gives 0, which is why "- 3" fails on the space after the sign. Results are
// clamped to the int range.
TEST(Settings, IntegerConversion) {
    const struct {
        const char* text;
        int value;
    } cases[] = {
        {"700", 700},
        {"  \t12", 12},
        {"-5", -5},
        {"+7", 7},
        {"bold", 0},
        {"12abc", 12},
        {"", 0},
        {"- 3", 0},
        {"99999999999", INT_MAX},
        {"-99999999999", INT_MIN},
        {"2147483647", INT_MAX},
        {"-2147483648", INT_MIN},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseSettingInteger(c.text), c.value) << c.text;
}

// Heights as a logical font record reads them; a malformed number parses to 0, the default size.
TEST(Settings, FontHeightSelectsBySignLikeALogicalFont) {
    using By = FontSize::By;
    // A positive value selects CellHeight, a negative one selects CharacterHeight with its
    // magnitude, and 0 selects Default. Magnitudes are capped at kMaxFontPixels, which also covers
    // INT_MIN, whose magnitude does not fit in an int.
    const struct {
        const char* text;
        FontSize size;
    } cases[] = {
        {"15", {By::CellHeight, 15}},
        {"0", {By::Default, 0}},
        {"big", {By::Default, 0}},
        {"", {By::Default, 0}},
        {"-20", {By::CharacterHeight, 20}},
        {"-2147483648", {By::CharacterHeight, kMaxFontPixels}},
        {"99999999999", {By::CellHeight, kMaxFontPixels}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(InterpretFontHeight(ParseSettingInteger(c.text)), c.size) << c.text;
}

// The name is cut by characters, not bytes, so the multi-byte start is kept whole. The folder is
// deleted before the checks, so the values read must not depend on the file still being there.
TEST(Settings, LongFontNameIsCutToThirtyOneCharacters) {
    std::optional<test::TempFolder> temp(std::in_place, "provix-settings", "/tmp");
    const std::string folder = temp->Path();
    {
        std::FILE* f = std::fopen((folder + "Setting.ini").c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs(
            "[Font]\nFontName=\xe5\xbe\xae\xe8\xbd\xaf\xe9\x9b\x85\xe9\xbb\x91 "
            "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789\n",
            f);
        std::fclose(f);
    }
    const AppSettingsValues s = ReadSettings(folder);
    temp.reset();
    EXPECT_EQ(s.FontName, "微软雅黑 ABCDEFGHIJKLMNOPQRSTUVWXYZ");  // 31 characters, 39 bytes
    EXPECT_EQ(s.GridTitleFont.face, s.FontName);
}

// LoadSettings stores what was read from the folder for AppSettings() to return. LoadSkinPaths
// puts "Skin/" and each image file name after the given root.
TEST(Settings, ProcessWideValuesComeFromTheGivenFolder) {
    LoadSettings(kData + "other_case/");
    EXPECT_EQ(AppSettings().ChildBkColor, (Colour{1, 2, 3}));
    LoadSkinPaths("/opt/provix/");
    EXPECT_EQ(SkinImages().select, "/opt/provix/Skin/select.bmp");
    EXPECT_EQ(SkinImages().main_bk_jpg, "/opt/provix/Skin/main_bk.jpg");
}

// Each SkinImageFiles entry pairs a member pointer into SkinImagePaths with a file name. The sets
// check that no member and no file name is used twice.
TEST(SkinImages, EveryImageHasItsOwnPathBelowSkin) {
    const SkinImagePaths paths = MakeSkinPaths("/x/");
    std::set<const std::string*> members;
    std::set<std::string> files;
    for (const SkinImageFile& f : SkinImageFiles()) {
        EXPECT_EQ(paths.*f.path, std::string("/x/Skin/") + f.file);
        members.insert(&(paths.*f.path));
        files.insert(f.file);
    }
    // Each member filled exactly once, so none is left empty or filled with another image.
    EXPECT_EQ(members.size(), sizeof(SkinImagePaths) / sizeof(std::string));
    EXPECT_EQ(files.size(), SkinImageFiles().size());
    EXPECT_EQ(SkinImageFiles().size(), members.size());
}

TEST(SkinImages, MissingFilesAreNamedAndPresentOnesAreNot) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("provix-skin-" + std::to_string(getpid()));
    const std::string root = folder.string() + "/";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const SkinImagePaths paths = MakeSkinPaths(root);
    EXPECT_EQ(MissingSkinFiles(paths).size(), SkinImageFiles().size()) << "no Skin folder at all";

    std::filesystem::create_directories(folder / "Skin");
    std::ofstream(paths.scan_btn_normal) << "picture";
    // A directory at an image path still counts as missing; only the regular file counts as
    // present.
    std::filesystem::create_directories(paths.select);  // a folder is no picture
    const std::vector<std::string> missing = MissingSkinFiles(paths);
    EXPECT_EQ(missing.size(), SkinImageFiles().size() - 1);
    EXPECT_EQ(std::count(missing.begin(), missing.end(), paths.scan_btn_normal), 0);
    EXPECT_EQ(std::count(missing.begin(), missing.end(), paths.select), 1);
    std::filesystem::remove_all(folder);
}

// The folder ends in '/' and holds this test binary. Two calls return the same reference, so the
// value is kept after the first call.
TEST(ExecutableFolder, IsTheFolderOfThisProgram) {
    const std::string& folder = ExecutableFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '/');
    EXPECT_TRUE(std::filesystem::exists(folder + "ui_settings_test"));
    EXPECT_EQ(&folder, &ExecutableFolder());
}

}  // namespace
}  // namespace provix
