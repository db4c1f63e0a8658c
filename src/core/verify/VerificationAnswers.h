#pragma once

#include "core/protocol/DiscoveryAnswerTaker.h"
#include "core/verify/WifiVerification.h"

#include <mutex>

namespace provix {

// A verification fed by the engine: answers arrive on the discovery-processing thread, the caller
// looks at the counts and results from its own.
class VerificationAnswers : public DiscoveryAnswerTaker {
public:
    explicit VerificationAnswers(std::vector<VerifyDevice> devices) : verification(std::move(devices)) {}

    void TakeAnswer(const ether_frame_stu& answer) override;

    std::size_t ToCheck() const;
    std::size_t VerifiedCount() const;
    bool AllVerified() const;
    std::vector<DeviceVerification> Results(bool deadline_passed) const;

private:
    mutable std::mutex lock;
    WifiVerification verification;
};

}  // namespace provix
