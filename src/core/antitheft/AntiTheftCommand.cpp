/*
 * Checks the anti-theft form's texts and builds the command text sent to each device.
 * BuildAntiTheftCommand inserts values without escaping, so ValidateAntiTheftInput has to pass
 * first. SentAntiTheftValues decides which AC name and DNS texts go out, and the command is built
 * from its result. IsValidIpText accepts an IPv4 or IPv6 address once surrounding white space is
 * trimmed.
 */
#include "core/antitheft/AntiTheftCommand.h"

#include "core/language/Translation.h"
#include "core/util/Utf8Text.h"

#include <arpa/inet.h>
#include <netinet/in.h>

namespace provix {

namespace {

// Either character would end or escape a quoted value in the command, since values are inserted
// unescaped.
bool HasQuoteOrBackslash(const std::string& text) {
    return text.find_first_of("\"\\") != std::string::npos;
}

// The placeholder text stands for an unset server and passes.
bool IsUnsetOrValidDns(const std::string& text) {
    return text == kDnsPlaceholder || IsValidIpText(text);
}

// Messages are English texts, translated at the point of failure.
AntiTheftCheck Fail(const char* english, AntiTheftField focus) {
    return {TranslateText(english), focus};
}

}  // namespace

bool IsValidIpText(const std::string& text) {
    constexpr const char* kWhiteSpace = " \t\n\v\f\r";
    const auto first = text.find_first_not_of(kWhiteSpace);
    if (first == std::string::npos)
        return false;
    const auto trimmed = text.substr(first, text.find_last_not_of(kWhiteSpace) - first + 1);
    // inet_pton stops at a NUL, so "8.8.8.8\0junk" would otherwise pass.
    if (trimmed.find('\0') != std::string::npos)
        return false;
    // An in6_addr is large enough for either family's result, so one buffer serves both attempts.
    in6_addr address{};
    return inet_pton(AF_INET, trimmed.c_str(), &address) == 1 ||
           inet_pton(AF_INET6, trimmed.c_str(), &address) == 1;
}

AntiTheftCheck ValidateAntiTheftInput(const AntiTheftInput& input) {
    using enum AntiTheftField;
    if (input.lock_code.empty())
        return Fail("Please input the Lock Code information!", LockCode);
    if (HasControlCharacter(input.lock_code))
        return Fail("The input Lock Code cannot contain control characters such as line breaks or tabs!",
                    LockCode);
    if (HasQuoteOrBackslash(input.lock_code))
        return Fail("The input Lock Code cannot contain the characters \" or \\ ", LockCode);
    if (!input.switch_on)
        return {};

    if (input.confirm_lock_code.empty())
        return Fail("Please input the Confirm Lock Code information!", ConfirmLockCode);
    if (HasControlCharacter(input.confirm_lock_code))
        return Fail(
            "The input Confirm Lock Code cannot contain control characters such as line breaks or tabs!",
            ConfirmLockCode);
    if (HasQuoteOrBackslash(input.confirm_lock_code))
        return Fail("The input Confirm Lock Code cannot contain the characters \" or \\ ", ConfirmLockCode);
    // The codes are compared only after each has passed its own checks, so a mismatch is reported
    // only between two acceptable codes.
    if (input.confirm_lock_code != input.lock_code)
        return Fail("The input information of the two is inconsistent!", ConfirmLockCode);
    if (input.ac_name.empty())
        return Fail("Please input the AC Name information!", AcName);
    if (HasControlCharacter(input.ac_name))
        return Fail("The input AC Name cannot contain control characters such as line breaks or tabs!",
                    AcName);
    if (HasQuoteOrBackslash(input.ac_name))
        return Fail("The input AC Name cannot contain the characters \" or \\ ", AcName);
    // The address check forgives surrounding white space, but the text is sent as typed.
    if (HasControlCharacter(input.primary_dns))
        return Fail("The Primary DNS cannot contain control characters such as line breaks or tabs!",
                    PrimaryDns);
    // An empty DNS text is neither the placeholder nor an address, so it fails here as invalid.
    if (!IsUnsetOrValidDns(input.primary_dns))
        return Fail("The Primary DNS is invalid!", PrimaryDns);
    if (HasControlCharacter(input.secondary_dns))
        return Fail("The Secondary DNS cannot contain control characters such as line breaks or tabs!",
                    SecondaryDns);
    if (!IsUnsetOrValidDns(input.secondary_dns))
        return Fail("The Secondary DNS is invalid!", SecondaryDns);
    return {};
}

AntiTheftSent SentAntiTheftValues(const AntiTheftInput& input) {
    const auto dns = [&](const std::string& text) -> std::string {
        // With the switch off, both DNS texts go out as kUnsetDns whatever was typed, and the AC
        // name goes out empty.
        return input.switch_on && text != kDnsPlaceholder ? text : kUnsetDns;
    };
    return {input.switch_on, input.switch_on ? input.ac_name : std::string(), dns(input.primary_dns),
            dns(input.secondary_dns)};
}

AntiTheftCheck BuildAntiTheftCommand(const AntiTheftInput& input, std::string& command) {
    const AntiTheftSent sent = SentAntiTheftValues(input);
    std::string text;
    text.append(R"({"Lockcode":")").append(input.lock_code);
    text.append(R"(","Enable":")").append(sent.switch_on ? "1" : "0");
    text.append(R"(","ACName":")").append(sent.ac_name);
    text.append(R"(","DNS1":")").append(sent.dns1);
    text.append(R"(","DNS2":")").append(sent.dns2);
    text.append(R"("})");
    // Cleared before the size check, so a refusal leaves command empty instead of holding an
    // earlier text.
    command.clear();
    // The limit counts bytes, so a multi-byte UTF-8 character uses more than one.
    if (text.size() > kMaxAntiTheftCommandBytes)
        return Fail(
            "The anti-theft command is longer than 511 bytes! Please shorten the Lock Code or the AC Name.",
            AntiTheftField::None);
    command = std::move(text);
    return {};
}

}  // namespace provix
