#pragma once

#include "core/protocol/FrameChannel.h"
#include "core/protocol/TransmitThread.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace provix::testing {

// A clock that moves only when the transfer waits, so seconds of device silence cost nothing.
class FakeClock : public TransferClock {
public:
    TransferTime Now() override { return now; }
    bool SleepFor(std::chrono::milliseconds d) override {
        now += d;
        sleeps.push_back(d);
        return !stop_on_sleep;
    }
    double Seconds() const { return std::chrono::duration<double>(now - TransferTime{}).count(); }

    TransferTime now{};
    std::vector<std::chrono::milliseconds> sleeps;
    bool stop_on_sleep = false;
};

struct SentFrame {
    double at;  // seconds on the fake clock
    ether_frame_stu frame;
};

// The far end: sees every frame the worker sends and schedules the device's frames in answer.
class FakeDevice {
public:
    using Responder = std::function<void(FakeDevice&, const ether_frame_stu& sent)>;

    FakeDevice(FakeClock& clock, Responder responder) : clock(clock), responder(std::move(responder)) {}

    // Schedules a frame from the device `delay` after now, `copies` times in a row.
    void Answer(const ether_frame_stu& frame, std::chrono::nanoseconds delay = {}, std::size_t copies = 1) {
        pending.emplace(clock.now + delay, Burst{frame, copies});
    }
    void OnSend(const ether_frame_stu& frame) {
        ++sent_count;
        if (keep_sent) {
            sent.push_back({clock.Seconds(), frame});
        }
        if (responder) {
            responder(*this, frame);
        }
    }

    FakeClock& clock;
    Responder responder;
    struct Burst {
        ether_frame_stu frame;
        std::size_t copies;
    };
    std::multimap<TransferTime, Burst> pending;
    std::vector<SentFrame> sent;
    std::size_t sent_count = 0;
    bool keep_sent = true;  // off for transfers of many thousand segments
    bool stop_now = false;  // the next receive reports a stop request

    // Follow-ups as the capture helper keeps them: off, or taking effect once this many frames from
    // the device have been received after the request (0: at once; 1: a request that reaches the
    // helper only after the awaited frame passed it).
    int follow_lag = -1;
    std::size_t followed_up = 0;  // frames the channel sent on the worker's behalf
};

class FakeChannel : public FrameChannel {
public:
    explicit FakeChannel(FakeDevice& device) : device(device) {}
    void Send(const ether_frame_stu& frame) override {
        armed.clear();
        device.OnSend(frame);
    }
    std::uint32_t Follow(const ether_frame_stu& next, const AwaitedFields& awaited) override {
        if (device.follow_lag < 0) {
            return 0;
        }
        armed.push_back({next, awaited, device.follow_lag, ++tokens});
        return tokens;
    }
    std::uint32_t FollowedUp() override { return fired; }
    Wait Receive(ether_frame_stu& out, TransferTime deadline) override {
        if (device.stop_now) {
            return Wait::Stopped;
        }
        auto next = device.pending.begin();
        if (next != device.pending.end() && next->first <= deadline) {
            device.clock.now = std::max(device.clock.now, next->first);
            out = next->second.frame;
            if (--next->second.copies == 0) {
                device.pending.erase(next);
            }
            fired = 0;
            for (auto a = armed.begin(); a != armed.end(); ++a) {
                if (a->lag == 0 &&
                    std::equal(a->awaited.begin(), a->awaited.end(), out.bytes.begin() + kOffEtherType)) {
                    fired = a->token;
                    ++device.followed_up;
                    const ether_frame_stu frame = a->frame;
                    armed.erase(a);
                    device.OnSend(frame);
                    break;
                }
            }
            for (Armed& a : armed) {
                a.lag = std::max(a.lag - 1, 0);
            }
            return Wait::Frame;
        }
        device.clock.now = std::max(device.clock.now, deadline);
        return Wait::Timeout;
    }

private:
    struct Armed {
        ether_frame_stu frame;
        AwaitedFields awaited;
        int lag;
        std::uint32_t token;
    };
    FakeDevice& device;
    std::vector<Armed> armed;
    std::uint32_t tokens = 0;
    std::uint32_t fired = 0;
};

class FakeOpener : public ChannelOpener {
public:
    explicit FakeOpener(FakeDevice& device) : device(device) {}
    std::unique_ptr<FrameChannel> Open(const MacAddress& mac, std::string& error) override {
        opened_for.push_back(mac);
        if (failures_left > 0) {
            --failures_left;
            error = "no such device";
            return nullptr;
        }
        ++opens;
        return std::make_unique<FakeChannel>(device);
    }

    FakeDevice& device;
    int failures_left = 0;
    int opens = 0;
    std::vector<MacAddress> opened_for;
};

struct RecordedStatus {
    std::string mac;
    std::uint16_t module;
    OperateStatus status;
    bool operator==(const RecordedStatus&) const = default;
};

struct RecordedFailure {
    std::string mac;
    std::uint16_t module;
    std::string reason;
    bool operator==(const RecordedFailure&) const = default;
};

class RecordingSink : public TransferStatusSink {
public:
    void RecordTransmitStatus(const std::string& mac, std::uint16_t module, OperateStatus status) override {
        records.push_back({mac, module, status});
    }
    void NoteTransmitFailure(const std::string& mac, std::uint16_t module,
                             const std::string& reason) override {
        // Told before its TransmitFail is recorded.
        failures.push_back({mac, module, reason});
        failures_noted_before.push_back(records.size());
    }
    std::vector<RecordedStatus> records;
    std::vector<RecordedFailure> failures;
    std::vector<std::size_t> failures_noted_before;  // records there were when each failure was told
};

}  // namespace provix::testing
