// The DNS boxes' IP text check, and the anti-theft checks and command built on it.
#include "core/antitheft/AntiTheftCommand.h"

#include <arpa/inet.h>
#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace provix;
    const std::string text(reinterpret_cast<const char*>(data), size);
    IsValidIpText(text);

    // The whole form, its fields cut from the input.
    AntiTheftInput input;
    const std::size_t part = size / 4;
    input.lock_code = text.substr(0, part);
    input.confirm_lock_code = input.lock_code;
    input.ac_name = text.substr(part, part);
    input.primary_dns = text.substr(2 * part, part);
    input.secondary_dns = text.substr(3 * part);
    if (ValidateAntiTheftInput(input).Passed()) {
        std::string command;
        if (BuildAntiTheftCommand(input, command).Passed() && command.size() > kMaxAntiTheftCommandBytes)
            __builtin_trap();  // a command the frame cannot carry whole must be refused
    }
    return 0;
}
