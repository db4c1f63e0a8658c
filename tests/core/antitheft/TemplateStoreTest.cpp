/*
 * Tests TemplateStore, which loads INI-style template files into a byte-ordered map of sections,
 * edits them with SetValue and RemoveSection, and saves them with CRLF line ends. Each test works
 * in a fresh temporary folder: it writes text, loads it, and compares Sections(), SectionNames(),
 * GetValue() or the saved bytes. On a repeated header, Load must report the line and leave the
 * store empty. A failed open must keep the earlier sections. Save must replace the file only as a
 * whole: failed or killed saves leave it intact, leftover temporaries are swept, and mode and
 * symbolic links survive.
 */
#include "core/antitheft/TemplateStore.h"
#include "support/TempFolder.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <optional>
#include <random>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace provix {
namespace {

namespace fs = std::filesystem;
using Sections = std::map<std::string, TemplateSection>;
using namespace std::string_literals;

// Whole file content as one string; saved files are compared against it byte for byte, CRLF
// included.
std::string ReadBytes(const fs::path& path) {
    return test::ReadFile(path);
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
    test::WriteFile(path, bytes);
}

// Path of a named input under the PROVIX_TEST_DATA folder; Load reads it in place, and only Save
// writes into the temporary folder.
std::string Fixture(const std::string& name) {
    return std::string(PROVIX_TEST_DATA) + "/templates/" + name;
}

class TemplateStoreTest : public ::testing::Test {
protected:
    // Each test gets its own folder, so FolderEntries can demand an exact listing; file is only a
    // path until a test writes or links it.
    void SetUp() override {
        temp.emplace("templates", ::testing::TempDir());
        folder = temp->Root();
        file = folder / "Config.ini";
    }
    // Destroys the TempFolder before the next test's SetUp emplaces a new one.
    void TearDown() override { temp.reset(); }

    // Sorted names of every entry, dot files included, so a test can prove that a save left no
    // temporary behind.
    std::vector<std::string> FolderEntries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::optional<test::TempFolder> temp;
    fs::path folder;
    fs::path file;
};

// One parametrized case: name becomes the test's suffix, text is the file content, and expected is
// the exact map Load must produce.
struct LoadCase {
    const char* name;
    std::string text;
    Sections expected;
};

class TemplateStoreLoadTest : public TemplateStoreTest, public ::testing::WithParamInterface<LoadCase> {};

// A failing load prints its report before the map comparison is attempted.
TEST_P(TemplateStoreLoadTest, ReadsSectionsKeysAndValues) {
    WriteBytes(file, GetParam().text);
    TemplateStore store;
    const Problem loaded = store.Load(file.string());
    ASSERT_TRUE(loaded.Passed()) << loaded.LogText();
    EXPECT_EQ(store.Sections(), GetParam().expected);
}

// Each case pins one parsing rule. For example, in "[A]\n[B=1\n" the second line has no closing
// bracket, so it is an ordinary line: it is split at its first equals sign into key "[B" and value
// "1" under section A. Keys before any header, comment lines and lines without an equals sign are
// dropped.
INSTANTIATE_TEST_SUITE_P(
    Rules, TemplateStoreLoadTest,
    ::testing::Values(
        LoadCase{"EmptyFile", "", {}}, LoadCase{"OnlyBlankLines", "\n \t\n\r\n", {}},
        LoadCase{"StrayKeysCommentsAndLinesWithoutEquals",
                 "ACName=stray\n; SwitchOn=1\n# PrimaryDns=1.1.1.1\n[A]\nno equals here\n  "
                 ";ACName=x\n\t#k=v\nACName=AC1\n",
                 {{"A", {{"ACName", "AC1"}}}}},
        LoadCase{"BlanksAroundLineKeyAndValue",
                 " \t[A]\t \n \tAC Name \t= \t v 1 \t\n",
                 {{"A", {{"AC Name", "v 1"}}}}},
        LoadCase{"BlanksInsideBracketsBelongToName", "[ A ]\nk=v\n", {{" A ", {{"k", "v"}}}}},
        LoadCase{"ValueKeepsLaterEquals", "[A]\nk=a=b=\nk2==\n", {{"A", {{"k", "a=b="}, {"k2", "="}}}}},
        LoadCase{"CommentCharactersInsideValue", "[A]\nk=a;b#c\n", {{"A", {{"k", "a;b#c"}}}}},
        LoadCase{"EmptyAndBlankValues", "[A]\nk=\nk2= \t \n", {{"A", {{"k", ""}, {"k2", ""}}}}},
        LoadCase{"LaterKeyReplacesEarlier", "[A]\nk=1\nk=2\n", {{"A", {{"k", "2"}}}}},
        LoadCase{"EmptyKeyIgnored", "[A]\n \t= v\n", {{"A", {}}}},
        LoadCase{"EmptyNamedSectionKeepsNoKeys", "[]\nk=v\n[B]\nk=w\n", {{"", {}}, {"B", {{"k", "w"}}}}},
        LoadCase{"UnclosedBracketIsOrdinaryLine", "[A]\n[B=1\n", {{"A", {{"[B", "1"}}}}},
        LoadCase{"BracketsAroundEqualsAreHeader", "[A=1]\nk=v\n", {{"A=1", {{"k", "v"}}}}},
        LoadCase{"SectionsDifferingInCaseAreDistinct",
                 "[a]\nk=1\n[A]\nk=2\n",
                 {{"A", {{"k", "2"}}}, {"a", {{"k", "1"}}}}},
        LoadCase{"CarriageReturnBeforeLineFeedDropped", "[A]\r\nk=v\r\n", {{"A", {{"k", "v"}}}}},
        LoadCase{"LoneCarriageReturnKept", "[A]\nk=a\rb\n", {{"A", {{"k", "a\rb"}}}}},
        LoadCase{"LastLineWithoutLineFeed", "[A]\nk=v", {{"A", {{"k", "v"}}}}},
        LoadCase{"HeaderWithTrailingCommentIsNotHeader", "[A]\n[B] ;c\nk=v\n", {{"A", {{"k", "v"}}}}}),
    [](const auto& info) { return std::string(info.param.name); });

// A fixture file, whether it loads, the map it must leave, and the exact report text, which is
// empty on success.
struct FixtureCase {
    const char* file;
    bool loads;
    Sections expected;
    std::string error;
};

TEST_F(TemplateStoreTest, BrokenFixtureFiles) {
    // The s suffix keeps embedded NUL bytes in the expected names and values; a plain literal
    // would end at the first NUL.
    const FixtureCase cases[] = {
        {"bom_first_header.ini", true, {{"Depot", {{"ACName", "AC2"}}}}, ""},
        {"truncated_last_line.ini",
         true,
         {{"Office",
           {{"ACName", "AC1"}, {"PrimaryDns", "8.8.8.8"}, {"SecondaryDns", "8.8.4.4"}, {"SwitchOn", "1"}}},
          {"Warehouse", {{"ACName", "AC-WH"}, {"PrimaryDns", "8.8"}}}},
         ""},
        {"broken_headers.ini", true, {{"Lab", {{"ACName", "AC1"}, {"SwitchOn", "1"}}}}, ""},
        {"nul_bytes.ini", true, {{"A\0B"s, {{"ACName", "x\0y"s}}}, {"C", {{"SwitchOn", "1\0"s}}}}, ""},
        {"duplicate_section.ini", false, {}, "Duplicate section \"Office\" found at line 15"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        TemplateStore store;
        // None of the expected maps contains this stale entry, so Load replaces the store's
        // contents on success and empties it on a duplicate.
        store.SetValue("Stale", "k", "v");
        const Problem loaded = store.Load(Fixture(c.file));
        EXPECT_EQ(loaded.Passed(), c.loads);
        EXPECT_EQ(store.Sections(), c.expected);
        EXPECT_EQ(loaded.LogText(), c.error);
    }
}

TEST_F(TemplateStoreTest, DuplicateHeadersReportTheirLine) {
    const struct {
        std::string text;
        std::string error;
    } cases[] = {
        {"[A]\n[A]\n", "Duplicate section \"A\" found at line 2"},
        {"[]\nk=v\n\n[]\n", "Duplicate section \"\" found at line 4"},
        {"[A]\r\n; c\r\n  [A]  \r\n", "Duplicate section \"A\" found at line 3"},
        {"[x]\n[ y]\n[ y]", "Duplicate section \" y\" found at line 3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        WriteBytes(file, c.text);
        TemplateStore store;
        const Problem loaded = store.Load(file.string());
        EXPECT_FALSE(loaded.Passed());
        EXPECT_EQ(loaded.LogText(), c.error);
        // After a duplicate the store is empty, not partly filled with the sections read before
        // it.
        EXPECT_TRUE(store.Sections().empty());
    }
}

TEST_F(TemplateStoreTest, UnopenableFileKeepsSectionsAndNamesPath) {
    const auto fifo = folder / "fifo";
    // Creates a named pipe in the test folder; 0600 limits it to the owner.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Four paths that must fail to open: a missing file, a directory, a FIFO and a device. Each
    // must leave the earlier Kept section in place and name the path in both the report and where.
    const std::string paths[] = {(folder / "missing.ini").string(), folder.string(), fifo.string(),
                                 "/dev/zero"};
    WriteBytes(file, "[Kept]\nk=v\n");
    for (const auto& path : paths) {
        SCOPED_TRACE(path);
        TemplateStore store;
        // Reloading the good file at the start of each round gives every path the same Kept state
        // to start from.
        ASSERT_TRUE(store.Load(file.string()).Passed());
        const Problem loaded = store.Load(path);
        EXPECT_EQ(loaded.LogText(), "Cannot open file: " + path);
        EXPECT_EQ(loaded.where, path);
        EXPECT_EQ(store.SectionNames(), std::vector<std::string>{"Kept"});
        // A later successful load clears the old report.
        EXPECT_TRUE(store.Load(file.string()).Passed());
    }
}

TEST_F(TemplateStoreTest, ListsNamesInByteOrder) {
    TemplateStore store;
    // Names are inserted out of order; the expected list shows plain byte comparison, so uppercase
    // sorts before lowercase and "~" after all ASCII letters.
    for (const std::string name : {"b", "\xC3\xA9t\xC3\xA9", "ab", "a", "B", "A b", "Z", "~"}) {
        ASSERT_TRUE(store.SetValue(name, "SwitchOn", "1"));
    }
    // Bytes compare unsigned: UTF-8 letters come after every ASCII name.
    const std::vector<std::string> expected{"A b", "B", "Z", "a", "ab", "b", "~", "\xC3\xA9t\xC3\xA9"};
    EXPECT_EQ(store.SectionNames(), expected);

    // A round trip through Save and Load must keep the same names in the same order.
    ASSERT_TRUE(store.Save(file.string()));
    TemplateStore reloaded;
    ASSERT_TRUE(reloaded.Load(file.string()).Passed());
    EXPECT_EQ(reloaded.SectionNames(), expected);
}

TEST_F(TemplateStoreTest, SavesWholeStoreInMapOrder) {
    // This earlier content must disappear entirely from the saved file.
    WriteBytes(file, "old text that must disappear\n");
    TemplateStore store;
    // Filled in the order the save dialog uses; written in byte order.
    for (const auto& [key, value] : {std::pair{"SwitchOn", "1"},
                                     {"ACName", "AC1"},
                                     {"PrimaryDns", "8.8.8.8"},
                                     {"SecondaryDns", "e.g. 8.8.8.8"}}) {
        ASSERT_TRUE(store.SetValue("Office", key, value));
    }
    for (const auto& [key, value] :
         {std::pair{"SwitchOn", "0"}, {"ACName", ""}, {"PrimaryDns", ""}, {"SecondaryDns", ""}}) {
        ASSERT_TRUE(store.SetValue("Lab", key, value));
    }
    ASSERT_TRUE(store.Save(file.string()));
    // Each section is written as its header, its keys in byte order, then an empty line, all
    // ending in CRLF; an empty value is written as the key and "=" with nothing after it.
    EXPECT_EQ(
        ReadBytes(file),
        "[Lab]\r\nACName=\r\nPrimaryDns=\r\nSecondaryDns=\r\nSwitchOn=0\r\n\r\n"
        "[Office]\r\nACName=AC1\r\nPrimaryDns=8.8.8.8\r\nSecondaryDns=e.g. 8.8.8.8\r\nSwitchOn=1\r\n\r\n");

    // An empty store saves successfully as a zero-byte file.
    store.Clear();
    ASSERT_TRUE(store.Save(file.string()));
    EXPECT_EQ(ReadBytes(file), "");
}

TEST_F(TemplateStoreTest, AddingTemplateKeepsOthersAndRewritesThemInOrder) {
    // Comment lines and the blanks around "=" are not kept: only sections, keys and values are
    // saved, so hand edits come back in normalized form.
    WriteBytes(file, "; hand-written\n[Zeta]\nSwitchOn=1\nACName = AC-Z\n[Alpha]\nSwitchOn=0\n");
    TemplateStore store;
    ASSERT_TRUE(store.Load(file.string()).Passed());
    ASSERT_TRUE(store.SetValue("Mid", "SwitchOn", "1"));
    ASSERT_TRUE(store.Save(file.string()));
    EXPECT_EQ(ReadBytes(file),
              "[Alpha]\r\nSwitchOn=0\r\n\r\n[Mid]\r\nSwitchOn=1\r\n\r\n[Zeta]\r\nACName=AC-Z\r\nSwitchOn="
              "1\r\n\r\n");

    // Removing an absent section is accepted silently and changes nothing.
    store.RemoveSection("Mid");
    store.RemoveSection("Absent");
    ASSERT_TRUE(store.Save(file.string()));
    TemplateStore reloaded;
    ASSERT_TRUE(reloaded.Load(file.string()).Passed());
    EXPECT_EQ(reloaded.SectionNames(), (std::vector<std::string>{"Alpha", "Zeta"}));
}

// Each fixture is saved, reloaded and saved again. The second save must match the first byte for
// byte, so one pass of Save already yields a stable form.
TEST_F(TemplateStoreTest, LoadSaveLoadKeepsEveryFixture) {
    for (const char* name :
         {"bom_first_header.ini", "truncated_last_line.ini", "broken_headers.ini", "nul_bytes.ini"}) {
        SCOPED_TRACE(name);
        TemplateStore first;
        ASSERT_TRUE(first.Load(Fixture(name)).Passed());
        ASSERT_TRUE(first.Save(file.string()));
        const auto written = ReadBytes(file);
        TemplateStore second;
        ASSERT_TRUE(second.Load(file.string()).Passed());
        EXPECT_EQ(second.Sections(), first.Sections());
        ASSERT_TRUE(second.Save(file.string()));
        EXPECT_EQ(ReadBytes(file), written);
    }
}

// Whatever a file holds, the text the store saves must read back as the same store: otherwise each
// save through the dialogs would change templates nobody touched.
TEST_F(TemplateStoreTest, ArbitraryFilesSurviveSaveAndReload) {
    // Bytes that steer the parser: brackets, equals, comment marks, blanks, CR, LF, NUL and
    // letters of both cases. The range ends at sizeof - 2, which excludes the literal's
    // terminating NUL while keeping the explicit \0 pickable.
    static constexpr char kAlphabet[] = "[]=;# \t\r\n\0aAz\xC3\xA9";
    // A fixed seed makes a failing round reproducible, and the traced text shows which input broke
    // it.
    std::mt19937 random(20240306);
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kAlphabet - 2);
    std::uniform_int_distribution<int> length(0, 200);
    for (int round = 0; round < 500; ++round) {
        std::string text;
        for (int i = length(random); i > 0; --i)
            text += kAlphabet[pick(random)];
        SCOPED_TRACE(::testing::PrintToString(text));
        WriteBytes(file, text);
        TemplateStore first;
        // Random text may repeat a header. The duplicate report is the only acceptable failure,
        // and such rounds have nothing to round-trip.
        if (const Problem loaded = first.Load(file.string()); !loaded.Passed()) {
            ASSERT_EQ(loaded.LogText().rfind("Duplicate section \"", 0), 0u);
            continue;
        }
        // Serialize's text is written with the test helper rather than with Save, so this checks
        // the text format on its own.
        WriteBytes(file, first.Serialize());
        TemplateStore second;
        const Problem reloaded = second.Load(file.string());
        ASSERT_TRUE(reloaded.Passed()) << reloaded.LogText();
        ASSERT_EQ(second.Sections(), first.Sections());
    }
}

TEST_F(TemplateStoreTest, GetValueFallsBackForMissingSectionOrKey) {
    TemplateStore store;
    ASSERT_TRUE(store.SetValue("A", "ACName", ""));
    // An empty stored value is returned as it is, not replaced by the fallback.
    EXPECT_EQ(store.GetValue("A", "ACName", "fallback"), "");
    EXPECT_EQ(store.GetValue("A", "PrimaryDns", "fallback"), "fallback");
    // Section names are case-sensitive and are not trimmed, matching the header rules the load
    // cases pin.
    EXPECT_EQ(store.GetValue("a", "ACName", "fallback"), "fallback");
    EXPECT_TRUE(store.HasSection("A"));
    EXPECT_FALSE(store.HasSection("a"));
    EXPECT_FALSE(store.HasSection("A "));
}

TEST_F(TemplateStoreTest, SetValueRefusesTextsTheFileCannotHold) {
    // Each refused input would not read back as itself. A line break starts a new line, and an
    // equals sign in a key splits earlier. Blanks around a key are trimmed, and a leading ; or #
    // makes a comment. "[k" with value "v]" would read as a header, and an empty section or key
    // cannot be stored. A refusal must leave the store empty.
    const struct {
        std::string section, key, value;
    } refused[] = {
        {"A\nB", "k", "v"}, {"A\rB", "k", "v"}, {"", "k", "v"},    {"A", "", "v"},       {"A", "a=b", "v"},
        {"A", " k", "v"},   {"A", "k\t", "v"},  {"A", ";k", "v"},  {"A", "#k", "v"},     {"A", "[k", "v]"},
        {"A", "k\n", "v"},  {"A", "k", "v\nw"}, {"A", "k", "x\r"}, {"A", "k", "1\n[B]"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(::testing::PrintToString(c.section + "|" + c.key + "|" + c.value));
        TemplateStore store;
        EXPECT_FALSE(store.SetValue(c.section, c.key, c.value));
        EXPECT_TRUE(store.Sections().empty());
    }

    // These inputs look risky but round-trip: blanks inside brackets belong to the name, a bracket
    // or comment mark away from the line start is ordinary text, and NUL bytes pass through.
    const struct {
        std::string section, key, value;
    } accepted[] = {
        {"Office", "ACName", "AC1"},
        {" A ", "k", "v"},
        {"[x]", "k;#", "a=b"},
        {"a]b", "k", ""},
        {"  ", "k", "v"},
        {"A\0B"s, "k", "x\0y"s},
        {"\xC3\xA9", "ACName", "\xC3\xA9"},
    };
    TemplateStore store;
    for (const auto& c : accepted)
        EXPECT_TRUE(store.SetValue(c.section, c.key, c.value));
    ASSERT_TRUE(store.Save(file.string()));
    TemplateStore reloaded;
    ASSERT_TRUE(reloaded.Load(file.string()).Passed());
    EXPECT_EQ(reloaded.Sections(), store.Sections());
}

TEST_F(TemplateStoreTest, ValueBlanksAreTrimmedOnReload) {
    TemplateStore store;
    // SetValue accepts blanks around a value, but Load trims them, so this value does not read
    // back unchanged.
    ASSERT_TRUE(store.SetValue("A", "PrimaryDns", " 8.8.8.8\t"));
    ASSERT_TRUE(store.Save(file.string()));
    ASSERT_TRUE(store.Load(file.string()).Passed());
    EXPECT_EQ(store.GetValue("A", "PrimaryDns", ""), "8.8.8.8");
}

TEST_F(TemplateStoreTest, FailedSaveLeavesPreviousFileWhole) {
    const std::string previous = "[Kept]\r\nACName=AC1\r\n\r\n";
    TemplateStore store;
    // A 4096-byte value makes the saved text larger than the 1024-byte file size limit set below,
    // so that write fails part-way.
    ASSERT_TRUE(store.SetValue("New", "ACName", std::string(4096, 'x')));

    // Into a folder that does not exist.
    EXPECT_FALSE(store.Save((folder / "absent" / "Config.ini").string()));
    // A failed save must not create the missing parent folder.
    EXPECT_FALSE(fs::exists(folder / "absent"));

    // Over a directory.
    fs::create_directory(folder / "dir.ini");
    EXPECT_FALSE(store.Save((folder / "dir.ini").string()));
    // The directory stays a directory; it is not replaced by a file.
    EXPECT_TRUE(fs::is_directory(folder / "dir.ini"));

    // A write that stops part-way (file size limit) must not cut the old file.
    WriteBytes(file, previous);
    rlimit old_limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    // Without ignoring SIGXFSZ, passing the size limit would kill the test process instead of
    // making the write fail.
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old_limit;
    small.rlim_cur = 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool saved = store.Save(file.string());
    ::setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_FALSE(saved);
    EXPECT_EQ(ReadBytes(file), previous);

    // None of the three failed saves left a temporary: only the original file and the directory
    // remain.
    EXPECT_EQ(FolderEntries(), (std::vector<std::string>{"Config.ini", "dir.ini"}));
}

TEST_F(TemplateStoreTest, SaveKeepsModeAndSymbolicLink) {
    const auto real = folder / "real.ini";
    WriteBytes(real, "[Old]\n");
    ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
    // Config.ini becomes a relative link to real.ini. Save must write through it into real.ini,
    // keep the 0640 mode, and leave the link in place.
    fs::create_symlink("real.ini", file);

    TemplateStore store;
    ASSERT_TRUE(store.SetValue("New", "SwitchOn", "1"));
    ASSERT_TRUE(store.Save(file.string()));

    EXPECT_TRUE(fs::is_symlink(file));
    EXPECT_EQ(ReadBytes(real), "[New]\r\nSwitchOn=1\r\n\r\n");
    struct stat info {};
    ASSERT_EQ(::stat(real.c_str(), &info), 0);
    // The 07777 mask keeps the permission, setuid, setgid and sticky bits and drops the file type
    // bits.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(FolderEntries(), (std::vector<std::string>{"Config.ini", "real.ini"}));
}

// A writer killed (kill -9) at a fixed step of its save leaves the file as it was, and the next save
// leaves nothing of it behind.
TEST_F(TemplateStoreTest, KilledSaveLeavesNoTemporaryAfterTheNextSave) {
    for (const TemplateSaveStep step : {TemplateSaveStep::Written, TemplateSaveStep::Named}) {
        SCOPED_TRACE(static_cast<int>(step));
        WriteBytes(file, "[Old]\r\nSwitchOn=1\r\n\r\n");
        // Static so the captureless lambda passed to SetSaveProbe can read it, since such a lambda
        // cannot name a local variable.
        static TemplateSaveStep kill_at;
        kill_at = step;
        // The save runs in a child, so SIGKILL ends only that doomed writer, and the parent can
        // inspect the file and folder afterwards.
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The probe is installed only in the child, so the parent's later saves run without
            // it.
            TemplateStore::SetSaveProbe([](TemplateSaveStep reached) {
                if (reached == kill_at)
                    ::raise(SIGKILL);
            });
            TemplateStore doomed;
            doomed.SetValue("Doomed", "SwitchOn", "1");
            doomed.Save(file.string());
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        // The child must have died from the probe's SIGKILL, not exited after finishing its save.
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        EXPECT_EQ(ReadBytes(file), "[Old]\r\nSwitchOn=1\r\n\r\n");

        TemplateStore next;
        ASSERT_TRUE(next.Load(file.string()).Passed());
        ASSERT_TRUE(next.SetValue("Next", "SwitchOn", "0"));
        // This save must merge Next with Old and also sweep the temporary the killed child left,
        // leaving only Config.ini.
        ASSERT_TRUE(next.Save(file.string()));
        EXPECT_EQ(FolderEntries(), std::vector<std::string>{"Config.ini"});
        EXPECT_EQ(ReadBytes(file), "[Next]\r\nSwitchOn=0\r\n\r\n[Old]\r\nSwitchOn=1\r\n\r\n");
    }
}

// Only temporaries whose writer is gone are removed: another process may be saving right now.
TEST_F(TemplateStoreTest, SaveSweepsOnlyDeadWritersTemporaries) {
    // A child that exits at once gives a process id whose writer is gone; it names the dead
    // temporary below.
    const pid_t gone = ::fork();
    ASSERT_GE(gone, 0);
    if (gone == 0)
        ::_exit(0);
    ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
    const std::string dead = ".Config.ini.tmp-" + std::to_string(gone) + "-0";
    // The parent process is still running, so a temporary carrying its id counts as live and must
    // stay.
    const std::string live = ".Config.ini.tmp-" + std::to_string(::getppid()) + "-3";
    // These names do not match .Config.ini.tmp-<pid>-<n> for this file (a non-numeric id, no
    // counter, another file), so they are kept.
    const std::vector<std::string> kept = {".Config.ini.tmp-x-1", ".Config.ini.tmp-12", ".Other.ini.tmp-1-1",
                                           live};
    for (const std::string& name : kept)
        WriteBytes(folder / name, "");
    WriteBytes(folder / dead, "");

    TemplateStore store;
    ASSERT_TRUE(store.SetValue("A", "SwitchOn", "1"));
    ASSERT_TRUE(store.Save(file.string()));
    std::vector<std::string> expected = kept;
    expected.push_back("Config.ini");
    std::sort(expected.begin(), expected.end());
    // Only the dead writer's temporary is removed; the live one, the odd names and the other
    // file's temporary remain.
    EXPECT_EQ(FolderEntries(), expected);
}

TEST_F(TemplateStoreTest, LargeHostileFilesLoadCompletely) {
    // Three lines per section for 100000 sections, then an 8 MiB value and a 3 MiB run of brackets
    // with no line feed.
    constexpr int kSections = 100000;
    std::string text;
    for (int i = 0; i < kSections; ++i) {
        text += "[T" + std::to_string(i) + "]\nACName=AC" + std::to_string(i) + "\nSwitchOn=1\n";
    }
    const std::string long_value(8 * 1024 * 1024, 'v');
    text += "[Long]\nACName=" + long_value + "\n";
    // A header-like line with no end, longer than any read buffer.
    text += std::string(3 * 1024 * 1024, '[');
    WriteBytes(file, text);

    TemplateStore store;
    const Problem loaded = store.Load(file.string());
    ASSERT_TRUE(loaded.Passed()) << loaded.LogText();
    // The bracket run has no closing bracket and no equals sign, so it adds nothing: the count is
    // the 100000 T sections plus Long.
    EXPECT_EQ(store.Sections().size(), static_cast<std::size_t>(kSections + 1));
    EXPECT_EQ(store.GetValue("T0", "ACName", ""), "AC0");
    EXPECT_EQ(store.GetValue("T99999", "ACName", ""), "AC99999");
    EXPECT_EQ(store.GetValue("Long", "ACName", ""), long_value);

    // A repeated header after all of that is still found; it sits on the fourth line after the
    // three-line sections ("[Long]", its key, the bracket line, then the header).
    WriteBytes(file, text + "\n[T4242]\n");
    const Problem duplicate = store.Load(file.string());
    EXPECT_FALSE(duplicate.Passed());
    EXPECT_EQ(duplicate.LogText(),
              "Duplicate section \"T4242\" found at line " + std::to_string(kSections * 3 + 4));
    EXPECT_TRUE(store.Sections().empty());
}

}  // namespace
}  // namespace provix
