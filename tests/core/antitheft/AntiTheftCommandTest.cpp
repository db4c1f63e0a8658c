/*
 * Tests the anti-theft input checks, the IP text test and the JSON command builder. PassingInput
 * is the baseline that clears every check, and CheckChanged validates a copy of it with one change
 * applied. The tests pin the order in which checks run, the message and the field each check puts
 * focus on, which checks still apply with the switch off, the exact bytes of the built command and
 * its size limit.
 */
#include "core/antitheft/AntiTheftCommand.h"

#include <functional>
#include <gtest/gtest.h>

namespace provix {
namespace {

using namespace std::string_literals;
using Field = AntiTheftField;

AntiTheftInput PassingInput() {
    return {.lock_code = "Lk-1",
            .confirm_lock_code = "Lk-1",
            .switch_on = true,
            .ac_name = "AC1",
            .primary_dns = kDnsPlaceholder,
            .secondary_dns = kDnsPlaceholder};
}

// The checks' verdict on a passing input with one change.
AntiTheftCheck CheckChanged(const std::function<void(AntiTheftInput&)>& change) {
    // Each call starts from a fresh baseline, so one case's change never leaks into the next case.
    auto input = PassingInput();
    change(input);
    return ValidateAntiTheftInput(input);
}

// Starts with every check failing and mends one fault per step, so each step shows that its
// check runs after all the earlier ones and before all the later ones.
TEST(AntiTheftChecks, RunInOrderWithTheirMessagesAndFocus) {
    // The switch is on because with it off the AC name and DNS checks do not run. Every field
    // fails here: empty texts, an octet of 256, and a primary DNS with only three parts.
    AntiTheftInput input{.lock_code = "",
                         .confirm_lock_code = "",
                         .switch_on = true,
                         .ac_name = "",
                         .primary_dns = "8.8.8.256",
                         .secondary_dns = "1.2.3"};
    // Each step mends only the fault the previous step reported. Its message and focus are what
    // the checks must report next, and an empty message means the input passes.
    const struct {
        std::function<void(AntiTheftInput&)> mend_previous;
        std::string message;
        Field focus;
    } steps[] = {
        {[](auto&) {}, "Please input the Lock Code information!", Field::LockCode},
        {[](auto& in) { in.lock_code = "ab\"c"; },
         "The input Lock Code cannot contain the characters \" or \\ ", Field::LockCode},
        {[](auto& in) { in.lock_code = "ab\\c"; },
         "The input Lock Code cannot contain the characters \" or \\ ", Field::LockCode},
        {[](auto& in) { in.lock_code = "abc"; }, "Please input the Confirm Lock Code information!",
         Field::ConfirmLockCode},
        {[](auto& in) { in.confirm_lock_code = "a\\c"; },
         "The input Confirm Lock Code cannot contain the characters \" or \\ ", Field::ConfirmLockCode},
        {[](auto& in) { in.confirm_lock_code = "ABC"; }, "The input information of the two is inconsistent!",
         Field::ConfirmLockCode},
        {[](auto& in) { in.confirm_lock_code = "abc"; }, "Please input the AC Name information!",
         Field::AcName},
        {[](auto& in) { in.ac_name = "\"AC1"; }, "The input AC Name cannot contain the characters \" or \\ ",
         Field::AcName},
        {[](auto& in) { in.ac_name = "AC1"; }, "The Primary DNS is invalid!", Field::PrimaryDns},
        {[](auto& in) { in.primary_dns = " 8.8.8.8"; }, "The Secondary DNS is invalid!", Field::SecondaryDns},
        {[](auto& in) { in.secondary_dns = "::1"; }, "", Field::None},
    };
    for (const auto& step : steps) {
        step.mend_previous(input);
        SCOPED_TRACE(step.message);
        const auto result = ValidateAntiTheftInput(input);
        EXPECT_EQ(result.message, step.message);
        EXPECT_EQ(result.focus, step.focus);
        // Passed() must be true exactly when the message is empty, so only the last step passes.
        EXPECT_EQ(result.Passed(), step.message.empty());
    }
}

// Only focus and pass are compared here. Lock codes and their confirmation are compared byte for
// byte without trimming, while a blank AC name counts as filled in.
TEST(AntiTheftChecks, SingleFaults) {
    const struct {
        const char* what;
        std::function<void(AntiTheftInput&)> change;
        Field focus;  // None: the input passes
    } cases[] = {
        {"both DNS boxes untouched", [](auto&) {}, Field::None},
        {"confirmation differs only in case", [](auto& in) { in.confirm_lock_code = "lk-1"; },
         Field::ConfirmLockCode},
        {"confirmation has a trailing blank", [](auto& in) { in.confirm_lock_code = "Lk-1 "; },
         Field::ConfirmLockCode},
        {"lock codes with blanks kept as typed",
         [](auto& in) { in.lock_code = in.confirm_lock_code = " Lk 1 "; }, Field::None},
        {"blank AC name is not empty", [](auto& in) { in.ac_name = " "; }, Field::None},
        {"AC name with backslash", [](auto& in) { in.ac_name = "AC\\1"; }, Field::AcName},
        {"emptied primary DNS", [](auto& in) { in.primary_dns = ""; }, Field::PrimaryDns},
        {"placeholder with a blank is not the placeholder",
         [](auto& in) { in.primary_dns = " e.g. 8.8.8.8"; }, Field::PrimaryDns},
        {"secondary DNS octet above 255", [](auto& in) { in.secondary_dns = "8.8.4.256"; },
         Field::SecondaryDns},
        {"short IPv6 servers", [](auto& in) { in.primary_dns = "2001:db8::1", in.secondary_dns = "fe80::1"; },
         Field::None},
        // The lock code is sent with the switch off too, so its checks still hold then.
        {"switch off, empty lock code", [](auto& in) { in.switch_on = false, in.lock_code = ""; },
         Field::LockCode},
        {"switch off, quote in lock code", [](auto& in) { in.switch_on = false, in.lock_code = "a\"b"; },
         Field::LockCode},
        {"switch off ignores everything else",
         [](auto& in) {
             // With the switch off, none of these faults is reported: not the empty confirmation,
             // the backslash or the bad DNS. Only the lock code checks remain.
             in.switch_on = false;
             in.confirm_lock_code = "";
             in.ac_name = "\\";
             in.primary_dns = in.secondary_dns = "bad";
         },
         Field::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto result = CheckChanged(c.change);
        // The message is printed so that a wrong focus shows which check fired.
        EXPECT_EQ(result.focus, c.focus) << result.message;
        EXPECT_EQ(result.Passed(), c.focus == Field::None);
    }
}

// A pasted line break or tab, or a control character from a template file, would reach the JSON
// command raw: invalid JSON, or a device bound to a code nobody can type.
TEST(AntiTheftChecks, ControlCharactersAreRefusedNamingTheField) {
    // The control-character check runs before the quote and backslash rule: "\"\x01" gets this
    // message, not the quote one. For the lock code it also applies with the switch off, as the
    // NUL case shows.
    const std::string lock =
        "The input Lock Code cannot contain control characters such as line breaks or tabs!";
    const std::string confirm =
        "The input Confirm Lock Code cannot contain control characters such as line breaks or tabs!";
    const std::string ac = "The input AC Name cannot contain control characters such as line breaks or tabs!";
    const std::string dns1 = "The Primary DNS cannot contain control characters such as line breaks or tabs!";
    const std::string dns2 =
        "The Secondary DNS cannot contain control characters such as line breaks or tabs!";
    const struct {
        const char* what;
        std::function<void(AntiTheftInput&)> change;
        std::string message;  // "" passes
        Field focus;
    } cases[] = {
        {"line break in both lock codes", [](auto& in) { in.lock_code = in.confirm_lock_code = "Lk\n1"; },
         lock, Field::LockCode},
        {"NUL in the lock code with the switch off",
         [](auto& in) { in.switch_on = false, in.lock_code = "Lk"s + '\0' + "1"; }, lock, Field::LockCode},
        {"control character before the quote rule", [](auto& in) { in.lock_code = "\"\x01"; }, lock,
         Field::LockCode},
        {"tab in the confirmation", [](auto& in) { in.confirm_lock_code = "Lk-1\t"; }, confirm,
         Field::ConfirmLockCode},
        {"escape sequence in the AC name", [](auto& in) { in.ac_name = "\x1b]0;AC\a"; }, ac, Field::AcName},
        {"DEL in the AC name", [](auto& in) { in.ac_name = "AC\x7f"; }, ac, Field::AcName},
        {"unit separator in the AC name",
         [](auto& in) {
             // The literal is split because "\x1fC" would read C as another hex digit of the same
             // escape.
             in.ac_name =
                 "A\x1f"
                 "C";
         },
         ac, Field::AcName},
        {"line break after the primary DNS", [](auto& in) { in.primary_dns = "8.8.8.8\n"; }, dns1,
         Field::PrimaryDns},
        {"form feed before the secondary DNS", [](auto& in) { in.secondary_dns = "\f::1"; }, dns2,
         Field::SecondaryDns},
        {"blanks are no control characters", [](auto& in) { in.ac_name = " A C "; }, "", Field::None},
        {"UTF-8 text is no control character", [](auto& in) { in.ac_name = "\xE4\xB8\xAD\xC2\x85"; }, "",
         Field::None},
        {"switch off: the AC name and DNS are not sent",
         [](auto& in) { in.switch_on = false, in.ac_name = "A\nC", in.primary_dns = "1.1.1.1\n"; }, "",
         Field::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto result = CheckChanged(c.change);
        // Both message and focus are compared, so each case proves which field was named, not just
        // that the input was refused.
        EXPECT_EQ(result.message, c.message);
        EXPECT_EQ(result.focus, c.focus);
    }
}

TEST(IsValidIpText, AcceptsIpv4AndIpv6AfterTrimming) {
    const struct {
        std::string text;
        bool valid;
    } cases[] = {
        {"8.8.8.8", true},
        {"0.0.0.0", true},
        {"255.255.255.255", true},
        {" 8.8.8.8", true},
        {"8.8.8.8\t", true},
        {"\r\n\v\f1.2.3.4 \n", true},
        {"::", true},
        {"::1", true},
        {"1::", true},
        {"fe80::1", true},
        {"2001:db8::1", true},
        {"::ffff:1.2.3.4", true},
        {"1:2:3:4:5:6:7:8", true},
        {"FE80::ABCD", true},
        {"", false},
        {" \t\n", false},
        {"e.g. 8.8.8.8", false},
        {"256.1.1.1", false},
        {"1.2.3", false},
        {"1.2.3.4.5", false},
        {"1.2.3.4.", false},
        {"-1.2.3.4", false},
        {"8.8. 8.8", false},
        {"8.8.8.8 x", false},
        {"1.2.3.4/24", false},
        {"0x8.8.8.8", false},
        {"01.2.3.4", false},  // leading zeros read as octal by some parsers
        {"fe80::1%eth0", false},
        {":::1", false},
        {"1::2::3", false},
        {"12345::1", false},
        {"1:2:3:4:5:6:7:8:9", false},
        {"8.8.8.8\0"s, false},
        {"8.8.8.8\0junk"s, false},
        {"\0"s, false},
        {"\xC2\xA0"
         "8.8.8.8",
         false},
    };
    for (const auto& c : cases) {
        // PrintToString shows NUL and control bytes escaped, so a failing case stays readable.
        EXPECT_EQ(IsValidIpText(c.text), c.valid) << ::testing::PrintToString(c.text);
    }
}

TEST(AntiTheftCommandText, ExactBytes) {
    const struct {
        const char* what;
        std::function<void(AntiTheftInput&)> change;
        std::string command;
    } cases[] = {
        {"switch on, primary unset", [](auto& in) { in.secondary_dns = "8.8.4.4"; },
         R"({"Lockcode":"Lk-1","Enable":"1","ACName":"AC1","DNS1":"0.0.0.0","DNS2":"8.8.4.4"})"},
        {"switch on, both unset", [](auto&) {},
         R"({"Lockcode":"Lk-1","Enable":"1","ACName":"AC1","DNS1":"0.0.0.0","DNS2":"0.0.0.0"})"},
        {"switch off drops AC name and servers",
         [](auto& in) {
             in.switch_on = false;
             in.primary_dns = "1.1.1.1";
             in.secondary_dns = "9.9.9.9";
         },
         R"({"Lockcode":"Lk-1","Enable":"0","ACName":"","DNS1":"0.0.0.0","DNS2":"0.0.0.0"})"},
        {"values go in untrimmed",
         [](auto& in) {
             in.lock_code = " Lk ";
             in.ac_name = " AC 1";
             in.primary_dns = " 8.8.8.8";
             in.secondary_dns = "::1 ";
         },
         R"({"Lockcode":" Lk ","Enable":"1","ACName":" AC 1","DNS1":" 8.8.8.8","DNS2":"::1 "})"},
        {"UTF-8 passes through byte for byte",
         [](auto& in) {
             in.lock_code = "\xE9\x94\x81";
             in.ac_name = "\xC3\xA9t\xC3\xA9";
         },
         "{\"Lockcode\":\"\xE9\x94\x81\",\"Enable\":\"1\",\"ACName\":\"\xC3\xA9t\xC3\xA9\",\"DNS1\":\"0.0.0."
         "0\","
         "\"DNS2\":\"0.0.0.0\"}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto input = PassingInput();
        c.change(input);
        // Starting from "stale" proves the builder replaces the output instead of appending to it.
        std::string command = "stale";
        const auto result = BuildAntiTheftCommand(input, command);
        EXPECT_TRUE(result.Passed()) << result.message;
        EXPECT_EQ(command, c.command);
    }
}

TEST(AntiTheftCommandText, RefusedAboveFiveHundredElevenBytes) {
    auto input = PassingInput();
    // With an empty AC name, the built command is just the frame around it.
    input.ac_name.clear();
    std::string command;
    ASSERT_TRUE(BuildAntiTheftCommand(input, command).Passed());
    // frame is every byte of the command except the AC name's content. Since 'A' needs no
    // escaping, each AC name byte adds exactly one byte to the total.
    const auto frame = command.size();

    const struct {
        std::size_t total;
        bool accepted;
    } cases[] = {{kMaxAntiTheftCommandBytes - 1, true},
                 {kMaxAntiTheftCommandBytes, true},
                 {kMaxAntiTheftCommandBytes + 1, false},
                 {4096, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.total);
        // The AC name length is chosen so that the whole command is exactly c.total bytes. For the
        // limit itself, the AC name is the limit minus frame bytes.
        input.ac_name = std::string(c.total - frame, 'A');
        command = "stale";
        const auto result = BuildAntiTheftCommand(input, command);
        EXPECT_EQ(result.Passed(), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(command.size(), c.total);
            // The command still closes with DNS2's quote and brace, so nothing was cut off to fit.
            EXPECT_EQ(command.substr(command.size() - 2), "\"}");
        } else {
            // A refused command leaves the output empty, not "stale". Focus is None because the
            // size fault belongs to no single field, and the message names the 511-byte limit.
            EXPECT_EQ(command, "");
            EXPECT_EQ(result.message,
                      "The anti-theft command is longer than 511 bytes! Please shorten the Lock Code or the "
                      "AC Name.");
            EXPECT_EQ(result.focus, Field::None);
        }
    }
}

}  // namespace
}  // namespace provix
