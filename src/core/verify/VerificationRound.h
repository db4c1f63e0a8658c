#pragma once

#include "core/verify/VerificationAnswers.h"

#include <chrono>
#include <functional>
#include <vector>

namespace provix {

class AcTransmitManage;

// What a verification asks of the engine: its discovery answers, and a request on the segment.
struct VerifyEngine {
    // Takes the answers (a taker) or hands them back to the scan (null).
    std::function<void(DiscoveryAnswerTaker*)> take_answers;
    // Sends one discovery request; false when it could not go out now.
    std::function<bool()> ask;
};

VerifyEngine EngineVerify(AcTransmitManage& engine);

// One verification for a caller that must never block (the desktop's timer): each Step does what is
// due and returns at once. From its start to its end the engine's answers go to the verification,
// never to the scan's records, whose update would erase the verdicts.
class VerificationRound {
public:
    using Clock = std::chrono::steady_clock;

    // Takes the engine's answers and asks the segment a first time.
    VerificationRound(VerifyEngine engine, std::vector<VerifyDevice> devices, std::chrono::milliseconds wait,
                      Clock::time_point now);
    // Hands the answers back to the scan if it has not ended yet.
    ~VerificationRound();
    VerificationRound(const VerificationRound&) = delete;
    VerificationRound& operator=(const VerificationRound&) = delete;

    // Asks again when kVerifyRequestPeriod has passed since the last request; ends the round once every
    // device to check is verified or the wait has passed. Whether it is still running.
    bool Step(Clock::time_point now);
    bool Ended() const { return ended; }

    // Every device in the order given; once ended, the devices not verified differ or were not seen.
    std::vector<DeviceVerification> Results() const { return answers.Results(ended); }
    std::size_t VerifiedCount() const { return answers.VerifiedCount(); }
    std::size_t ToCheck() const { return answers.ToCheck(); }

private:
    void End();

    VerifyEngine engine;
    VerificationAnswers answers;
    Clock::time_point deadline;
    Clock::time_point next_request;
    bool ended = false;
};

}  // namespace provix
