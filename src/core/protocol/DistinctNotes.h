#pragma once

#include <cstddef>
#include <string>
#include <unordered_set>

namespace provix {

// Which of many similar diagnostic notes get written: each key once, and no more than `limit` keys
// in all, so that a segment flooding reports cannot fill the disk through the diagnostic log.
// Not thread-safe.
class DistinctNotes {
public:
    enum class Admission {
        Write,      // a new key
        WriteLast,  // a new key, and the last one: say that further notes are left out
        Skip,       // seen before, or past the limit
    };

    explicit DistinctNotes(std::size_t limit) : limit(limit) {}

    Admission Admit(const std::string& key);

private:
    const std::size_t limit;
    std::unordered_set<std::string> seen;
};

}  // namespace provix
