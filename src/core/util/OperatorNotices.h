#pragma once

#include <cstddef>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace provix {

enum class NoticeLevel { Warning, Error };

struct OperatorNotice {
    NoticeLevel level = NoticeLevel::Warning;
    std::string text;
    // The MAC of a device whose recorded status changed after its verdict was shown; empty for
    // notices about no device.
    std::string device;
};

// Problems found away from the user interface that the operator must hear about (the daily log
// cannot be written, the adapter went away during an operation). The desktop program shows each
// one in a note, provixctl prints each on standard error. One process is one run, so the queue is
// process-wide. Safe from any thread.
class OperatorNotices {
public:
    // Notices nobody has taken yet are capped; a flood must not grow without bound.
    static constexpr std::size_t kMaxQueued = 64;

    static OperatorNotices& Instance();

    // Queues a notice. With a key, only the first notice of that key in this run is queued; false
    // when it was not queued.
    bool Post(NoticeLevel level, std::string text, const std::string& once_key = {}, std::string device = {});
    // The queued notices, oldest first, and an empty queue.
    std::vector<OperatorNotice> Take();
    // Forgets the queue and the keys (a test's fresh run).
    void Reset();

private:
    std::mutex lock;
    std::vector<OperatorNotice> queue;
    std::set<std::string> posted_keys;
};

}  // namespace provix
