/*
 * A process-wide notice queue behind one mutex: Post adds notices, subject to the once-keys and
 * the size cap, and Take hands over and empties the whole queue.
 */
#include "core/util/OperatorNotices.h"

namespace provix {

OperatorNotices& OperatorNotices::Instance() {
    static OperatorNotices notices;
    return notices;
}

bool OperatorNotices::Post(NoticeLevel level, std::string text, const std::string& once_key,
                           std::string device) {
    std::lock_guard guard(lock);
    // The key is recorded before the cap is checked, so a keyed notice dropped because the queue
    // is full is never queued later in this run.
    if (!once_key.empty() && !posted_keys.insert(once_key).second)
        return false;
    if (queue.size() >= kMaxQueued)
        return false;
    queue.push_back(OperatorNotice{level, std::move(text), std::move(device)});
    return true;
}

std::vector<OperatorNotice> OperatorNotices::Take() {
    std::lock_guard guard(lock);
    std::vector<OperatorNotice> taken;
    // The swap returns the notices in posting order and leaves the queue empty, all under a single
    // lock.
    taken.swap(queue);
    return taken;
}

void OperatorNotices::Reset() {
    std::lock_guard guard(lock);
    queue.clear();
    posted_keys.clear();
}

}  // namespace provix
