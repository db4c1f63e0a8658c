// The scan loop every front end ticks: it reads the count itself, repeats the request when the rule
// asks, and a tick limit ends a scan that keeps growing without one more request.
#include "core/protocol/ScanLoop.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace provix {
namespace {

// Drives a ScanLoop with a count set per tick and a sender that notes every attempt, so sent_at
// also holds requests that failed.
struct Loop {
    int count = 0;
    bool send_works = true;
    std::vector<int> sent_at;  // tick of each repeated request
    int tick = 0;
    // Both callbacks capture this, so a Loop must stay where it was built; a copy's scan would
    // still read and write the original's fields.
    ScanLoop scan{[this] { return count; },
                  [this] {
                      sent_at.push_back(tick);
                      return send_works;
                  }};

    // Ticks until the loop stops on its own (or 200 ticks); the step that ended it.
    ScanLoop::Step Run(const std::function<int(int)>& count_at) {
        // tick is a member so the sender can stamp it and the test can read the tick that ended
        // the scan; count is set before Tick so each tick reads its own value.
        for (tick = 1; tick <= 200; ++tick) {
            count = count_at(tick);
            const ScanLoop::Step step = scan.Tick();
            if (step != ScanLoop::Step::Continue)
                return step;
        }
        // Reaching here means 200 ticks passed without an end; every case expects End or
        // LimitReached well before that.
        return ScanLoop::Step::Continue;
    }
};

TEST(ScanLoop, FollowsTheRuleAndSendsTheRepeatsItself) {
    const struct {
        const char* name;
        std::function<int(int)> count_at;
        // Empty means no tick limit; with 20 and a count equal to the tick, the loop repeats at 12
        // and stops with LimitReached at 20.
        std::optional<int> limit;
        ScanLoop::Step step;
        int end_tick;
        std::vector<int> sent_at;
    } cases[] = {
        {"nothing answers", [](int) { return 0; }, {}, ScanLoop::Step::End, 4, {}},
        {"growth until the 30th tick",
         [](int t) { return std::min(t, 30); },
         {},
         ScanLoop::Step::End,
         36,
         {12, 24}},
        {"growth past the limit", [](int t) { return t; }, 20, ScanLoop::Step::LimitReached, 20, {12}},
        {"the limit on a repeat tick sends nothing more",
         [](int t) { return t; },
         24,
         ScanLoop::Step::LimitReached,
         24,
         {12}},
        {"a limit after the end changes nothing", [](int) { return 5; }, 60, ScanLoop::Step::End, 4, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Loop loop;
        loop.scan.SetTickLimit(c.limit);
        ASSERT_TRUE(loop.scan.Start());
        EXPECT_EQ(loop.Run(c.count_at), c.step);
        EXPECT_EQ(loop.tick, c.end_tick);
        EXPECT_EQ(loop.sent_at, c.sent_at);
        EXPECT_EQ(loop.scan.Repeats(), static_cast<int>(c.sent_at.size()));
        // The count read on the ending tick is kept, e.g. 30 for the case that ends at tick 36.
        EXPECT_EQ(loop.scan.LastCount(), c.count_at(c.end_tick));
        EXPECT_FALSE(loop.scan.Scanning());
        EXPECT_EQ(loop.scan.Ticks(), 0);
    }
}

TEST(ScanLoop, TicksOutsideAScanAreIgnoredAndAStartWhileScanningIsRefused) {
    Loop loop;
    loop.count = 7;
    EXPECT_EQ(loop.scan.Tick(), ScanLoop::Step::Continue);
    EXPECT_EQ(loop.scan.LastCount(), 0) << "no count is read while no scan runs";

    ASSERT_TRUE(loop.scan.Start());
    loop.scan.Tick();
    EXPECT_FALSE(loop.scan.Start());
    EXPECT_EQ(loop.scan.Ticks(), 1) << "a second start must not restart the count";

    // Cancel ends the scan without a step; ticks after it are ignored, and a new Start is accepted
    // with its tick count back at 0.
    loop.scan.Cancel();
    EXPECT_FALSE(loop.scan.Scanning());
    EXPECT_EQ(loop.scan.Tick(), ScanLoop::Step::Continue);
    EXPECT_TRUE(loop.scan.Start());
    EXPECT_EQ(loop.scan.Ticks(), 0);
}

TEST(ScanLoop, ARequestThatFailsIsNotCountedAndTheScanGoesOn) {
    Loop loop;
    loop.send_works = false;
    ASSERT_TRUE(loop.scan.Start());
    // The failing sender is still called at 12 and 24 and the scan still reaches End, but Repeats
    // counts none of those attempts.
    EXPECT_EQ(loop.Run([](int t) { return std::min(t, 30); }), ScanLoop::Step::End);
    EXPECT_EQ(loop.sent_at, (std::vector<int>{12, 24}));
    EXPECT_EQ(loop.scan.Repeats(), 0);
}

}  // namespace
}  // namespace provix
