/*
 * Exercises the simulated device together with its SHA-256 and sequence helpers. A test builds
 * wire frames and passes them to SimDevice::OnFrame, which appends Reply entries
 * (acknowledgements, reports, discovery answers) with their delays. The test then reads what the
 * device kept: finished payload files with size and digest, recorded commands, counters, and the
 * protocol violations it noted. BuildReply turns a queued Reply into frame bytes. Where a test
 * passes now_us, time is in microseconds and decides restarts, plug-in and unplug.
 */
#include "Sha256.h"
#include "SimDevice.h"
#include "SimFrame.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace provix::devsim {
namespace {

const Mac kDevice{0x02, 0x50, 0x00, 0x00, 0x00, 0x01};
const Mac kTool{0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f};

// Builds a segment from kTool to kDevice, with the message chosen by the module. The payload bytes
// depend on seq and salt, so the same seq with another salt carries other data. Only up to
// kSegmentSize bytes are filled even when len claims more, as in the oversized case.
std::vector<uint8_t> Segment(uint16_t module, uint16_t seq, uint16_t flag, uint16_t len, uint8_t salt = 0,
                             uint16_t total = 1) {
    std::vector<uint8_t> f(kFrameSize);
    BuildHeader(f.data(), kDevice, kTool, module, module == kModulePara ? kMsgParaData : kMsgLogoData, seq,
                total);
    PutU16(f.data(), kOffSegFlag, flag);
    PutU16(f.data(), kOffDataLen, len);
    for (size_t i = 0; i < std::min<size_t>(len, kSegmentSize); ++i) {
        f[kOffData + i] = static_cast<uint8_t>(i * 7 + seq + salt);
    }
    return f;
}

std::vector<uint8_t> CommandFrame(const std::string& text, uint16_t seq = 1, uint16_t flag = kSegLast,
                                  bool nul = true) {
    std::vector<uint8_t> f(kFrameSize);
    BuildHeader(f.data(), kDevice, kTool, kModuleJson, kMsgJsonCmd, seq, 1);
    PutU16(f.data(), kOffSegFlag, flag);
    std::memcpy(f.data() + kOffData, text.data(), std::min(text.size(), kSegmentSize));
    // The vector starts zeroed, so the text is NUL-terminated unless this puts an 'x' straight
    // after it.
    if (!nul && text.size() < kSegmentSize)
        f[kOffData + text.size()] = 'x';
    // A text longer than one segment is cut to kSegmentSize, and the length field records the cut
    // length.
    PutU16(f.data(), kOffDataLen, static_cast<uint16_t>(std::min(text.size(), kSegmentSize)));
    return f;
}

// wire_len lets a test report a shorter frame than the buffer holds.
std::vector<Reply> Feed(SimDevice& device, const std::vector<uint8_t>& frame, size_t wire_len = kFrameSize) {
    std::vector<Reply> out;
    device.OnFrame(frame.data(), wire_len, out);
    return out;
}

bool HasViolation(const SimDevice& device, const std::string& text) {
    // Matches any violation containing text, so a test need only name a telling part.
    return std::any_of(device.violations().begin(), device.violations().end(),
                       [&](const std::string& v) { return v.find(text) != std::string::npos; });
}

TEST(Sha256, KnownDigests) {
    struct Case {
        std::string input;
        const char* digest;
    };
    // Well-known SHA-256 vectors: the empty input, "abc", and a 56-byte message that pads to two
    // blocks.
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Sha256::HexOf(reinterpret_cast<const uint8_t*>(c.input.data()), c.input.size()), c.digest)
            << '"' << c.input << '"';
    }
}

TEST(Sha256, PiecewiseUpdatesMatchOneShot) {
    std::vector<uint8_t> data(5000);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 31 + 7);
    const std::string whole = Sha256::HexOf(data.data(), data.size());
    // Piece sizes sit around the 64-byte block and the 55-byte limit past which padding needs a
    // further block, so partial-block buffering is covered.
    for (size_t piece : {1u, 3u, 55u, 63u, 64u, 65u, 1000u}) {
        Sha256 sha;
        for (size_t pos = 0; pos < data.size(); pos += piece)
            sha.Update(data.data() + pos, std::min(piece, data.size() - pos));
        const auto digest = sha.Finish();
        EXPECT_EQ(ToHex(digest.data(), digest.size()), whole) << "pieces of " << piece;
    }
}

TEST(SeqForSegment, WrapsToFfffNeverZero) {
    // A segment number n maps to its low 16 bits, with 0 replaced by 0xffff. So 65536 and 131072
    // give 0xffff, 65537 gives 1, and seq is never zero.
    const std::pair<uint64_t, uint16_t> cases[] = {
        {1, 1}, {65535, 65535}, {65536, 0xffff}, {65537, 1}, {131072, 0xffff}};
    for (const auto& [n, seq] : cases)
        EXPECT_EQ(SeqForSegment(n), seq) << "segment " << n;
}

struct Step {
    uint16_t seq;
    // Segment flag as the scenarios use it: 1 first, 0 middle, 2 last. A payload in a single
    // segment is flagged last.
    uint16_t flag;
    uint16_t len;
    // Whether an acknowledgement for this seq must come back to the tool.
    bool acked;
    uint8_t salt = 0;
    // The total-segment count written into the header.
    uint16_t total = 1;
};

struct Scenario {
    const char* name;
    std::vector<Step> steps;
    size_t files;
    uint64_t last_size;  // size of the last finished payload
    // Segments resent with the seq just received.
    uint64_t retransmissions;
    // Older seqs arriving after a later one.
    uint64_t duplicates;
    size_t reports;
    std::vector<std::string> violations;  // each must appear; none other allowed when empty
};

class Reassembly : public ::testing::TestWithParam<Scenario> {};

TEST_P(Reassembly, AcksCountsAndViolations) {
    const Scenario& s = GetParam();
    // The fourth argument seeds the device's random drops, as the drop test shows. Using one seed
    // everywhere keeps runs repeatable.
    SimDevice device(kDevice, 1, Behaviour{}, 1, "");
    size_t reports = 0;
    for (size_t i = 0; i < s.steps.size(); ++i) {
        const Step& step = s.steps[i];
        const auto out =
            Feed(device, Segment(kModulePara, step.seq, step.flag, step.len, step.salt, step.total));
        // An ack counts only if it is for the para module, carries the reply message, echoes this
        // segment's seq and goes to the tool.
        const bool acked = std::any_of(out.begin(), out.end(), [&](const Reply& r) {
            return r.kind == Reply::kAck && r.module == kModulePara && r.msg == kMsgReply &&
                   r.seq == step.seq && r.dst == kTool;
        });
        EXPECT_EQ(acked, step.acked) << "step " << i;
        reports +=
            std::count_if(out.begin(), out.end(), [](const Reply& r) { return r.kind == Reply::kReport; });
    }
    ASSERT_EQ(device.files().size(), s.files);
    if (s.files) {
        EXPECT_EQ(device.files().back().size, s.last_size);
    }
    EXPECT_EQ(device.counters().retransmissions, s.retransmissions);
    EXPECT_EQ(device.counters().duplicates, s.duplicates);
    EXPECT_EQ(reports, s.reports);
    if (s.violations.empty()) {
        EXPECT_TRUE(device.violations().empty()) << device.violations().front();
    }
    for (const std::string& v : s.violations)
        EXPECT_TRUE(HasViolation(device, v)) << "missing: " << v;
}

// Worked sizes: Clean gives 1024 + 1024 + 952 = 3000. A resent first segment is acked and kept
// once, giving 1024 + 5. A gap segment (3 after 1) is neither acked nor kept, giving 1024 + 10. A
// new first segment mid-payload drops what came before, leaving 10 bytes. A segment over 1024
// bytes or with flag 7 gets no ack and no report. A small payload resent with the same data is a
// retransmission with one file; with new data it makes a second file. A short non-last segment or
// a changed total is noted, but the data is kept.
INSTANTIATE_TEST_SUITE_P(
    Segments, Reassembly,
    ::testing::Values(
        Scenario{"Clean", {{1, 1, 1024, true}, {2, 0, 1024, true}, {3, 2, 952, true}}, 1, 3000, 0, 0, 1, {}},
        Scenario{"EmptyPayload", {{1, 2, 0, true}}, 1, 0, 0, 0, 1, {}},
        Scenario{"RetransmittedSegment",
                 {{1, 1, 1024, true}, {1, 1, 1024, true}, {2, 2, 5, true}},
                 1,
                 1029,
                 1,
                 0,
                 1,
                 {}},
        Scenario{"RetransmissionWithOtherData",
                 {{1, 1, 1024, true}, {1, 1, 1024, true, 9}},
                 0,
                 0,
                 1,
                 0,
                 0,
                 {"differs"}},
        Scenario{"GapIsNotAcknowledged",
                 {{1, 1, 1024, true}, {3, 0, 1024, false}, {2, 2, 10, true}},
                 1,
                 1034,
                 0,
                 0,
                 1,
                 {"out of order (expected 2)"}},
        Scenario{"OlderSegmentRepeated",
                 {{1, 1, 1024, true}, {2, 0, 1024, true}, {3, 0, 1024, true}, {2, 0, 1024, true}},
                 0,
                 0,
                 0,
                 1,
                 0,
                 {"older segment"}},
        Scenario{"RestartMidPayload",
                 {{1, 1, 1024, true}, {2, 0, 1024, true}, {1, 2, 10, true}},
                 1,
                 10,
                 0,
                 0,
                 1,
                 {"new payload started after 2"}},
        Scenario{"FirstFlaggedMiddle",
                 {{1, 0, 1024, true}, {2, 2, 1, true}},
                 1,
                 1025,
                 0,
                 0,
                 1,
                 {"flagged as middle"}},
        Scenario{"ShortSegmentBeforeTheLast",
                 {{1, 1, 100, true}, {2, 2, 100, true}},
                 1,
                 200,
                 0,
                 0,
                 1,
                 {"not the last"}},
        Scenario{"OversizedDataLen", {{1, 2, 1500, false}}, 0, 0, 0, 0, 0, {"exceeds 1024"}},
        Scenario{
            "FinalSegmentResentAfterCompletion", {{1, 2, 10, true}, {1, 2, 10, true}}, 1, 10, 1, 0, 2, {}},
        Scenario{"SameSmallPayloadWithNewData", {{1, 2, 10, true}, {1, 2, 10, true, 4}}, 2, 10, 0, 0, 2, {}},
        Scenario{"TotalChanges",
                 {{1, 1, 1024, true, 0, 2}, {2, 2, 3, true, 0, 1}},
                 1,
                 1027,
                 0,
                 0,
                 1,
                 {"total changed from 2 to 1"}},
        Scenario{"TotalZero", {{1, 2, 3, true, 0, 0}}, 1, 3, 0, 0, 1, {"total 0"}},
        Scenario{"UnknownFlag", {{1, 7, 3, true}}, 0, 0, 0, 0, 0, {"unknown seg_flag 7"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Sends 65538 segments, so seq wraps past 0xffff back to 1. Every segment must be acked with its
// own seq, and the file must be whole at 65537 * 1024 + 17 bytes.
TEST(SimDevice, PayloadBeyondSixtyFiveThousandSegmentsWrapsItsSeq) {
    SimDevice device(kDevice, 1, Behaviour{}, 1, "");
    const uint64_t count = 65538;
    Sha256 sha;
    for (uint64_t n = 1; n <= count; ++n) {
        const uint16_t seq = SeqForSegment(n);
        // n % 251 salts the data, so segments sharing a seq carry different bytes and a misplaced
        // segment would change the digest.
        const auto frame = Segment(kModuleLogo, seq,
                                   n == 1       ? kSegFirst
                                   : n == count ? kSegLast
                                                : kSegMiddle,
                                   n == count ? 17 : 1024, static_cast<uint8_t>(n % 251));
        // The digest covers exactly the bytes each segment declares.
        sha.Update(frame.data() + kOffData, n == count ? 17 : 1024);
        const auto out = Feed(device, frame);
        ASSERT_FALSE(out.empty()) << "segment " << n << " not acknowledged";
        ASSERT_EQ(out[0].seq, seq) << "segment " << n;
    }
    ASSERT_EQ(device.files().size(), 1u);
    EXPECT_EQ(device.files()[0].segments, count);
    EXPECT_EQ(device.files()[0].size, (count - 1) * 1024 + 17);
    const auto digest = sha.Finish();
    EXPECT_EQ(device.files()[0].sha256, ToHex(digest.data(), digest.size()));
    EXPECT_TRUE(device.violations().empty()) << device.violations().front();
}

TEST(SimDevice, BehaviourShapesTheReplies) {
    struct Case {
        const char* name;
        Behaviour behaviour;
        std::vector<Reply::Kind> kinds;  // replies to one one-segment logo payload
        uint16_t ack_seq;
        uint16_t report_msg;
        uint32_t ack_delay;
        uint32_t report_delay;
    };
    Behaviour delayed;
    // The report delay is counted from the acknowledgement, so 40 + 15 gives the expected 55.
    delayed.ack_delay_ms = 40;
    delayed.report_delay_ms = 15;
    Behaviour ffff;
    // With ack_ffff the ack carries seq 0xffff instead of the segment's 1.
    ffff.ack_ffff = true;
    Behaviour fail;
    fail.fail = true;
    Behaviour quiet;
    quiet.silent = true;
    Behaviour ack_only;
    ack_only.no_report = true;
    Behaviour no_ack;
    no_ack.no_ack = true;
    // Each case sends one 20-byte logo payload in a single segment. Silent sends nothing,
    // no_report sends only the ack, and no_ack sends only the report, with no delay.
    const Case cases[] = {
        {"plain", Behaviour{}, {Reply::kAck, Reply::kReport}, 1, kMsgLogoSuccess, 0, 0},
        {"delayed", delayed, {Reply::kAck, Reply::kReport}, 1, kMsgLogoSuccess, 40, 55},
        {"ffff", ffff, {Reply::kAck, Reply::kReport}, 0xffff, kMsgLogoSuccess, 0, 0},
        {"fail", fail, {Reply::kAck, Reply::kReport}, 1, kMsgLogoFail, 0, 0},
        {"silent", quiet, {}, 0, 0, 0, 0},
        {"no-report", ack_only, {Reply::kAck}, 1, 0, 0, 0},
        {"no-ack", no_ack, {Reply::kReport}, 0, kMsgLogoSuccess, 0, 0},
    };
    for (const Case& c : cases) {
        SimDevice device(kDevice, 1, c.behaviour, 1, "");
        const auto out = Feed(device, Segment(kModuleLogo, 1, kSegLast, 20));
        ASSERT_EQ(out.size(), c.kinds.size()) << c.name;
        for (size_t i = 0; i < out.size(); ++i) {
            EXPECT_EQ(out[i].kind, c.kinds[i]) << c.name;
            if (out[i].kind == Reply::kAck) {
                EXPECT_EQ(out[i].seq, c.ack_seq) << c.name;
                EXPECT_EQ(out[i].delay_ms, c.ack_delay) << c.name;
            } else {
                EXPECT_EQ(out[i].msg, c.report_msg) << c.name;
                EXPECT_EQ(out[i].delay_ms, c.report_delay) << c.name;
            }
        }
        // Whatever it sends, the device keeps what it received.
        EXPECT_EQ(device.files().size(), 1u) << c.name;
    }
}

// A forger: success is reported after the first of three segments, and nothing is acknowledged.
TEST(SimDevice, EarlyReportComesAfterTheFirstSegmentOnly) {
    Behaviour forger;
    forger.no_ack = true;
    // The first segment draws a success report and nothing else, and later segments draw nothing.
    // Without a last segment no file is kept.
    forger.early_report = true;
    SimDevice device(kDevice, 1, forger, 1, "");
    auto out = Feed(device, Segment(kModulePara, 1, kSegFirst, 1024));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].kind, Reply::kReport);
    EXPECT_EQ(out[0].msg, kMsgParaSuccess);
    EXPECT_TRUE(Feed(device, Segment(kModulePara, 2, kSegMiddle, 1024)).empty());
    EXPECT_TRUE(device.files().empty());
}

// A forger on the segment: a success goes out with the acknowledgement of the last segment (or the
// command), before the device's own report, whatever that says.
TEST(SimDevice, ForgedSuccessPrecedesTheDevicesOwnReport) {
    Behaviour forged;
    forged.forge_success = true;
    forged.fail = true;
    forged.ack_delay_ms = 10;
    forged.report_delay_ms = 300;
    SimDevice device(kDevice, 1, forged, 1, "");
    const auto file = Feed(device, Segment(kModuleLogo, 1, kSegLast, 20));
    // The ack comes at 10 ms and the forged success at the same 10 ms. The device's own fail
    // report follows at 10 + 300 = 310 ms.
    ASSERT_EQ(file.size(), 3u);
    EXPECT_EQ(file[0].kind, Reply::kAck);
    EXPECT_EQ(file[1].kind, Reply::kReport);
    EXPECT_EQ(file[1].msg, kMsgLogoSuccess);
    EXPECT_EQ(file[1].delay_ms, 10u);
    EXPECT_EQ(file[2].kind, Reply::kReport);
    EXPECT_EQ(file[2].msg, kMsgLogoFail);
    EXPECT_EQ(file[2].delay_ms, 310u);
    // Nothing is forged for a segment that is not the last.
    EXPECT_EQ(Feed(device, Segment(kModulePara, 1, kSegFirst, 1024)).size(), 1u);
}

TEST(SimDevice, DiscoveryAnswersAndRequestChecks) {
    Behaviour twice;
    twice.discover_twice = true;
    twice.discover_delay_ms = 250;
    // With 7 as the device's second constructor argument, this pattern gives "7-000001" for the
    // first answer. discover_twice sends a second answer whose SSID carries "#2".
    twice.ssid2 = "{n}-{tail}";
    SimDevice device(kDevice, 7, twice, 1, "");
    std::vector<uint8_t> request(kFrameSize);
    BuildHeader(request.data(), kBroadcast, kTool, kModuleDiscover, kMsgDiscover, 0, 0);
    auto out = Feed(device, request);
    ASSERT_EQ(out.size(), 2u);
    // Only the first answer's delay is checked, at 250 ms.
    EXPECT_EQ(out[0].delay_ms, 250u);
    std::vector<uint8_t> first(kFrameSize), second(kFrameSize);
    device.BuildReply(out[0], first.data());
    device.BuildReply(out[1], second.data());
    EXPECT_EQ(GetMac(first.data(), kOffDst), kTool);
    EXPECT_EQ(GetMac(first.data(), kOffSrc), kDevice);
    EXPECT_EQ(GetU16(first.data(), kOffMsg), kMsgReply);
    EXPECT_EQ(GetInfoText(first.data(), kSlotSsid2), "7-000001");
    EXPECT_EQ(GetInfoText(second.data(), kSlotSsid2), "7-000001#2");
    EXPECT_TRUE(device.violations().empty());

    // Stray bytes in a request mean the tool built it wrongly.
    request[kOffTotal + 1] = 1;
    // Byte kOffTotal + 1 is now non-zero, which the violation names as offset 21. A request must
    // be zero there.
    Feed(device, request);
    EXPECT_TRUE(HasViolation(device, "non-zero byte at offset 21"));
}

// A one-segment configuration file carrying `text`.
std::vector<uint8_t> ConfigFrame(const std::string& text) {
    // The text must fit in one segment.
    std::vector<uint8_t> f(kFrameSize);
    BuildHeader(f.data(), kDevice, kTool, kModulePara, kMsgParaData, 1, 1);
    PutU16(f.data(), kOffSegFlag, kSegLast);
    PutU16(f.data(), kOffDataLen, static_cast<uint16_t>(text.size()));
    std::memcpy(f.data() + kOffData, text.data(), text.size());
    return f;
}

// The Wi-Fi texts of the device's answer at `now_us`, or nothing when it does not answer then.
std::optional<std::array<std::string, 4>> AnswerAt(SimDevice& device, uint64_t now_us) {
    std::vector<uint8_t> request(kFrameSize);
    BuildHeader(request.data(), kBroadcast, kTool, kModuleDiscover, kMsgDiscover, 0, 0);
    std::vector<Reply> out;
    // Only out[0] is built, so with discover_twice only the first answer is read.
    device.OnFrame(request.data(), request.size(), out, now_us);
    if (out.empty())
        return std::nullopt;
    std::vector<uint8_t> answer(kFrameSize);
    device.BuildReply(out[0], answer.data());
    return std::array<std::string, 4>{
        GetInfoText(answer.data(), kSlotSsid2), GetInfoText(answer.data(), kSlotSsid5),
        GetInfoText(answer.data(), kSlotKey2), GetInfoText(answer.data(), kSlotKey5)};
}

// SSID and WLAN_WPA_PSK set the 5 GHz values, and WLAN1_SSID and WLAN1_WPA_PSK set the 2.4 GHz
// ones, as the dual-band case shows. &amp; is read back as &.
const std::string kDualConfig =
    "<Value Name=\"SSID\" Value=\"five&amp;co\"/>\n<Value Name=\"WLAN_WPA_PSK\" Value=\"key5key5\"/>\n"
    "<Value Name=\"WLAN1_SSID\" Value=\"two\"/>\n<Value Name=\"WLAN1_WPA_PSK\" Value=\"key2key2\"/>\n";

// After applying a configuration the device restarts (silent), then answers with its Wi-Fi values.
TEST(SimDevice, AppliedConfigurationRestartsWithItsWifiValues) {
    // Lower-case ssid appears twice. The first sets the 2.4 GHz SSID and the later one has no
    // effect, while every other value keeps the device's default.
    const std::string single =
        "<Value Name=\"ssid\" Value=\"one\"/>\n<Value Name=\"ssid\" Value=\"later\"/>\n";
    struct Case {
        const char* what;
        std::string config;
        Behaviour behaviour;
        std::array<std::string, 4> after;  // answered after the restart
    };
    Behaviour restart;
    restart.restart_ms = 5000;
    // The configuration is applied at 1 s, reported 100 ms later, and followed by a 5 s restart.
    // The device is silent until 6.1 s, so 6.099 s gets no answer and 6.1 s does.
    restart.report_delay_ms = 100;
    Behaviour wrong = restart;
    // apply_wrong makes the device come back with "-wrong" added to its 2.4 GHz SSID.
    wrong.apply_wrong = true;
    const Case cases[] = {
        {"dual band", kDualConfig, restart, {"two", "five&co", "key2key2", "key5key5"}},
        {"single band: the first ssid; the rest as before",
         single,
         restart,
         {"one", "SIM_000001_5G", "key0250000000012", "key0250000000015"}},
        {"a wrong value comes back", kDualConfig, wrong, {"two-wrong", "five&co", "key2key2", "key5key5"}},
    };
    for (const Case& c : cases) {
        SimDevice device(kDevice, 1, c.behaviour, 1, "");
        std::vector<Reply> out;
        device.OnFrame(ConfigFrame(c.config).data(), kFrameSize, out, 1'000'000);
        ASSERT_EQ(device.files().size(), 1u) << c.what;
        EXPECT_FALSE(AnswerAt(device, 1'000'000 + 5'099'000)) << c.what << ": still restarting";
        EXPECT_EQ(AnswerAt(device, 1'000'000 + 5'100'000), c.after) << c.what;
    }

    Behaviour gone;
    gone.gone_after_apply = true;
    SimDevice device(kDevice, 1, gone, 1, "");
    // gone_after_apply answers until a configuration is applied, then never again.
    EXPECT_TRUE(AnswerAt(device, 0)) << "answers before it applied anything";
    std::vector<Reply> out;
    device.OnFrame(ConfigFrame(kDualConfig).data(), kFrameSize, out, 1'000'000);
    EXPECT_FALSE(AnswerAt(device, 100'000'000));

    Behaviour failing;
    failing.fail = true;
    SimDevice refused(kDevice, 1, failing, 1, "");
    refused.OnFrame(ConfigFrame(kDualConfig).data(), kFrameSize, out, 0);
    // A failed configuration is not applied, so the default SSID comes back.
    EXPECT_EQ(AnswerAt(refused, 0)->at(0), "SIM_000001_2G") << "a failed configuration changes nothing";
}

// Not plugged in yet, a device is not there at all: it answers nothing and keeps nothing it is sent.
TEST(SimDevice, SilentUntilItsPlugTime) {
    Behaviour late;
    // Plugged in from 3000 ms, which is 3,000,000 on the now_us clock.
    late.plug_at_ms = 3000;
    SimDevice device(kDevice, 1, late, 1, "");
    EXPECT_FALSE(device.PluggedIn(0));
    EXPECT_FALSE(AnswerAt(device, 0));
    EXPECT_FALSE(AnswerAt(device, 2'999'999));
    std::vector<Reply> out;
    device.OnFrame(ConfigFrame(kDualConfig).data(), kFrameSize, out, 2'000'000);
    device.OnFrame(CommandFrame("{\"Lockcode\":\"1\"}").data(), kFrameSize, out, 2'000'000);
    EXPECT_TRUE(out.empty()) << "no acknowledgement, no report";
    EXPECT_TRUE(device.files().empty());
    EXPECT_TRUE(device.commands().empty());
    // Frames before the plug time are not even counted, as if the device were absent.
    EXPECT_EQ(device.counters().frames, 0u);

    EXPECT_TRUE(device.PluggedIn(3'000'000));
    EXPECT_EQ(AnswerAt(device, 3'000'000)->at(0), "SIM_000001_2G") << "plugged in, with its own values";
    device.OnFrame(ConfigFrame(kDualConfig).data(), kFrameSize, out, 3'500'000);
    // out was empty before, so these are the ack and the report for this frame.
    EXPECT_EQ(out.size(), 2u) << "acknowledged and reported";
    EXPECT_EQ(device.files().size(), 1u);
}

// Unplugged the set time after the first answer with the values of a configuration it applied, the
// moment a verification sees it done; the answers before, with its own values, do not count.
TEST(SimDevice, UnpluggedTheSetTimeAfterItAnsweredWithItsNewValues) {
    struct Case {
        const char* what;
        uint32_t discover_delay_ms;
        uint64_t last_plugged_us;  // the answer after the restart (at 6 s) goes out, then the set time
    };
    // Configuration at 2 s plus a 4 s restart puts the first answer with new values at 6 s. The
    // unplug comes 2 s after that answer goes out, so a 400 ms answer delay moves it to 8.4 s.
    const Case cases[] = {
        {"an answer at once", 0, 6'000'000 + 2'000'000},
        {"an answer sent late: counted from its sending", 400, 6'000'000 + 400'000 + 2'000'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Behaviour line;
        line.unplug_after_ms = 2000;
        line.restart_ms = 4000;
        line.discover_delay_ms = c.discover_delay_ms;
        SimDevice device(kDevice, 1, line, 1, "");
        EXPECT_TRUE(AnswerAt(device, 0));
        // Answers with the device's own values do not start the unplug timer.
        EXPECT_TRUE(AnswerAt(device, 1'500'000)) << "its own values start nothing";
        std::vector<Reply> out;
        device.OnFrame(ConfigFrame(kDualConfig).data(), kFrameSize, out, 2'000'000);
        ASSERT_EQ(device.files().size(), 1u);
        EXPECT_FALSE(AnswerAt(device, 5'999'999)) << "restarting";
        // The timer starts only with an answer carrying the new values, so even at 30 s the device
        // is still plugged in.
        EXPECT_TRUE(device.PluggedIn(30'000'000)) << "no answer with the new values yet";
        EXPECT_EQ(AnswerAt(device, 6'000'000)->at(0), "two");
        EXPECT_TRUE(AnswerAt(device, c.last_plugged_us));
        EXPECT_TRUE(device.PluggedIn(c.last_plugged_us));
        // PluggedIn is true up to and including the unplug instant and false one microsecond
        // later.
        EXPECT_FALSE(device.PluggedIn(c.last_plugged_us + 1)) << "a reply due from then on never goes out";
        EXPECT_FALSE(AnswerAt(device, c.last_plugged_us + 1));
        out.clear();
        // The added newline makes this a different configuration, yet after the unplug it draws no
        // reply and leaves no file.
        device.OnFrame(ConfigFrame(kDualConfig + "\n").data(), kFrameSize, out, c.last_plugged_us + 1);
        EXPECT_TRUE(out.empty());
        EXPECT_EQ(device.files().size(), 1u);
    }

    // A device whose configuration failed keeps its values and is never unplugged.
    Behaviour failing;
    // With unplug_after 0 the device would unplug right after answering with new values, but a
    // failed configuration gives no new values.
    failing.unplug_after_ms = 0;
    failing.fail = true;
    SimDevice refused(kDevice, 1, failing, 1, "");
    std::vector<Reply> out;
    refused.OnFrame(ConfigFrame(kDualConfig).data(), kFrameSize, out, 0);
    EXPECT_TRUE(AnswerAt(refused, 1'000'000));
    EXPECT_TRUE(AnswerAt(refused, 2'000'000));
}

TEST(SimDevice, CommandChecksAndRetransmission) {
    struct Case {
        const char* name;
        std::vector<uint8_t> frame;
        std::string violation;  // empty: none expected
    };
    const std::string json =
        R"({"Lockcode":"abc","Enable":"1","ACName":"AC1","DNS1":"0.0.0.0","DNS2":"0.0.0.0"})";
    // Each case breaks one rule: seq must be 1, the flag must be last, and the text must be
    // NUL-terminated, at most 511 bytes, and carry a Lockcode. The command is still recorded and
    // acked with the frame's seq.
    const Case cases[] = {
        {"clean", CommandFrame(json), ""},
        {"seq", CommandFrame(json, 2), "seq 2, expected 1"},
        {"flag", CommandFrame(json, 1, kSegFirst), "seg_flag 1"},
        {"no NUL", CommandFrame(json, 1, kSegLast, false), "not followed by a NUL"},
        {"too long", CommandFrame(std::string(600, 'a')), "longer than 511"},
        {"no lock code", CommandFrame(R"({"Enable":"1"})"), "no Lockcode"},
    };
    for (const Case& c : cases) {
        SimDevice device(kDevice, 1, Behaviour{}, 1, "");
        const auto out = Feed(device, c.frame);
        ASSERT_EQ(device.commands().size(), 1u) << c.name;
        ASSERT_FALSE(out.empty()) << c.name;
        EXPECT_EQ(out[0].kind, Reply::kAck) << c.name;
        EXPECT_EQ(out[0].seq, GetU16(c.frame.data(), kOffSeq)) << c.name;
        if (c.violation.empty()) {
            EXPECT_TRUE(device.violations().empty()) << c.name << ": " << device.violations().front();
        } else {
            EXPECT_TRUE(HasViolation(device, c.violation)) << c.name;
        }
    }

    // A resent command is acknowledged and reported again but recorded once.
    Behaviour locked;
    // This lockcode differs from the command's "abc", so each sending draws an ack and a mismatch
    // report.
    locked.lockcode = "xyz";
    SimDevice device(kDevice, 1, locked, 1, "");
    Feed(device, CommandFrame(json));
    const auto again = Feed(device, CommandFrame(json));
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(again[1].msg, kMsgLockcodeMismatch);
    // The resent command counts as a retransmission, not as a second command.
    EXPECT_EQ(device.commands().size(), 1u);
    EXPECT_EQ(device.counters().retransmissions, 1u);
}

TEST(SimDevice, ShortFramesAndForeignCodesAreNoted) {
    SimDevice device(kDevice, 1, Behaviour{}, 1, "");
    auto seg = Segment(kModulePara, 1, kSegLast, 3);
    // The buffer is full size, but only 300 bytes are claimed on the wire, which the device notes.
    Feed(device, seg, 300);
    EXPECT_TRUE(HasViolation(device, "frame of 300 bytes"));
    std::vector<uint8_t> foreign(kFrameSize);
    // The device does not take a para-module frame carrying a logo success message. It sends no
    // reply, counts one ignored frame, and notes a violation naming both numbers.
    BuildHeader(foreign.data(), kDevice, kTool, kModulePara, kMsgLogoSuccess, 0, 0);
    EXPECT_TRUE(Feed(device, foreign).empty());
    EXPECT_TRUE(HasViolation(device, "unexpected module 1 msg 8"));
    EXPECT_EQ(device.counters().ignored, 1u);
}

TEST(SimDevice, DropShareIsSeededAndNearItsValue) {
    Behaviour lossy;
    // A drop share of 0.3 over 2000 requests expects about 600 dropped, and the check allows 500
    // to 700.
    lossy.drop = 0.3;
    auto run = [&](uint64_t seed) {
        SimDevice device(kDevice, 1, lossy, seed, "");
        std::vector<bool> pattern;
        std::vector<uint8_t> request(kFrameSize);
        BuildHeader(request.data(), kBroadcast, kTool, kModuleDiscover, kMsgDiscover, 0, 0);
        for (int i = 0; i < 2000; ++i)
            pattern.push_back(Feed(device, request).empty());
        EXPECT_EQ(device.counters().dropped,
                  static_cast<uint64_t>(std::count(pattern.begin(), pattern.end(), true)));
        return pattern;
    };
    const auto a = run(42), b = run(42), c = run(43);
    // The same seed gives the same drop pattern, and a different seed gives a different one.
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    const auto dropped = std::count(a.begin(), a.end(), true);
    EXPECT_GT(dropped, 500);
    EXPECT_LT(dropped, 700);
}

TEST(ExtractLockcode, Cases) {
    struct Case {
        std::string json;
        bool found;
        std::string lockcode;
    };
    // Spaces around the colon are allowed, an escaped quote is unescaped, and an empty string is
    // still found. An unclosed string, a non-string value or a missing key gives false.
    const Case cases[] = {
        {R"({"Lockcode":"abc","Enable":"1"})", true, "abc"},
        {R"({"Lockcode":"","Enable":"1"})", true, ""},
        {R"({ "Lockcode" : "a b" })", true, "a b"},
        {R"({"Lockcode":"a\"b"})", true, "a\"b"},
        {R"({"Lockcode":"abc)", false, ""},
        {R"({"Lockcode":5})", false, ""},
        {R"({"Enable":"1"})", false, ""},
    };
    for (const Case& c : cases) {
        std::string lockcode;
        EXPECT_EQ(ExtractLockcode(c.json, lockcode), c.found) << c.json;
        if (c.found) {
            EXPECT_EQ(lockcode, c.lockcode) << c.json;
        }
    }
}

}  // namespace
}  // namespace provix::devsim
