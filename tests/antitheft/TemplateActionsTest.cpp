// The template rules that the dialogs and provixctl share, on real files.
#include "antitheft/TemplateActions.h"

#include "../devices/TempFolder.h"
#include "antitheft/TemplateStore.h"

#include <gtest/gtest.h>

namespace provix {
namespace {

using test::ReadFile;
using test::TempFolder;
using test::WriteFile;

// With the switch on, the values are "1" followed by the AC name, primary DNS and secondary DNS.
// The lock code is never among them. With the switch off, every value saved is cleared.
TEST(TemplateActions, SavedValuesFollowTheSwitch) {
    AntiTheftInput input;
    input.lock_code = "never stored";
    input.ac_name = "ac";
    input.primary_dns = "e.g. 8.8.8.8";
    input.secondary_dns = "1.1.1.1";
    EXPECT_EQ(TemplateValuesOf(input), (TemplateValues{"1", "ac", "e.g. 8.8.8.8", "1.1.1.1"}));
    input.switch_on = false;
    EXPECT_EQ(TemplateValuesOf(input), (TemplateValues{"0", "", "", ""}));

    // Loading clears the lock code and its confirmation, even though the input held one.
    const AntiTheftInput loaded = ApplyTemplateValues(input, {"1", "x", "", "2.2.2.2"});
    EXPECT_TRUE(loaded.switch_on);
    EXPECT_TRUE(loaded.lock_code.empty());
    EXPECT_TRUE(loaded.confirm_lock_code.empty());
    EXPECT_EQ(loaded.ac_name, "x");
    // Only "1" switches on.
    EXPECT_FALSE(ApplyTemplateValues(input, {"yes", "", "", ""}).switch_on);
}

// The cases run in order on one file: the first save succeeds and the second hits the name it just
// stored.
TEST(TemplateActions, SaveRefusesWhatTheFileCouldNotKeep) {
    TempFolder folder;
    const std::string path = folder / "Config.ini";
    WriteFile(path, "");
    struct Case {
        std::string name;
        TemplateSaveError error;
        std::string message;
    };
    const Case cases[] = {
        {"Shop", TemplateSaveError::None, ""},
        {"Shop", TemplateSaveError::DuplicateName, "The name Shop has already exists.Please re-enter!"},
        {"", TemplateSaveError::EmptyName, "Please enter the Template Name!"},
        {"two\nlines", TemplateSaveError::UnusableName, "The template cannot be saved under this name!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TemplateSaveOutcome outcome = SaveTemplate(path, c.name, {"1", "ac", "", ""});
        EXPECT_EQ(outcome.error, c.error);
        EXPECT_EQ(outcome.message, c.message);
    }
    // Only the first save reached the file. It is written with CRLF line ends and the keys sorted,
    // followed by a blank line after the section.
    EXPECT_EQ(ReadFile(path), "[Shop]\r\nACName=ac\r\nPrimaryDns=\r\nSecondaryDns=\r\nSwitchOn=1\r\n\r\n");

    // The folder "none" does not exist, so the save fails to load and its message names that path.
    const TemplateSaveOutcome missing = SaveTemplate(folder / "none/Config.ini", "x", {});
    EXPECT_EQ(missing.error, TemplateSaveError::CannotLoad);
    EXPECT_EQ(missing.message, "Cannot open file: " + folder / "none/Config.ini");
}

TEST(TemplateActions, DeleteTrimsTheNameAndReportsAnUnreadableFile) {
    TempFolder folder;
    const std::string path = folder / "Config.ini";
    WriteFile(path, "[a]\nSwitchOn=1\n[b]\nSwitchOn=0\n");
    std::string message;
    // Surrounding spaces and tab are trimmed, so the name matches section "a".
    EXPECT_TRUE(DeleteTemplate(path, "  a\t", message));
    EXPECT_EQ(ReadFile(path), "[b]\r\nSwitchOn=0\r\n\r\n");
    EXPECT_FALSE(DeleteTemplate(folder / "gone.ini", "b", message));
    EXPECT_EQ(message, "Cannot open file: " + folder / "gone.ini");
}

}  // namespace
}  // namespace provix
