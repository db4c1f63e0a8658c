/*
 * Turns the program's argument list into an EmulatorConfig: setup options fill the config
 * directly, while behaviour options are collected in groups, the first for every device and one
 * more after each --for. Once all arguments are read, the device MACs are built (from --mac, or
 * counted up from --base-mac) and checked for duplicates and multicast addresses. Every device
 * then gets the first group's Behaviour, and each later group is applied on top, in order, for the
 * devices its selectors name, so a later group overrides an earlier one. ParseResult tells the
 * caller whether to run, print help or report the message left in error.
 */
#include "CommandLine.h"

#include <charconv>
#include <cstdlib>
#include <set>

namespace provix::devsim {

namespace {

// Largest value --devices accepts.
constexpr size_t kMaxDevices = 100000;

// Behaviour options collected between --for markers; group 0 holds those given before any --for.
struct Group {
    // Each item is a MAC or a 1-based device number, resolved only after all device MACs are
    // known.
    std::vector<std::string> selectors;  // empty: every device
    // Kept as raw name/value text in command-line order and applied later by ApplyBehaviour, so
    // values are checked only once the devices exist; within one group a repeated option ends with
    // its last value.
    std::vector<std::pair<std::string, std::string>> options;
};

// Accepts only a whole decimal string: from_chars must consume every character, so "12ms", " 5" or
// "-1" fail, as does a value above max or one that overflows uint64_t. Example: "3600001" with max
// 3600000 parses but is rejected.
bool ParseUnsigned(const std::string& text, uint64_t max, uint64_t& value) {
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    return result.ec == std::errc() && result.ptr == end && !text.empty() && value <= max;
}

// Empty counts as on because a flag given without =value arrives here with an empty value; flag is
// left untouched when the text is none of the seven accepted words.
bool ParseFlag(const std::string& value, bool& flag) {
    if (value.empty() || value == "1" || value == "yes" || value == "on") {
        flag = true;
    } else if (value == "0" || value == "no" || value == "off") {
        flag = false;
    } else {
        return false;
    }
    return true;
}

// Splits on commas and drops empty pieces, so "a,,b," gives {a, b}, and "" or "," gives an empty
// list; the loop ends once no comma is left after start.
std::vector<std::string> SplitList(const std::string& text) {
    std::vector<std::string> items;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t comma = text.find(',', start);
        const size_t end = comma == std::string::npos ? text.size() : comma;
        if (end > start)
            items.push_back(text.substr(start, end - start));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return items;
}

// Options that take no separate argument; a bare --silent means on, and --silent=0 switches it
// off.
const std::set<std::string> kFlagOptions = {
    "discover-twice", "silent",       "ack-ffff",      "fail",        "no-report",
    "no-ack",         "early-report", "forge-success", "apply-wrong", "gone-after-apply"};
// Options read straight into EmulatorConfig (or, for --for, opening a new group) rather than into
// a Behaviour.
const std::set<std::string> kSetupOptions = {"interface", "devices", "base-mac", "mac", "dump",
                                             "out",       "seed",    "rcvbuf",   "for"};
// Behaviour options that always need a value, given either after = or as the next argument.
const std::set<std::string> kValueOptions = {"ack-delay", "report-delay", "discover-delay", "restart",
                                             "plug-at",   "unplug-after", "drop",           "lockcode",
                                             "ssid2",     "ssid5",        "key2",           "key5"};

// Writes one behaviour option into b and checks its value by kind: milliseconds, the --drop share,
// a flag, or free text for the rest. Returns false with a message in error when the value does not
// fit; a name matching no case leaves b unchanged and still returns true.
bool ApplyBehaviour(const std::string& name, const std::string& value, Behaviour& b, std::string& error) {
    uint64_t number = 0;
    if (name == "restart" || name == "ack-delay" || name == "report-delay" || name == "discover-delay" ||
        name == "plug-at" || name == "unplug-after") {
        // Milliseconds are capped at 3600000 (one hour), which also keeps the narrowing to
        // uint32_t below lossless.
        if (!ParseUnsigned(value, 3600000, number)) {
            error = "--" + name + " needs milliseconds (0 to 3600000), got \"" + value + "\"";
            return false;
        }
        const auto ms = static_cast<uint32_t>(number);
        // The conditional picks which member gets the value; discover-delay is the fallback arm,
        // so only names listed in the check above can reach it.
        if (name == "unplug-after")
            b.unplug_after_ms = ms;
        else
            (name == "restart"        ? b.restart_ms
             : name == "ack-delay"    ? b.ack_delay_ms
             : name == "report-delay" ? b.report_delay_ms
             : name == "plug-at"      ? b.plug_at_ms
                                      : b.discover_delay_ms) = ms;
        return true;
    }
    if (name == "drop") {
        char* end = nullptr;
        // strtod leaves end where parsing stopped, so *end != '\0' catches trailing text such as
        // "0.5x"; the negated range test also rejects NaN, for which every comparison is false.
        const double share = std::strtod(value.c_str(), &end);
        if (value.empty() || *end != '\0' || !(share >= 0.0 && share <= 1.0)) {
            error = "--drop needs a share between 0 and 1, got \"" + value + "\"";
            return false;
        }
        b.drop = share;
        return true;
    }
    // Each flag name maps to exactly one Behaviour member, and returning here keeps flag values
    // away from the text options below.
    if (kFlagOptions.count(name)) {
        bool flag = false;
        if (!ParseFlag(value, flag)) {
            error = "--" + name + " takes no value or one of 0/1, got \"" + value + "\"";
            return false;
        }
        if (name == "discover-twice")
            b.discover_twice = flag;
        if (name == "silent")
            b.silent = flag;
        if (name == "ack-ffff")
            b.ack_ffff = flag;
        if (name == "fail")
            b.fail = flag;
        if (name == "no-report")
            b.no_report = flag;
        if (name == "no-ack")
            b.no_ack = flag;
        if (name == "early-report")
            b.early_report = flag;
        if (name == "forge-success")
            b.forge_success = flag;
        if (name == "apply-wrong")
            b.apply_wrong = flag;
        if (name == "gone-after-apply")
            b.gone_after_apply = flag;
        return true;
    }
    // Free-text options are stored as given, including an empty value written as --lockcode=.
    if (name == "lockcode")
        b.lockcode = value;
    if (name == "ssid2")
        b.ssid2 = value;
    if (name == "ssid5")
        b.ssid5 = value;
    if (name == "key2")
        b.key2 = value;
    if (name == "key5")
        b.key5 = value;
    return true;
}

}  // namespace

// Reads args in one pass, then builds config.devices. On kError, config may already hold values
// from options read before the failure.
ParseResult ParseCommandLine(const std::vector<std::string>& args, EmulatorConfig& config,
                             std::string& error) {
    uint64_t device_count = 1;
    bool count_given = false;
    // Default first MAC; its first octet 0x02 has the locally administered bit set and the group
    // bit clear.
    Mac base{0x02, 0x50, 0x00, 0x00, 0x00, 0x01};
    std::vector<Mac> mac_list;
    // Group 0 always exists, to take options given before any --for.
    std::vector<Group> groups(1);

    for (size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        if (arg == "-h" || arg == "--help")
            return ParseResult::kHelp;
        // Every argument must be an option; there are no positional arguments.
        if (arg.rfind("--", 0) != 0) {
            error = "unexpected argument \"" + arg + "\"";
            return ParseResult::kError;
        }
        std::string name = arg.substr(2);
        std::string value;
        bool has_value = false;
        // --name=value splits at the first '=', so a value may itself contain '='.
        if (const size_t eq = name.find('='); eq != std::string::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
            has_value = true;
        }
        const bool is_flag = kFlagOptions.count(name) > 0;
        if (!is_flag && !kValueOptions.count(name) && !kSetupOptions.count(name)) {
            error = "unknown option --" + name;
            return ParseResult::kError;
        }
        // Only flags may stand without a value; any other option takes the next argument verbatim,
        // even one starting with "--". Example: --ssid2 --x sets ssid2 to "--x".
        if (!has_value && !is_flag) {
            if (i + 1 >= args.size()) {
                error = "--" + name + " needs a value";
                return ParseResult::kError;
            }
            value = args[++i];
        }
        uint64_t number = 0;
        if (name == "interface") {
            config.interface_name = value;
        } else if (name == "devices") {
            // Zero is refused as well as values above kMaxDevices.
            if (!ParseUnsigned(value, kMaxDevices, number) || number == 0) {
                error = "--devices needs a number from 1 to " + std::to_string(kMaxDevices);
                return ParseResult::kError;
            }
            device_count = number;
            count_given = true;
        } else if (name == "base-mac") {
            const auto mac = ParseMac(value);
            if (!mac) {
                error = "--base-mac needs a MAC like 02:50:00:00:00:01, got \"" + value + "\"";
                return ParseResult::kError;
            }
            base = *mac;
        } else if (name == "mac") {
            // Repeated --mac options append to one list; each comma-separated item must be a valid
            // MAC, or the whole parse fails.
            for (const std::string& item : SplitList(value)) {
                const auto mac = ParseMac(item);
                if (!mac) {
                    error = "--mac: \"" + item + "\" is not a MAC like 02:50:00:00:00:01";
                    return ParseResult::kError;
                }
                mac_list.push_back(*mac);
            }
        } else if (name == "dump") {
            config.dump_path = value;
        } else if (name == "out") {
            config.out_dir = value;
        } else if (name == "seed") {
            // The seed parses straight into config; UINT64_MAX as the bound lets through any value
            // that fits in 64 bits.
            if (!ParseUnsigned(value, UINT64_MAX, config.seed)) {
                error = "--seed needs a number";
                return ParseResult::kError;
            }
        } else if (name == "rcvbuf") {
            // 1u << 30 is 1 GiB; that upper bound also keeps the cast to int below in range.
            if (!ParseUnsigned(value, 1u << 30, number) || number < 65536) {
                error = "--rcvbuf needs a byte count from 65536 to 1 GiB";
                return ParseResult::kError;
            }
            config.rcvbuf_bytes = static_cast<int>(number);
        } else if (name == "for") {
            // Each --for opens a new group that takes every following behaviour option until the
            // next --for; setup options after it still go to the config.
            groups.push_back({SplitList(value), {}});
            if (groups.back().selectors.empty()) {
                error = "--for needs a MAC or a device number";
                return ParseResult::kError;
            }
        } else {
            // Only behaviour options reach here, since every setup option has its own branch
            // above.
            groups.back().options.emplace_back(name, value);
        }
    }
    if (config.interface_name.empty()) {
        error = "--interface is required";
        return ParseResult::kError;
    }
    // Only an explicit --devices conflicts with --mac; the default count of one is ignored when
    // MACs are listed.
    if (!mac_list.empty() && count_given) {
        error = "--devices and --mac exclude each other";
        return ParseResult::kError;
    }
    // Without --mac, MACs are counted up from base as integers; masking to 48 bits wraps past the
    // top address instead of leaving the MAC range.
    if (mac_list.empty()) {
        const uint64_t first = MacToInt(base);
        for (uint64_t i = 0; i < device_count; ++i)
            mac_list.push_back(MacFromInt((first + i) & 0xffffffffffffull));
    }
    // The checks run on explicit and derived lists alike, and each error names the first offending
    // MAC in list order.
    std::set<uint64_t> seen;
    for (const Mac& mac : mac_list) {
        if (!seen.insert(MacToInt(mac)).second) {
            error = "MAC " + MacText(mac) + " is given twice";
            return ParseResult::kError;
        }
        // The low bit of the first octet marks an Ethernet group address, which cannot serve as a
        // device's own source.
        if (mac[0] & 1) {
            error = "MAC " + MacText(mac) + " is a multicast address";
            return ParseResult::kError;
        }
    }

    // Group 0 is applied once to a template Behaviour, and each device starts from a copy of it.
    Behaviour common;
    for (const auto& [name, value] : groups[0].options) {
        if (!ApplyBehaviour(name, value, common, error))
            return ParseResult::kError;
    }
    config.devices.clear();
    for (const Mac& mac : mac_list)
        config.devices.push_back({mac, common});
    // Groups run in command-line order, so for a device selected twice the later group's values
    // win. Example: --fail --for 2 --fail=0 leaves every device failing except device 2.
    for (size_t g = 1; g < groups.size(); ++g) {
        std::vector<size_t> targets;
        for (const std::string& selector : groups[g].selectors) {
            uint64_t number = 0;
            // A selector is first tried as a MAC and searched linearly in mac_list, whose index
            // equals the device's index in config.devices.
            if (const auto mac = ParseMac(selector)) {
                size_t k = 0;
                while (k < mac_list.size() && mac_list[k] != *mac)
                    ++k;
                if (k == mac_list.size()) {
                    error = "--for " + selector + ": no such device";
                    return ParseResult::kError;
                }
                targets.push_back(k);
            } else if (ParseUnsigned(selector, mac_list.size(), number) && number >= 1) {
                targets.push_back(number - 1);
            } else {
                error = "--for \"" + selector + "\": not a device MAC or a number from 1 to " +
                        std::to_string(mac_list.size());
                return ParseResult::kError;
            }
        }
        // All selectors are resolved before any option is applied, so a bad selector fails before
        // this group changes any device.
        for (size_t k : targets) {
            for (const auto& [name, value] : groups[g].options) {
                if (!ApplyBehaviour(name, value, config.devices[k].behaviour, error))
                    return ParseResult::kError;
            }
        }
    }
    return ParseResult::kRun;
}

// Help text for the options ParseCommandLine accepts, kept as one raw string literal so its layout
// prints exactly as written.
const char* UsageText() {
    return R"(Usage: devsim --interface IF [options]
Emulates devices that speak the 0x6262 frame protocol on one interface.

Devices:
  --devices N            N devices with consecutive MACs from --base-mac (default 1)
  --base-mac MAC         first MAC (default 02:50:00:00:00:01)
  --mac MAC[,MAC...]     explicit MACs instead of --devices
Output:
  --dump FILE            JSON of what each device received; written at exit and on SIGUSR1
                         (then "dumped <n>" is printed)
  --out DIR              folder where every received payload is saved
  --seed N               seed of the frame-loss generator (default 1)
  --rcvbuf BYTES         socket receive buffer (default 32 MiB)
Behaviour (all devices; after --for SEL[,SEL...] only the selected ones, SEL a MAC or a
1-based device number):
  --ack-delay MS         acknowledge MS late
  --report-delay MS      report MS after the acknowledgement
  --discover-delay MS    answer discovery MS late
  --drop P               lose a share P (0..1) of incoming frames
  --discover-twice       answer each discovery twice (the second answer's texts end in "#2")
  --silent               receive and record, send nothing
  --ack-ffff             acknowledge everything with seq 0xFFFF
  --fail                 report failure (lock-code mismatch for commands)
  --no-report            acknowledge, never report
  --no-ack               acknowledge no segment and no command (answers and reports still go out)
  --early-report         report success right after the first of several segments of a payload
  --forge-success        a success report right after the last segment's (or command's)
                         acknowledgement, before the device's own report, as a forger on the
                         segment would send it (with --fail --report-delay 300: a failure 300 ms
                         after the forged success)
  --restart MS           a device that applied a configuration answers no discovery for MS
                         after its report (default 0); every such device then answers with the
                         configuration's Wi-Fi values (WLAN1_SSID, the first SSID, WLAN1_WPA_PSK,
                         WLAN_WPA_PSK; single-radio: the first ssid and WLAN_WPA_PSK)
  --apply-wrong          after applying, the first of those values it was sent comes back with
                         "-wrong" appended
  --gone-after-apply     after applying a configuration, it never answers a discovery again
  --plug-at MS           plugged in MS after devsim started: until then the device answers
                         nothing and keeps nothing it is sent (default 0)
  --unplug-after MS      unplugged MS after its first discovery answer with the Wi-Fi values of a
                         configuration it applied (after --restart: the answer a verification
                         reads); from then on it answers nothing
  --lockcode TEXT        commands with another Lockcode are refused (default: none, all accepted)
  --ssid2 T --ssid5 T --key2 T --key5 T
                         discovery texts; {mac}, {tail}, {n} are replaced per device; a text that
                         fills its whole slot is sent without a NUL
Flags accept =0 or =1 to switch them for selected devices.
A segment or command identical to the one acknowledged last is taken as a retransmission:
acknowledged (and, for a finished payload, reported) again, but recorded once.
Prints "ready" once the socket is bound; SIGTERM or SIGINT writes the dump and exits with 0.
When the interface is deleted (or leaves the namespace), devsim writes the dump and exits with 1.
)";
}

}  // namespace provix::devsim
