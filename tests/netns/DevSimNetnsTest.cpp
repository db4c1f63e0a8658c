// The device emulator seen from the wire: a raw port of the test's own sends hand-made frames from
// provix0 and checks what comes back from devsim on provix1. Offsets are written out here rather
// than taken from either side's frame code, so that this test is a third reading of the layout.
#include "DevSim.h"
#include "Sha256.h"
#include "TestPort.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace provix::test {
namespace {

using Bytes = std::vector<uint8_t>;
using MacBytes = std::array<uint8_t, 6>;

// Every frame is built at this fixed length, and the discovery test checks that answers have it
// too; the payload area from 260 to 1284 plus the two-byte length at 1284 ends exactly at 1286.
constexpr size_t kFrame = 1286;
// Each Receive call waits up to this long, so a helper that loops over several receives can take
// longer than this in total.
constexpr int kWaitMs = 5000;  // bound for an answer that normally takes microseconds

// Reads a big-endian 16-bit field, so bytes 0x62, 0x62 give 0x6262; the caller must keep off + 1
// inside the frame.
uint16_t U16(const Bytes& f, size_t off) {
    return static_cast<uint16_t>(f[off] << 8 | f[off + 1]);
}
// Writes the high byte first, the same big-endian order U16 reads back.
void Put16(Bytes& f, size_t off, uint16_t v) {
    f[off] = static_cast<uint8_t>(v >> 8);
    f[off + 1] = static_cast<uint8_t>(v);
}

// Parses colon-separated hex text into six bytes; the result is used as the destination of frames
// sent to one emulated device.
MacBytes MacOf(const std::string& text) {
    MacBytes mac{};
    unsigned v[6];
    std::sscanf(text.c_str(), "%02X:%02X:%02X:%02X:%02X:%02X", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
    for (int i = 0; i < 6; ++i)
        mac[i] = static_cast<uint8_t>(v[i]);
    return mac;
}

// Writes uppercase hex, so the exact string comparisons against DevSimMac text in Expect and the
// tests match only if that text is uppercase too.
std::string MacTextOf(const Bytes& f, size_t off) {
    char text[18];
    std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", f[off], f[off + 1], f[off + 2],
                  f[off + 3], f[off + 4], f[off + 5]);
    return text;
}

// module at 14, seq 16, msg 18, total 20, seg_flag 222, data 260, data_len 1284.
Bytes MakeFrame(const MacBytes& dst, const MacBytes& src, uint16_t module, uint16_t msg, uint16_t seq = 0,
                uint16_t total = 0, uint16_t flag = 0, const uint8_t* data = nullptr, size_t len = 0) {
    // Starts from all zero bytes, so any field not written below, such as seq, total and flag when
    // left at their defaults, goes out as zero.
    Bytes f(kFrame, 0);
    std::copy(dst.begin(), dst.end(), f.begin());
    std::copy(src.begin(), src.end(), f.begin() + 6);
    // Bytes 12 and 13 hold the frame type; the discovery test expects answers to carry the same
    // 0x6262.
    f[12] = 0x62;
    f[13] = 0x62;
    Put16(f, 14, module);
    Put16(f, 16, seq);
    Put16(f, 18, msg);
    Put16(f, 20, total);
    Put16(f, 222, flag);
    // Up to 1024 data bytes fit, since 260 + 1024 reaches the length field at 1284; an empty
    // payload copies nothing.
    if (len)
        std::memcpy(f.data() + 260, data, len);
    // The length is written even when zero, so a receiver sees data_len 0 for frames without data.
    Put16(f, 1284, static_cast<uint16_t>(len));
    return f;
}

// Reads a fixed-size text slot up to its first NUL, or the whole slot when it has none; a 34-byte
// slot full of 'b' gives all 34 characters.
std::string Slot(const Bytes& f, size_t off, size_t size) {
    const char* begin = reinterpret_cast<const char*>(f.data() + off);
    const void* nul = std::memchr(begin, 0, size);
    return std::string(begin, nul ? static_cast<const char*>(nul) - begin : size);
}

// Deterministic filler that differs per salt, letting a test rebuild and compare the exact bytes
// it sent.
Bytes Pattern(size_t size, uint8_t salt) {
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>((i * 131 + salt) ^ (i >> 8));
    return bytes;
}

// Lowercase hex of every byte, the form compared against the dump's hex field for small payloads.
std::string Hex(const Bytes& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (uint8_t b : bytes) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

Bytes ReadFile(const std::string& path) {
    std::ifstream stream(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(stream), {});
}

// A command body whose only varying part is the lock code, which is what the command tests vary to
// get accept or reject reports.
std::string Command(const std::string& lockcode) {
    return "{\"Lockcode\":\"" + lockcode +
           "\",\"Enable\":\"1\",\"ACName\":\"AC1\",\"DNS1\":\"0.0.0.0\",\"DNS2\":\"8.8.4.4\"}";
}

// Each test gets a raw port on the test side and its own emulator instance; frames that Expect
// passes over are kept for later inspection.
class DevSimNetns : public ::testing::Test {
protected:
    // Outside the namespace RequireNetns skips the test, and gtest then does not run the test
    // body, so the port is never opened there.
    void SetUp() override {
        if (!RequireNetns())
            return;
        ASSERT_TRUE(port.Open());
    }

    // The next frame from the device with this module and msg; other frames are kept in `others`.
    bool Expect(const std::string& mac, uint16_t module, uint16_t msg, Bytes* out = nullptr) {
        // Each loop pass waits up to kWaitMs for one frame; the loop stops at the first match or
        // at the first timeout, which returns false.
        Bytes f;
        while (port.Receive(f, kWaitMs)) {
            if (MacTextOf(f, 6) == mac && U16(f, 14) == module && U16(f, 18) == msg) {
                if (out)
                    *out = f;
                return true;
            }
            // Kept rather than dropped so a test can later check that no unexpected device
            // answered, as the quiet-devices test does.
            others.push_back(f);
        }
        return false;
    }

    // Broadcast destination with module 0 and msg 1; every emulated device answers it with module
    // 0 msg 4.
    Bytes Discovery() const { return MakeFrame({0xff, 0xff, 0xff, 0xff, 0xff, 0xff}, port.mac(), 0, 1); }

    // Sends a payload the way the tool cuts it, waiting for each segment's acknowledgement.
    void SendFile(const std::string& mac, uint16_t module, const Bytes& payload, uint16_t total,
                  uint16_t ack_seq_override = 0) {
        // Module 1 payloads go out as msg 2 and every other module's as msg 3, matching the frames
        // the other tests build by hand.
        const uint16_t msg = module == 1 ? 2 : 3;
        size_t offset = 0;
        uint32_t n = 0;
        // A do-while so that an empty payload still sends one segment with length 0; the zero-byte
        // file case expects exactly one segment.
        do {
            const size_t len = std::min<size_t>(1024, payload.size() - offset);
            // Flag 1 marks the first segment and 2 the last; a single segment gets 2 because the
            // last check runs second. A 1025-byte payload gives 1024 bytes with flag 1, then 1
            // byte with flag 2.
            uint16_t flag = offset == 0 ? 1 : 0;
            if (offset + len == payload.size())
                flag = 2;
            ++n;
            const uint16_t seq = static_cast<uint16_t>(n);
            ASSERT_TRUE(port.Send(MakeFrame(MacOf(mac), port.mac(), module, msg, seq, total, flag,
                                            payload.data() + offset, len)));
            Bytes ack;
            ASSERT_TRUE(Expect(mac, module, 4, &ack)) << "no acknowledgement of segment " << n;
            // The acknowledgement carries the segment's sequence number at 16, unless the emulator
            // runs in a mode that uses a fixed value, passed here as the override.
            EXPECT_EQ(U16(ack, 16), ack_seq_override ? ack_seq_override : seq);
            // The acknowledgement must be addressed back to the test port's own MAC.
            EXPECT_EQ(MacTextOf(ack, 0), MacTextOf(Bytes(port.mac().begin(), port.mac().end()), 0));
            offset += len;
        } while (offset < payload.size());
    }

    TestPort port;
    DevSim sim;
    std::vector<Bytes> others;
};

// Five devices with per-device texts: {n} and {mac} in option values are expected to be filled
// with each device's number and MAC.
TEST_F(DevSimNetns, EveryDeviceAnswersDiscoveryWithItsOwnTexts) {
    ASSERT_TRUE(sim.Start({"--devices", "5", "--ssid2", "net-{n}", "--key5", "{mac}"}));
    ASSERT_TRUE(port.Send(Discovery()));

    std::set<std::string> seen;
    for (int i = 0; i < 5; ++i) {
        Bytes f;
        ASSERT_TRUE(port.Receive(f, kWaitMs)) << "only " << i << " answers";
        EXPECT_EQ(f.size(), kFrame);
        EXPECT_EQ(U16(f, 12), 0x6262);
        EXPECT_EQ(U16(f, 14), 0);
        EXPECT_EQ(U16(f, 18), 4);
        const std::string mac = MacTextOf(f, 6);
        seen.insert(mac);
        int n = 0;
        for (int k = 1; k <= 5; ++k) {
            if (DevSimMac(k) == mac)
                n = k;
        }
        ASSERT_NE(n, 0) << "answer from unknown MAC " << mac;
        // The slot at 22, 34 bytes, carries the --ssid2 text, so device n reads net-n.
        EXPECT_EQ(Slot(f, 22, 34), "net-" + std::to_string(n));
        std::string hex = mac;
        hex.erase(std::remove(hex.begin(), hex.end(), ':'), hex.end());
        // {mac} is expected to expand to the MAC's twelve hex digits without colons, placed in the
        // 66-byte slot at 156.
        EXPECT_EQ(Slot(f, 156, 66), hex);
        // The slot at 56 was not set by an option; substr(6) keeps the last six of the twelve hex
        // digits for the default text.
        EXPECT_EQ(Slot(f, 56, 34), "SIM_" + hex.substr(6) + "_5G");
    }
    EXPECT_EQ(seen.size(), 5u);

    DevSimState state;
    ASSERT_TRUE(sim.Stop(state));
    ASSERT_EQ(state.devices.size(), 5u);
    for (const DevSimDevice& d : state.devices) {
        EXPECT_EQ(d.discover_requests, 1u) << d.mac;
        EXPECT_EQ(d.answers_sent, 1u) << d.mac;
        // The streamed message, and so front(), is only evaluated when the expectation fails, that
        // is when violations is not empty.
        EXPECT_TRUE(d.violations.empty()) << d.mac << ": " << d.violations.front();
    }
}

// Texts longer than their slot are cut rather than spilling into the next slot; a text that
// exactly fills a slot has no terminating NUL.
TEST_F(DevSimNetns, InfoTextsAreCutToTheirSlot) {
    struct Case {
        std::string ssid2;
        std::string key2;
        std::string sent_ssid2;  // as read up to the NUL or the end of the slot
        bool ssid2_has_nul;
    };
    // A 33-char SSID leaves room for a NUL in the 34-byte slot; 34 fills it with no NUL; 40 is cut
    // to 34. Key texts of 65 and 70 give 65 and 66 bytes in the 66-byte slot.
    const std::vector<Case> cases = {
        {std::string(33, 'a'), "k", std::string(33, 'a'), true},
        {std::string(34, 'b'), std::string(65, 'x'), std::string(34, 'b'), false},
        {std::string(40, 'c'), std::string(70, 'y'), std::string(34, 'c'), false},
        {"", "", "", true},
    };
    std::vector<std::string> options = {"--devices", std::to_string(cases.size())};
    for (size_t i = 0; i < cases.size(); ++i) {
        options.insert(options.end(),
                       {"--for", std::to_string(i + 1), "--ssid2", cases[i].ssid2, "--key2", cases[i].key2});
    }
    ASSERT_TRUE(sim.Start(options));
    ASSERT_TRUE(port.Send(Discovery()));
    for (size_t i = 0; i < cases.size(); ++i) {
        Bytes f;
        ASSERT_TRUE(Expect(DevSimMac(static_cast<int>(i + 1)), 0, 4, &f));
        EXPECT_EQ(Slot(f, 22, 34), cases[i].sent_ssid2) << "case " << i;
        EXPECT_EQ(std::memchr(f.data() + 22, 0, 34) != nullptr, cases[i].ssid2_has_nul) << "case " << i;
        // substr(0, 66) states the expected cut; for shorter keys it is the whole text.
        EXPECT_EQ(Slot(f, 90, 66), cases[i].key2.substr(0, 66)) << "case " << i;
    }
}

// One transfer case: the module, the payload size, whether the device is told to fail, the segment
// count expected in the dump and the report msg expected afterwards.
struct FileCase {
    uint16_t module;
    size_t size;
    bool fail;
    uint64_t segments;
    uint16_t report;
};

// Adds the parameter to the raw-frame fixture so the same port and emulator setup serves every
// transfer case.
class DevSimFileTransfer : public DevSimNetns, public ::testing::WithParamInterface<FileCase> {};

TEST_P(DevSimFileTransfer, PayloadIsAcknowledgedReportedAndSavedExactly) {
    const FileCase& c = GetParam();
    std::vector<std::string> options = {"--devices", "2"};
    if (c.fail)
        options.push_back("--fail");
    ASSERT_TRUE(sim.Start(options));
    const std::string mac = DevSimMac(2);
    // The salt is the size's low byte, so each case gets different bytes.
    const Bytes payload = Pattern(c.size, static_cast<uint8_t>(c.size));
    SendFile(mac, c.module, payload, 1);
    // ASSERTs inside SendFile end only that helper; this check stops the test once one of them has
    // failed.
    if (HasFatalFailure())
        return;
    Bytes report;
    ASSERT_TRUE(Expect(mac, c.module, c.report, &report));

    DevSimState state;
    ASSERT_TRUE(sim.Stop(state));
    const DevSimDevice* d = state.Find(mac);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->files.size(), 1u);
    const DevSimFile& f = d->files[0];
    EXPECT_EQ(f.module, c.module);
    EXPECT_EQ(f.size, c.size);
    EXPECT_EQ(f.segments, c.segments);
    EXPECT_EQ(f.total, 1);
    EXPECT_EQ(f.result, c.report);
    EXPECT_EQ(f.sha256, devsim::Sha256::HexOf(payload.data(), payload.size()));
    // The dump fills hex only for small payloads, so it is compared only up to 256 bytes.
    if (c.size <= 256) {
        EXPECT_EQ(f.hex, Hex(payload));
    }
    EXPECT_EQ(ReadFile(f.path), payload);
    EXPECT_EQ(d->acks_sent, c.segments);
    EXPECT_EQ(d->violation_count, 0u) << d->violations.front();
    // Only device 2 was addressed, so device 1 must have recorded no file.
    EXPECT_TRUE(state.Find(DevSimMac(1))->files.empty()) << "the other device got the payload too";
}

// The boundaries 0, 1, 1024, 1025 and 2048 check the segment count around 1024-byte segments;
// 262144 bytes is 256 full segments. Reports are 6 and 8 for success on modules 1 and 2, and 5 and
// 7 when --fail is given.
INSTANTIATE_TEST_SUITE_P(Sizes, DevSimFileTransfer,
                         ::testing::Values(FileCase{1, 0, false, 1, 6}, FileCase{2, 1, false, 1, 8},
                                           FileCase{1, 1024, false, 1, 6}, FileCase{2, 1025, false, 2, 8},
                                           FileCase{1, 2048, false, 2, 6}, FileCase{2, 3000, false, 3, 8},
                                           FileCase{2, 262144, false, 256, 8}, FileCase{1, 3000, true, 3, 5},
                                           FileCase{2, 10, true, 1, 7}));

// Both payloads announce a total of 2; each must be saved whole and in the order sent.
TEST_F(DevSimNetns, TwoPayloadsInARowAreBothReported) {
    ASSERT_TRUE(sim.Start({}));
    const std::string mac = DevSimMac(1);
    const Bytes logo = Pattern(1500, 1), para = Pattern(700, 2);
    SendFile(mac, 2, logo, 2);
    ASSERT_TRUE(Expect(mac, 2, 8));
    SendFile(mac, 1, para, 2);
    ASSERT_TRUE(Expect(mac, 1, 6));

    DevSimState state;
    ASSERT_TRUE(sim.Stop(state));
    const DevSimDevice* d = state.Find(mac);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->files.size(), 2u);
    EXPECT_EQ(ReadFile(d->files[0].path), logo);
    EXPECT_EQ(ReadFile(d->files[1].path), para);
    EXPECT_EQ(d->files[0].total, 2);
    EXPECT_EQ(d->files[1].total, 2);
}

// Report 10 means accepted and 9 rejected. An empty device lock code accepts any command, matching
// is case-sensitive, an empty command lock code is rejected, and --fail rejects even when the lock
// code would pass.
TEST_F(DevSimNetns, CommandResultFollowsTheLockCode) {
    struct Case {
        std::string device_lockcode;  // empty: the device accepts any
        bool fail;
        std::string command_lockcode;
        uint16_t report;
    };
    const std::vector<Case> cases = {
        {"", false, "anything", 10}, {"abc123", false, "abc123", 10}, {"abc123", false, "ABC123", 9},
        {"abc123", false, "", 9},    {"", true, "abc123", 9},
    };
    std::vector<std::string> options = {"--devices", std::to_string(cases.size())};
    for (size_t i = 0; i < cases.size(); ++i) {
        // This test selects devices by MAC text with --for instead of by number.
        options.insert(options.end(), {"--for", DevSimMac(static_cast<int>(i + 1))});
        if (!cases[i].device_lockcode.empty())
            options.insert(options.end(), {"--lockcode", cases[i].device_lockcode});
        if (cases[i].fail)
            options.push_back("--fail");
    }
    ASSERT_TRUE(sim.Start(options));
    for (size_t i = 0; i < cases.size(); ++i) {
        const std::string mac = DevSimMac(static_cast<int>(i + 1));
        const std::string text = Command(cases[i].command_lockcode);
        // The whole command fits one segment: seq 1, total 1 and flag 2 for last.
        ASSERT_TRUE(port.Send(MakeFrame(MacOf(mac), port.mac(), 3, 11, 1, 1, 2,
                                        reinterpret_cast<const uint8_t*>(text.c_str()), text.size())));
        Bytes ack;
        ASSERT_TRUE(Expect(mac, 3, 4, &ack)) << "case " << i;
        EXPECT_EQ(U16(ack, 16), 1) << "case " << i;
        // After the acknowledgement, the device sends the report whose msg is the result.
        EXPECT_TRUE(Expect(mac, 3, cases[i].report)) << "case " << i;
    }
    DevSimState state;
    ASSERT_TRUE(sim.Stop(state));
    for (size_t i = 0; i < cases.size(); ++i) {
        const DevSimDevice* d = state.Find(DevSimMac(static_cast<int>(i + 1)));
        ASSERT_NE(d, nullptr);
        ASSERT_EQ(d->commands.size(), 1u) << "case " << i;
        EXPECT_EQ(d->commands[0].text, Command(cases[i].command_lockcode)) << "case " << i;
        EXPECT_EQ(d->commands[0].result, cases[i].report) << "case " << i;
    }
}

// In this mode every acknowledgement, of file segments and commands alike, carries 0xffff at 16
// instead of the segment's number.
TEST_F(DevSimNetns, AckFfffModeAcknowledgesEverySegmentWithFfff) {
    ASSERT_TRUE(sim.Start({"--ack-ffff"}));
    const std::string mac = DevSimMac(1);
    // 2500 bytes is three segments, each of which must be acknowledged with 0xffff.
    SendFile(mac, 1, Pattern(2500, 3), 1, 0xffff);
    ASSERT_TRUE(Expect(mac, 1, 6));
    const std::string text = Command("x");
    ASSERT_TRUE(port.Send(MakeFrame(MacOf(mac), port.mac(), 3, 11, 1, 1, 2,
                                    reinterpret_cast<const uint8_t*>(text.c_str()), text.size())));
    Bytes ack;
    ASSERT_TRUE(Expect(mac, 3, 4, &ack));
    EXPECT_EQ(U16(ack, 16), 0xffff);
}

// A quiet device must send nothing at all. The well-behaved third device is the barrier: the
// emulator handles frames in arrival order, so its answer arrives after anything the quiet ones
// would have sent.
TEST_F(DevSimNetns, QuietDevicesSendNothingButRecordWhatTheyGot) {
    // Device 1 is silent and device 2 runs with --drop 1; the dump below expects the silent device
    // to record frames and the lossy one to drop them all.
    ASSERT_TRUE(sim.Start({"--devices", "3", "--for", "1", "--silent", "--for", "2", "--drop", "1"}));
    const std::string quiet[] = {DevSimMac(1), DevSimMac(2)};
    const Bytes data = Pattern(100, 4);
    const std::string text = Command("x");
    ASSERT_TRUE(port.Send(Discovery()));
    for (const std::string& mac : quiet) {
        // Each quiet device gets three frames in all: the broadcast discovery, one single-segment
        // file and one command.
        ASSERT_TRUE(port.Send(MakeFrame(MacOf(mac), port.mac(), 1, 2, 1, 1, 2, data.data(), data.size())));
        ASSERT_TRUE(port.Send(MakeFrame(MacOf(mac), port.mac(), 3, 11, 1, 1, 2,
                                        reinterpret_cast<const uint8_t*>(text.c_str()), text.size())));
    }
    const std::string barrier = DevSimMac(3);
    ASSERT_TRUE(port.Send(MakeFrame(MacOf(barrier), port.mac(), 2, 3, 1, 1, 2, data.data(), data.size())));
    ASSERT_TRUE(Expect(barrier, 2, 4));
    // The barrier device also answers the broadcast discovery, so its frames may appear here; any
    // other sender is a quiet device that spoke.
    for (const Bytes& f : others) {
        EXPECT_EQ(MacTextOf(f, 6), barrier)
            << "a quiet device sent module " << U16(f, 14) << " msg " << U16(f, 18);
    }

    DevSimState state;
    // Dump reads the state while the emulator keeps running; Stop follows at the end.
    ASSERT_TRUE(sim.Dump(state));
    const DevSimDevice* silent = state.Find(quiet[0]);
    const DevSimDevice* lossy = state.Find(quiet[1]);
    ASSERT_TRUE(silent && lossy);
    EXPECT_EQ(silent->frames, 3u);
    EXPECT_EQ(silent->files.size(), 1u);
    EXPECT_EQ(silent->commands.size(), 1u);
    EXPECT_EQ(silent->answers_sent + silent->acks_sent + silent->reports_sent, 0u);
    EXPECT_EQ(lossy->frames, 3u);
    EXPECT_EQ(lossy->dropped, 3u);
    EXPECT_TRUE(lossy->files.empty());
    EXPECT_TRUE(lossy->commands.empty());
    ASSERT_TRUE(sim.Stop(state));
}

// One device is fed a resend, a gap, a misflagged short segment and a short frame, and the dump
// must list each.
TEST_F(DevSimNetns, DumpShowsRetransmissionsViolationsAndUnfinishedPayloads) {
    ASSERT_TRUE(sim.Start({}));
    const std::string mac = DevSimMac(1);
    const Bytes full = Pattern(1024, 5);
    auto segment = [&](uint16_t seq, uint16_t flag, size_t len) {
        return MakeFrame(MacOf(mac), port.mac(), 1, 2, seq, 1, flag, full.data(), len);
    };
    ASSERT_TRUE(port.Send(segment(1, 1, 1024)));
    ASSERT_TRUE(Expect(mac, 1, 4));
    // The same seq again counts as a retransmission and is acknowledged again.
    ASSERT_TRUE(port.Send(segment(1, 1, 1024)));  // the tool resending after a lost ack
    ASSERT_TRUE(Expect(mac, 1, 4));
    // Seq 3 after 1 skips 2; if it were acknowledged, the next acknowledgement read below would
    // carry 3 and fail.
    ASSERT_TRUE(port.Send(segment(3, 0, 1024)));  // a gap: not acknowledged
    // Flag 1 on a second segment and 1000 bytes short of a full segment without the last flag each
    // count as a violation, yet the segment is still taken.
    ASSERT_TRUE(port.Send(segment(2, 1, 1000)));  // flagged first and short, yet the next in order
    Bytes ack;
    ASSERT_TRUE(Expect(mac, 1, 4, &ack));
    // Expect returns the first acknowledgement after the gap, so a 2 here shows seq 3 got none.
    EXPECT_EQ(U16(ack, 16), 2) << "the gap was acknowledged";
    // A discovery request cut to 600 bytes is still answered but recorded as a violation.
    Bytes cut = MakeFrame(MacOf(mac), port.mac(), 0, 1);
    cut.resize(600);
    ASSERT_TRUE(port.Send(cut));
    ASSERT_TRUE(Expect(mac, 0, 4));

    DevSimState state;
    ASSERT_TRUE(sim.Dump(state));
    const DevSimDevice* d = state.Find(mac);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->retransmissions, 1u);
    EXPECT_EQ(d->segments, 2u);
    ASSERT_EQ(d->partial.size(), 1u);
    EXPECT_EQ(d->partial[0].segments, 2u);
    // The unfinished payload holds segment 1's 1024 bytes plus segment 2's 1000: 2024. No last
    // flag arrived, so no file is saved.
    EXPECT_EQ(d->partial[0].size, 2024u);
    EXPECT_TRUE(d->files.empty());
    const std::vector<std::string> expected = {"out of order", "flagged first", "not the last",
                                               "frame of 600 bytes"};
    for (const std::string& text : expected) {
        EXPECT_TRUE(std::any_of(d->violations.begin(), d->violations.end(),
                                [&](const std::string& v) { return v.find(text) != std::string::npos; }))
            << "no violation mentioning \"" << text << "\"";
    }
    EXPECT_EQ(d->violation_count, d->violations.size());
    ASSERT_TRUE(sim.Stop(state));
}

// Device 1 delays its discovery answer and acknowledgements by 300 ms, and device 3 answers
// discovery twice.
TEST_F(DevSimNetns, DelaysReorderRepliesAndDoubleAnswersDiffer) {
    ASSERT_TRUE(sim.Start({"--devices", "3", "--for", "1", "--discover-delay", "300", "--ack-delay", "300",
                           "--for", "3", "--discover-twice"}));
    ASSERT_TRUE(port.Send(Discovery()));
    std::vector<std::pair<std::string, std::string>> answers;  // MAC, SSID 2.4 GHz
    Bytes f;
    while (answers.size() < 4 && port.Receive(f, kWaitMs))
        answers.emplace_back(MacTextOf(f, 6), Slot(f, 22, 34));
    ASSERT_EQ(answers.size(), 4u);
    // With device 1 held back, device 2 answers first and device 3 twice; the second answer's SSID
    // gets #2 appended.
    EXPECT_EQ(answers[0].first, DevSimMac(2));
    EXPECT_EQ(answers[1].first, DevSimMac(3));
    EXPECT_EQ(answers[2].first, DevSimMac(3));
    EXPECT_EQ(answers[2].second, answers[1].second + "#2");
    EXPECT_EQ(answers[3].first, DevSimMac(1)) << "the delayed answer came early";

    const Bytes data = Pattern(10, 6);
    for (int n : {1, 2}) {
        ASSERT_TRUE(
            port.Send(MakeFrame(MacOf(DevSimMac(n)), port.mac(), 2, 3, 1, 1, 2, data.data(), data.size())));
    }
    // Acknowledgements are requested from device 1 first, but its 300 ms delay lets device 2's
    // arrive first.
    ASSERT_TRUE(port.Receive(f, kWaitMs));
    EXPECT_EQ(MacTextOf(f, 6), DevSimMac(2)) << "the delayed acknowledgement came first";
}

// Many devices at once: nothing may be lost between the emulator's socket and its batched sends.
TEST_F(DevSimNetns, ThousandDevicesAnswerOneDiscoveryAndOneCommandEach) {
    const int count = 1000;
    ASSERT_TRUE(sim.Start({"--devices", std::to_string(count)}));
    ASSERT_TRUE(port.Send(Discovery()));
    std::set<std::string> answered;
    Bytes f;
    // Frames other than discovery answers are skipped; the loop ends once all devices answered or
    // a receive timed out.
    while (answered.size() < static_cast<size_t>(count) && port.Receive(f, kWaitMs)) {
        if (U16(f, 14) == 0 && U16(f, 18) == 4)
            answered.insert(MacTextOf(f, 6));
    }
    ASSERT_EQ(answered.size(), static_cast<size_t>(count));

    const std::string text = Command("k");
    for (int n = 1; n <= count; ++n) {
        ASSERT_TRUE(port.Send(MakeFrame(MacOf(DevSimMac(n)), port.mac(), 3, 11, 1, 1, 2,
                                        reinterpret_cast<const uint8_t*>(text.c_str()), text.size())));
    }
    std::set<std::string> acked, reported;
    while ((acked.size() < static_cast<size_t>(count) || reported.size() < static_cast<size_t>(count)) &&
           port.Receive(f, kWaitMs)) {
        // Only module 3 frames count; msg 4 is an acknowledgement and any other msg in that module
        // is counted as a report.
        if (U16(f, 14) != 3)
            continue;
        (U16(f, 18) == 4 ? acked : reported).insert(MacTextOf(f, 6));
    }
    EXPECT_EQ(acked.size(), static_cast<size_t>(count));
    EXPECT_EQ(reported.size(), static_cast<size_t>(count));

    DevSimState state;
    ASSERT_TRUE(sim.Stop(state));
    EXPECT_EQ(state.send_errors, 0u);
    for (const DevSimDevice& d : state.devices)
        ASSERT_EQ(d.commands.size(), 1u) << d.mac;
}

// Each device has one segment in flight at a time; the next goes out only after the previous one's
// acknowledgement, so 100 transfers of 256 segments interleave.
TEST_F(DevSimNetns, HundredDevicesReceiveLargePayloadsInParallel) {
    const int count = 100;
    const size_t size = 256 * 1024;
    ASSERT_TRUE(sim.Start({"--devices", std::to_string(count)}));
    std::vector<Bytes> payloads;
    std::vector<size_t> sent(count, 0);  // bytes sent and acknowledged per device
    std::vector<uint16_t> seq(count, 0);
    auto send_next = [&](int i) {
        const size_t len = std::min<size_t>(1024, size - sent[i]);
        // Last takes precedence over first, the same order SendFile uses.
        const uint16_t flag = sent[i] + len == size ? 2 : sent[i] == 0 ? 1 : 0;
        ++seq[i];
        return port.Send(MakeFrame(MacOf(DevSimMac(i + 1)), port.mac(), 2, 3, seq[i], 1, flag,
                                   payloads[i].data() + sent[i], len));
    };
    // The first segment for every device goes out before any acknowledgement is read.
    for (int i = 0; i < count; ++i) {
        payloads.push_back(Pattern(size, static_cast<uint8_t>(i)));
        ASSERT_TRUE(send_next(i));
    }
    int finished = 0, reports = 0;
    Bytes f;
    while ((finished < count || reports < count) && port.Receive(f, kWaitMs)) {
        // The device index is the last MAC byte minus one; the assertion below rejects any frame
        // whose byte falls outside 1..count.
        const int i = static_cast<int>(MacOf(MacTextOf(f, 6))[5]) - 1;
        ASSERT_TRUE(i >= 0 && i < count) << MacTextOf(f, 6);
        if (U16(f, 18) == 8) {
            ++reports;
            continue;
        }
        ASSERT_EQ(U16(f, 18), 4);
        ASSERT_EQ(U16(f, 16), seq[i]) << "device " << i + 1;
        // The acknowledged segment's length is recomputed the same way send_next chose it, since
        // only one segment per device is outstanding.
        sent[i] += std::min<size_t>(1024, size - sent[i]);
        if (sent[i] == size) {
            ++finished;
        } else {
            ASSERT_TRUE(send_next(i));
        }
    }
    ASSERT_EQ(finished, count);
    ASSERT_EQ(reports, count);

    DevSimState state;
    ASSERT_TRUE(sim.Stop(state));
    for (int i = 0; i < count; ++i) {
        const DevSimDevice* d = state.Find(DevSimMac(i + 1));
        ASSERT_NE(d, nullptr);
        ASSERT_EQ(d->files.size(), 1u) << d->mac;
        EXPECT_EQ(d->files[0].sha256, devsim::Sha256::HexOf(payloads[i].data(), size)) << d->mac;
        EXPECT_EQ(d->violation_count, 0u) << d->mac;
    }
}

// What happens to the emulator's interface while it runs. Each case gets a veth pair of its own,
// so that the namespace's provix0/provix1 stay for the other cases.
struct LinkCase {
    const char* name;
    // The string is passed to the shell after "ip ", so a second command after && must carry its
    // own "ip".
    const char* command;  // run on the pair provix2 (test side) <-> provix3 (emulator side)
    bool ends;            // devsim must end by itself; otherwise it must keep serving
};

// Lets gtest print a case by its name instead of raw bytes.
void PrintTo(const LinkCase& c, std::ostream* os) {
    *os << c.name;
}

// A separate veth pair per case, created in SetUp and removed in TearDown, with the test port on
// provix2.
class DevSimLinkLoss : public ::testing::TestWithParam<LinkCase> {
protected:
    void SetUp() override {
        if (!RequireNetns())
            return;
        ASSERT_EQ(Ip("link add provix2 type veth peer name provix3"), 0);
        ASSERT_EQ(Ip("link set provix2 up"), 0);
        ASSERT_EQ(Ip("link set provix3 up"), 0);
        ASSERT_TRUE(port.Open("provix2"));
    }
    // Deleting one end of a veth pair removes both; stderr is dropped because the cases that
    // delete a link leave nothing to remove.
    void TearDown() override { Ip("link del provix2 2>/dev/null"); }

    // Runs through the shell, so exit status 0 means every command in the string succeeded.
    static int Ip(const std::string& args) { return std::system(("ip " + args).c_str()); }

    // The device's discovery answer. Resent a few times: the test side's queue may drop frames
    // until the kernel has noticed that the link is back.
    bool Discover() {
        const Bytes request = MakeFrame({0xff, 0xff, 0xff, 0xff, 0xff, 0xff}, port.mac(), 0, 1);
        // Up to ten sends, each followed by reads that wait up to 500 ms until one times out,
        // before giving up.
        for (int attempt = 0; attempt < 10; ++attempt) {
            if (!port.Send(request))
                return false;
            Bytes f;
            while (port.Receive(f, kWaitMs / 10)) {
                if (MacTextOf(f, 6) == DevSimMac(1) && U16(f, 14) == 0 && U16(f, 18) == 4)
                    return true;
            }
        }
        return false;
    }

    TestPort port;
    DevSim sim;
};

TEST_P(DevSimLinkLoss, EndsWhenTheInterfaceIsGoneAndServesThroughADownUp) {
    const LinkCase& c = GetParam();
    ASSERT_TRUE(sim.Start({"--interface", "provix3"}));
    ASSERT_TRUE(Discover());
    // The change to the link happens while the emulator is running and has already answered once.
    ASSERT_EQ(Ip(c.command), 0);

    DevSimState state;
    if (c.ends) {
        int exit_code = -1;
        ASSERT_TRUE(sim.WaitForExit(exit_code, state));
        // Losing the interface ends the emulator with exit code 1, and its final dump is still
        // read.
        EXPECT_EQ(exit_code, 1);
        // The final dump still tells what the device got before the loss.
        ASSERT_NE(state.Find(DevSimMac(1)), nullptr);
        EXPECT_GE(state.Find(DevSimMac(1))->discover_requests, 1u);
        return;
    }
    // After a down and up the same emulator process must answer again without being restarted.
    ASSERT_TRUE(Discover()) << "no answer after: " << c.command;
    ASSERT_TRUE(sim.Stop(state));
    const DevSimDevice* d = state.Find(DevSimMac(1));
    ASSERT_NE(d, nullptr);
    // Discover may resend, so there are at least two requests, and every one received must have
    // been answered.
    EXPECT_GE(d->discover_requests, 2u);
    EXPECT_EQ(d->answers_sent, d->discover_requests);
}

// The name function gives each case a readable test name taken from LinkCase::name.
INSTANTIATE_TEST_SUITE_P(
    Links, DevSimLinkLoss,
    ::testing::Values(LinkCase{"PeerDeleted", "link del provix3", true},
                      LinkCase{"AdapterSideDeleted", "link del provix2", true},
                      // Down first: the socket has reported its error and is silent when the
                      // deletion comes.
                      LinkCase{"DeletedWhileDown", "link set provix3 down && ip link del provix3", true},
                      LinkCase{"DownAndUpAgain", "link set provix3 down && ip link set provix3 up", false}),
    [](const ::testing::TestParamInfo<LinkCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace provix::test
