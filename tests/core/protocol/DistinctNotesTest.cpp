// Which diagnostic notes of a flood are written: each key once, and a bounded number of keys.
#include "core/protocol/DistinctNotes.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace provix {
namespace {

TEST(DistinctNotes, EachKeyOnceAndNoMoreThanTheLimit) {
    using A = DistinctNotes::Admission;
    struct Step {
        std::string key;
        A expected;
    };
    const std::vector<Step> steps = {
        {"02:50:00:00:00:01 LOG_DATA early", A::Write},
        {"02:50:00:00:00:01 LOG_DATA early", A::Skip},  // the same report again
        {"02:50:00:00:00:01 JSON_CMD_DATA early", A::Write},
        {"02:66:00:00:00:01 PARA_DATA unsolicited", A::WriteLast},  // the limit is reached: say so once
        {"02:66:00:00:00:02 PARA_DATA unsolicited", A::Skip},
        {"02:50:00:00:00:01 LOG_DATA early", A::Skip},
    };
    DistinctNotes notes(3);
    for (std::size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(notes.Admit(steps[i].key), steps[i].expected) << "step " << i << ": " << steps[i].key;
    }
}

}  // namespace
}  // namespace provix
