/*
 * Wraps WifiVerification in a mutex, so answers arriving on the discovery thread and reads made by
 * the caller never overlap. Each method holds the lock for exactly one call. TakeAnswer reads the
 * frame before it locks, which keeps the locked part short.
 */
#include "core/verify/VerificationAnswers.h"

namespace provix {

void VerificationAnswers::TakeAnswer(const ether_frame_stu& answer) {
    // Read exactly as the scan reads an answer, outside the lock.
    const std::string mac = FormatMacUpper(answer.SrcMac());
    const DeviceInfoTexts reported = ReadDeviceInfo(answer);
    std::lock_guard guard(lock);
    verification.TakeAnswer(mac, reported);
}

std::size_t VerificationAnswers::ToCheck() const {
    std::lock_guard guard(lock);
    return verification.ToCheck();
}

std::size_t VerificationAnswers::VerifiedCount() const {
    std::lock_guard guard(lock);
    return verification.VerifiedCount();
}

bool VerificationAnswers::AllVerified() const {
    std::lock_guard guard(lock);
    return verification.AllVerified();
}

std::vector<DeviceVerification> VerificationAnswers::Results(bool deadline_passed) const {
    std::lock_guard guard(lock);
    return verification.Results(deadline_passed);
}

}  // namespace provix
