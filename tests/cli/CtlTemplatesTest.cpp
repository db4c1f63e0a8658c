// provixctl's template commands on a template file of the test's own.
#include "cli/CtlSession.h"
#include "cli/CtlTemplates.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>

namespace provix {
namespace {

using test::ReadFile;
using test::TempFolder;
using test::WriteFile;

// Each test gets its own folder with an empty Config.ini; Run parses the arguments as provixctl
// would and runs the template command against that file, with both streams captured.
class CtlTemplates : public ::testing::Test {
protected:
    void SetUp() override { WriteFile(path, ""); }

    int Run(const std::vector<std::string>& args) {
        // Both streams are cleared on each call, so a test sees only the latest command's output.
        out.str({});
        err.str({});
        const CtlParse parse = ParseCtlCommandLine(args);
        EXPECT_TRUE(parse.options) << parse.problem.message;
        return RunTemplateCommand(*parse.options, path, out, err);
    }

    TempFolder folder;
    // Built from folder, so folder must stay declared above it: members are initialised in
    // declaration order.
    const std::string path = folder / "Config.ini";
    std::ostringstream out;
    std::ostringstream err;
};

TEST_F(CtlTemplates, SaveListAndDeleteWorkOnTheDesktopFile) {
    // The tab in the AC name is stored raw in the file and only escaped when listed; the Primary
    // DNS left unset is stored as the form's placeholder text.
    EXPECT_EQ(Run({"template", "save", "Lab", "--acname", "lab\tac", "--dns2", "8.8.4.4"}), kCtlSuccess);
    // With --off every text field is stored empty and SwitchOn=0, so the --acname given is
    // dropped.
    EXPECT_EQ(Run({"template", "save", "Off", "--off", "--acname", "ignored"}), kCtlSuccess);
    EXPECT_EQ(
        ReadFile(path),
        "[Lab]\r\nACName=lab\tac\r\nPrimaryDns=e.g. 8.8.8.8\r\nSecondaryDns=8.8.4.4\r\nSwitchOn=1\r\n\r\n"
        "[Off]\r\nACName=\r\nPrimaryDns=\r\nSecondaryDns=\r\nSwitchOn=0\r\n\r\n");

    EXPECT_EQ(Run({"templates"}), kCtlSuccess);
    // Columns are name, on/off, AC name, primary DNS and secondary DNS, tab-separated, one
    // template per line.
    EXPECT_EQ(out.str(), "Lab\ton\tlab\\tac\te.g. 8.8.8.8\t8.8.4.4\nOff\toff\t\t\t\n");
    EXPECT_EQ(Run({"templates", "--json"}), kCtlSuccess);
    EXPECT_EQ(
        out.str(),
        "{\"templates\":[{\"name\":\"Lab\",\"switch\":true,\"acname\":\"lab\\tac\",\"dns1\":\"e.g. 8.8.8.8\","
        "\"dns2\":\"8.8.4.4\"},{\"name\":\"Off\",\"switch\":false,\"acname\":\"\",\"dns1\":\"\",\"dns2\":"
        "\"\"}]}\n");

    // Saving an existing name again is a usage error carrying the desktop form's own message word
    // for word.
    EXPECT_EQ(Run({"template", "save", "Lab"}), kCtlUsage);
    EXPECT_EQ(err.str(), "provixctl: The name Lab has already exists.Please re-enter!\n");
    // The spaces around the name do not stop it matching the section Lab.
    EXPECT_EQ(Run({"template", "delete", " Lab "}), kCtlSuccess);
    EXPECT_EQ(Run({"templates"}), kCtlSuccess);
    EXPECT_EQ(out.str(), "Off\toff\t\t\t\n");
}

// Deleting a name the file does not hold is refused and leaves the file as it was, byte for byte and
// without being replaced.
TEST_F(CtlTemplates, DeleteOfAMissingNameIsRefusedAndTheFileUntouched) {
    // Unix line endings and a section whose name carries spaces, unlike what save writes.
    const std::string text = "[Lab]\nSwitchOn=1\n[ spaced ]\nSwitchOn=0\n";
    WriteFile(path, text);
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    // A different case, a longer name, or the spaced section's name without its spaces: none of
    // them matches.
    for (const std::string name : {"lab", "Labs", "spaced", "Off"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Run({"template", "delete", name}), kCtlUsage);
        EXPECT_EQ(err.str(), "provixctl: no template named " + name + "\n");
        struct stat after {};
        ASSERT_EQ(::stat(path.c_str(), &after), 0);
        // The same inode shows the file was not written again through a replacement file.
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(ReadFile(path), text);
    }
}

// The template file can be edited by hand: what it holds reaches the terminal escaped, never as a
// sequence that retitles or clears it.
TEST_F(CtlTemplates, HandEditedTextsAreListedEscaped) {
    // The literal is split after \x1b and \x9b so that the following letters are not read as more
    // hex digits of the escape.
    WriteFile(path,
              "[Shop\x1b"
              "c]\nSwitchOn=1\nACName=\x1b]0;PWNED\a\nPrimaryDns=1.1.1.1\\x\nSecondaryDns=\xc2\x9b"
              "31m\n");
    EXPECT_EQ(Run({"templates"}), kCtlSuccess);
    EXPECT_EQ(out.str(), "Shop\\x1bc\ton\t\\x1b]0;PWNED\\x07\t1.1.1.1\\\\x\t\\xc2\\x9b31m\n");
    EXPECT_EQ(out.str().find('\x1b'), std::string::npos);
}

TEST_F(CtlTemplates, AntiTheftTakesTheTemplateAsTheFormLoadsIt) {
    WriteFile(path, "[Lab]\nSwitchOn=1\nACName=lab-ac\nPrimaryDns=\nSecondaryDns=e.g. 8.8.8.8\n");
    const CtlParse parse =
        ParseCtlCommandLine({"antitheft", "--adapter", "a", "--lockcode", "k", "--template", "Lab"});
    ASSERT_TRUE(parse.options);
    AntiTheftInput input;
    // Set beforehand to show that the template leaves the lock code alone.
    input.lock_code = input.confirm_lock_code = "k";
    const Problem applied = ApplyTemplateOption(*parse.options, path, input);
    ASSERT_TRUE(applied.Passed()) << applied.message;
    EXPECT_EQ(input.lock_code, "k");
    EXPECT_EQ(input.ac_name, "lab-ac");
    // The stored empty DNS is refused as the form refuses it.
    EXPECT_EQ(ValidateAntiTheftInput(input).message, "The Primary DNS is invalid!");

    CtlOptions missing = *parse.options;
    // The lookup is case-sensitive, so "lab" misses the saved "Lab".
    missing.template_name = "lab";
    const Problem unknown = ApplyTemplateOption(missing, path, input);
    EXPECT_NE(unknown.message.find("no template named \"lab\""), std::string::npos);
    EXPECT_EQ(unknown.fix, "provixctl templates lists the saved ones");
    const Problem no_file = ApplyTemplateOption(*parse.options, folder / "none.ini", input);
    EXPECT_EQ(no_file.message, "Cannot open file: " + folder / "none.ini");
    EXPECT_FALSE(no_file.fix.empty());
}

}  // namespace
}  // namespace provix
