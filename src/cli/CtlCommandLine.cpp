#include "cli/CtlCommandLine.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <set>

namespace provix {
namespace {

struct OptionRule {
    bool takes_value;
    std::set<CtlCommand> commands;  // where it applies
};

const std::map<std::string, OptionRule>& Rules() {
    using enum CtlCommand;
    static const std::map<std::string, OptionRule> rules = {
        {"--adapter", {true, {Scan, AntiTheft, Customize, Sheet}}},
        {"--lockcode", {true, {AntiTheft}}},
        {"--confirm", {true, {AntiTheft}}},
        {"--off", {false, {AntiTheft, TemplateSave}}},
        {"--acname", {true, {AntiTheft, TemplateSave}}},
        {"--dns1", {true, {AntiTheft, TemplateSave}}},
        {"--dns2", {true, {AntiTheft, TemplateSave}}},
        {"--template", {true, {AntiTheft}}},
        {"--devices", {true, {AntiTheft, Customize, Sheet, Personalise}}},
        {"--logo", {true, {Customize}}},
        {"--config", {true, {Customize, Sheet, Personalise}}},
        {"--sheet", {true, {Customize, Personalise}}},
        {"--out", {true, {Sheet, Personalise}}},
        {"--timeout", {true, {AntiTheft, Customize}}},
    };
    return rules;
}

std::optional<CtlCommand> CommandNamed(const std::string& word) {
    static const std::map<std::string, CtlCommand> names = {
        {"adapters", CtlCommand::Adapters},
        {"scan", CtlCommand::Scan},
        {"antitheft", CtlCommand::AntiTheft},
        {"customize", CtlCommand::Customize},
        {"help", CtlCommand::Help},
        {"sheet", CtlCommand::Sheet},
        {"personalise", CtlCommand::Personalise},
        {"templates", CtlCommand::Templates},
        {"template", CtlCommand::TemplateSave},  // made precise by the word after it
    };
    const auto it = names.find(word);
    return it == names.end() ? std::nullopt : std::optional(it->second);
}

CtlParse Fail(std::string why) {
    return CtlParse{std::nullopt, std::move(why)};
}

// "02:50:00:00:00:01,02:50:00:00:00:02": each MAC once, in the order given.
bool ReadDeviceList(const std::string& text, std::vector<MacAddress>& devices, std::string& error) {
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        const std::string item =
            text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        const std::optional<MacAddress> mac = ParseMac(item);
        if (!mac) {
            error = item.empty() ? "--devices: empty entry in \"" + text + "\""
                                 : "--devices: \"" + item + "\" is not a MAC address (XX:XX:XX:XX:XX:XX)";
            return false;
        }
        if (std::find(devices.begin(), devices.end(), *mac) == devices.end()) {
            devices.push_back(*mac);
        }
        if (comma == std::string::npos) {
            return true;
        }
        start = comma + 1;
    }
}

// The batch sheet's options of sheet, personalise and customize; the reason when they do not fit.
template <typename Take>
std::optional<std::string> ReadSheetOptions(CtlOptions& options, const Take& take) {
    using enum CtlCommand;
    const std::optional<std::string> sheet = take("--sheet");
    const std::optional<std::string> out = take("--out");
    options.sheet_path = sheet.value_or("");
    options.out_path = out.value_or("");
    if (sheet && sheet->empty()) {
        return "--sheet needs a file";
    }
    if (out && out->empty()) {
        return "--out needs a file or folder";
    }
    if (options.command == Sheet && (options.config_path = take("--config").value_or("")).empty()) {
        return "sheet needs --config FILE, the configuration whose values prefill the sheet";
    }
    if (options.command == Sheet && !out) {
        return "sheet needs --out SHEET.xlsx";
    }
    if (options.command == Personalise) {
        options.config_path = take("--config").value_or("");
        if (options.config_path.empty() || !sheet || options.devices.empty() || !out) {
            return "personalise needs --config FILE --sheet SHEET.xlsx --devices MAC,MAC... --out DIR";
        }
    }
    if (options.command == Customize && sheet && options.config_path.empty()) {
        return "--sheet personalises the configuration: give it with --config FILE";
    }
    return std::nullopt;
}

// "30" or "2.5": seconds, more than 0 and at most a day.
bool ReadSeconds(const std::string& text, std::chrono::milliseconds& out) {
    char* end = nullptr;
    const double seconds = text.empty() ? 0 : std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !std::isfinite(seconds) || seconds <= 0 || seconds > 86400) {
        return false;
    }
    out = std::chrono::milliseconds(static_cast<long long>(std::ceil(seconds * 1000)));
    return true;
}

}  // namespace

CtlParse ParseCtlCommandLine(const std::vector<std::string>& args) {
    CtlOptions options;
    std::optional<CtlCommand> command;
    std::map<std::string, std::string> given;  // option -> value ("" for flags)
    std::vector<std::string> order;
    std::vector<std::string> words;  // after "template": the action and the name

    // Asking for help anywhere gets it, whatever else is wrong with the line.
    if (std::find_if(args.begin(), args.end(),
                     [](const std::string& a) { return a == "--help" || a == "-h"; }) != args.end()) {
        return CtlParse{CtlOptions{}, {}};
    }
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--json") {
            options.json = true;
            continue;
        }
        if (arg.rfind("--", 0) != 0 || arg.size() == 2) {
            if (command == CtlCommand::TemplateSave && words.size() < 2) {
                words.push_back(arg);
                continue;
            }
            if (command) {
                return Fail("unexpected argument \"" + arg + "\"");
            }
            command = CommandNamed(arg);
            if (!command) {
                return Fail("unknown command \"" + arg + "\"");
            }
            continue;
        }
        const std::size_t eq = arg.find('=');
        const std::string name = arg.substr(0, eq);
        const auto rule = Rules().find(name);
        if (rule == Rules().end()) {
            return Fail("unknown option " + name);
        }
        if (given.contains(name)) {
            return Fail(name + " given twice");
        }
        std::string value;
        if (!rule->second.takes_value) {
            if (eq != std::string::npos) {
                return Fail(name + " takes no value");
            }
        } else if (eq != std::string::npos) {
            value = arg.substr(eq + 1);
        } else if (i + 1 < args.size()) {
            value = args[++i];
        } else {
            return Fail(name + " needs a value");
        }
        given[name] = value;
        order.push_back(name);
    }

    if (!command) {
        return Fail("no command given");
    }
    if (command == CtlCommand::TemplateSave) {
        if (words.size() != 2 || (words[0] != "save" && words[0] != "delete")) {
            return Fail("template needs save NAME or delete NAME");
        }
        command = words[0] == "save" ? CtlCommand::TemplateSave : CtlCommand::TemplateDelete;
        options.template_name = words[1];
    }
    options.command = *command;
    for (const std::string& name : order) {
        if (!Rules().at(name).commands.contains(options.command)) {
            return Fail(name + " does not apply to this command");
        }
    }

    const auto take = [&given](const char* name) -> std::optional<std::string> {
        const auto it = given.find(name);
        return it == given.end() ? std::nullopt : std::optional(it->second);
    };
    const bool needs_adapter =
        options.command == CtlCommand::Scan || options.command == CtlCommand::AntiTheft ||
        options.command == CtlCommand::Customize || options.command == CtlCommand::Sheet;
    if (needs_adapter) {
        const std::optional<std::string> adapter = take("--adapter");
        if (!adapter || adapter->empty()) {
            return Fail(
                "--adapter is required (an index, interface name or display text of provixctl adapters)");
        }
        options.adapter = *adapter;
    }
    if (const std::optional<std::string> devices = take("--devices")) {
        std::string error;
        if (!ReadDeviceList(*devices, options.devices, error)) {
            return Fail(error);
        }
    }

    if (const std::optional<std::string> timeout = take("--timeout")) {
        if (!ReadSeconds(*timeout, options.follow_limit)) {
            return Fail("--timeout needs seconds (more than 0, at most 86400), got \"" + *timeout + "\"");
        }
    }

    if (options.command == CtlCommand::AntiTheft) {
        const std::optional<std::string> lock_code = take("--lockcode");
        if (!lock_code) {
            return Fail("antitheft needs --lockcode CODE");
        }
        options.lock_code = *lock_code;
        options.confirm = take("--confirm");
        options.switch_off = given.contains("--off");
        options.ac_name = take("--acname");
        options.dns1 = take("--dns1");
        options.dns2 = take("--dns2");
        if (const std::optional<std::string> name = take("--template")) {
            if (name->empty()) {
                return Fail("--template needs a name");
            }
            // The template stands for the switch and the three boxes, as loading it into the form does.
            for (const char* name_of_option : {"--off", "--acname", "--dns1", "--dns2"}) {
                if (given.contains(name_of_option)) {
                    return Fail(std::string(name_of_option) + " cannot be given with --template");
                }
            }
            options.template_name = *name;
        }
        if (options.switch_off) {
            // The switched-off command carries only the lock code; the rest is neither checked nor sent.
            for (const char* name : {"--confirm", "--acname", "--dns1", "--dns2"}) {
                if (given.contains(name)) {
                    options.warnings.push_back(std::string(name) + " has no effect with --off");
                }
            }
        }
    }
    if (options.command == CtlCommand::TemplateSave) {
        options.switch_off = given.contains("--off");
        options.ac_name = take("--acname");
        options.dns1 = take("--dns1");
        options.dns2 = take("--dns2");
    }
    if (options.command == CtlCommand::Customize) {
        options.logo_path = take("--logo").value_or("");
        options.config_path = take("--config").value_or("");
        if (given.contains("--logo") && options.logo_path.empty()) {
            return Fail("--logo needs a file");
        }
        if (given.contains("--config") && options.config_path.empty()) {
            return Fail("--config needs a file");
        }
        if (options.logo_path.empty() && options.config_path.empty()) {
            return Fail("customize needs --logo FILE, --config FILE or both");
        }
    }
    if (const std::optional<std::string> error = ReadSheetOptions(options, take)) {
        return Fail(*error);
    }
    return CtlParse{std::move(options), {}};
}

const char* CtlUsageText() {
    return R"(Usage: provixctl COMMAND [options] [--json]
The headless companion of Provix: the same engine, its own scratch results store.

Commands:
  adapters                       list the adapters: INDEX, DISPLAY TEXT, NAME
  scan --adapter A               scan and list the devices:
                                 MAC, DATE, SSID2.4, SSID5, KEY2.4, KEY5
  antitheft --adapter A --lockcode CODE [--confirm CODE] [--off] [--acname NAME]
            [--dns1 IP] [--dns2 IP] [--devices MAC,MAC...] [--timeout SECONDS]
                                 scan, then send the anti-theft command
  antitheft --adapter A --lockcode CODE [--confirm CODE] --template NAME [--devices ...]
                                 the same with the switch, AC name and DNS servers of a
                                 saved template, checked as the desktop form checks them
  customize --adapter A [--logo FILE] [--config FILE] [--devices MAC,MAC...]
            [--timeout SECONDS]  scan, then send the logo and/or configuration file
  sheet --adapter A --config FILE --out SHEET.xlsx [--devices MAC,MAC...]
                                 scan, then write the batch sheet: a row per device,
                                 prefilled from the configuration and the scan
  personalise --config FILE --sheet SHEET.xlsx --devices MAC,MAC... --out DIR
                                 offline: read and check the sheet, then write each
                                 device's own configuration to DIR/MAC.xml
  customize ... --config FILE --sheet SHEET.xlsx
                                 the same per-device configurations, sent after the scan
  templates                      list the saved anti-theft templates:
                                 NAME, SWITCH (on/off), ACNAME, DNS1, DNS2
  template save NAME [--off] [--acname NAME] [--dns1 IP] [--dns2 IP]
                                 save a template as the desktop's save dialog does
                                 (a DNS left out is stored as the form's "e.g. 8.8.8.8",
                                 which means no server); a used name is refused
  template delete NAME           delete a template (NAME trimmed of blanks)
  help                           this text

A is an index (from 0, as listed by adapters), an interface name or a display text.
Templates live in IniTemplate/Config.ini, the file the desktop program uses: beside provixctl
in a portable folder (one holding its own Skin/), else in $XDG_DATA_HOME/provix (by default
~/.local/share/provix), where the daily logs (Log/) go too; a portable folder's daily logs go
under the working directory.
Without --devices every device the scan found is operated; with it, the scan ends as soon as
every listed device has answered. The operation is followed until every transfer has ended
and every device has its verdict, for at most 15 seconds or the --timeout given; then each
device is listed: MAC, PARA, LOGO, ANTITHEFT, RESULT.
The sheet's rows go to the devices by position: the first row to the first device of
--devices, or of the scan in MAC order without it. A sheet read here was not exported by
this run, so whether it has Wi-Fi columns is read from its header (the Wi-Fi headers
right after the WAN groups). A value that breaks a rule of the sheet is refused with the
rule's message and exit status 1; nothing is sent or written.
Output is tab-separated (tab, newline, carriage return and backslash inside a field are
written \t, \n, \r and \\), or one JSON document with --json.

Exit status: 0 when every device ends ResultSuccess (or the listing or scan ran),
1 when one does not, when no device answered or when interrupted, 2 for bad usage, an
unknown device or adapter, or an adapter that cannot be opened.
)";
}

}  // namespace provix
