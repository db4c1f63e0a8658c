#include "core/verify/VerificationRound.h"

#include "core/protocol/AcTransmitManage.h"

namespace provix {

VerifyEngine EngineVerify(AcTransmitManage& engine) {
    return {[&engine](DiscoveryAnswerTaker* taker) { engine.SetAnswerTaker(taker); },
            [&engine] { return engine.SendDiscover(); }};
}

VerificationRound::VerificationRound(VerifyEngine verify_engine, std::vector<VerifyDevice> devices,
                                     std::chrono::milliseconds wait, Clock::time_point now)
    : engine(std::move(verify_engine)), answers(std::move(devices)), deadline(now + wait), next_request(now) {
    if (answers.AllVerified()) {
        ended = true;
        return;
    }
    engine.take_answers(&answers);
    Step(now);
}

VerificationRound::~VerificationRound() {
    End();
}

bool VerificationRound::Step(Clock::time_point now) {
    if (ended)
        return false;
    if (answers.AllVerified() || now >= deadline) {
        End();
        return false;
    }
    if (now >= next_request) {
        // A request that cannot go out now is tried again at the next one.
        engine.ask();
        next_request = now + kVerifyRequestPeriod;
    }
    return true;
}

void VerificationRound::End() {
    if (ended)
        return;
    ended = true;
    // Once this returns no answer is being given to the verification any more.
    engine.take_answers(nullptr);
}

}  // namespace provix
