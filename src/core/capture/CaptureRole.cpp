/*
 * Maps each capture role to its command-line word and back.
 */
#include "core/capture/CaptureRole.h"

namespace provix {
namespace {

// Every role in one list, so parsing tries each word that CaptureRoleName gives.
constexpr CaptureRole kRoles[] = {CaptureRole::DiscoveryReceiver, CaptureRole::TransferReceiver,
                                  CaptureRole::Sender};

}  // namespace

const char* CaptureRoleName(CaptureRole role) {
    switch (role) {
        case CaptureRole::DiscoveryReceiver:
            return "discovery";
        case CaptureRole::TransferReceiver:
            return "transfer";
        case CaptureRole::Sender:
            return "sender";
    }
    return "";
}

// Compares the name with each role's word; an unknown or empty name yields nullopt, while
// "transfer" gives TransferReceiver.
std::optional<CaptureRole> ParseCaptureRole(std::string_view name) {
    for (CaptureRole role : kRoles) {
        if (name == CaptureRoleName(role)) {
            return role;
        }
    }
    return std::nullopt;
}

}  // namespace provix
