/*
 * Keeps the latest discovery answer of each device, keyed by its upper-case MAC, under one mutex,
 * numbered from a single counter shared by all devices. TakeAnswer writes on the engine's thread
 * while AnsweredSince, LastNumber and Dropped read under the same lock.
 */
#include "core/station/StationAnswers.h"

#include <algorithm>

namespace provix {

void StationAnswers::TakeAnswer(const ether_frame_stu& answer) {
    // Read as the scan reads an answer, outside the lock.
    std::string mac = FormatMacUpper(answer.SrcMac());
    DeviceInfoTexts texts = ReadDeviceInfo(answer);
    std::lock_guard guard(lock);
    auto found = latest.find(mac);
    if (found == latest.end()) {
        // Only a new MAC beyond kMaxDevices is counted and dropped, and it takes no number; a MAC
        // already kept is still updated once the map is full.
        if (latest.size() >= kMaxDevices) {
            ++dropped;
            return;
        }
        found = latest.emplace(std::move(mac), Latest{}).first;
    }
    found->second = {++last_number, std::move(texts)};
}

std::vector<StationAnswers::Answer> StationAnswers::AnsweredSince(std::uint64_t since) const {
    std::vector<Answer> answers;
    {
        std::lock_guard guard(lock);
        for (const auto& [mac, device] : latest) {
            if (device.number > since) {
                answers.push_back({mac, device.number, device.texts});
            }
        }
    }
    // Sorting after the lock is released keeps the discovery thread from waiting on it.
    std::sort(answers.begin(), answers.end(), [](const Answer& a, const Answer& b) { return a.mac < b.mac; });
    return answers;
}

std::uint64_t StationAnswers::LastNumber() const {
    std::lock_guard guard(lock);
    return last_number;
}

std::uint64_t StationAnswers::Dropped() const {
    std::lock_guard guard(lock);
    return dropped;
}

}  // namespace provix
