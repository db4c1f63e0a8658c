/*
 * Maps a transfer kind to the ordered frame modules it sends. The spans point into static arrays,
 * so they stay valid for the whole program.
 */
#include "core/protocol/PayloadModules.h"

#include "core/frame/EtherFrame.h"
#include "core/protocol/TransmitThread.h"

namespace provix {
namespace {

constexpr std::uint16_t kLogo[] = {MODULE_LOGO};
constexpr std::uint16_t kPara[] = {MODULE_PARA};
constexpr std::uint16_t kLogoPara[] = {MODULE_LOGO, MODULE_PARA};
constexpr std::uint16_t kJson[] = {MODULE_JSON};

}  // namespace

std::span<const std::uint16_t> ModulesOf(std::int32_t kind) {
    switch (kind) {
        case KIND_LOGO:
            return kLogo;
        case KIND_PARA:
            return kPara;
        case KIND_LOGO_PARA:
            return kLogoPara;
        case KIND_JSON:
            return kJson;
        default:
            // An unknown kind gets an empty span rather than an error.
            return {};
    }
}

}  // namespace provix
