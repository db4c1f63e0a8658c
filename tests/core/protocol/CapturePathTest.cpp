// The shared capture path on an in-memory source: frames reach the worker of their device, the
// reading passes between workers, leaving and stopping are safe while frames arrive, and the path
// closes with its last worker. Runs under the thread sanitizer in CI.
#include "core/protocol/CapturePath.h"
#include "core/protocol/PayloadTransfer.h"
#include "support/TempFolder.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <numeric>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace provix {
namespace {

using namespace std::chrono_literals;
using Wait = FrameChannel::Wait;

const MacAddress kAdapter{0x00, 0xe0, 0x4c, 0x68, 0x01, 0x02};
const MacAddress kDeviceA{0x02, 0x50, 0, 0, 0, 0x01};
const MacAddress kDeviceB{0x02, 0x50, 0, 0, 0, 0x02};
const MacAddress kStranger{0x02, 0x99, 0, 0, 0, 0x07};

// Bound for waits that end within microseconds when the path works; it only keeps a fault from hanging.
constexpr auto kPatience = 30s;

TransferTime In(std::chrono::steady_clock::duration d) {
    return std::chrono::steady_clock::now() + d;
}

// The adapter as a queue: the test (or a responder that plays the devices) puts frames in, the
// path reads them; its descriptor is readable exactly while frames wait.
class FakeSource : public FrameSource {
public:
    using Responder = std::function<void(FakeSource&, const ether_frame_stu& sent)>;

    FakeSource(std::atomic<int>& closed, Responder responder = {})
        : closed(closed),
          responder(std::move(responder)),
          fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK | EFD_SEMAPHORE)) {}
    ~FakeSource() override {
        ::close(fd);
        ++closed;
    }

    // `copies` frames in a row; each is stamped with the wall clock, moved by `wall_clock_step`.
    // `followed`: the token of the follow-up the frame set off.
    void Arrive(const ether_frame_stu& frame, std::uint64_t copies = 1, std::uint32_t followed = 0) {
        std::lock_guard guard(lock);
        queue.push_back({frame, std::chrono::system_clock::now() + wall_clock_step.load(), copies, followed});
        EXPECT_EQ(::write(fd, &copies, sizeof copies), 8);
    }

    Read Next(std::span<const std::uint8_t>& bytes, ArrivalTime& arrival) override {
        std::lock_guard guard(lock);
        if (queue.empty()) {
            return Read::Empty;
        }
        current = queue.front().frame;
        current_followed = queue.front().followed;
        arrival = queue.front().arrival;
        if (--queue.front().copies == 0) {
            queue.pop_front();
        }
        std::uint64_t count = 0;
        EXPECT_EQ(::read(fd, &count, sizeof count), 8);
        bytes = current.bytes;
        return Read::Frame;
    }
    int Fd() const override { return fd; }
    std::uint32_t Follow(const ether_frame_stu&, const AwaitedFields&) override { return ++tokens; }
    std::uint32_t FollowedUp() const override { return current_followed; }
    void Send(const ether_frame_stu& frame) override {
        {
            std::lock_guard guard(lock);
            ++sent;
        }
        if (responder) {
            responder(*this, frame);
        }
    }

    std::size_t Sent() {
        std::lock_guard guard(lock);
        return sent;
    }

    // The system clock as an operator or time synchronisation set it during the test.
    std::atomic<std::chrono::system_clock::duration> wall_clock_step{};

private:
    std::atomic<int>& closed;
    Responder responder;
    const int fd;
    std::mutex lock;
    struct Arrived {
        ether_frame_stu frame;
        ArrivalTime arrival;
        std::uint64_t copies;
        std::uint32_t followed;
    };
    std::deque<Arrived> queue;
    ether_frame_stu current;  // what the last Next handed out
    std::uint32_t current_followed = 0;
    std::atomic<std::uint32_t> tokens{0};
    std::size_t sent = 0;
};

// A frame from `device` that tells its order by its seq.
ether_frame_stu From(const MacAddress& device, std::uint16_t seq, std::uint16_t module = MODULE_PARA) {
    return BuildReply(kAdapter, device, module, seq);
}

class PathTest : public ::testing::Test {
protected:
    std::shared_ptr<CapturePath> MakePath(FakeSource::Responder responder = {}) {
        auto owned = std::make_unique<FakeSource>(closed, std::move(responder));
        source = owned.get();
        return std::make_shared<CapturePath>(std::move(owned));
    }

    std::unique_ptr<FrameChannel> Join(CapturePath& path, const MacAddress& device) {
        std::string error;
        std::unique_ptr<FrameChannel> channel = path.Join(device, stop, error);
        EXPECT_TRUE(channel) << error;
        return channel;
    }

    std::atomic<int> closed{0};
    FakeSource* source = nullptr;
    StopSignal stop;
};

// Frames that came while nobody waited are kept per device, in order, for their own worker only.
TEST_F(PathTest, InterleavedFramesReachTheirOwnWorkerInOrder) {
    std::shared_ptr<CapturePath> path = MakePath();
    auto a = Join(*path, kDeviceA);
    auto b = Join(*path, kDeviceB);
    for (std::uint16_t seq : {1, 2}) {
        source->Arrive(From(kDeviceA, seq));
        source->Arrive(From(kStranger, seq));
        source->Arrive(From(kDeviceB, seq));
    }
    ether_frame_stu got;
    // A reads for both; B then finds its frames waiting without reading anything itself.
    for (std::uint16_t seq : {1, 2}) {
        ASSERT_EQ(a->Receive(got, In(kPatience)), Wait::Frame);
        EXPECT_EQ(got, From(kDeviceA, seq));
    }
    for (std::uint16_t seq : {1, 2}) {
        ASSERT_EQ(b->Receive(got, In(kPatience)), Wait::Frame);
        EXPECT_EQ(got, From(kDeviceB, seq));
    }
    EXPECT_EQ(b->Receive(got, In(20ms)), Wait::Timeout);
    EXPECT_EQ(a->Receive(got, In(20ms)), Wait::Timeout);
    const CapturePath::Counters totals = path->Totals();
    EXPECT_EQ(totals.delivered, 4u);
    EXPECT_EQ(totals.unclaimed, 2u);
}

// A follow-up's token reaches the workers of its device with the frame that set it off, whether the
// frame waited in a box or came while its worker waited; the frames after it carry none.
TEST_F(PathTest, TheFollowUpTokenComesWithTheFrameThatSetItOff) {
    std::shared_ptr<CapturePath> path = MakePath();
    auto first = Join(*path, kDeviceA);
    auto second = Join(*path, kDeviceA);  // two workers of one device
    auto other = Join(*path, kDeviceB);
    const ether_frame_stu next = From(kDeviceA, 2);
    const AwaitedFields awaited = AcknowledgementFields(MODULE_PARA, 1);
    const std::uint32_t first_token = first->Follow(next, awaited);
    const std::uint32_t second_token = second->Follow(next, awaited);
    const std::uint32_t other_token = other->Follow(next, awaited);
    ASSERT_TRUE(first_token != 0 && second_token != first_token && other_token != second_token);
    source->Arrive(From(kDeviceB, 1), 1, other_token);
    source->Arrive(From(kDeviceB, 2));
    source->Arrive(From(kDeviceA, 1), 1, second_token);

    ether_frame_stu got;
    ASSERT_EQ(first->Receive(got, In(kPatience)), Wait::Frame);
    EXPECT_EQ(first->FollowedUp(), second_token) << "the worker itself tells its own from another's";
    ASSERT_EQ(second->Receive(got, In(kPatience)), Wait::Frame);
    EXPECT_EQ(second->FollowedUp(), second_token);
    ASSERT_EQ(other->Receive(got, In(kPatience)), Wait::Frame);
    EXPECT_EQ(got, From(kDeviceB, 1));
    EXPECT_EQ(other->FollowedUp(), other_token);
    ASSERT_EQ(other->Receive(got, In(kPatience)), Wait::Frame);
    EXPECT_EQ(other->FollowedUp(), 0u);

    std::thread later([&] {
        std::this_thread::sleep_for(50ms);
        source->Arrive(From(kDeviceB, 3), 1, other_token);
    });
    ASSERT_EQ(other->Receive(got, In(kPatience)), Wait::Frame);
    later.join();
    EXPECT_EQ(other->FollowedUp(), other_token);
}

// A worker joining while frames from its device wait unread must not take them: its own handle,
// opened at that moment, would never have seen them (an old acknowledgement could pass for a new one).
// Whatever the wall clock does meanwhile, a frame that comes after the join is the worker's.
TEST_F(PathTest, FramesFromBeforeTheJoinAreNotTheWorkers) {
    using std::chrono::hours;
    struct Case {
        const char* name;
        hours stale_stamp;  // the wall clock's step when the stale frame arrived
        hours fresh_stamp;  // and when the frame after the join arrived
    };
    for (const Case& c : {Case{"clock steady", hours(0), hours(0)},
                          Case{"clock stepped back after the join", hours(0), hours(-1)},
                          Case{"clock stepped back before the join", hours(1), hours(0)}}) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<CapturePath> path = MakePath();
        auto a = Join(*path, kDeviceA);
        source->wall_clock_step = c.stale_stamp;
        source->Arrive(From(kDeviceB, 1));
        auto b = Join(*path, kDeviceB);
        source->wall_clock_step = c.fresh_stamp;
        ether_frame_stu got;
        EXPECT_EQ(b->Receive(got, In(20ms)), Wait::Timeout);
        source->Arrive(From(kDeviceB, 2));
        ASSERT_EQ(b->Receive(got, In(kPatience)), Wait::Frame);
        EXPECT_EQ(got, From(kDeviceB, 2));
        EXPECT_EQ(path->Totals().unclaimed, 1u);
    }
}

// Many workers in stop-and-wait at once, each answered by its own device: every exchange completes,
// in order, with no frame lost or given to another worker, whoever happens to be reading.
TEST_F(PathTest, ManyWorkersExchangeFramesAtOnce) {
    std::shared_ptr<CapturePath> path = MakePath(
        [](FakeSource& s, const ether_frame_stu& sent) { s.Arrive(From(sent.DstMac(), sent.Seq())); });
    constexpr int kWorkers = 8;
    constexpr std::uint16_t kRounds = 500;
    std::vector<std::thread> workers;
    std::vector<int> completed(kWorkers, 0);
    for (int w = 0; w < kWorkers; ++w) {
        workers.emplace_back([&, w] {
            const MacAddress device{0x02, 0x50, 0, 0, 1, static_cast<std::uint8_t>(w)};
            auto channel = Join(*path, device);
            ether_frame_stu got;
            for (std::uint16_t seq = 1; seq <= kRounds; ++seq) {
                channel->Send(BuildReply(device, kAdapter, MODULE_PARA, seq));
                if (channel->Receive(got, In(kPatience)) != Wait::Frame || got != From(device, seq)) {
                    return;
                }
                ++completed[static_cast<std::size_t>(w)];
            }
        });
    }
    for (std::thread& t : workers) {
        t.join();
    }
    for (int w = 0; w < kWorkers; ++w) {
        EXPECT_EQ(completed[static_cast<std::size_t>(w)], kRounds) << "worker " << w;
    }
    EXPECT_EQ(path->Totals().delivered, static_cast<std::uint64_t>(kWorkers) * kRounds);
    EXPECT_EQ(path->Totals().overflowed, 0u);
}

// A frame from the worker's device that does not acknowledge counts against that worker alone: the
// other worker's exchange sees no foreign frame, and a stranger's frame counts for nobody.
TEST_F(PathTest, ForeignFrameCountsForItsOwnWorkerOnly) {
    std::shared_ptr<CapturePath> path = MakePath([](FakeSource& s, const ether_frame_stu& sent) {
        if (sent.DstMac() == kDeviceA) {
            s.Arrive(BuildReport(kAdapter, kDeviceA, MODULE_LOGO, MSG_LOGO_SUCCESS));
            s.Arrive(From(kDeviceA, 9));  // an old acknowledgement
        } else {
            s.Arrive(From(kStranger, 1));
        }
        s.Arrive(From(sent.DstMac(), 1));
    });
    struct Worker {
        MacAddress device;
        int foreign = 0;
        AckWait result = AckWait::Failed;
    };
    Worker workers[2] = {{kDeviceA}, {kDeviceB}};
    std::vector<std::thread> threads;
    for (Worker& w : workers) {
        threads.emplace_back([&] {
            auto channel = Join(*path, w.device);
            class Clock : public TransferClock {
            public:
                TransferTime Now() override { return std::chrono::steady_clock::now(); }
                bool SleepFor(std::chrono::milliseconds) override { return true; }
            } clock;
            w.result = SendAndAwaitAck(*channel, clock, BuildReply(w.device, kAdapter, MODULE_PARA, 1),
                                       [&](const ether_frame_stu& in) {
                                           const bool ack = in.Module() == MODULE_PARA && in.Seq() == 1;
                                           w.foreign += ack ? 0 : 1;
                                           return ack;
                                       });
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    EXPECT_EQ(workers[0].result, AckWait::Acked);
    EXPECT_EQ(workers[0].foreign, 2);
    EXPECT_EQ(workers[1].result, AckWait::Acked);
    EXPECT_EQ(workers[1].foreign, 0);
    EXPECT_EQ(source->Sent(), 2u) << "no retransmission was due";
    EXPECT_EQ(path->Totals().unclaimed, 1u);
}

// A burst from the device while its worker is busy: the path keeps only a few of its frames, yet
// the worker counts every one as foreign (every 20000th resends, the 100000th fails), and the
// acknowledgement behind the burst is never the frame dropped.
TEST_F(PathTest, BurstIsCountedWholeAndKeepsTheAcknowledgement) {
    struct Case {
        std::uint64_t burst;
        AckWait result;
        std::size_t sends;
    };
    for (const Case& c : {Case{10, AckWait::Acked, 1}, Case{20000, AckWait::Acked, 2},
                          Case{99999, AckWait::Acked, 5}, Case{100000, AckWait::Failed, 5}}) {
        SCOPED_TRACE(c.burst);
        bool answered = false;
        std::shared_ptr<CapturePath> path = MakePath([&](FakeSource& s, const ether_frame_stu&) {
            if (!answered) {
                answered = true;
                s.Arrive(From(kDeviceA, 9), c.burst);  // an old acknowledgement, over and over
                s.Arrive(From(kDeviceA, 1));
            }
        });
        auto a = Join(*path, kDeviceA);
        class Clock : public TransferClock {
        public:
            TransferTime Now() override { return std::chrono::steady_clock::now(); }
            bool SleepFor(std::chrono::milliseconds) override { return true; }
        } clock;
        const AckWait result = SendAndAwaitAck(*a, clock, BuildReply(kDeviceA, kAdapter, MODULE_PARA, 1),
                                               [](const ether_frame_stu& in) { return in.Seq() == 1; });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(source->Sent(), c.sends);
    }
}

// Workers of one device come and go while its frames keep arriving and another worker keeps
// receiving; a frame for a device whose worker has left is nobody's.
TEST_F(PathTest, WorkerLeavesWhileFramesArrive) {
    std::shared_ptr<CapturePath> path = MakePath();
    auto a = Join(*path, kDeviceA);
    std::atomic<bool> done{false};
    std::thread feeder([&] {
        for (std::uint16_t seq = 1; !done; ++seq) {
            source->Arrive(From(kDeviceB, seq));
            source->Arrive(From(kDeviceA, seq));
            std::this_thread::sleep_for(50us);
        }
    });
    std::thread comer([&] {
        ether_frame_stu got;
        for (int i = 0; i < 200; ++i) {
            auto b = Join(*path, kDeviceB);
            b->Receive(got, In(1ms));
        }
    });
    ether_frame_stu got;
    int from_a = 0;
    while (from_a < 300) {
        ASSERT_EQ(a->Receive(got, In(kPatience)), Wait::Frame);
        ASSERT_EQ(got.SrcMac(), kDeviceA);
        ++from_a;
    }
    comer.join();
    done = true;
    feeder.join();
    EXPECT_EQ(path->Members(), 1u);
    // The feeder went on sending to A until it stopped; those frames are A's and are taken first.
    while (a->Receive(got, In(1ms)) == Wait::Frame) {
        ASSERT_EQ(got.SrcMac(), kDeviceA);
    }
    const std::uint64_t unclaimed = path->Totals().unclaimed;
    source->Arrive(From(kDeviceB, 1));
    EXPECT_EQ(a->Receive(got, In(20ms)), Wait::Timeout);
    EXPECT_EQ(path->Totals().unclaimed, unclaimed + 1);
}

// The reader's wait ends first; the worker still waiting must take up the reading, or its frame
// would sit unread until its own deadline.
TEST_F(PathTest, ReadingPassesToAWaitingWorker) {
    std::shared_ptr<CapturePath> path = MakePath();
    auto a = Join(*path, kDeviceA);
    auto b = Join(*path, kDeviceB);
    std::atomic<bool> a_reading{false};
    Wait a_result = Wait::Frame;
    std::thread reader([&] {
        ether_frame_stu got;
        a_reading = true;
        a_result = a->Receive(got, In(200ms));
    });
    while (!a_reading) {
        std::this_thread::yield();
    }
    std::this_thread::sleep_for(20ms);  // B finds A reading and waits
    std::thread feeder([&] {
        reader.join();
        source->Arrive(From(kDeviceB, 5));
    });
    ether_frame_stu got;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(b->Receive(got, In(kPatience)), Wait::Frame);
    EXPECT_LT(std::chrono::steady_clock::now() - start, kPatience / 2);
    EXPECT_EQ(got, From(kDeviceB, 5));
    feeder.join();
    EXPECT_EQ(a_result, Wait::Timeout);
}

// A stop request wakes the worker that reads and the one that waits, long before their deadlines.
TEST_F(PathTest, StopWakesReaderAndWaiter) {
    std::shared_ptr<CapturePath> path = MakePath();
    auto a = Join(*path, kDeviceA);
    auto b = Join(*path, kDeviceB);
    Wait results[2] = {Wait::Frame, Wait::Frame};
    std::thread ta([&] {
        ether_frame_stu got;
        results[0] = a->Receive(got, In(kPatience));
    });
    std::thread tb([&] {
        ether_frame_stu got;
        results[1] = b->Receive(got, In(kPatience));
    });
    std::this_thread::sleep_for(30ms);
    stop.Raise();
    ta.join();
    tb.join();
    EXPECT_EQ(results[0], Wait::Stopped);
    EXPECT_EQ(results[1], Wait::Stopped);
}

// Workers sending files through the path, each with its own device.
class FileSenders {
public:
    explicit FileSenders(CapturePath& path, const StopSignal& stop) : path(path), stop(stop) {
        std::ofstream(file, std::ios::binary) << std::string(kFileSize, 'x');
    }

    // Sends the file to every device at once, each on its own thread; their outcomes in order.
    std::vector<TransferOutcome> Run(const std::vector<MacAddress>& devices) {
        std::vector<TransferOutcome> outcomes(devices.size(), TransferOutcome::Stopped);
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < devices.size(); ++i) {
            threads.emplace_back([&, i] {
                class Opener : public ChannelOpener {
                public:
                    Opener(CapturePath& path, const StopSignal& stop) : path(path), stop(stop) {}
                    std::unique_ptr<FrameChannel> Open(const MacAddress& device,
                                                       std::string& error) override {
                        return path.Join(device, stop, error);
                    }
                    CapturePath& path;
                    const StopSignal& stop;
                } opener(path, stop);
                SteadyClock clock;
                TransferContext ctx{opener, clock, nullptr, {}};
                outcomes[i] =
                    SendFile(ctx, BuildHeader(devices[i], kAdapter, MODULE_PARA, DataMsgOf(MODULE_PARA), 1),
                             MODULE_PARA, file);
            });
        }
        for (std::thread& t : threads) {
            t.join();
        }
        return outcomes;
    }

    static constexpr std::size_t kFileSize = 10 * kSegmentSize + 17;  // 11 segments
    static constexpr std::uint16_t kSegments = 11;

private:
    class SteadyClock : public TransferClock {
    public:
        TransferTime Now() override { return std::chrono::steady_clock::now(); }
        bool SleepFor(std::chrono::milliseconds) override { return true; }
    };

    CapturePath& path;
    const StopSignal& stop;
    const test::TempFolder folder{"provix-path"};
    const std::string file = folder / "config.xml";
};

// The segments each device was sent, in order, as the devices saw them.
struct SentSegments {
    std::mutex lock;
    std::map<MacAddress, std::vector<std::uint16_t>> seqs;

    void Add(const ether_frame_stu& sent) {
        std::lock_guard guard(lock);
        seqs[sent.DstMac()].push_back(sent.Seq());
    }
};

// Many workers send files at once: whoever reads moves each payload on with its acknowledgement, so
// no worker is woken for a frame; every segment goes out once, in order, and each worker wakes only
// when its file is through.
TEST_F(PathTest, ReaderMovesEveryPayloadOnWithoutWakingItsWorker) {
    SentSegments sent;
    std::shared_ptr<CapturePath> path = MakePath([&](FakeSource& s, const ether_frame_stu& frame) {
        sent.Add(frame);
        s.Arrive(From(frame.DstMac(), frame.Seq()));
    });
    std::vector<MacAddress> devices;
    for (std::uint8_t d = 1; d <= 8; ++d) {
        devices.push_back({0x02, 0x50, 0, 0, 1, d});
    }
    FileSenders senders(*path, stop);
    const std::vector<TransferOutcome> outcomes = senders.Run(devices);

    std::vector<std::uint16_t> in_order(FileSenders::kSegments);
    std::iota(in_order.begin(), in_order.end(), std::uint16_t{1});
    for (std::size_t i = 0; i < devices.size(); ++i) {
        SCOPED_TRACE(FormatMacUpper(devices[i]));
        EXPECT_EQ(outcomes[i], TransferOutcome::Sent);
        EXPECT_EQ(sent.seqs[devices[i]], in_order);
    }
    const CapturePath::Counters totals = path->Totals();
    EXPECT_EQ(totals.carried, devices.size() * FileSenders::kSegments);
    EXPECT_EQ(totals.handoffs, 0u);
    EXPECT_EQ(totals.unclaimed, 0u);
}

// The device that hears nothing the first time: its worker, asleep while the others' payloads move
// on, wakes after a second of its device's silence and sends the segment again; a silent device's
// workers stop at once when told to.
TEST_F(PathTest, SilenceWakesTheWorkerToResendAndStopEndsTheWait) {
    const MacAddress deaf{0x02, 0x50, 0, 0, 2, 1};
    const MacAddress mute{0x02, 0x50, 0, 0, 2, 2};
    const MacAddress mute_too{0x02, 0x50, 0, 0, 2, 3};
    SentSegments sent;
    std::shared_ptr<CapturePath> path = MakePath([&](FakeSource& s, const ether_frame_stu& frame) {
        sent.Add(frame);
        std::lock_guard guard(sent.lock);
        const std::vector<std::uint16_t>& seqs = sent.seqs[frame.DstMac()];
        if (frame.DstMac() == deaf && seqs.size() == 1) {
            return;  // lost on the way
        }
        if (frame.DstMac() != mute && frame.DstMac() != mute_too) {
            s.Arrive(From(frame.DstMac(), frame.Seq()));
        }
    });
    FileSenders senders(*path, stop);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(senders.Run({deaf, kDeviceB}),
              (std::vector<TransferOutcome>{TransferOutcome::Sent, TransferOutcome::Sent}));
    EXPECT_GE(std::chrono::steady_clock::now() - start, kRetransmitPeriod);
    EXPECT_EQ(sent.seqs[deaf].front(), 1);
    EXPECT_EQ(sent.seqs[deaf].size(), FileSenders::kSegments + 1u);
    EXPECT_EQ(sent.seqs[kDeviceB].size(), FileSenders::kSegments);

    std::thread stopper([&] {
        std::this_thread::sleep_for(50ms);
        stop.Raise();
    });
    const auto stopping = std::chrono::steady_clock::now();
    // One of them reads, the other sleeps: both wake.
    EXPECT_EQ(senders.Run({mute, mute_too}),
              (std::vector<TransferOutcome>{TransferOutcome::Stopped, TransferOutcome::Stopped}));
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, kRetransmitPeriod / 2);
    stopper.join();
}

// One open per adapter while any worker holds it; the last to leave closes it, and the next worker
// opens it afresh. A failed open gives its reason and leaves nothing behind.
TEST(CapturePaths, LastWorkerLeavingClosesThePath) {
    std::atomic<int> closed{0};
    int opens = 0;
    bool fail_next = false;
    CapturePaths paths([&](const std::string& name, const MacAddress&, std::string& error) {
        if (fail_next) {
            error = "cannot open " + name;
            return std::unique_ptr<FrameSource>();
        }
        ++opens;
        return std::unique_ptr<FrameSource>(std::make_unique<FakeSource>(closed));
    });
    StopSignal stop;
    fail_next = true;
    {
        PathChannelOpener failing(paths, "eth9", kAdapter, stop);
        std::string error;
        EXPECT_EQ(failing.Open(kDeviceA, error), nullptr);
        EXPECT_EQ(error, "cannot open eth9");
    }
    fail_next = false;

    auto first = std::make_unique<PathChannelOpener>(paths, "eth1", kAdapter, stop);
    auto second = std::make_unique<PathChannelOpener>(paths, "eth1", kAdapter, stop);
    PathChannelOpener other_adapter(paths, "eth2", kAdapter, stop);
    std::string error;
    auto logo = first->Open(kDeviceA, error);
    ASSERT_TRUE(logo) << error;
    logo.reset();  // between a request's two payloads the worker keeps its place
    auto para = first->Open(kDeviceA, error);
    auto b = second->Open(kDeviceB, error);
    auto c = other_adapter.Open(kDeviceB, error);
    ASSERT_TRUE(para && b && c);
    EXPECT_EQ(opens, 2);

    para.reset();
    first.reset();
    EXPECT_EQ(closed, 0);
    b.reset();
    second.reset();
    EXPECT_EQ(closed, 1);

    PathChannelOpener later(paths, "eth1", kAdapter, stop);
    EXPECT_TRUE(later.Open(kDeviceA, error));
    EXPECT_EQ(opens, 3);
}

}  // namespace
}  // namespace provix
