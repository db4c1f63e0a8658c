/*
 * Tests the translation layer: turning POSIX locale names into Windows locale numbers, picking the
 * message locale from the environment, mapping a locale number to a language name through
 * Languages/Language.ini, loading a .lng file's [ProgramOutStr] section, and looking texts up. It
 * also covers FillText and lookups made while another thread reloads the language. The
 * LanguageFolder fixture makes a fresh program folder for each test, and Write puts files under
 * its Languages subfolder. Each test calls InitLanguage on that folder before LoadLanguage or
 * TranslateText, because the chosen language is global state. ScopedEnv changes the locale
 * variables only for one block.
 */
#include "core/language/LocaleId.h"
#include "core/language/Translation.h"
#include "core/protocol/OperateStatus.h"
#include "support/TempFolder.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <thread>
#include <vector>

namespace provix {
namespace {

// The trailing slash matters because the translation code appends "Languages/..." straight onto
// the folder it is given.
const std::string kResources = std::string(PROVIX_RESOURCES) + "/";

// A program folder with its own "Languages" files; removed afterwards.
class LanguageFolder : public testing::Test {
protected:
    // The folder string must end in "/" for the same reason, so that CurrentLanguageFile compares
    // equal to folder + "Languages/<name>.lng".
    void SetUp() override {
        // Held in an optional so that TearDown can drop the temporary folder before it
        // re-initializes the language.
        temp.emplace("provix-lang", "/tmp");
        root = temp->Root();
        folder = root.string() + "/";
    }
    void TearDown() override {
        // After the folder is dropped, InitLanguage is pointed at a path with no Languages folder
        // beneath it, so the language loaded by this test does not carry into the next test.
        temp.reset();
        InitLanguage(folder + "gone/");
    }
    // create_directories also succeeds when the folder already exists. Binary mode writes the
    // UTF-8 bytes and "\n" exactly as given.
    void Write(const std::string& name, const std::string& text) {
        std::filesystem::create_directories(root / "Languages");
        std::ofstream(root / "Languages" / name, std::ios::binary) << text;
    }

    std::optional<test::TempFolder> temp;
    std::filesystem::path root;
    std::string folder;
};

// Sets one environment variable for the life of the object.
class ScopedEnv {
public:
    // A null value unsets the variable, while "" sets it to empty. The name pointer is stored, not
    // copied, so it must outlive the object, as string literals do.
    ScopedEnv(const char* name, const char* value) : name(name) {
        if (const char* old = std::getenv(name))
            saved = old, had = true;
        value ? setenv(name, value, 1) : unsetenv(name);
    }
    // Restores the earlier value, or unsets the variable if there was none before.
    ~ScopedEnv() { had ? setenv(name, saved.c_str(), 1) : unsetenv(name); }

private:
    const char* name;
    std::string saved;
    bool had = false;
};

// Codeset and "@" suffixes are ignored, and "-" and lower case are accepted. A language with no
// known region falls back to that language's number ("de_XX" gives 1031). C, POSIX, empty and
// unknown names give 1033. Text after a known prefix is ignored, so
// "zh_CN_extra_long_garbage_text" still gives 2052.
TEST(LocaleId, PosixNamesMapToWindowsLocaleNumbers) {
    const struct {
        const char* posix;
        unsigned id;
    } cases[] = {
        {"en_US.UTF-8", 1033}, {"zh_CN.UTF-8", 2052},
        {"zh_TW", 1028},       {"zh_HK.Big5-HKSCS", 3076},
        {"de_DE@euro", 1031},  {"fr_FR.UTF-8", 1036},
        {"ja_JP.eucJP", 1041}, {"ko_KR", 1042},
        {"es_ES", 3082},       {"ru_RU.KOI8-R", 1049},
        {"pt_BR", 1046},       {"it_IT", 1040},
        {"en_GB", 2057},       {"zh-cn", 2052},
        {"de", 1031},          {"de_XX", 1031},
        {"C", 1033},           {"POSIX", 1033},
        {"C.UTF-8", 1033},     {"", 1033},
        {"xx_YY", 1033},       {"zh_CN_extra_long_garbage_text", 2052},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LocaleIdFromPosix(c.posix), c.id) << c.posix;
}

TEST(LocaleId, MessageLocaleComesFromLcAllThenLcMessagesThenLang) {
    {
        // An empty LC_ALL counts as unset, so LC_MESSAGES decides here and LANG is never
        // consulted.
        ScopedEnv all("LC_ALL", ""), messages("LC_MESSAGES", "zh_CN.UTF-8"), lang("LANG", "de_DE.UTF-8");
        EXPECT_EQ(SystemLocaleId(), 2052u);
    }
    {
        ScopedEnv all("LC_ALL", "ja_JP.UTF-8"), messages("LC_MESSAGES", "zh_CN.UTF-8"), lang("LANG", "de_DE");
        EXPECT_EQ(SystemLocaleId(), 1041u);
    }
    {
        ScopedEnv all("LC_ALL", nullptr), messages("LC_MESSAGES", nullptr), lang("LANG", "ru_RU.UTF-8");
        EXPECT_EQ(SystemLocaleId(), 1049u);
    }
    {
        // With none of the three variables set, the result is the 1033 default.
        ScopedEnv all("LC_ALL", nullptr), messages("LC_MESSAGES", nullptr), lang("LANG", nullptr);
        EXPECT_EQ(SystemLocaleId(), 1033u);
    }
}

// Keys and values are trimmed, so "2052 = Chinese " maps to "Chinese". An empty value or a missing
// key falls back to English.
TEST_F(LanguageFolder, MappingFileChoosesTheLanguage) {
    Write("Language.ini", "[LCID]\n1033=English\n2052 = Chinese \n1031=\n");
    InitLanguage(folder);
    EXPECT_EQ(GetLanguageName(2052), "Chinese");
    // 0x10804 is 67588, and its low 16 bits are 0x0804, which is 2052.
    EXPECT_EQ(GetLanguageName(0x10804), "Chinese");  // only the low 16 bits count
    EXPECT_EQ(GetLanguageName(1033), "English");
    EXPECT_EQ(GetLanguageName(1031), "English");  // empty value
    EXPECT_EQ(GetLanguageName(1041), "English");  // no key
}

// LC_ALL gives 2052, Language.ini maps that to Chinese, and Chinese.lng is loaded. The key "note"
// answers the lookup for "Note" because keys are matched without regard to case.
TEST_F(LanguageFolder, InitLanguageLoadsTheLanguageOfTheSystemLocale) {
    Write("Language.ini", "[LCID]\n2052=Chinese\n");
    Write("Chinese.lng", "[ProgramOutStr]\nnote=提示\n");
    ScopedEnv all("LC_ALL", "zh_CN.UTF-8");
    EXPECT_TRUE(InitLanguage(folder));
    EXPECT_EQ(CurrentLanguage(), "Chinese");
    EXPECT_EQ(CurrentLanguageFile(), folder + "Languages/Chinese.lng");
    EXPECT_EQ(TranslateText("Note"), "提示");
}

TEST_F(LanguageFolder, WithoutLanguagesFolderEverythingIsEnglish) {
    ScopedEnv all("LC_ALL", "zh_CN.UTF-8");
    // InitLanguage still reports success even though there is no Languages folder to read.
    EXPECT_TRUE(InitLanguage(folder));
    EXPECT_EQ(CurrentLanguage(), "English");
    EXPECT_EQ(TranslateText("Please select the devices!"), "Please select the devices!");
}

// Loading an empty or absent file still records its path as the current file, and every text then
// passes through unchanged. An empty name selects English.
TEST_F(LanguageFolder, MissingOrEmptyLanguageFileStillBecomesTheCurrentOne) {
    Write("Empty.lng", "");
    InitLanguage(folder);
    for (const char* name : {"Empty", "Absent"}) {
        LoadLanguage(name);
        EXPECT_EQ(CurrentLanguageFile(), folder + "Languages/" + name + ".lng");
        EXPECT_EQ(TranslateText("Scan Devices"), "Scan Devices");
    }
    LoadLanguage("");
    EXPECT_EQ(CurrentLanguage(), "English");
    EXPECT_EQ(CurrentLanguageFile(), folder + "Languages/English.lng");
}

// Covers case-insensitive keys, including non-ASCII ones (Ü/ü, Cyrillic). In values, "\n" and
// "\r\n" escapes become line breaks while a lone "\r" stays literal. [~NullInfoVallo~] becomes
// nothing and [~Null~] becomes one space. In the nested case, removing the inner marker leaves
// "[~Null~]", hence a single space. An empty value or a missing key returns the English text, and
// that English text gets the same escape and marker handling.
TEST_F(LanguageFolder, LookupAndValueSyntax) {
    Write("Test.lng",
          "[ProgramOutStr]\n"
          "please select the devices!=Bitte Geräte wählen!\n"
          "SHOUTED KEY=found\n"
          "über=ueber\n"
          "привет=hello\n"
          "two lines=first\\nsecond\n"
          "windows lines=first\\r\\nsecond\n"
          "emptied=[~NullInfoVallo~]\n"
          "trailing blank=Gerät:[~Null~]\n"
          "nested markers=[~Null[~NullInfoVallo~]~]\n"
          "literal backslash r=a\\rb\n"
          "empty value=\n"
          "  padded  =   trimmed value   \n");
    InitLanguage(folder);
    LoadLanguage("Test");
    const struct {
        const char* english;
        const char* expected;
    } cases[] = {
        {"Please select the devices!", "Bitte Geräte wählen!"},
        {"PLEASE SELECT THE DEVICES!", "Bitte Geräte wählen!"},
        {"Shouted Key", "found"},
        {"ÜBER", "ueber"},
        {"ПРИВЕТ", "hello"},
        {"Two lines", "first\nsecond"},
        {"Windows lines", "first\r\nsecond"},
        {"Emptied", ""},
        {"Trailing blank", "Gerät: "},
        {"Nested markers", " "},
        {"Literal backslash r", "a\\rb"},
        {"Empty value", "Empty value"},
        {"Padded", "trimmed value"},
        {"Not In The File", "Not In The File"},
        {"english with\\nbreak", "english with\nbreak"},
        {"English [~Null~]marker", "English  marker"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TranslateText(c.english), c.expected) << c.english;
}

// A 5000-character value comes back as its first 1023 characters.
TEST_F(LanguageFolder, LongTranslationIsCutAt1023Characters) {
    Write("Long.lng", "[ProgramOutStr]\nlong=" + std::string(5000, 'z') + "\n");
    InitLanguage(folder);
    LoadLanguage("Long");
    EXPECT_EQ(TranslateText("Long"), std::string(1023, 'z'));
}

// A status is looked up by its English name, for example WaitOperate through the key "wait
// operate". TransmitFail has no entry, so its English text comes back. The values 8 and -1 give
// empty strings.
TEST_F(LanguageFolder, StatusTextsPassThroughTheTranslation) {
    Write("Test.lng", "[ProgramOutStr]\nwait operate=Warten\nlockcode mismatch=Sperrcode falsch\n");
    InitLanguage(folder);
    LoadLanguage("Test");
    EXPECT_EQ(OperateStatusText(WaitOperate), "Warten");
    EXPECT_EQ(OperateStatusText(LockcodeMismatch), "Sperrcode falsch");
    EXPECT_EQ(OperateStatusText(TransmitFail), "Transmit fail");
    EXPECT_EQ(OperateStatusText(8), "");
    EXPECT_EQ(OperateStatusText(-1), "");
}

// Uses the shipped resources and fails the test at once if the Chinese locale does not select
// Chinese. Every listed text, including the %s and %d patterns, must come back different from its
// English.
TEST(ShippedLanguages, ChineseTranslatesTheInterfaceTexts) {
    ScopedEnv all("LC_ALL", "zh_CN.UTF-8");
    InitLanguage(kResources);
    ASSERT_EQ(CurrentLanguage(), "Chinese");
    const char* texts[] = {
        "Note",
        "Ok",
        "Cancel",
        "Failed to open database, unable to get data.",
        "Cannot open file: ",
        "Duplicate section \"",
        "\" found at line ",
        "Select Network Adapter",
        "Scan Devices",
        "Ensure the computer's NIC is enabled!",
        "Min",
        "Close",
        "Confirm Exit",
        "Are you sure you want to exit Provix?",
        "Show Utility",
        "Exit",
        "Are you sure close program?",
        "Device Customization",
        "Anti-Theft Protection",
        "Change",
        "NIC:",
        "No.",
        "MAC Address",
        "Status",
        "Configuration successful: ",
        "devices, Failed:",
        "devices",
        "Online devices count:",
        "Please select the devices!",
        "The input Lock Code cannot contain the characters \" or \\ ",
        "The Secondary DNS is invalid!",
        "The template file is in use; try again.",
        "The MAC:%s on row %d of the master sheet is not a MAC address!",
        "The MAC:%s is on rows %d and %d of the master sheet!",
        "A master sheet holds at most %d rows!",
        "row %d",
    };
    for (const char* text : texts)
        EXPECT_NE(TranslateText(text), text) << text;
    // Walks the integers from WaitOperate to LockcodeMismatch, so it relies on those statuses
    // having consecutive values.
    for (int status = WaitOperate; status <= LockcodeMismatch; ++status)
        EXPECT_NE(OperateStatusText(status), OperateStatusName(status)) << status;
    EXPECT_EQ(OperateStatusText(OperateSuccess), "操作成功");
}

// %s and %d each take the next value, and %% becomes %. Inserted values are not scanned again.
// Placeholders left over after the values run out stay as they are, and extra values are dropped.
// Other codes and a trailing % pass through.
TEST(FillText, ValuesInOrder) {
    const struct {
        const char* pattern;
        std::initializer_list<std::string> values;
        const char* filled;
    } cases[] = {
        {"%d %s, at most %d", {"33", "bytes", "32"}, "33 bytes, at most 32"},
        {"MAC：%s（第 %d 行）", {"02:50:00:00:00:01", "17"}, "MAC：02:50:00:00:00:01（第 17 行）"},
        {"100%% of %s", {"rows"}, "100% of rows"},
        {"a value that is a pattern: %s, %s", {"%d", "x"}, "a value that is a pattern: %d, x"},
        {"too few values: %s %s", {"one"}, "too few values: one %s"},
        {"too many values: %s", {"one", "two"}, "too many values: one"},
        {"other codes stay: %x %", {"unused"}, "other codes stay: %x %"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FillText(c.pattern, c.values), c.filled) << c.pattern;
}

// The shipped Language.ini also maps 1028 and 3076 to Chinese. LC_ALL=C selects English, whose
// texts pass through unchanged.
TEST(ShippedLanguages, TraditionalAndEnglishLocales) {
    InitLanguage(kResources);
    EXPECT_EQ(GetLanguageName(1028), "Chinese");
    EXPECT_EQ(GetLanguageName(3076), "Chinese");
    EXPECT_EQ(GetLanguageName(1033), "English");
    ScopedEnv all("LC_ALL", "C");
    InitLanguage(kResources);
    EXPECT_EQ(CurrentLanguage(), "English");
    EXPECT_EQ(TranslateText("Wait operate"), "Wait operate");
}

// Lookups from many threads while the language is being replaced: every answer is one of the two
// languages' texts, never a torn or empty one. Meant for the thread-sanitizer build.
TEST_F(LanguageFolder, TranslateFromManyThreadsWhileReloading) {
    Write("A.lng", "[ProgramOutStr]\nnote=Note A\nwait operate=Wait A\n");
    Write("B.lng", "[ProgramOutStr]\nnote=Note B\nwait operate=Wait B\n");
    InitLanguage(folder);
    LoadLanguage("A");
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> readers;
    // Six readers with 3000 iterations each. The writer keeps alternating languages until all of
    // them have finished.
    for (int t = 0; t < 6; ++t) {
        readers.emplace_back([&] {
            for (int i = 0; i < 3000; ++i) {
                const std::string note = TranslateText("Note");
                const std::string status = OperateStatusText(WaitOperate);
                // The two lookups are made separately and may come from different languages. Only
                // each answer on its own is checked.
                if ((note != "Note A" && note != "Note B") || (status != "Wait A" && status != "Wait B"))
                    ++bad;
            }
        });
    }
    std::thread writer([&] {
        for (int i = 0; !stop; ++i)
            LoadLanguage(i % 2 ? "A" : "B");
    });
    for (std::thread& r : readers)
        r.join();
    // stop is set only after the readers are joined, so reloads continue for the whole time the
    // readers run.
    stop = true;
    writer.join();
    EXPECT_EQ(bad, 0);
}

}  // namespace
}  // namespace provix
