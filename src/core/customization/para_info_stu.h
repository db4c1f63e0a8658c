#pragma once

#include <array>
#include <cstddef>
#include <string>

namespace provix {

// A configuration holds at most this many WAN entries; the sheet at most this many WAN groups.
inline constexpr int kMaxWanEntries = 10;

// Per-device configuration parameters: either scanned from a configuration file (the configuration
// record: `mac` empty) or read from one sheet row (a row record: `channelMode` and `dualBand` empty).
// Texts are UTF-8. They are not cut to the widths below: a longer value is refused by the sheet
// check with the row's MAC and the column, so nothing reaches a device shortened.
struct para_info_stu {
    // Bytes each text field holds on the device side, terminating NUL included.
    static constexpr std::size_t kMacWidth = 64;
    static constexpr std::size_t kWanTextWidth = 64;  // wanName, vid, pppUser, pppPassword
    static constexpr std::size_t kChannelModeWidth = 8;
    static constexpr std::size_t kSsidWidth = 33;
    static constexpr std::size_t kPskWidth = 64;
    static constexpr std::size_t kLoidWidth = 32;  // loid, loidPassword, loginPassword
    static constexpr std::size_t kPloamWidth = 34;

    using WanTexts = std::array<std::string, kMaxWanEntries>;

    std::string mac;
    WanTexts wanName;
    WanTexts vid;
    WanTexts pppUser;
    WanTexts pppPassword;
    WanTexts channelMode;
    int wanCount = 0;
    std::string ssid5g;
    std::string wlanPsk5g;
    std::string ssid24g;
    std::string wlanPsk24g;
    std::string loid;
    std::string loidPassword;
    std::string loginPassword;
    std::string ploamPassword;
    int dualBand = 0;

    bool operator==(const para_info_stu&) const = default;
};

}  // namespace provix
