#pragma once

#include "core/customization/ConfigXml.h"
#include "core/frame/EtherFrame.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace provix {

// After a customization the segment is asked again, with the same discovery request, this often ...
inline constexpr std::chrono::seconds kVerifyRequestPeriod{2};
// ... until every device is verified or this long has passed: a device may take two minutes to
// restart with its new configuration.
inline constexpr std::chrono::seconds kDefaultVerifyWait{180};

// The Wi-Fi values of a discovery answer, in the order of its info area.
enum class WifiField { Ssid24, Ssid5, Psk24, Psk5 };
inline constexpr std::size_t kWifiFieldCount = 4;

// The field's name as the batch sheet's column has it ("ssid_2.4g", "wlanPsk_5g"); never its value.
const char* WifiFieldName(WifiField field);

// The Wi-Fi values one device was sent; a field absent was not set by what it was sent.
struct SentWifi {
    std::array<std::optional<std::string>, kWifiFieldCount> values;

    bool Empty() const;
    bool operator==(const SentWifi&) const = default;
};

// What a device's configuration sets: the values the file sent to it carries. An empty value is left
// out, since a device given none keeps what it had and there is nothing to compare it with.
SentWifi SentWifiOf(const ConfigWifiValues& config);

enum class VerifyOutcome {
    NothingToCheck,  // the configuration set no Wi-Fi value, or the device failed
    Verifying,       // before the deadline: not verified yet
    Verified,        // its latest answer carries every value it was sent
    Differs,         // it answered, but at the deadline a field still differed
    NotSeenAgain,    // no answer since the verification began
};

// "Verified", "Wi-Fi differs", "Not seen again", "Nothing to check", "Verifying"
const char* VerifyOutcomeText(VerifyOutcome outcome);

struct VerifyDevice {
    std::string mac;  // upper-case colon form
    bool succeeded = false;
    SentWifi sent;
};

struct DeviceVerification {
    std::string mac;
    VerifyOutcome outcome = VerifyOutcome::NothingToCheck;
    std::vector<WifiField> differing;         // Differs (and Verifying after an answer): in field order
    std::optional<DeviceInfoTexts> reported;  // the latest answer's values, kept apart from the scan's
};

// The verification of one operation's devices against their discovery answers. Holds the latest
// answer per device of the operation and nothing else, so a flood of answers costs no memory; answers
// from other devices are ignored. Not thread-safe (VerificationAnswers guards it).
class WifiVerification {
public:
    explicit WifiVerification(std::vector<VerifyDevice> devices);

    // An answer's values as the scan reads them. False when mac is not a device of the operation.
    bool TakeAnswer(const std::string& mac, const DeviceInfoTexts& reported);

    // Devices with something to check, and those of them whose latest answer matches.
    std::size_t ToCheck() const { return to_check; }
    std::size_t VerifiedCount() const { return verified; }
    bool AllVerified() const { return verified == to_check; }

    // Every device in the order given; deadline_passed turns Verifying into Differs or Not seen again.
    std::vector<DeviceVerification> Results(bool deadline_passed) const;

private:
    struct Entry {
        VerifyDevice device;
        std::optional<DeviceInfoTexts> reported;
        std::vector<WifiField> differing;
    };
    std::vector<Entry> entries;
    std::unordered_map<std::string, std::size_t> index;
    std::size_t to_check = 0;
    std::size_t verified = 0;
};

// The fields of `sent` that `reported` does not carry byte for byte.
std::vector<WifiField> DifferingFields(const SentWifi& sent, const DeviceInfoTexts& reported);

// "ssid_2.4g,wlanPsk_5g"
std::string FieldList(const std::vector<WifiField>& fields);

}  // namespace provix
