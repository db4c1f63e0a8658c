/*
 * Compares the Wi-Fi values each device was sent with those its discovery answers report. The
 * constructor indexes the devices by MAC and counts those with something to check. TakeAnswer
 * replaces a device's latest answer and keeps the verified count in step, and Results turns each
 * entry into an outcome, using deadline_passed to tell a pending check from a failed one.
 */
#include "core/verify/WifiVerification.h"

namespace provix {
namespace {

const std::string& ReportedField(const DeviceInfoTexts& reported, WifiField field) {
    switch (field) {
        case WifiField::Ssid24:
            return reported.ssid24;
        case WifiField::Ssid5:
            return reported.ssid5;
        case WifiField::Psk24:
            return reported.key24;
        case WifiField::Psk5:
            break;
    }
    // Psk5 breaks out of the switch to this return, so every enum value returns a field.
    return reported.key5;
}

}  // namespace

const char* WifiFieldName(WifiField field) {
    switch (field) {
        case WifiField::Ssid24:
            return "ssid_2.4g";
        case WifiField::Ssid5:
            return "ssid_5g";
        case WifiField::Psk24:
            return "wlanPsk_2.4g";
        case WifiField::Psk5:
            break;
    }
    return "wlanPsk_5g";
}

bool SentWifi::Empty() const {
    for (const std::optional<std::string>& value : values) {
        if (value) {
            return false;
        }
    }
    return true;
}

SentWifi SentWifiOf(const ConfigWifiValues& config) {
    SentWifi sent;
    // The array follows WifiField order, so index i matches static_cast<WifiField>(i) in
    // DifferingFields.
    const std::optional<std::string>* from[kWifiFieldCount] = {&config.ssid24g, &config.ssid5g,
                                                               &config.wlanPsk24g, &config.wlanPsk5g};
    for (std::size_t i = 0; i < kWifiFieldCount; ++i) {
        // An empty string counts as unset, the same as an absent value.
        if (*from[i] && !(*from[i])->empty()) {
            sent.values[i] = *from[i];
        }
    }
    return sent;
}

const char* VerifyOutcomeText(VerifyOutcome outcome) {
    switch (outcome) {
        case VerifyOutcome::NothingToCheck:
            return "Nothing to check";
        case VerifyOutcome::Verifying:
            return "Verifying";
        case VerifyOutcome::Verified:
            return "Verified";
        case VerifyOutcome::Differs:
            return "Wi-Fi differs";
        case VerifyOutcome::NotSeenAgain:
            break;
    }
    return "Not seen again";
}

std::vector<WifiField> DifferingFields(const SentWifi& sent, const DeviceInfoTexts& reported) {
    std::vector<WifiField> fields;
    for (std::size_t i = 0; i < kWifiFieldCount; ++i) {
        const auto field = static_cast<WifiField>(i);
        // Only the fields that were sent are compared, byte for byte.
        if (sent.values[i] && *sent.values[i] != ReportedField(reported, field)) {
            fields.push_back(field);
        }
    }
    return fields;
}

std::string FieldList(const std::vector<WifiField>& fields) {
    std::string text;
    for (const WifiField field : fields) {
        // A comma goes before every name but the first: {Ssid24, Psk5} gives
        // "ssid_2.4g,wlanPsk_5g".
        text += (text.empty() ? "" : ",") + std::string(WifiFieldName(field));
    }
    return text;
}

WifiVerification::WifiVerification(std::vector<VerifyDevice> devices) {
    entries.reserve(devices.size());
    for (VerifyDevice& device : devices) {
        // A MAC given twice is one device; its first entry stands.
        if (index.contains(device.mac)) {
            continue;
        }
        index.emplace(device.mac, entries.size());
        // Only these devices count toward to_check, and TakeAnswer never changes verified for the
        // others. AllVerified therefore means verified == to_check, which already holds at the
        // start when no device has anything to check.
        if (device.succeeded && !device.sent.Empty()) {
            ++to_check;
        }
        entries.push_back({std::move(device), std::nullopt, {}});
    }
}

bool WifiVerification::TakeAnswer(const std::string& mac, const DeviceInfoTexts& reported) {
    const auto found = index.find(mac);
    if (found == index.end()) {
        return false;
    }
    Entry& entry = entries[found->second];
    // The device belongs to the operation, so the answer is accepted, but there is nothing to
    // store for it.
    if (!entry.device.succeeded || entry.device.sent.Empty()) {
        return true;
    }
    // This is the state before this answer. A match followed by a differing answer takes verified
    // from 1 back to 0.
    const bool was_verified = entry.reported && entry.differing.empty();
    entry.differing = DifferingFields(entry.device.sent, reported);
    entry.reported = reported;
    const bool is_verified = entry.differing.empty();
    // A device answering with its old values again after a match counts as not verified any more:
    // its latest answer is what it carries.
    if (is_verified && !was_verified) {
        ++verified;
    } else if (!is_verified && was_verified) {
        --verified;
    }
    return true;
}

std::vector<DeviceVerification> WifiVerification::Results(bool deadline_passed) const {
    std::vector<DeviceVerification> results;
    results.reserve(entries.size());
    for (const Entry& entry : entries) {
        DeviceVerification result;
        result.mac = entry.device.mac;
        result.reported = entry.reported;
        // The checks run in order: nothing to check, then verified, then still pending, and only
        // after the deadline Differs or NotSeenAgain.
        if (!entry.device.succeeded || entry.device.sent.Empty()) {
            result.outcome = VerifyOutcome::NothingToCheck;
        } else if (entry.reported && entry.differing.empty()) {
            result.outcome = VerifyOutcome::Verified;
        } else if (!deadline_passed) {
            result.outcome = VerifyOutcome::Verifying;
            // Before any answer has come, differing is empty here.
            result.differing = entry.differing;
        } else if (entry.reported) {
            result.outcome = VerifyOutcome::Differs;
            result.differing = entry.differing;
        } else {
            result.outcome = VerifyOutcome::NotSeenAgain;
        }
        results.push_back(std::move(result));
    }
    return results;
}

}  // namespace provix
