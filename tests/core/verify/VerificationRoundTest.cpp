/*
 * Drives a verification round on a fake clock and checks when it asks the engine for discovery,
 * when it ends and each device's outcome. FakeEngine plays the engine: the round hands it an
 * answer taker through the first hook and asks through the second, which records the fake time of
 * each ask. RunSteps calls Step every 250 ms until Step returns false. Answer feeds a discovery
 * answer to whichever taker the round last handed over.
 */
#include "core/verify/VerificationRound.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace provix {
namespace {

using namespace std::chrono_literals;
using Clock = VerificationRound::Clock;
using enum VerifyOutcome;

const MacAddress kAdapter{0x02, 0, 0, 0, 0, 0xaa};
const MacAddress kFirst{0x02, 0x50, 0, 0, 0, 0x01};
const MacAddress kSecond{0x02, 0x50, 0, 0, 0, 0x02};

// The engine as the round sees it: who holds the answers, and when it was asked.
struct FakeEngine {
    // Set by the round through the first hook. The tests expect it back at null once the round
    // ends or is destroyed, so null means the answers are no longer with the round.
    DiscoveryAnswerTaker* taker = nullptr;
    std::vector<Clock::duration> asked;
    Clock::time_point now;

    // Both hooks capture this, so the FakeEngine must outlive any round built from them. The ask
    // hook returns true as though every request went out.
    VerifyEngine Hooks() {
        return {[this](DiscoveryAnswerTaker* t) { taker = t; },
                [this] {
                    asked.push_back(now - Clock::time_point());
                    return true;
                }};
    }
    void Answer(const MacAddress& device, const char* ssid) {
        // A fatal assertion in a helper returns only from the helper, so the test goes on and
        // fails at its later checks.
        ASSERT_NE(taker, nullptr) << "the answers are not with the verification";
        taker->TakeAnswer(BuildDiscoverAnswer(kAdapter, device, DeviceInfoTexts{ssid, "", "", ""}));
    }
};

std::vector<VerifyDevice> TwoDevices() {
    SentWifi sent;
    // Only the first value is set, so an answer matches or differs on that slot alone: "Net2"
    // verifies and "Old2" differs.
    sent.values[0] = "Net2";
    return {{FormatMacUpper(kFirst), true, sent}, {FormatMacUpper(kSecond), true, sent}};
}

// Steps every 250 ms of a fake clock from 0 until the round ends or `until`; the time it ended.
Clock::duration RunSteps(VerificationRound& round, FakeEngine& engine, Clock::duration until,
                         const std::function<void(Clock::duration)>& at_step = nullptr) {
    // The loop includes `until` itself. Max is returned when the round is still running after it.
    for (Clock::duration t = 0ms; t <= until; t += 250ms) {
        engine.now = Clock::time_point() + t;
        if (at_step)
            at_step(t);
        if (!round.Step(engine.now))
            return t;
    }
    return Clock::duration::max();
}

TEST(VerificationRound, AsksEveryTwoSecondsUntilTheDeadlineWhenADeviceNeverMatches) {
    FakeEngine engine;
    VerificationRound round(engine.Hooks(), TwoDevices(), 7s, Clock::time_point());
    const Clock::duration ended = RunSteps(round, engine, 20s, [&](Clock::duration t) {
        if (t == 1s)
            engine.Answer(kFirst, "Net2");
        if (t == 3s)
            engine.Answer(kSecond, "Old2");
    });
    EXPECT_EQ(ended, 7s);
    // Asks come every 2 s from the start (0, 2, 4 and 6 s). The step at 7 s reaches the deadline,
    // so there is never an ask at 8 s.
    EXPECT_EQ(engine.asked, (std::vector<Clock::duration>{0s, 2s, 4s, 6s}));
    EXPECT_EQ(engine.taker, nullptr) << "the answers go back to the scan at the end";
    const std::vector<DeviceVerification> results = round.Results();
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].outcome, Verified);
    EXPECT_EQ(results[1].outcome, Differs);
    EXPECT_EQ(round.VerifiedCount(), 1u);
}

TEST(VerificationRound, EndsAsSoonAsEveryDeviceIsVerified) {
    FakeEngine engine;
    VerificationRound round(engine.Hooks(), TwoDevices(), 180s, Clock::time_point());
    const Clock::duration ended = RunSteps(round, engine, 20s, [&](Clock::duration t) {
        if (t == 2500ms) {
            engine.Answer(kFirst, "Net2");
            engine.Answer(kSecond, "Net2");
        }
    });
    // Both answers arrive just before the step at 2.5 s, and that same step already ends the
    // round, so only the asks at 0 and 2 s happen.
    EXPECT_EQ(ended, 2500ms);
    EXPECT_EQ(engine.asked, (std::vector<Clock::duration>{0s, 2s}));
    EXPECT_EQ(engine.taker, nullptr);
    EXPECT_EQ(round.Results()[1].outcome, Verified);
}

TEST(VerificationRound, RunningResultsAndAnEarlyEnd) {
    FakeEngine engine;
    std::vector<DeviceVerification> running;
    {
        VerificationRound round(engine.Hooks(), TwoDevices(), 180s, Clock::time_point());
        RunSteps(round, engine, 1s, [&](Clock::duration t) {
            if (t == 500ms)
                engine.Answer(kFirst, "Net2");
        });
        running = round.Results();
        EXPECT_NE(engine.taker, nullptr);
    }
    // A new scan or operation ends the round by destroying it.
    EXPECT_EQ(engine.taker, nullptr);
    ASSERT_EQ(running.size(), 2u);
    EXPECT_EQ(running[0].outcome, Verified);
    // The second device never answered, so the running results still show it as Verifying rather
    // than a final outcome.
    EXPECT_EQ(running[1].outcome, Verifying);
}

TEST(VerificationRound, NothingToCheckNeverTakesTheAnswers) {
    FakeEngine engine;
    // A device that did not succeed has nothing to check, so the round is ended from construction
    // on, with no taker and no ask.
    VerificationRound round(engine.Hooks(), {{FormatMacUpper(kFirst), false, SentWifi{}}}, 180s,
                            Clock::time_point());
    EXPECT_TRUE(round.Ended());
    EXPECT_EQ(engine.taker, nullptr);
    EXPECT_TRUE(engine.asked.empty());
    EXPECT_EQ(round.Results().at(0).outcome, NothingToCheck);
}

}  // namespace
}  // namespace provix
