// The owner of the transfer workers: each worker stops through its own token, a stop waits a bounded
// time, and starting goes through the injectable starter with its five attempts.
#include "core/protocol/TransferWorkers.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <system_error>

namespace provix {
namespace {

using namespace std::chrono_literals;

// Runs until its own token says stop.
TransferWorkers::Body UntilStopped(std::atomic<int>& stopped) {
    return [&stopped](std::stop_token token) {
        std::mutex lock;
        std::condition_variable_any wake;
        std::unique_lock guard(lock);
        wake.wait(guard, token, [] { return false; });
        ++stopped;
    };
}

TEST(TransferWorkers, StopAllStopsEveryWorkerThroughItsOwnTokenAndLaterOnesRunOn) {
    TransferWorkers workers;
    std::atomic<int> stopped{0};
    for (int n = 0; n < 3; ++n)
        ASSERT_TRUE(workers.Start(UntilStopped(stopped)));
    workers.StopAll();
    EXPECT_EQ(stopped, 3) << "StopAll returned before its workers ended";

    // A worker started after the stop has a token of its own that nobody raised.
    std::promise<bool> later;
    ASSERT_TRUE(workers.Start([&later](std::stop_token token) { later.set_value(token.stop_requested()); }));
    EXPECT_FALSE(later.get_future().get());
}

TEST(TransferWorkers, FinishedWorkersAreJoinedAsTheNextOneStarts) {
    TransferWorkers workers;
    std::atomic<int> runs{0};
    for (int n = 0; n < 200; ++n)
        ASSERT_TRUE(workers.Start([&runs](std::stop_token) { ++runs; }));
    workers.StopAll();
    EXPECT_EQ(runs, 200);
}

// A worker busy past the limit is left to finish on its own: the stop returns, and the worker ends
// later without the owner, which is gone by then.
TEST(TransferWorkers, AWorkerPastTheLimitIsLeftToFinishOnItsOwn) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> ended;
    {
        TransferWorkers workers;
        ASSERT_TRUE(workers.Start([released, &ended](std::stop_token) {
            released.wait();
            ended.set_value();
        }));
        workers.StopAll(10ms);
    }
    release.set_value();
    ended.get_future().wait();
}

TEST(TransferWorkers, StartGoesThroughTheStarterWithFiveAttempts) {
    const struct {
        const char* label;
        int refusals;
        bool started;
        int attempts;
    } cases[] = {{"started_on_the_fifth_attempt", 4, true, 5}, {"never_started", 1000, false, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TransferWorkers workers;
        int refusals = c.refusals;
        int attempts = 0;
        workers.SetThreadStarter([&](TransferWorkers::Body body) {
            ++attempts;
            if (refusals > 0) {
                --refusals;
                throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
            }
            return std::jthread(std::move(body));
        });
        std::atomic<bool> ran{false};
        EXPECT_EQ(workers.Start([&ran](std::stop_token) { ran = true; }), c.started);
        EXPECT_EQ(attempts, c.attempts);
        workers.StopAll();
        EXPECT_EQ(ran, c.started);
    }
}

}  // namespace
}  // namespace provix
