#include "EngineTestData.h"
#include "FakeTransfer.h"
#include "core/protocol/TransmitThread.h"
#include "support/TempFolder.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace provix {
namespace {

using namespace std::chrono_literals;
using testing::FakeClock;
using testing::FakeDevice;
using testing::FakeOpener;
using testing::RandomBytes;
using testing::RecordedFailure;
using testing::RecordedStatus;
using testing::RecordingSink;

const MacAddress kDevice{0x02, 0x50, 0x00, 0x00, 0x00, 0x01};
const MacAddress kAdapter{0x00, 0xe0, 0x4c, 0x68, 0x01, 0x02};
const std::string kDeviceText = "02:50:00:00:00:01";

// Acknowledges every frame with its own module and seq after `delay`.
FakeDevice::Responder AckAll(std::chrono::milliseconds delay = 0ms) {
    return [delay](FakeDevice& d, const ether_frame_stu& f) {
        d.Answer(BuildReply(kAdapter, kDevice, f.Module(), f.Seq()), delay);
    };
}

class TempDir : public test::TempFolder {
public:
    TempDir() : TempFolder("provix-transfer") {}

    std::string Write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
        std::string file = (path / name).string();
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return file;
    }

    const std::filesystem::path path = Root();
};

// One entry per distinct segment, in the order first sent.
struct SegmentSeen {
    std::uint16_t seq;
    std::uint16_t seg_flag;
    std::uint16_t data_len;
    bool operator==(const SegmentSeen&) const = default;
};

std::vector<SegmentSeen> DistinctSegments(const std::vector<testing::SentFrame>& sent,
                                          std::vector<std::uint8_t>* payload) {
    std::vector<SegmentSeen> segments;
    const ether_frame_stu* last = nullptr;
    for (const auto& s : sent) {
        if (last && *last == s.frame) {
            continue;  // a retransmission
        }
        last = &s.frame;
        segments.push_back({s.frame.Seq(), s.frame.SegFlag(), s.frame.DataLen()});
        if (payload) {
            auto data = s.frame.Data();
            payload->insert(payload->end(), data.begin(), data.end());
        }
    }
    return segments;
}

// Notes each LastSegmentSent with the number of frames the device had seen by then.
struct ProgressLog : TransferProgress {
    explicit ProgressLog(const FakeDevice& device) : device(device) {}
    void LastSegmentSent(std::uint16_t module) override { calls.push_back({module, device.sent_count}); }
    const FakeDevice& device;
    std::vector<std::pair<std::uint16_t, std::size_t>> calls;
};

struct Harness {
    explicit Harness(FakeDevice::Responder responder) : device(clock, std::move(responder)) {}

    void Run(const transmit_param_stu& param) {
        TransferContext ctx{opener, clock, &progress, {}};
        TransmitThread(param, ctx, sink);
    }

    FakeClock clock;
    FakeDevice device;
    FakeOpener opener{device};
    RecordingSink sink;
    ProgressLog progress{device};
};

transmit_param_stu Request(std::int32_t kind) {
    transmit_param_stu param;
    param.dst_mac = kDevice;
    param.src_mac = kAdapter;
    param.kind = kind;
    return param;
}

struct SegmentCase {
    std::size_t size;
    std::vector<SegmentSeen> segments;
};

class FileSegments : public ::testing::TestWithParam<SegmentCase> {};

TEST_P(FileSegments, CutsTheFileAndDeliversItByteExact) {
    const SegmentCase& c = GetParam();
    TempDir dir;
    const std::vector<std::uint8_t> content = RandomBytes(c.size, static_cast<unsigned>(c.size));
    Harness h(AckAll());
    transmit_param_stu param = Request(KIND_PARA);
    param.para_path = dir.Write("config.xml", content);
    h.Run(param);

    std::vector<std::uint8_t> delivered;
    EXPECT_EQ(DistinctSegments(h.device.sent, &delivered), c.segments);
    EXPECT_EQ(delivered, content);
    EXPECT_EQ(h.device.sent.size(), c.segments.size())
        << "no retransmission when every segment is acknowledged";
    for (const auto& s : h.device.sent) {
        EXPECT_EQ(s.frame.DstMac(), kDevice);
        EXPECT_EQ(s.frame.SrcMac(), kAdapter);
        EXPECT_EQ(s.frame.EtherType(), kEtherType);
        EXPECT_EQ(s.frame.Module(), MODULE_PARA);
        EXPECT_EQ(s.frame.Msg(), MSG_PARA_DATA);
        EXPECT_EQ(s.frame.Total(), 1);
    }
    EXPECT_EQ(h.sink.records, (std::vector<RecordedStatus>{{kDeviceText, MODULE_PARA, TransmitFinish}}));
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, FileSegments,
    ::testing::Values(SegmentCase{0, {{1, SEG_LAST, 0}}}, SegmentCase{1, {{1, SEG_LAST, 1}}},
                      SegmentCase{1024, {{1, SEG_LAST, 1024}}},
                      SegmentCase{1025, {{1, SEG_FIRST, 1024}, {2, SEG_LAST, 1}}},
                      SegmentCase{2048, {{1, SEG_FIRST, 1024}, {2, SEG_LAST, 1024}}},
                      SegmentCase{3000, {{1, SEG_FIRST, 1024}, {2, SEG_MIDDLE, 1024}, {3, SEG_LAST, 952}}}),
    [](const ::testing::TestParamInfo<SegmentCase>& info) {
        return "Bytes" + std::to_string(info.param.size);
    });

// Each kind sends its payloads in order with the right codes and records one status per payload.
struct KindCase {
    const char* name;
    std::int32_t kind;
    std::vector<std::uint16_t> modules_sent;  // module of each frame, in order
    std::vector<std::uint16_t> totals;        // total of each frame
    std::vector<RecordedStatus> statuses;
    // Each payload's last segment is announced just before it goes out: (module, frames sent before).
    std::vector<std::pair<std::uint16_t, std::size_t>> last_segments;
};

class Kinds : public ::testing::TestWithParam<KindCase> {};

TEST_P(Kinds, SendsItsPayloadsAndRecordsEach) {
    const KindCase& c = GetParam();
    TempDir dir;
    Harness h(AckAll(2ms));
    transmit_param_stu param = Request(c.kind);
    param.logo_path = dir.Write("logo.jpg", RandomBytes(1500, 1));  // two segments
    param.para_path = dir.Write("config.xml", RandomBytes(10, 2));  // one segment
    param.command = R"({"Lockcode":"1234","Enable":"1","ACName":"ac","DNS1":"1.1.1.1","DNS2":"8.8.8.8"})";
    h.Run(param);

    std::vector<std::uint16_t> modules, totals;
    for (const auto& s : h.device.sent) {
        modules.push_back(s.frame.Module());
        totals.push_back(s.frame.Total());
        EXPECT_EQ(s.frame.Msg(), s.frame.Module() == MODULE_JSON ? std::uint16_t{MSG_JSON_CMD}
                                                                 : DataMsgOf(s.frame.Module()));
    }
    EXPECT_EQ(modules, c.modules_sent);
    EXPECT_EQ(totals, c.totals);
    EXPECT_EQ(h.sink.records, c.statuses);
    EXPECT_EQ(h.progress.calls, c.last_segments);
}

INSTANTIATE_TEST_SUITE_P(
    All, Kinds,
    ::testing::Values(
        KindCase{"Logo", KIND_LOGO, {2, 2}, {1, 1}, {{kDeviceText, MODULE_LOGO, TransmitFinish}}, {{2, 1}}},
        KindCase{"Para", KIND_PARA, {1}, {1}, {{kDeviceText, MODULE_PARA, TransmitFinish}}, {{1, 0}}},
        KindCase{"LogoPara",
                 KIND_LOGO_PARA,
                 {2, 2, 1},
                 {2, 2, 2},
                 {{kDeviceText, MODULE_LOGO, TransmitFinish}, {kDeviceText, MODULE_PARA, TransmitFinish}},
                 {{2, 1}, {1, 2}}},
        KindCase{"Json", KIND_JSON, {3}, {1}, {{kDeviceText, MODULE_JSON, TransmitFinish}}, {{3, 0}}},
        KindCase{"Unknown", 9, {}, {}, {}, {}}),
    [](const ::testing::TestParamInfo<KindCase>& info) { return std::string(info.param.name); });

TEST(TransmitThread, CommandFrameCarriesTheTextAndItsNul) {
    Harness h(AckAll());
    transmit_param_stu param = Request(KIND_JSON);
    param.command = R"({"Lockcode":"x","Enable":"0","ACName":"","DNS1":"","DNS2":""})";
    h.Run(param);
    ASSERT_EQ(h.device.sent.size(), 1u);
    const ether_frame_stu& f = h.device.sent[0].frame;
    EXPECT_EQ(f.Seq(), 1);
    EXPECT_EQ(f.SegFlag(), SEG_LAST);
    EXPECT_EQ(f.DataLen(), param.command.size());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(f.bytes.data() + kOffData)), param.command);
}

TEST(TransmitThread, CommandTheFrameCannotCarryFailsWithoutSending) {
    for (const std::string& command : {std::string(512, 'a'), std::string("{\"Lockcode\":\"a\0b\"}", 18)}) {
        Harness h(AckAll());
        transmit_param_stu param = Request(KIND_JSON);
        param.command = command;
        h.Run(param);
        EXPECT_TRUE(h.device.sent.empty());
        EXPECT_EQ(h.sink.records, (std::vector<RecordedStatus>{{kDeviceText, MODULE_JSON, TransmitFail}}));
    }
    Harness h(AckAll());
    transmit_param_stu param = Request(KIND_JSON);
    param.command = std::string(511, 'a');
    h.Run(param);
    EXPECT_EQ(h.sink.records, (std::vector<RecordedStatus>{{kDeviceText, MODULE_JSON, TransmitFinish}}));
}

// Every failed payload is told with why, just before its TransmitFail is recorded, so that the
// diagnostic log keeps a trace of it; a payload that arrives tells nothing.
TEST(TransmitThread, EachFailedPayloadTellsWhy) {
    TempDir dir;
    const std::string config = dir.Write("config.xml", RandomBytes(3000, 8));
    const std::string folder = dir.path.string();
    const std::string missing = folder + "/missing.xml";
    const struct {
        const char* what;
        bool device_answers;
        int failed_opens;
        std::int32_t kind;
        std::string path;
        std::string command;
        std::vector<RecordedFailure> failures;
    } cases[] = {
        {"silent device",
         false,
         0,
         KIND_PARA,
         config,
         "",
         {{kDeviceText, MODULE_PARA, "no acknowledgement of segment 1 of 3 (silence or foreign frames)"}}},
        {"silent device, command",
         false,
         0,
         KIND_JSON,
         "",
         "{}",
         {{kDeviceText, MODULE_JSON, "no acknowledgement of the command (silence or foreign frames)"}}},
        {"file gone",
         true,
         0,
         KIND_PARA,
         missing,
         "",
         {{kDeviceText, MODULE_PARA, "the file " + missing + " is no readable regular file"}}},
        {"folder as the logo",
         true,
         0,
         KIND_LOGO,
         folder,
         "",
         {{kDeviceText, MODULE_LOGO, "the file " + folder + " is no readable regular file"}}},
        {"command with a NUL",
         true,
         0,
         KIND_JSON,
         "",
         std::string("{\"a\":\"\0\"}", 9),
         {{kDeviceText, MODULE_JSON, "the command cannot be carried whole"}}},
        {"adapter gone",
         true,
         kOpenAttempts,
         KIND_JSON,
         "",
         "{}",
         {{kDeviceText, MODULE_JSON, "the adapter could not be opened (no such device)"}}},
        {"adapter back at the last try", true, kOpenAttempts - 1, KIND_JSON, "", "{}", {}},
        {"delivered", true, 0, KIND_PARA, config, "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Harness h(c.device_answers ? AckAll() : FakeDevice::Responder(nullptr));
        h.opener.failures_left = c.failed_opens;
        transmit_param_stu param = Request(c.kind);
        param.para_path = param.logo_path = c.path;
        param.command = c.command;
        h.Run(param);
        EXPECT_EQ(h.sink.failures, c.failures);
        ASSERT_EQ(h.sink.records.size(), 1u);
        EXPECT_EQ(h.sink.records[0].status, c.failures.empty() ? TransmitFinish : TransmitFail);
        EXPECT_EQ(h.sink.failures_noted_before, std::vector<std::size_t>(c.failures.size(), 0));
    }
}

// A file cut short while it is sent: the segments already read go out as they were, and the
// transfer fails at the first one the file no longer holds, never sending what is not there.
TEST(TransmitThread, FileCutShortWhileSentFails) {
    TempDir dir;
    const std::vector<std::uint8_t> bytes = RandomBytes(40 * kSegmentSize, 5);
    const std::string config = dir.Write("config.xml", bytes);
    Harness h([&](FakeDevice& d, const ether_frame_stu& f) {
        if (f.Seq() == 2) {
            std::filesystem::resize_file(config, 12 * kSegmentSize);
        }
        d.Answer(BuildReply(kAdapter, kDevice, f.Module(), f.Seq()));
    });
    transmit_param_stu param = Request(KIND_PARA);
    param.para_path = config;
    h.Run(param);
    ASSERT_EQ(h.sink.records.size(), 1u);
    EXPECT_EQ(h.sink.records[0].status, TransmitFail);
    ASSERT_EQ(h.sink.failures.size(), 1u);
    EXPECT_TRUE(
        h.sink.failures[0].reason.starts_with("the file " + config + " could not be read for segment "))
        << h.sink.failures[0].reason;
    std::vector<std::uint8_t> payload;
    const std::vector<SegmentSeen> segments = DistinctSegments(h.device.sent, &payload);
    ASSERT_FALSE(segments.empty());
    EXPECT_LE(segments.back().seq, 12);
    EXPECT_TRUE(std::equal(payload.begin(), payload.end(), bytes.begin()));
}

// The channel may send the next segment itself the moment the device acknowledges one, as the
// capture helper does: the device gets the same segments in the same order, each once, the last one
// only from the worker after it was announced, and a resend asks for the follow-up again. A request
// that reaches the helper too late leaves the sending to the worker.
TEST(TransmitThread, FollowUpsSendEachSegmentOnceInTurn) {
    struct Case {
        const char* name;
        int lag;
        bool drop_third;  // the device ignores the first copy of segment 3
        std::size_t followed_up;
    };
    const Case cases[] = {
        {"at_once", 0, false, 3},
        {"too_late", 1, false, 0},
        {"at_once_with_a_resend", 0, true, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::vector<std::uint8_t> content = RandomBytes(5000, 9);  // five segments
        const auto responder = [drop = c.drop_third](FakeDevice& d, const ether_frame_stu& f) mutable {
            if (drop && f.Seq() == 3) {
                drop = false;
                return;
            }
            d.Answer(BuildReply(kAdapter, kDevice, f.Module(), f.Seq()));
        };
        Harness plain(responder);
        Harness followed(responder);
        followed.device.follow_lag = c.lag;
        transmit_param_stu param = Request(KIND_PARA);
        param.para_path = dir.Write("config.xml", content);
        plain.Run(param);
        followed.Run(param);

        std::vector<std::uint8_t> delivered;
        EXPECT_EQ(DistinctSegments(followed.device.sent, &delivered),
                  DistinctSegments(plain.device.sent, nullptr));
        EXPECT_EQ(delivered, content);
        EXPECT_EQ(followed.device.sent.size(), plain.device.sent.size()) << "no segment sent twice";
        EXPECT_EQ(followed.device.followed_up, c.followed_up);
        EXPECT_EQ(followed.progress.calls, plain.progress.calls);
        EXPECT_DOUBLE_EQ(followed.clock.Seconds(), plain.clock.Seconds());
        EXPECT_EQ(followed.sink.records,
                  (std::vector<RecordedStatus>{{kDeviceText, MODULE_PARA, TransmitFinish}}));
    }
}

// A silent device sees the segment at 0, 1, 2, 3 and 4 s and the transfer fails at 5 s; with both files,
// the configuration file still gets its own 5 s after the logo failed.
TEST(TransmitThread, SilentDeviceGetsFiveSendingsPerPayloadThenFails) {
    TempDir dir;
    Harness h(nullptr);
    transmit_param_stu param = Request(KIND_LOGO_PARA);
    param.logo_path = dir.Write("logo.jpg", RandomBytes(3000, 3));
    param.para_path = dir.Write("config.xml", RandomBytes(10, 4));
    h.Run(param);

    std::vector<double> times;
    for (const auto& s : h.device.sent) {
        times.push_back(s.at);
        EXPECT_EQ(s.frame.Seq(), 1) << "nothing past the first segment without an acknowledgement";
        EXPECT_EQ(s.frame.Total(), 2);
        EXPECT_EQ(s.frame, h.device.sent[s.frame.Module() == MODULE_LOGO ? 0 : 5].frame)
            << "resent unchanged";
    }
    EXPECT_EQ(times, (std::vector<double>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(h.device.sent[0].frame.Module(), MODULE_LOGO);
    EXPECT_EQ(h.device.sent[5].frame.Module(), MODULE_PARA);
    EXPECT_DOUBLE_EQ(h.clock.Seconds(), 10);
    EXPECT_EQ(h.sink.records, (std::vector<RecordedStatus>{{kDeviceText, MODULE_LOGO, TransmitFail},
                                                           {kDeviceText, MODULE_PARA, TransmitFail}}));
}

// Each acknowledgement restarts the idle time: a device that always needs 3 s never fails.
TEST(TransmitThread, SlowButSteadyDeviceNeverFails) {
    TempDir dir;
    std::uint16_t last_seq = 0;
    Harness h([&last_seq](FakeDevice& d, const ether_frame_stu& f) {
        // Acknowledge 3 s after first seeing a segment; retransmissions are not answered.
        if (f.Seq() != last_seq) {
            last_seq = f.Seq();
            d.Answer(BuildReply(kAdapter, kDevice, f.Module(), f.Seq()), 3000ms);
        }
    });
    transmit_param_stu param = Request(KIND_LOGO);
    param.logo_path = dir.Write("logo.jpg", RandomBytes(5 * 1024, 5));
    h.Run(param);
    EXPECT_EQ(h.sink.records, (std::vector<RecordedStatus>{{kDeviceText, MODULE_LOGO, TransmitFinish}}));
    EXPECT_DOUBLE_EQ(h.clock.Seconds(), 15);
    EXPECT_EQ(h.device.sent.size(), 5u * 3u) << "each segment sent at 0, 1 and 2 s of its wait";
}

// Silence is what the waits found nothing in: frames closer together than one poll delay leave no
// silence between them, so a dense burst of foreign frames does not use up the seconds before a
// resend or the failure, while the waits between sparse frames count as before.
TEST(TransmitThread, OnlyEmptyPollsAreSilence) {
    struct Case {
        const char* name;
        std::chrono::microseconds spacing;  // of the foreign frames after the first sending
        int frames;
        std::vector<double> sends;
        double failed_at;
    };
    for (const Case& c : {
             Case{"silent", 0us, 0, {0, 1, 2, 3, 4}, 5},
             Case{"sparse frames", 300ms, 30, {0, 1, 2, 3, 4}, 5},
             // 3 s of frames 40 us apart: the 20000th, 40000th and 60000th resend; the silence after
             // the burst then counts from zero.
             Case{"dense burst, then silence", 40us, 75000, {0, 0.8, 1.6, 2.4, 4, 5, 6, 7}, 8},
         }) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        Harness h([&c](FakeDevice& d, const ether_frame_stu& f) {
            if (d.sent_count == 1) {
                const ether_frame_stu stale = BuildReply(kAdapter, kDevice, MODULE_PARA, f.Seq() + 7);
                for (int i = 1; i <= c.frames; ++i) {
                    d.Answer(stale, c.spacing * i);
                }
            }
        });
        transmit_param_stu param = Request(KIND_PARA);
        param.para_path = dir.Write("config.xml", RandomBytes(100, 8));
        h.Run(param);
        std::vector<double> sends;
        for (const auto& s : h.device.sent) {
            sends.push_back(s.at);
        }
        EXPECT_EQ(sends, c.sends);
        EXPECT_DOUBLE_EQ(h.clock.Seconds(), c.failed_at);
        EXPECT_EQ(h.sink.records, (std::vector<RecordedStatus>{{kDeviceText, MODULE_PARA, TransmitFail}}));
    }
}

// Frames from the device that are not the awaited acknowledgement: an older segment's acknowledgement,
// another module's, a discovery answer, a report. They never advance the transfer.
TEST(TransmitThread, ForeignFramesDoNotAcknowledge) {
    const std::vector<ether_frame_stu> foreign = {
        BuildReply(kAdapter, kDevice, MODULE_PARA, 0),  // an older segment
        BuildReply(kAdapter, kDevice, MODULE_LOGO, 1),  // the other file module
        BuildReport(kAdapter, kDevice, MODULE_PARA, MSG_PARA_SUCCESS),
        BuildDiscoverAnswer(kAdapter, kDevice, {}),
    };
    for (const auto& frame : foreign) {
        Harness h([&frame](FakeDevice& d, const ether_frame_stu&) { d.Answer(frame, 10ms); });
        transmit_param_stu param = Request(KIND_PARA);
        TempDir dir;
        param.para_path = dir.Write("config.xml", RandomBytes(100, 6));
        h.Run(param);
        EXPECT_EQ(h.sink.records, (std::vector<RecordedStatus>{{kDeviceText, MODULE_PARA, TransmitFail}}));
        EXPECT_EQ(h.device.sent.size(), 5u);
    }
}

// The 20000th foreign frame resends the segment, the 100000th fails the transfer, however little
// time passes; the count restarts with each acknowledgement.
TEST(TransmitThread, FloodOfForeignFramesResendsAndFails) {
    constexpr int kBurst = 20000;
    struct Case {
        const char* name;
        bool ack_after_fourth_burst;
        std::size_t sends;
        OperateStatus status;
    };
    for (const Case& c :
         {Case{"flood", false, 5, TransmitFail}, Case{"ack in time", true, 5 + 5, TransmitFinish}}) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        Harness h([&c](FakeDevice& d, const ether_frame_stu& f) {
            const ether_frame_stu stale = BuildReply(kAdapter, kDevice, MODULE_PARA, f.Seq() + 7);
            d.Answer(stale, 0ms, kBurst);
            std::size_t sends_of_this_seq = 0;
            for (const auto& s : d.sent) {
                sends_of_this_seq += s.frame.Seq() == f.Seq();
            }
            if (c.ack_after_fourth_burst && sends_of_this_seq == 5) {
                d.pending.clear();
                d.Answer(stale, 0ms, kBurst - 1);
                d.Answer(BuildReply(kAdapter, kDevice, MODULE_PARA, f.Seq()));
            }
        });
        transmit_param_stu param = Request(KIND_PARA);
        param.para_path = dir.Write("config.xml", RandomBytes(1500, 7));
        h.Run(param);
        EXPECT_EQ(h.device.sent.size(), c.sends);
        EXPECT_EQ(h.sink.records, (std::vector<RecordedStatus>{{kDeviceText, MODULE_PARA, c.status}}));
        EXPECT_DOUBLE_EQ(h.clock.Seconds(), 0) << "the flood alone decided";
    }
}

// seq 0xFFFF acknowledges any file segment whatever the frame's module and code, never the command.
TEST(TransmitThread, WildcardSequenceAcknowledgesFilesOnly) {
    const FakeDevice::Responder wildcard = [](FakeDevice& d, const ether_frame_stu&) {
        ether_frame_stu f = BuildReport(kAdapter, kDevice, MODULE_DISCOVER, MSG_DISCOVER);
        f.SetSeq(kSeqWrap);
        d.Answer(f);
    };
    TempDir dir;
    Harness file(wildcard);
    transmit_param_stu param = Request(KIND_LOGO);
    param.logo_path = dir.Write("logo.jpg", RandomBytes(4000, 8));
    file.Run(param);
    EXPECT_EQ(file.sink.records, (std::vector<RecordedStatus>{{kDeviceText, MODULE_LOGO, TransmitFinish}}));
    EXPECT_EQ(file.device.sent.size(), 4u);

    Harness command(wildcard);
    param = Request(KIND_JSON);
    param.command = "{}";
    command.Run(param);
    EXPECT_EQ(command.sink.records, (std::vector<RecordedStatus>{{kDeviceText, MODULE_JSON, TransmitFail}}));
}

// Past 65535 segments the 16-bit number repeats: segment 65536 carries 0xFFFF, and from 65537 on only a
// 0xFFFF answer can acknowledge, since an echo of seq 1 could belong to segment 1.
TEST(TransmitThread, SegmentNumbersPastSixteenBits) {
    TempDir dir;
    const std::string path = (dir.path / "huge.bin").string();
    {
        std::ofstream(path, std::ios::binary).close();
        std::filesystem::resize_file(path, 65537ull * 1024 + 10);  // 65538 segments, sparse
        // Segments 65535 and 65536 both carry seq 0xFFFF: mark the last few apart so that the fake
        // device can tell a new segment from a retransmission.
        std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
        for (std::uint64_t n = 65530; n <= 65538; ++n) {
            file.seekp(static_cast<std::streamoff>((n - 1) * 1024));
            file.put(static_cast<char>(n));
        }
    }
    struct Case {
        const char* name;
        bool answer_wildcard_past_wrap;
        OperateStatus status;
    };
    for (const Case& c : {Case{"echo", false, TransmitFail}, Case{"wildcard", true, TransmitFinish}}) {
        SCOPED_TRACE(c.name);
        std::uint64_t segment = 0;
        ether_frame_stu previous;
        std::vector<std::uint16_t> seq_of_65536_and_on;
        Harness h([&](FakeDevice& d, const ether_frame_stu& f) {
            if (d.sent_count == 1 || !(previous == f)) {
                ++segment;  // not a retransmission
            }
            previous = f;
            if (segment >= 65536) {
                seq_of_65536_and_on.push_back(f.Seq());
            }
            const bool wildcard = c.answer_wildcard_past_wrap && segment > 65536;
            d.Answer(BuildReply(kAdapter, kDevice, f.Module(), wildcard ? kSeqWrap : f.Seq()));
        });
        h.device.keep_sent = false;
        transmit_param_stu param = Request(KIND_PARA);
        param.para_path = path;
        h.Run(param);
        EXPECT_EQ(h.sink.records, (std::vector<RecordedStatus>{{kDeviceText, MODULE_PARA, c.status}}));
        ASSERT_GE(seq_of_65536_and_on.size(), 2u);
        if (c.status == TransmitFinish) {
            EXPECT_EQ(seq_of_65536_and_on, (std::vector<std::uint16_t>{0xFFFF, 1, 2}));
        } else {
            EXPECT_EQ(seq_of_65536_and_on, (std::vector<std::uint16_t>{0xFFFF, 1, 1, 1, 1, 1}));
        }
    }
}

// The capture handle is tried 10 times, 100 ms apart; a missing or unreadable file fails after it.
TEST(TransmitThread, OpenFailures) {
    TempDir dir;
    const std::string good = dir.Write("config.xml", RandomBytes(10, 9));
    struct Case {
        const char* name;
        int open_failures;
        std::string path;
        OperateStatus status;
        std::size_t sends;
        std::size_t sleeps;
    };
    const Case cases[] = {
        {"nine failed opens", 9, good, TransmitFinish, 1, 9},
        {"ten failed opens", 10, good, TransmitFail, 0, 10},
        {"missing file", 0, (dir.path / "missing.xml").string(), TransmitFail, 0, 0},
        {"folder", 0, dir.path.string(), TransmitFail, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h(AckAll());
        h.opener.failures_left = c.open_failures;
        transmit_param_stu param = Request(KIND_PARA);
        param.para_path = c.path;
        h.Run(param);
        EXPECT_EQ(h.sink.records, (std::vector<RecordedStatus>{{kDeviceText, MODULE_PARA, c.status}}));
        EXPECT_EQ(h.device.sent.size(), c.sends);
        EXPECT_EQ(h.clock.sleeps, std::vector<std::chrono::milliseconds>(c.sleeps, 100ms));
        for (const MacAddress& mac : h.opener.opened_for) {
            EXPECT_EQ(mac, kDevice);
        }
    }
}

// A worker told to stop records nothing, not even for the payloads it has not started.
TEST(TransmitThread, StopRecordsNothing) {
    TempDir dir;
    {
        Harness h([](FakeDevice& d, const ether_frame_stu&) { d.stop_now = true; });
        transmit_param_stu param = Request(KIND_LOGO_PARA);
        param.logo_path = dir.Write("logo.jpg", RandomBytes(10, 10));
        param.para_path = dir.Write("config.xml", RandomBytes(10, 11));
        h.Run(param);
        EXPECT_TRUE(h.sink.records.empty());
        EXPECT_EQ(h.device.sent.size(), 1u);
    }
    {
        Harness h(AckAll());
        h.opener.failures_left = 1;
        h.clock.stop_on_sleep = true;
        transmit_param_stu param = Request(KIND_JSON);
        param.command = "{}";
        h.Run(param);
        EXPECT_TRUE(h.sink.records.empty());
        EXPECT_EQ(h.opener.opened_for.size(), 1u);
    }
}

}  // namespace
}  // namespace provix
