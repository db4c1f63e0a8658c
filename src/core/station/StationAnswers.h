#pragma once

#include "core/frame/EtherFrame.h"
#include "core/protocol/DiscoveryAnswerTaker.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace provix {

// Every discovery answer a station hears, kept as the latest one per device with a running number,
// so the station can tell a device that answered since a given moment from one that did not. Answers
// never reach the scan's records: there a repeated answer would set a device's statuses back to "wait".
// Fed on the engine's discovery thread, read from the station's.
class StationAnswers : public DiscoveryAnswerTaker {
public:
    // A segment flooded with made-up MACs must not grow the station without bound; a line of devices
    // is far smaller.
    static constexpr std::size_t kMaxDevices = 4096;

    struct Answer {
        std::string mac;           // upper-case colon form
        std::uint64_t number = 0;  // of the answer, counted from 1 over all devices
        DeviceInfoTexts texts;
    };

    void TakeAnswer(const ether_frame_stu& answer) override;

    // The devices whose latest answer is numbered above `since`, in MAC order.
    std::vector<Answer> AnsweredSince(std::uint64_t since) const;
    // The latest answer's number over all devices; 0 before any.
    std::uint64_t LastNumber() const;
    // Answers from devices beyond kMaxDevices, dropped.
    std::uint64_t Dropped() const;

private:
    struct Latest {
        std::uint64_t number = 0;
        DeviceInfoTexts texts;
    };
    mutable std::mutex lock;
    std::unordered_map<std::string, Latest> latest;
    std::uint64_t last_number = 0;
    std::uint64_t dropped = 0;
};

}  // namespace provix
