/*
 * Reads and rewrites a device configuration XML as plain text, one line at a time, without an XML
 * parser. ParseConfigXmlBytes scans lines for known settings and WAN table entries and fills a
 * para_info_stu. ModifyConfigXmlBytes passes each line through RewriteLine, which keeps a
 * RewriteState across lines and replaces a matched line with a newly built Value element.
 * ReadConfigWifiBytes reuses that same rule chain with a probe row to find which line holds each
 * band's SSID or key. Because the state follows the file, lines must be fed in order, starting
 * from a fresh state for each file.
 */
#include "core/customization/ConfigXml.h"

#include "core/language/Translation.h"
#include "core/util/FileBytes.h"
#include "core/util/Utf8Text.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <unistd.h>
#include <vector>

namespace provix {
namespace {

// Calls on_line for every line without its LF or CR LF; a last line without a line end counts.
template <typename F>
void ForEachLine(std::string_view bytes, F&& on_line) {
    while (!bytes.empty()) {
        // find returns npos on the last line, and substr(0, npos) then takes all of the remaining
        // bytes.
        const std::size_t end = bytes.find('\n');
        std::string_view line = bytes.substr(0, end);
        // A CR is stripped only before an LF, so a last line that ends in CR without an LF keeps
        // its CR.
        if (end != std::string_view::npos && !line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        on_line(line);
        if (end == std::string_view::npos)
            break;
        // A trailing LF leaves bytes empty, so no extra empty line is reported after it.
        bytes.remove_prefix(end + 1);
    }
}

bool Has(std::string_view line, std::string_view key) {
    return line.find(key) != std::string_view::npos;
}

// The value after key up to the closing text; empty when the line has none.
std::string ValueAfter(std::string_view line, std::size_t key_at, std::size_t key_size) {
    const std::size_t start = key_at + key_size;
    // The value runs up to the first `"/>` after the key, so `<Value Name="LOID"
    // Value="a&amp;b"/>` gives "a&b" once unescaped.
    const std::size_t end = line.find("\"/>", start);
    if (end == std::string_view::npos)
        return {};
    return UnescapeXmlText(line.substr(start, end - start));
}

// "#65" or "#x41" (the text between & and ;) as a character XML allows, else nothing.
std::optional<std::uint32_t> CharacterReference(std::string_view body) {
    if (body.size() < 2 || body[0] != '#')
        return std::nullopt;
    // Only a lowercase x marks hex: "#X41" reads "X41" as decimal digits and fails at the X.
    const bool hex = body[1] == 'x';
    const std::string_view digits = body.substr(hex ? 2 : 1);
    // At most eight digits, so the code never overflows 32 bits: 0xFFFFFFFF and 99,999,999 both
    // fit.
    if (digits.empty() || digits.size() > 8)
        return std::nullopt;
    std::uint32_t code = 0;
    for (const char c : digits) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (hex && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return std::nullopt;
        code = code * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit);
    }
    // NUL, the other control characters, surrogates and U+FFFE/U+FFFF are refused, so "#x41" gives
    // 65 but "#0" gives nothing.
    const bool allowed = code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF) ||
                         (code >= 0xE000 && code <= 0xFFFD) || (code >= 0x10000 && code <= 0x10FFFF);
    return allowed ? std::optional(code) : std::nullopt;
}

// The whole source line is replaced, so its own indentation and any other text on it are not kept;
// the new line is always indented by two spaces.
std::string ReplacementLine(std::string_view name, const std::string& value) {
    std::string line = "  <Value Name=\"";
    line.append(name).append("\" Value=\"").append(EscapeXmlAttribute(value)).append("\"/>");
    return line;
}

// The settings a line names: every `<Value Name="NAME" Value` in it. A rule's key is found in the
// line exactly when its name is among them, so each line is searched once instead of once per rule.
class LineNames {
public:
    explicit LineNames(std::string_view line) {
        constexpr std::string_view kOpen = "<Value Name=\"";
        constexpr std::string_view kClose = "\" Value";
        // Each later search starts one byte past the previous match, so several Value elements on
        // one line are all collected.
        for (std::size_t at = line.find(kOpen); at != std::string_view::npos; at = line.find(kOpen, at + 1)) {
            const std::size_t start = at + kOpen.size();
            const std::size_t quote = line.find('"', start);
            // A name counts only when its closing quote is directly followed by ` Value`;
            // otherwise the match is skipped.
            if (quote != std::string_view::npos && line.substr(quote, kClose.size()) == kClose)
                names.push_back(line.substr(start, quote - start));
        }
    }
    bool Has(std::string_view name) const {
        return std::find(names.begin(), names.end(), name) != names.end();
    }
    bool Empty() const { return names.empty(); }

private:
    std::vector<std::string_view> names;
};

struct RuleKey {
    std::string_view name;
    bool In(const LineNames& names) const { return names.Has(name); }
};

// seen stays set once the marker has been met, so a table opens at most once per file; on is
// cleared again by its WPA key.
struct TableState {
    bool on = false;
    bool seen = false;
};

struct RewriteState {
    // first_ssid and first_key count matched lines, so that only the first line with that setting
    // is rewritten.
    int first_ssid = 0;
    int first_key = 0;
    TableState table_a;
    TableState table_b;
    bool wan_on = false;
    int wan = 0;  // entries opened so far
};

struct Keys {
    RuleKey ploam{"GPON_PLOAM_PASSWD"}, loid_password_old{"LOID_PASSWD_OLD"}, loid_old{"LOID_OLD"},
        loid_password{"LOID_PASSWD"}, loid{"LOID"}, login_password{"SUSER_PASSWORD"};
    RuleKey wsc_psk{"WSC_PSK"}, wlan1_wsc_psk{"WLAN1_WSC_PSK"}, wlan1_wpa_psk{"WLAN1_WPA_PSK"},
        wlan1_ssid{"WLAN1_SSID"}, wlan_wpa_psk{"WLAN_WPA_PSK"}, upper_ssid{"SSID"};
    RuleKey table_wsc_psk{"wscPsk"}, table_ssid{"ssid"}, table_wpa_psk{"wpaPSK"};
    RuleKey vid{"vid"}, ppp_password{"pppPasswd"}, ppp_user{"pppUser"}, channel_mode{"ChannelMode"};
};

const Keys& RewriteKeys() {
    static const Keys keys;
    return keys;
}

// What the rule chain does with one line: the setting it rewrites and the row field whose value it
// takes. from_table marks an MBSSID table entry, a radio's extra network rather than its own.
struct Rewrite {
    std::string_view name;
    const std::string* value = nullptr;
    bool from_table = false;
};

// The rewrite of one line, or nothing when the line is copied.
std::optional<Rewrite> RewriteLine(std::string_view line, int dual_band, const para_info_stu& row,
                                   int row_wans, RewriteState& s) {
    const Keys& k = RewriteKeys();
    const LineNames names(line);
    // The Rewrite keeps the row field's address, not a copy, so the row must outlive the result.
    const auto replace = [](const RuleKey& key, const std::string& value) {
        return std::optional(Rewrite{key.name, &value});
    };
    // An MBSSID table opens at its marker, once; its WSC key and SSID take the band's values, and its
    // WPA key takes the band's key and closes it.
    const auto table = [&](TableState& t, std::string_view marker, const std::string& ssid,
                           const std::string& psk) -> std::optional<Rewrite> {
        // The marker is matched as a substring anywhere in the line.
        if (!t.seen && Has(line, marker))
            t.on = t.seen = true;
        if (!t.on)
            return std::nullopt;
        if (k.table_wsc_psk.In(names))
            return Rewrite{k.table_wsc_psk.name, &psk, true};
        if (k.table_ssid.In(names))
            return Rewrite{k.table_ssid.name, &ssid, true};
        if (k.table_wpa_psk.In(names)) {
            t.on = false;
            return Rewrite{k.table_wpa_psk.name, &psk, true};
        }
        return std::nullopt;
    };
    // Names are compared exactly, so a LOID_OLD line never matches the LOID rule; the first rule
    // whose name is on the line wins.
    for (const auto& [key, value] : {std::pair{&k.ploam, &row.ploamPassword},
                                     {&k.loid_password_old, &row.loidPassword},
                                     {&k.loid_old, &row.loid},
                                     {&k.loid_password, &row.loidPassword},
                                     {&k.loid, &row.loid},
                                     {&k.login_password, &row.loginPassword}}) {
        if (key->In(names))
            return replace(*key, *value);
    }

    if (dual_band == 1) {
        // The first radio (WLAN_) is the 5 GHz one, the second (WLAN1_) the 2.4 GHz one.
        if (k.wsc_psk.In(names))
            return replace(k.wsc_psk, row.wlanPsk5g);
        if (k.wlan1_wsc_psk.In(names))
            return replace(k.wlan1_wsc_psk, row.wlanPsk24g);
        if (k.wlan1_wpa_psk.In(names))
            return replace(k.wlan1_wpa_psk, row.wlanPsk24g);
        if (k.wlan1_ssid.In(names))
            return replace(k.wlan1_ssid, row.ssid24g);
        if (k.wlan_wpa_psk.In(names))
            return replace(k.wlan_wpa_psk, row.wlanPsk5g);
        // Only the first line naming SSID takes the 5 GHz SSID; later SSID lines fall through to
        // the table rules.
        if (s.first_ssid == 0 && k.upper_ssid.In(names)) {
            ++s.first_ssid;
            return replace(k.upper_ssid, row.ssid5g);
        }
        // While the WLAN1_ table is open it gets the line first, and the WLAN_ table is not tried.
        if (auto line_out = table(s.table_a, "WLAN1_MBSSIB_TBL", row.ssid24g, row.wlanPsk24g))
            return line_out;
        if (auto line_out = table(s.table_b, "WLAN_MBSSIB_TBL", row.ssid5g, row.wlanPsk5g))
            return line_out;
    } else {
        if (s.first_ssid == 0 && k.table_ssid.In(names)) {
            ++s.first_ssid;
            return replace(k.table_ssid, row.ssid24g);
        }
        if (s.first_key == 0 && k.wlan_wpa_psk.In(names)) {
            ++s.first_key;
            return replace(k.wlan_wpa_psk, row.wlanPsk24g);
        }
        if (auto line_out = table(s.table_a, "WLAN_MBSSIB_TBL", row.ssid24g, row.wlanPsk24g))
            return line_out;
    }

    // Each table marker opens the row's next WAN entry; replacing ends after the last entry's
    // ChannelMode line, so entries the row has no group for stay as they are.
    if (s.wan < row_wans && Has(line, "ATM_VC_TBL")) {
        s.wan_on = true;
        ++s.wan;
    }
    if (s.wan_on) {
        // wan is at least 1 here, because wan_on is only set after wan has been incremented.
        const std::size_t entry = static_cast<std::size_t>(s.wan - 1);
        if (k.vid.In(names))
            return replace(k.vid, row.vid[entry]);
        if (k.ppp_password.In(names))
            return replace(k.ppp_password, row.pppPassword[entry]);
        if (k.ppp_user.In(names))
            return replace(k.ppp_user, row.pppUser[entry]);
        if (s.wan == row_wans && k.channel_mode.In(names))
            s.wan_on = false;
    }
    return std::nullopt;
}

}  // namespace

std::string EscapeXmlAttribute(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (const char c : value) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            default:
                // Bytes below 0x20 become numeric references, so a tab is written as "&#9;"; bytes
                // from 0x80 up are copied unchanged.
                if (static_cast<unsigned char>(c) < 0x20)
                    out.append("&#").append(std::to_string(static_cast<int>(c))).append(";");
                else
                    out += c;
        }
    }
    return out;
}

std::string UnescapeXmlText(std::string_view text) {
    static constexpr std::pair<std::string_view, char> kEntities[] = {
        {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t amp = text.find('&', at);
        if (amp == std::string_view::npos) {
            out.append(text.substr(at));
            break;
        }
        out.append(text.substr(at, amp - at));
        const std::size_t semicolon = text.find(';', amp + 1);
        // References are short; a far semicolon belongs to something else.
        const std::string_view body = semicolon == std::string_view::npos || semicolon - amp > 12
                                          ? std::string_view()
                                          : text.substr(amp + 1, semicolon - amp - 1);
        bool replaced = false;
        for (const auto& [name, character] : kEntities) {
            if (body == name) {
                out += character;
                replaced = true;
            }
        }
        if (!replaced) {
            if (const std::optional<std::uint32_t> code = CharacterReference(body)) {
                AppendUtf8(out, *code);
                replaced = true;
            }
        }
        if (replaced) {
            at = semicolon + 1;
        } else {
            // An unknown reference keeps its '&' and scanning resumes after it, so "a&b;c" stays
            // "a&b;c".
            out += '&';
            at = amp + 1;
        }
    }
    return out;
}

void ParseConfigXmlBytes(std::string_view bytes, para_info_stu& config) {
    struct ScanKey {
        std::string_view key;
        std::string para_info_stu::*field;
    };
    static constexpr ScanKey kSettings[] = {
        {"<Value Name=\"GPON_PLOAM_PASSWD\" Value=\"", &para_info_stu::ploamPassword},
        {"<Value Name=\"LOID_PASSWD_OLD\" Value=\"", &para_info_stu::loidPassword},
        {"<Value Name=\"LOID_OLD\" Value=\"", &para_info_stu::loid},
        {"<Value Name=\"SUSER_PASSWORD\" Value=\"", &para_info_stu::loginPassword},
    };
    struct WanKey {
        std::string_view key;
        para_info_stu::WanTexts para_info_stu::*field;
    };
    static constexpr WanKey kWanSettings[] = {
        {"<Value Name=\"WanName\" Value=\"", &para_info_stu::wanName},
        {"<Value Name=\"vid\" Value=\"", &para_info_stu::vid},
        {"<Value Name=\"pppPasswd\" Value=\"", &para_info_stu::pppPassword},
        {"<Value Name=\"pppUser\" Value=\"", &para_info_stu::pppUser},
        {"<Value Name=\"ChannelMode\" Value=\"", &para_info_stu::channelMode},
    };

    int wans = 0;
    bool in_table = false;
    bool first_radio = false;
    bool second_radio = false;
    ForEachLine(bytes, [&](std::string_view line) {
        if (Has(line, "WLAN1_"))
            second_radio = true;
        if (Has(line, "WLAN_"))
            first_radio = true;
        // The first setting key found on a line stores its value and ends the handling of that
        // line, so that line is never read as WAN data.
        for (const ScanKey& s : kSettings) {
            const std::size_t at = line.find(s.key);
            if (at != std::string_view::npos) {
                config.*s.field = ValueAfter(line, at, s.key.size());
                return;
            }
        }
        // Once a marker has been seen, in_table stays set; entries are counted by their
        // ChannelMode lines, and every field of an entry is stored at index wans.
        if (wans < kMaxWanEntries && Has(line, "ATM_VC_TBL"))
            in_table = true;
        // Entries past the record's room are ignored: the sheet offers ten WAN groups at most.
        if (!in_table || wans >= kMaxWanEntries)
            return;
        // Lines inside the table that match no WAN key are skipped; fields not found keep whatever
        // the record held before.
        for (const WanKey& w : kWanSettings) {
            const std::size_t at = line.find(w.key);
            if (at != std::string_view::npos) {
                (config.*w.field)[static_cast<std::size_t>(wans)] = ValueAfter(line, at, w.key.size());
                if (w.field == &para_info_stu::channelMode)
                    ++wans;
                return;
            }
        }
    });
    config.wanCount = wans;
    // dualBand is 1 only when both WLAN_ and WLAN1_ appear somewhere; a WLAN1_ line does not count
    // as WLAN_, since the two texts differ.
    config.dualBand = first_radio && second_radio ? 1 : 0;
}

bool ParseConfigXml(const std::string& path, para_info_stu& config) {
    const Result<std::string> read = ReadFileBytes(path, kMaxConfigBytes);
    // A file that cannot be read, or that is larger than kMaxConfigBytes, leaves config untouched.
    if (!read.Passed())
        return false;
    ParseConfigXmlBytes(read.value, config);
    return true;
}

std::string ModifyConfigXmlBytes(int dual_band, const para_info_stu& row, std::string_view source) {
    // The clamp makes a negative count rewrite no WAN entry and keeps the entry index below
    // kMaxWanEntries.
    const int row_wans = std::clamp(row.wanCount, 0, kMaxWanEntries);
    RewriteState state;
    std::string out;
    // Reserves a sixteenth more than the source, since rewritten lines can grow once escaped.
    out.reserve(source.size() + source.size() / 16);
    ForEachLine(source, [&](std::string_view line) {
        if (const std::optional<Rewrite> rewrite = RewriteLine(line, dual_band, row, row_wans, state))
            out += ReplacementLine(rewrite->name, *rewrite->value);
        else
            out += line;
        // Every line, the last one included, is written with CR LF, whatever line ends the source
        // used.
        out += "\r\n";
    });
    return out;
}

ConfigWifiValues ReadConfigWifiBytes(std::string_view bytes, int dual_band) {
    // The personalisation's own rule chain decides which line is which band's SSID or key: a row of
    // distinct fields tells by address which one a line would take.
    const para_info_stu probe;
    const std::pair<const std::string*, std::optional<std::string> ConfigWifiValues::*> fields[] = {
        {&probe.ssid24g, &ConfigWifiValues::ssid24g},
        {&probe.ssid5g, &ConfigWifiValues::ssid5g},
        {&probe.wlanPsk24g, &ConfigWifiValues::wlanPsk24g},
        {&probe.wlanPsk5g, &ConfigWifiValues::wlanPsk5g},
    };
    // A radio's own setting outranks its WPS key, which outranks an extra network of its table; the
    // first line of the highest rank wins.
    const auto rank = [](const Rewrite& rewrite) {
        if (rewrite.from_table)
            return 0;
        // In dual band, a WSC_PSK line ranks 1 for the 5 GHz key, so a WLAN_WPA_PSK line that
        // comes later with rank 2 replaces it.
        return rewrite.name == "WSC_PSK" || rewrite.name == "WLAN1_WSC_PSK" ? 1 : 2;
    };
    ConfigWifiValues values;
    int ranks[std::size(fields)] = {-1, -1, -1, -1};
    RewriteState state;
    ForEachLine(bytes, [&](std::string_view line) {
        // A WAN count of 0 keeps WAN entries out of the chain.
        const std::optional<Rewrite> rewrite = RewriteLine(line, dual_band, probe, 0, state);
        if (!rewrite)
            return;
        for (std::size_t i = 0; i < std::size(fields); ++i) {
            // Only a strictly higher rank replaces a value, so among lines of equal rank the first
            // one is kept.
            if (fields[i].first != rewrite->value || rank(*rewrite) <= ranks[i])
                continue;
            ranks[i] = rank(*rewrite);
            const std::string key = "<Value Name=\"" + std::string(rewrite->name) + "\" Value=\"";
            const std::size_t at = line.find(key);
            // A line whose name matched but whose text is not exactly `Name="..." Value="` yields
            // an empty string, not nullopt; fields that no line matched stay nullopt.
            values.*fields[i].second =
                at == std::string_view::npos ? std::string() : ValueAfter(line, at, key.size());
        }
    });
    return values;
}

bool ModifyConfigXml(int dual_band, const para_info_stu& row, const std::string& source,
                     const std::string& destination) {
    const Result<std::string> read = ReadFileBytes(source, kMaxConfigBytes);
    // False when the source cannot be read within kMaxConfigBytes or the destination cannot be
    // written.
    return read.Passed() && WriteFileReplacing(destination, ModifyConfigXmlBytes(dual_band, row, read.value),
                                               Durability::Unflushed)
                                .Passed();
}

std::string DeviceXmlName(const std::string& mac) {
    std::string name;
    // Only the colons are removed and letter case is kept: "00:1a:22:33:44:55" becomes
    // "001a22334455.xml".
    std::remove_copy(mac.begin(), mac.end(), std::back_inserter(name), ':');
    return name + ".xml";
}

DeviceXml MakeDeviceXml(const std::string& mac, const para_info_stu& row, bool sheet_in_force,
                        const std::string& source, int dual_band, const std::string& folder) {
    DeviceXml result;
    // The folder is joined directly to the name, so it must already end with a path separator.
    result.path = folder + DeviceXmlName(mac);
    Result<std::string> read = ReadFileBytes(source, kMaxConfigBytes);
    bool ok = read.Passed();
    // Without the sheet in force, the source is copied to the device file unchanged.
    if (ok && sheet_in_force)
        read.value = ModifyConfigXmlBytes(dual_band, row, read.value);
    ok = ok && WriteFileReplacing(result.path, read.value, Durability::Unflushed).Passed();
    if (!ok) {
        ::unlink(result.path.c_str());
        result.message = TranslateText("Modify New Xml file fail!");
    }
    result.ok = ok;
    return result;
}

}  // namespace provix
