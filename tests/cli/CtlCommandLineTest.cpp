/*
 * Checks ParseCtlCommandLine, which turns provixctl's arguments into a CtlParse holding either
 * options or a problem. Accepted lines check the command, adapter and format chosen. Refused lines
 * check that each carries the same fix text and a message naming the fault. Further tests check
 * specific fields: values kept as typed, warnings, default and given waits, verification, station
 * and pool, quiet and report options, and the device list with duplicates removed.
 */
#include "cli/CtlCommandLine.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace provix {
namespace {

using Args = std::vector<std::string>;

// One accepted line and the command, adapter and json flag it must yield.
struct Accepted {
    const char* label;
    Args args;
    CtlCommand command;
    std::string adapter;
    bool json;
};

class AcceptedLine : public ::testing::TestWithParam<Accepted> {};

TEST_P(AcceptedLine, YieldsTheCommandAdapterAndFormat) {
    const Accepted& c = GetParam();
    const CtlParse parse = ParseCtlCommandLine(c.args);
    ASSERT_TRUE(parse.options) << parse.problem.message;
    EXPECT_EQ(parse.options->command, c.command);
    EXPECT_EQ(parse.options->adapter, c.adapter);
    EXPECT_EQ(parse.options->json, c.json);
}

// Options may come before or after the command. --adapter takes its value either as the next
// argument or after "=". --help overrides an unknown option. Template names after save or delete
// are not checked against the adapter field, which stays empty.
INSTANTIATE_TEST_SUITE_P(
    Lines, AcceptedLine,
    ::testing::Values(
        Accepted{"adapters", {"adapters"}, CtlCommand::Adapters, "", false},
        Accepted{"adapters_json_first", {"--json", "adapters"}, CtlCommand::Adapters, "", true},
        Accepted{"scan_value_apart", {"scan", "--adapter", "eth1"}, CtlCommand::Scan, "eth1", false},
        Accepted{"scan_value_joined",
                 {"scan", "--adapter=USB Ethernet (00:e0:4c:68:01:02)", "--json"},
                 CtlCommand::Scan,
                 "USB Ethernet (00:e0:4c:68:01:02)",
                 true},
        // A value is taken as given, even one that looks like an option or holds "=".
        Accepted{"value_with_equals", {"scan", "--adapter=a=b"}, CtlCommand::Scan, "a=b", false},
        Accepted{"options_before_command", {"--adapter", "2", "scan"}, CtlCommand::Scan, "2", false},
        Accepted{"help_wins", {"scan", "--bogus", "--help"}, CtlCommand::Help, "", false},
        Accepted{"help_word", {"help"}, CtlCommand::Help, "", false},
        Accepted{"templates", {"templates", "--json"}, CtlCommand::Templates, "", true},
        Accepted{"template_save", {"template", "save", "Shop", "--off"}, CtlCommand::TemplateSave, "", false},
        Accepted{"template_delete", {"template", "delete", " Shop "}, CtlCommand::TemplateDelete, "", false}),
    [](const auto& info) { return std::string(info.param.label); });

// --version anywhere asks for the version alone, whatever else the line holds; --help still wins.
TEST(CtlCommandLine, VersionIsAskedForAnywhere) {
    // Each line, even one with an unknown option or a missing --adapter, is accepted with version
    // set.
    for (const Args& args : {Args{"--version"}, Args{"scan", "--adapter", "eth1", "--version"},
                             Args{"--bogus", "--version"}, Args{"--version", "antitheft"}}) {
        const CtlParse parse = ParseCtlCommandLine(args);
        ASSERT_TRUE(parse.options) << args.size();
        EXPECT_TRUE(parse.options->version) << args.size();
    }
    // With --help present, version is cleared and the command is Help.
    const CtlParse help = ParseCtlCommandLine({"--version", "--help"});
    ASSERT_TRUE(help.options);
    EXPECT_FALSE(help.options->version);
    EXPECT_EQ(help.options->command, CtlCommand::Help);
    // A line without --version leaves version false.
    EXPECT_FALSE(ParseCtlCommandLine({"scan", "--adapter", "eth1"}).options->version);
}

struct Refused {
    const char* label;
    Args args;
    const char* says;  // part of the message
};

class RefusedLine : public ::testing::TestWithParam<Refused> {};

// Every refusal carries the same fix, pointing at the help text.
TEST_P(RefusedLine, IsBadUsageWithAReason) {
    const CtlParse parse = ParseCtlCommandLine(GetParam().args);
    EXPECT_FALSE(parse.options);
    EXPECT_EQ(parse.problem.fix, "see provixctl --help");
    EXPECT_NE(parse.problem.message.find(GetParam().says), std::string::npos) << parse.problem.message;
}

// The refusals cover unknown commands and options, missing or empty values, options given twice or
// with the wrong command, bad MACs and empty list entries, timeouts that are zero, text or NaN,
// and the upper limit of 86400 seconds. They also cover flags given a value and the template
// rules.
INSTANTIATE_TEST_SUITE_P(
    Lines, RefusedLine,
    ::testing::Values(
        Refused{"nothing", {}, "no command"},
        Refused{"unknown_command", {"scna"}, "unknown command \"scna\""},
        Refused{"two_commands", {"scan", "adapters", "--adapter", "x"}, "unexpected argument \"adapters\""},
        Refused{"unknown_option", {"scan", "--adaptor", "x"}, "unknown option --adaptor"},
        Refused{"missing_value", {"scan", "--adapter"}, "--adapter needs a value"},
        Refused{"empty_adapter", {"scan", "--adapter="}, "--adapter is required"},
        Refused{"no_adapter", {"antitheft", "--lockcode", "x"}, "--adapter is required"},
        Refused{"given_twice", {"scan", "--adapter", "a", "--adapter", "b"}, "--adapter given twice"},
        Refused{"flag_with_value",
                {"antitheft", "--adapter", "a", "--lockcode", "k", "--off=1"},
                "takes no value"},
        Refused{"wrong_command", {"scan", "--adapter", "a", "--lockcode", "k"}, "--lockcode does not apply"},
        Refused{"devices_on_scan", {"scan", "--adapter", "a", "--devices", "02:50:00:00:00:01"}, "--devices"},
        Refused{"no_lockcode", {"antitheft", "--adapter", "a"}, "--lockcode"},
        Refused{"bad_mac",
                {"customize", "--adapter", "a", "--logo", "l", "--devices", "02:50:00:00:00:1"},
                "\"02:50:00:00:00:1\" is not a MAC"},
        Refused{"empty_entry",
                {"customize", "--adapter", "a", "--logo", "l", "--devices", "02:50:00:00:00:01,"},
                "empty entry"},
        Refused{"customize_nothing", {"customize", "--adapter", "a"}, "--logo FILE, --config FILE"},
        Refused{"customize_empty_logo", {"customize", "--adapter", "a", "--logo="}, "--logo needs a file"},
        Refused{
            "sheet_without_config", {"sheet", "--adapter", "a", "--out", "s.xlsx"}, "sheet needs --config"},
        Refused{"sheet_without_out", {"sheet", "--adapter", "a", "--config", "c.xml"}, "sheet needs --out"},
        Refused{"sheet_without_adapter",
                {"sheet", "--config", "c.xml", "--out", "s.xlsx"},
                "--adapter is required"},
        Refused{"personalise_without_devices",
                {"personalise", "--config", "c.xml", "--sheet", "s.xlsx", "--out", "d"},
                "personalise needs --config FILE --sheet SHEET.xlsx --devices"},
        Refused{"personalise_scans_nothing",
                {"personalise", "--adapter", "a", "--config", "c.xml", "--sheet", "s.xlsx", "--devices",
                 "02:50:00:00:00:01", "--out", "d"},
                "--adapter does not apply"},
        Refused{"customize_sheet_without_config",
                {"customize", "--adapter", "a", "--logo", "l", "--sheet", "s.xlsx"},
                "--sheet personalises the configuration"},
        Refused{"empty_sheet",
                {"customize", "--adapter", "a", "--config", "c", "--sheet="},
                "--sheet needs a file"},
        Refused{"out_on_customize",
                {"customize", "--adapter", "a", "--config", "c", "--out", "x"},
                "--out does not apply"},
        Refused{"timeout_on_scan", {"scan", "--adapter", "a", "--timeout", "5"}, "--timeout does not apply"},
        Refused{
            "timeout_zero", {"customize", "--adapter", "a", "--logo", "l", "--timeout", "0"}, "--timeout"},
        Refused{"timeout_text", {"customize", "--adapter", "a", "--logo", "l", "--timeout", "5s"}, "\"5s\""},
        Refused{
            "timeout_nan", {"customize", "--adapter", "a", "--logo", "l", "--timeout", "nan"}, "--timeout"},
        Refused{"timeout_too_long",
                {"antitheft", "--adapter", "a", "--lockcode", "k", "--timeout", "86401"},
                "at most 86400"},
        Refused{
            "scan_limit_zero", {"scan", "--adapter", "a", "--scan-limit", "0"}, "--scan-limit needs seconds"},
        Refused{"scan_limit_text", {"scan", "--adapter", "a", "--scan-limit=1m"}, "\"1m\""},
        Refused{"scan_limit_offline",
                {"personalise", "--config", "c.xml", "--sheet", "s.xlsx", "--devices", "02:50:00:00:00:01",
                 "--out", "d", "--scan-limit", "5"},
                "--scan-limit does not apply"},
        Refused{"quiet_on_scan", {"scan", "--adapter", "a", "--quiet"}, "--quiet does not apply"},
        Refused{"quiet_with_value",
                {"customize", "--adapter", "a", "--logo", "l", "--quiet=yes"},
                "--quiet takes no value"},
        Refused{"report_on_scan", {"scan", "--adapter", "a", "--report", "r.csv"}, "--report does not apply"},
        Refused{"empty_report",
                {"customize", "--adapter", "a", "--logo", "l", "--report="},
                "--report needs a file"},
        Refused{"report_secrets_with_value",
                {"antitheft", "--adapter", "a", "--lockcode", "k", "--report-secrets=1"},
                "--report-secrets takes no value"},
        Refused{"report_secrets_offline",
                {"personalise", "--config", "c.xml", "--sheet", "s.xlsx", "--devices", "02:50:00:00:00:01",
                 "--out", "d", "--report-secrets"},
                "--report-secrets does not apply"},
        Refused{"template_no_action", {"template"}, "template needs save NAME or delete NAME"},
        Refused{
            "template_bad_action", {"template", "rename", "x"}, "template needs save NAME or delete NAME"},
        Refused{"template_extra_word", {"template", "save", "a", "b"}, "unexpected argument \"b\""},
        Refused{"template_and_acname",
                {"antitheft", "--adapter", "a", "--lockcode", "k", "--template", "T", "--acname", "x"},
                "--acname cannot be given with --template"},
        Refused{"empty_template",
                {"antitheft", "--adapter", "a", "--lockcode", "k", "--template="},
                "--template needs a name"},
        Refused{"acname_on_delete", {"template", "delete", "x", "--acname", "y"}, "--acname does not apply"}),
    [](const auto& info) { return std::string(info.param.label); });

// The lock code and DNS text keep their spaces. ac_name given empty is set to "", while dns1, not
// given, stays unset. Neither produces a warning.
TEST(CtlCommandLine, AntiTheftKeepsTextsAsTypedAndTellsLeftOutFromEmpty) {
    const CtlParse parse = ParseCtlCommandLine(
        {"antitheft", "--adapter", "eth1", "--lockcode", " k 1", "--acname", "", "--dns2", " 8.8.4.4"});
    ASSERT_TRUE(parse.options) << parse.problem.message;
    const CtlOptions& o = *parse.options;
    EXPECT_EQ(o.lock_code, " k 1");
    EXPECT_FALSE(o.confirm);  // the session then confirms with the lock code itself
    EXPECT_FALSE(o.switch_off);
    ASSERT_TRUE(o.ac_name);
    EXPECT_EQ(*o.ac_name, "");  // given empty: the check must see it, not skip it
    EXPECT_FALSE(o.dns1);
    EXPECT_EQ(o.dns2.value_or("?"), " 8.8.4.4");
    EXPECT_TRUE(o.warnings.empty());
}

// The devices keep the order given, since the sheet's rows follow it.
TEST(CtlCommandLine, SheetOptionsReachTheirCommands) {
    const CtlParse sheet =
        ParseCtlCommandLine({"sheet", "--adapter", "eth1", "--config", "c.xml", "--out=s.xlsx", "--devices",
                             "02:50:00:00:00:02,02:50:00:00:00:01"});
    ASSERT_TRUE(sheet.options) << sheet.problem.message;
    EXPECT_EQ(sheet.options->command, CtlCommand::Sheet);
    EXPECT_EQ(sheet.options->config_path, "c.xml");
    EXPECT_EQ(sheet.options->out_path, "s.xlsx");
    ASSERT_EQ(sheet.options->devices.size(), 2u);
    EXPECT_EQ(FormatMacUpper(sheet.options->devices[0]), "02:50:00:00:00:02") << "the sheet's row order";

    const CtlParse personalise = ParseCtlCommandLine({"personalise", "--config", "c.xml", "--sheet", "s.xlsx",
                                                      "--devices", "02:50:00:00:00:01", "--out", "dir"});
    ASSERT_TRUE(personalise.options) << personalise.problem.message;
    EXPECT_EQ(personalise.options->command, CtlCommand::Personalise);
    EXPECT_EQ(personalise.options->sheet_path, "s.xlsx");
    EXPECT_EQ(personalise.options->out_path, "dir");

    const CtlParse customize =
        ParseCtlCommandLine({"customize", "--adapter", "eth1", "--config", "c.xml", "--sheet", "s.xlsx"});
    ASSERT_TRUE(customize.options) << customize.problem.message;
    EXPECT_EQ(customize.options->sheet_path, "s.xlsx");
    EXPECT_EQ(customize.options->config_path, "c.xml");
}

// --off is accepted with the other settings, and one warning is produced for each setting it makes
// useless, in the order they were given.
TEST(CtlCommandLine, OffWarnsAboutSettingsItWillNotSend) {
    const CtlParse parse = ParseCtlCommandLine(
        {"antitheft", "--adapter", "a", "--lockcode", "k", "--off", "--acname", "AC", "--dns1", "1.1.1.1"});
    ASSERT_TRUE(parse.options) << parse.problem.message;
    EXPECT_TRUE(parse.options->switch_off);
    EXPECT_EQ(parse.options->warnings, (std::vector<std::string>{"--acname has no effect with --off",
                                                                 "--dns1 has no effect with --off"}));
}

// The default is 15 seconds, and fractions are accepted. For example, 2.5 gives 2500 ms, and
// 0.0001 becomes 1 ms rather than zero.
TEST(CtlCommandLine, ReportWaitIsFifteenSecondsUnlessGiven) {
    const struct {
        Args extra;
        std::chrono::milliseconds limit;
    } cases[] = {
        {{}, std::chrono::seconds(15)},
        {{"--timeout", "120"}, std::chrono::seconds(120)},
        {{"--timeout=2.5"}, std::chrono::milliseconds(2500)},
        {{"--timeout", "0.0001"}, std::chrono::milliseconds(1)},
    };
    for (const auto& c : cases) {
        Args args = {"antitheft", "--adapter", "a", "--lockcode", "k"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const CtlParse parse = ParseCtlCommandLine(args);
        ASSERT_TRUE(parse.options) << parse.problem.message;
        EXPECT_EQ(parse.options->report_wait, c.limit) << (c.extra.empty() ? "default" : c.extra.back());
    }
}

// Every command that scans defaults to 60 seconds and accepts fractions; for example, 0.5 gives
// 500 ms.
TEST(CtlCommandLine, ScanLimitIsSixtySecondsUnlessGivenOnEveryCommandThatScans) {
    const struct {
        Args args;
        std::chrono::milliseconds limit;
    } cases[] = {
        {{"scan", "--adapter", "a"}, std::chrono::seconds(60)},
        {{"scan", "--adapter", "a", "--scan-limit", "5"}, std::chrono::seconds(5)},
        {{"antitheft", "--adapter", "a", "--lockcode", "k", "--scan-limit=0.5"},
         std::chrono::milliseconds(500)},
        {{"customize", "--adapter", "a", "--logo", "l", "--scan-limit", "90"}, std::chrono::seconds(90)},
        {{"sheet", "--adapter", "a", "--config", "c", "--out", "s", "--scan-limit", "2"},
         std::chrono::seconds(2)},
    };
    for (const auto& c : cases) {
        const CtlParse parse = ParseCtlCommandLine(c.args);
        ASSERT_TRUE(parse.options) << parse.problem.message;
        EXPECT_EQ(parse.options->scan_limit, c.limit) << c.args.back();
    }
}

// --verify on customize, and the verify command, which always verifies; both need the configuration.
TEST(CtlCommandLine, VerificationOptions) {
    // wait is nullopt for a refused line. For an accepted line, says is the sheet path expected,
    // which is empty unless --sheet was given.
    const struct {
        Args args;
        std::optional<std::chrono::milliseconds> wait;  // nullopt: refused
        const char* says;                               // part of the refusal, or the command's sheet
    } cases[] = {
        {{"customize", "--adapter", "a", "--config", "c", "--verify"}, std::chrono::seconds(180), ""},
        {{"customize", "--adapter", "a", "--config", "c", "--verify", "--verify-wait=7.5"},
         std::chrono::milliseconds(7500),
         ""},
        {{"verify", "--adapter", "a", "--config", "c", "--sheet", "s.xlsx", "--devices", "02:50:00:00:00:01"},
         std::chrono::seconds(180),
         "s.xlsx"},
        {{"verify", "--adapter", "a", "--config", "c", "--verify-wait", "3"}, std::chrono::seconds(3), ""},
        {{"customize", "--adapter", "a", "--logo", "l", "--verify"},
         std::nullopt,
         "give it with --config FILE"},
        {{"customize", "--adapter", "a", "--config", "c", "--verify-wait", "5"},
         std::nullopt,
         "--verify-wait needs --verify"},
        {{"customize", "--adapter", "a", "--config", "c", "--verify=1"}, std::nullopt, "takes no value"},
        {{"verify", "--adapter", "a"}, std::nullopt, "verify needs --config FILE"},
        {{"verify", "--adapter", "a", "--config", "c", "--verify-wait", "0"},
         std::nullopt,
         "--verify-wait needs seconds"},
        {{"verify", "--adapter", "a", "--config", "c", "--logo", "l"},
         std::nullopt,
         "--logo does not apply to this command"},
        {{"scan", "--adapter", "a", "--verify"}, std::nullopt, "--verify does not apply to this command"},
    };
    // The line must be accepted exactly when the case has a wait; the refusal message is streamed
    // on failure.
    for (const auto& c : cases) {
        const CtlParse parse = ParseCtlCommandLine(c.args);
        ASSERT_EQ(parse.options.has_value(), c.wait.has_value())
            << c.args.back() << ": " << parse.problem.message;
        if (!c.wait) {
            EXPECT_NE(parse.problem.message.find(c.says), std::string::npos) << parse.problem.message;
            continue;
        }
        // Accepted lines always set verify. verify_wait defaults to 180 seconds unless
        // --verify-wait is given.
        EXPECT_TRUE(parse.options->verify);
        EXPECT_EQ(parse.options->verify_wait, *c.wait) << c.args.back();
        EXPECT_EQ(parse.options->sheet_path, c.says);
    }
    const CtlParse plain = ParseCtlCommandLine({"customize", "--adapter", "a", "--config", "c"});
    ASSERT_TRUE(plain.options);
    EXPECT_FALSE(plain.options->verify);
}

// The master sheet is written without a scan; the station takes its own set of options.
TEST(CtlCommandLine, StationAndPoolOptions) {
    // The smallest accepted station line; with appends more arguments to a copy of it.
    const Args station = {"station", "--adapter", "a", "--config", "c", "--sheet", "m.xlsx"};
    const auto with = [&station](Args more) {
        Args args = station;
        args.insert(args.end(), more.begin(), more.end());
        return args;
    };
    // refusal is nullptr when the line must be accepted, or a fragment the refusal message must
    // contain.
    const struct {
        Args args;
        const char* refusal;  // nullptr: accepted
    } cases[] = {
        {{"sheet", "--pool", "500", "--config", "c", "--out", "m.xlsx"}, nullptr},
        {{"sheet", "--pool", "0", "--config", "c", "--out", "m.xlsx"}, "--pool needs a number of rows"},
        {{"sheet", "--pool", "12x", "--config", "c", "--out", "m.xlsx"}, "--pool needs a number of rows"},
        {{"sheet", "--pool", "10001", "--config", "c", "--out", "m.xlsx"}, "(1 to 10000)"},
        {{"sheet", "--pool", "5", "--adapter", "a", "--config", "c", "--out", "m.xlsx"},
         "--adapter does not apply with --pool"},
        {{"sheet", "--pool", "5", "--config", "c", "--out", "m.xlsx", "--devices", "02:50:00:00:00:01"},
         "takes no --devices"},
        {station, nullptr},
        {with({"--count", "24", "--on-done", "./label", "--verify-wait", "30", "--logo", "l.jpg"}), nullptr},
        {with({"--template", "office", "--lockcode", "1234"}), nullptr},
        {with({"--template", "office"}), "needs both --template NAME and --lockcode CODE"},
        {with({"--lockcode", "1234"}), "needs both --template NAME and --lockcode CODE"},
        {with({"--count", "0"}), "--count needs a number of devices"},
        {with({"--on-done="}), "--on-done needs a program"},
        {with({"--devices", "02:50:00:00:00:01"}), "--devices does not apply to this command"},
        {{"station", "--adapter", "a", "--config", "c"},
         "station needs --config FILE and --sheet MASTER.xlsx"},
        {{"customize", "--adapter", "a", "--config", "c", "--count", "2"}, "--count does not apply"},
    };
    for (const auto& c : cases) {
        const CtlParse parse = ParseCtlCommandLine(c.args);
        if (c.refusal == nullptr) {
            EXPECT_TRUE(parse.options) << c.args[0] << " " << c.args.back() << ": " << parse.problem.message;
            continue;
        }
        ASSERT_FALSE(parse.options) << c.refusal;
        EXPECT_NE(parse.problem.message.find(c.refusal), std::string::npos) << parse.problem.message;
    }
    // A full station line, checked field by field: count, program to run on completion, wait,
    // template, lock code and master sheet.
    const CtlParse full = ParseCtlCommandLine(with({"--count", "24", "--on-done", "./label", "--verify-wait",
                                                    "30", "--template", "office", "--lockcode", "1234"}));
    ASSERT_TRUE(full.options);
    EXPECT_EQ(full.options->command, CtlCommand::Station);
    EXPECT_EQ(full.options->station_count, 24u);
    EXPECT_EQ(full.options->on_done, "./label");
    EXPECT_EQ(full.options->verify_wait, std::chrono::seconds(30));
    EXPECT_EQ(full.options->template_name, "office");
    EXPECT_EQ(full.options->lock_code, "1234");
    EXPECT_EQ(full.options->sheet_path, "m.xlsx");
    // With --pool, the sheet command takes the number of rows and needs no adapter, so adapter
    // stays empty.
    const CtlParse pool = ParseCtlCommandLine({"sheet", "--pool", "500", "--config", "c", "--out", "m.xlsx"});
    ASSERT_TRUE(pool.options);
    EXPECT_EQ(pool.options->pool_rows, 500u);
    EXPECT_TRUE(pool.options->adapter.empty());
}

// --quiet is accepted before the command or after it.
TEST(CtlCommandLine, QuietIsAnOperationsFlag) {
    for (const Args& args : {Args{"antitheft", "--adapter", "a", "--lockcode", "k", "--quiet"},
                             Args{"--quiet", "customize", "--adapter", "a", "--config", "c"}}) {
        const CtlParse parse = ParseCtlCommandLine(args);
        ASSERT_TRUE(parse.options) << parse.problem.message;
        EXPECT_TRUE(parse.options->quiet) << args[0];
    }
    const CtlParse plain = ParseCtlCommandLine({"antitheft", "--adapter", "a", "--lockcode", "k"});
    ASSERT_TRUE(plain.options) << plain.problem.message;
    EXPECT_FALSE(plain.options->quiet);
}

// The report path and the secrets flag are independent. Either may be given without the other, and
// the path may come before --adapter.
TEST(CtlCommandLine, ReportOptionsBelongToTheOperations) {
    const struct {
        Args args;
        std::string path;
        bool secrets;
    } cases[] = {
        {{"antitheft", "--adapter", "a", "--lockcode", "k"}, "", false},
        {{"antitheft", "--adapter", "a", "--lockcode", "k", "--report", "out/r.csv"}, "out/r.csv", false},
        {{"customize", "--adapter", "a", "--config", "c", "--report-secrets"}, "", true},
        {{"customize", "--report=r.csv", "--adapter", "a", "--config", "c", "--report-secrets"},
         "r.csv",
         true},
    };
    for (const auto& c : cases) {
        const CtlParse parse = ParseCtlCommandLine(c.args);
        ASSERT_TRUE(parse.options) << parse.problem.message;
        EXPECT_EQ(parse.options->report_path, c.path);
        EXPECT_EQ(parse.options->report_secrets, c.secrets);
    }
}

// Template names keep their spaces, both when saving and when used with an operation.
TEST(CtlCommandLine, TemplateNamesAreTakenAsTyped) {
    const CtlParse save = ParseCtlCommandLine({"template", "save", " Lab 2 ", "--dns1", "1.1.1.1"});
    ASSERT_TRUE(save.options) << save.problem.message;
    EXPECT_EQ(save.options->template_name, " Lab 2 ");
    EXPECT_EQ(save.options->dns1.value_or("?"), "1.1.1.1");
    const CtlParse use =
        ParseCtlCommandLine({"antitheft", "--adapter", "a", "--lockcode", "k", "--template", "Lab"});
    ASSERT_TRUE(use.options) << use.problem.message;
    EXPECT_EQ(use.options->template_name, "Lab");
}

// Duplicates are found regardless of the hex digits' case, so 0b and 0B are the same device. The
// first occurrence keeps its place, and no logo path is set.
TEST(CtlCommandLine, DeviceListIsNormalisedAndEachDeviceTakenOnce) {
    const CtlParse parse =
        ParseCtlCommandLine({"customize", "--adapter", "a", "--config", "c.xml", "--devices",
                             "02:50:00:00:00:0b,02:50:00:00:00:01,02:50:00:00:00:0B"});
    ASSERT_TRUE(parse.options) << parse.problem.message;
    const std::vector<MacAddress> expected = {{0x02, 0x50, 0, 0, 0, 0x0B}, {0x02, 0x50, 0, 0, 0, 0x01}};
    EXPECT_EQ(parse.options->devices, expected);
    EXPECT_EQ(parse.options->config_path, "c.xml");
    EXPECT_EQ(parse.options->logo_path, "");
}

}  // namespace
}  // namespace provix
