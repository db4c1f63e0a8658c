// The emulator's JSON writer against the test helpers' reader: what one writes the other must read
// back unchanged, awkward texts included.
#include "DevSim.h"
#include "Emulator.h"
#include "MiniJson.h"
#include "SimFrame.h"
#include "support/TempFolder.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace provix {
namespace {

// Reads the whole file as raw bytes. A file that cannot be opened gives an empty string.
std::string ReadText(const std::string& path) {
    std::ifstream stream(path, std::ios::binary);
    std::stringstream text;
    text << stream.rdbuf();
    return text.str();
}

TEST(DevSimDump, WriterAndReaderAgree) {
    const test::TempFolder temp("provix-dumptest", "/tmp");
    const std::string folder = temp.Root().string();
    devsim::EmulatorConfig config;
    config.interface_name = "none";
    config.dump_path = std::string(folder) + "/dump.json";
    // Received payloads are written as files here, which is why the expected path below is inside
    // this folder.
    config.out_dir = folder;
    const devsim::Mac a{0x02, 0, 0, 0, 0, 1}, b{0x02, 0, 0, 0, 0, 2}, tool{0x0a, 0, 0, 0, 0, 9};
    config.devices = {{a, {}}, {b, {}}};
    // Device b's lockcode differs from the one the command sends, so the command ends in a
    // lockcode mismatch.
    config.devices[1].behaviour.lockcode = "right";
    devsim::Emulator emulator(config);

    // A command whose text needs escaping, and a two-segment configuration file.
    const std::string text = "{\"Lockcode\":\"wr\\\"ong\",\"Enable\":\"1\",\"ACName\":\"tab\there\"}";
    // The command carries an escaped quote and a raw tab. The writer must escape both and the
    // reader must restore them for the text to compare equal.
    std::vector<uint8_t> frame(devsim::kFrameSize);
    std::vector<devsim::Reply> out;
    devsim::BuildHeader(frame.data(), b, tool, devsim::kModuleJson, devsim::kMsgJsonCmd, 1, 1);
    devsim::PutU16(frame.data(), devsim::kOffSegFlag, devsim::kSegLast);
    std::memcpy(frame.data() + devsim::kOffData, text.data(), text.size());
    devsim::PutU16(frame.data(), devsim::kOffDataLen, static_cast<uint16_t>(text.size()));
    // Replies are queued in out, and each is built into a scratch frame that is thrown away. The
    // dump is expected to show one report for b.
    emulator.FindDevice(b)->OnFrame(frame.data(), frame.size(), out);
    for (const auto& r : out)
        emulator.FindDevice(b)->BuildReply(r, std::vector<uint8_t>(devsim::kFrameSize).data());
    // Two segments go to a. The first carries 1024 bytes of 'B'. The last is filled with 'C' but
    // declares 4 bytes, so the file is 1024 + 4 = 1028 bytes ending in "CCCC".
    for (uint16_t seq : {1, 2}) {
        devsim::BuildHeader(frame.data(), a, tool, devsim::kModulePara, devsim::kMsgParaData, seq, 1);
        devsim::PutU16(frame.data(), devsim::kOffSegFlag, seq == 1 ? devsim::kSegFirst : devsim::kSegLast);
        devsim::PutU16(frame.data(), devsim::kOffDataLen, seq == 1 ? 1024 : 4);
        std::memset(frame.data() + devsim::kOffData, 'A' + seq, 1024);
        emulator.FindDevice(a)->OnFrame(frame.data(), frame.size(), out);
    }

    std::string error;
    // On failure WriteDump returns false and puts the reason in error.
    ASSERT_TRUE(emulator.WriteDump(error)) << error;
    test::DevSimState state;
    ASSERT_TRUE(test::ParseDevSimState(ReadText(config.dump_path), state, error)) << error;
    ASSERT_EQ(state.devices.size(), 2u);
    const test::DevSimDevice* da = state.Find("02:00:00:00:00:01");
    const test::DevSimDevice* db = state.Find("02:00:00:00:00:02");
    ASSERT_TRUE(da && db);
    ASSERT_EQ(db->commands.size(), 1u);
    EXPECT_EQ(db->commands[0].text, text);
    EXPECT_EQ(db->commands[0].result, devsim::kMsgLockcodeMismatch);
    ASSERT_EQ(db->reports.size(), 1u);
    EXPECT_EQ(db->reports[0].msg, devsim::kMsgLockcodeMismatch);
    ASSERT_EQ(da->files.size(), 1u);
    EXPECT_EQ(da->files[0].size, 1028u);
    EXPECT_EQ(da->files[0].segments, 2u);
    EXPECT_EQ(da->files[0].path, std::string(folder) + "/020000000001-1-para.bin");
    EXPECT_EQ(ReadText(da->files[0].path), std::string(1024, 'B') + "CCCC");
    // At 1028 bytes the payload is referred to by its file only, with no hex copy in the dump.
    EXPECT_TRUE(da->files[0].hex.empty()) << "a large payload is not dumped as hex";
}

TEST(MiniJson, RejectsBrokenInput) {
    const char* cases[] = {
        "",
        "{",
        "{\"a\":1,}",
        "[1 2]",
        "{\"a\" 1}",
        "\"open",
        "\"bad \\q escape\"",
        "\"\\u12\"",
        "{\"a\":1} trailing",
        "tru",
        "-",
        "\"raw\ncontrol\"",
    };
    for (const char* text : cases) {
        test::JsonValue value;
        std::string error;
        EXPECT_FALSE(test::ParseJson(text, value, error)) << "accepted: " << text;
        EXPECT_FALSE(error.empty()) << text;
    }
    // 200 nested arrays are refused with a message about depth, so the reader's nesting limit is
    // under 200.
    std::string deep(200, '[');
    deep += std::string(200, ']');
    test::JsonValue value;
    std::string error;
    EXPECT_FALSE(test::ParseJson(deep, value, error));
    EXPECT_NE(error.find("deeply"), std::string::npos) << error;
}

TEST(MiniJson, ReadsValuesAndEscapes) {
    test::JsonValue v;
    std::string error;
    ASSERT_TRUE(test::ParseJson(R"( {"n": 12, "s": "a\"b\\c\u00e9\n", "l": [true, false, null], "o": {}} )",
                                v, error))
        << error;
    EXPECT_EQ(v["n"].AsU64(), 12u);
    EXPECT_EQ(v["s"].text, "a\"b\\c\xc3\xa9\n");
    ASSERT_EQ(v["l"].items.size(), 3u);
    EXPECT_TRUE(v["l"].items[0].boolean);
    EXPECT_EQ(v["l"].items[2].type, test::JsonValue::Type::kNull);
    // A missing key reads as a null value instead of failing.
    EXPECT_EQ(v["missing"].type, test::JsonValue::Type::kNull);
    test::DevSimState state;
    // A state must be an object, so a top-level array is refused.
    EXPECT_FALSE(test::ParseDevSimState("[]", state, error));
}

}  // namespace
}  // namespace provix
