/*
 * Tests the emulator's command-line parser, which fills an EmulatorConfig from an argument list
 * and returns kRun, kHelp, or kError with a message. An option takes its value as the next
 * argument or after "=". Options before any --for set every device's behaviour. Each --for names
 * devices by 1-based number or by MAC, and the options after it apply to those devices only. A
 * later group adds to what an earlier one set for the same device.
 */
#include "CommandLine.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace provix::devsim {
namespace {

TEST(CommandLine, RejectsBadInputWithAMessage) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // Among the rules: --devices needs a whole number of at least 1, a MAC with a one-digit group
    // or given twice is refused, a first byte with its low bit set is refused as multicast, --mac
    // and --devices cannot both be given, a --for number must lie within the device count, and
    // plug times run from 0 to 3600000 ms.
    const Case cases[] = {
        {{"--devices", "2"}, "--interface is required"},
        {{"--interface", "x", "--devices", "0"}, "--devices needs a number"},
        {{"--interface", "x", "--devices", "12abc"}, "--devices needs a number"},
        {{"--interface", "x", "--mac", "02:50:00:00:00:1"}, "is not a MAC"},
        {{"--interface", "x", "--mac", "02:50:00:00:00:01,02:50:00:00:00:01"}, "given twice"},
        {{"--interface", "x", "--mac", "03:00:00:00:00:01"}, "multicast"},
        {{"--interface", "x", "--mac", "02:50:00:00:00:01", "--devices", "3"}, "exclude each other"},
        {{"--interface", "x", "--drop", "1.5"}, "--drop needs a share"},
        {{"--interface", "x", "--ack-delay", "-1"}, "--ack-delay needs milliseconds"},
        {{"--interface", "x", "--silent=maybe"}, "--silent takes no value"},
        {{"--interface", "x", "--devices", "2", "--for", "3", "--silent"},
         "not a device MAC or a number from 1 to 2"},
        {{"--interface", "x", "--for", "02:50:00:00:00:09", "--silent"}, "no such device"},
        {{"--interface", "x", "--bogus"}, "unknown option --bogus"},
        {{"--interface"}, "--interface needs a value"},
        {{"--interface", "x", "stray"}, "unexpected argument"},
        {{"--interface", "x", "--plug-at", "-5"}, "--plug-at needs milliseconds (0 to 3600000), got \"-5\""},
        {{"--interface", "x", "--plug-at=3600001"}, "--plug-at needs milliseconds"},
        {{"--interface", "x", "--plug-at"}, "--plug-at needs a value"},
        {{"--interface", "x", "--unplug-after", "soon"}, "--unplug-after needs milliseconds"},
        {{"--interface", "x", "--unplug-after="}, "--unplug-after needs milliseconds"},
        {{"--interface", "x", "--replug-after", "5"}, "unknown option --replug-after"},
    };
    for (const Case& c : cases) {
        EmulatorConfig config;
        std::string error;
        EXPECT_EQ(ParseCommandLine(c.args, config, error), ParseResult::kError) << c.message;
        // Only part of the message is checked, as a substring.
        EXPECT_NE(error.find(c.message), std::string::npos) << "got: " << error;
    }
}

TEST(CommandLine, PerDeviceGroupsOverrideTheCommonBehaviour) {
    EmulatorConfig config;
    std::string error;
    // Base MAC ...fe gives three consecutive MACs. The first --for names device 2 by number and
    // device 3 by its MAC ...01:00.
    const std::vector<std::string> args = {
        "--interface=provix1",
        "--devices",
        "3",
        "--base-mac",
        "02:00:00:00:00:fe",
        "--ack-delay",
        "5",
        "--silent",
        "--for",
        "2,02:00:00:00:01:00",
        "--ack-delay",
        "7",
        "--silent=0",
        "--lockcode",
        "k1",
        "--for",
        "3",
        "--fail",
    };
    ASSERT_EQ(ParseCommandLine(args, config, error), ParseResult::kRun) << error;
    ASSERT_EQ(config.devices.size(), 3u);
    // Consecutive MACs carry into the next byte.
    EXPECT_EQ(MacText(config.devices[1].mac), "02:00:00:00:00:FF");
    // The MACs run fe, FF, then 01:00, so the carry moves into the fifth byte. MacText prints
    // upper case.
    EXPECT_EQ(MacText(config.devices[2].mac), "02:00:00:00:01:00");
    const Behaviour& first = config.devices[0].behaviour;
    EXPECT_EQ(first.ack_delay_ms, 5u);
    EXPECT_TRUE(first.silent);
    // Device 1 is in no group, so only the common options apply and its lockcode stays empty.
    EXPECT_TRUE(first.lockcode.empty());
    for (size_t i : {1u, 2u}) {
        EXPECT_EQ(config.devices[i].behaviour.ack_delay_ms, 7u) << i;
        // --silent=0 in the group turns off the common --silent.
        EXPECT_FALSE(config.devices[i].behaviour.silent) << i;
        EXPECT_EQ(config.devices[i].behaviour.lockcode, "k1") << i;
    }
    EXPECT_FALSE(config.devices[1].behaviour.fail);
    // Device 3 is also in the second group, which adds --fail while keeping the first group's
    // values.
    EXPECT_TRUE(config.devices[2].behaviour.fail);
    EXPECT_EQ(config.interface_name, "provix1");
}

// A production line: each device plugged in at its own time and unplugged once it is done.
TEST(CommandLine, PlugTimesApplyPerDevice) {
    const struct {
        const char* what;
        std::vector<std::string> args;  // after --interface x --devices 3
        uint32_t plug_at[3];
        // nullopt when no unplug time is given. This differs from 0, which the cases treat as an
        // unplug right after the answer.
        std::optional<uint32_t> unplug_after[3];
    } cases[] = {
        {"neither given", {}, {0, 0, 0}, {std::nullopt, std::nullopt, std::nullopt}},
        {"every device", {"--plug-at", "1500", "--unplug-after", "250"}, {1500, 1500, 1500}, {250, 250, 250}},
        {"unplugged right after the answer", {"--unplug-after=0"}, {0, 0, 0}, {0, 0, 0}},
        {"the longest times",
         {"--plug-at=3600000", "--unplug-after", "3600000"},
         {3600000, 3600000, 3600000},
         {3600000, 3600000, 3600000}},
        {"one line of devices, plugged in one after another",
         {"--unplug-after", "100", "--for", "2", "--plug-at", "4000", "--for", "3", "--plug-at", "8000",
          "--unplug-after", "0"},
         {0, 4000, 8000},
         {100, 100, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case runs on three devices so per-device values can differ.
        std::vector<std::string> args = {"--interface", "x", "--devices", "3"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        EmulatorConfig config;
        std::string error;
        ASSERT_EQ(ParseCommandLine(args, config, error), ParseResult::kRun) << error;
        ASSERT_EQ(config.devices.size(), 3u);
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(config.devices[i].behaviour.plug_at_ms, c.plug_at[i]) << "device " << i + 1;
            EXPECT_EQ(config.devices[i].behaviour.unplug_after_ms, c.unplug_after[i]) << "device " << i + 1;
        }
    }
}

TEST(CommandLine, ExplicitMacListAndHelp) {
    EmulatorConfig config;
    std::string error;
    ASSERT_EQ(
        ParseCommandLine({"--interface", "x", "--mac", "0a:00:00:00:00:01,0A-00-00-00-00-02"}, config, error),
        ParseResult::kRun)
        << error;
    ASSERT_EQ(config.devices.size(), 2u);
    // Lower-case hex and '-' separators are accepted. The stored MAC prints with upper case and
    // colons.
    EXPECT_EQ(MacText(config.devices[1].mac), "0A:00:00:00:00:02");
    // --help gives kHelp even after other valid options.
    EXPECT_EQ(ParseCommandLine({"--interface", "x", "--help"}, config, error), ParseResult::kHelp);
}

}  // namespace
}  // namespace provix::devsim
