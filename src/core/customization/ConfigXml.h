#pragma once

#include "core/customization/para_info_stu.h"

#include <optional>
#include <string>
#include <string_view>

namespace provix {

// The configuration is handled as 8-bit text lines, one setting per line:
//   <Value Name="NAME" Value="VALUE"/>
// Settings, tables and radios are recognised by substrings; nothing builds an XML tree, so the
// bytes of every line that is not personalised reach the device unchanged.

// Configuration files larger than this are refused rather than read into memory.
inline constexpr std::size_t kMaxConfigBytes = 64u << 20;

// Scans a configuration file into config (which the caller hands in cleared). False, with config
// left as it was, only when the file cannot be read.
bool ParseConfigXml(const std::string& path, para_info_stu& config);

// The same scan over the file's bytes.
void ParseConfigXmlBytes(std::string_view bytes, para_info_stu& config);

// The configuration with the settings of one sheet row put in. dual_band is the configuration
// record's and chooses the Wi-Fi rules. Every output line ends in CR LF.
std::string ModifyConfigXmlBytes(int dual_band, const para_info_stu& row, std::string_view source);

// The Wi-Fi values a configuration gives a device; a band's SSID or key the file has no setting for
// is absent.
struct ConfigWifiValues {
    std::optional<std::string> ssid24g;
    std::optional<std::string> ssid5g;
    std::optional<std::string> wlanPsk24g;
    std::optional<std::string> wlanPsk5g;

    bool operator==(const ConfigWifiValues&) const = default;
};

// Reads them from the configuration's bytes with the personalisation's own rules (dual_band chooses
// them as it does there), so a personalised file reads back as the row it was written from. Where
// several lines name one value, a radio's own setting counts before its WPS key and before an extra
// network of its MBSSID table; among equals the first line counts.
ConfigWifiValues ReadConfigWifiBytes(std::string_view bytes, int dual_band);

// Writes the personalised copy of source to destination in one piece. False when the source cannot
// be read or the destination cannot be written; the destination is then left as it was.
bool ModifyConfigXml(int dual_band, const para_info_stu& row, const std::string& source,
                     const std::string& destination);

// The per-device file name: the MAC text without its colons, ".xml".
std::string DeviceXmlName(const std::string& mac);

struct DeviceXml {
    std::string path;  // folder + DeviceXmlName(mac)
    bool ok = false;
    std::string message;  // translated; empty when ok
};

// Produces the file that is sent to one device: with a sheet in force the source personalised with
// the device's row, otherwise a plain copy. folder ends in "/" ("ModifyXml/" in the desktop program).
// On failure no file of an earlier run is left under the device's name, so a transfer started anyway
// fails instead of sending an old configuration.
DeviceXml MakeDeviceXml(const std::string& mac, const para_info_stu& row, bool sheet_in_force,
                        const std::string& source, int dual_band, const std::string& folder = "ModifyXml/");

// An attribute value as it must stand between double quotes: & < > " ' as entities, and control
// characters (tab, line breaks) as character references, which XML would otherwise turn into blanks.
std::string EscapeXmlAttribute(std::string_view value);

// The inverse for what the scan reads: the five predefined entities and numeric character
// references become their characters; anything else stays as it is.
std::string UnescapeXmlText(std::string_view text);

}  // namespace provix
