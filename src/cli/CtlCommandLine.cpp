/*
 * Turns provixctl's argument vector into a CtlOptions value or a problem with advice.
 * ParseCtlCommandLine first answers --help or --version outright. Tokenise then splits the words
 * into a command, the words after "template" and named options, and accepts only option names that
 * some command takes. Each command's CommandSyntax from SyntaxOf names the options it allows and
 * the reader that fills CtlOptions. Readers are chained with FirstProblem, and their order matters
 * because later readers test fields that earlier ones set, such as devices, pool_rows and
 * config_path.
 */
#include "cli/CtlCommandLine.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <set>

namespace provix {
namespace {

using LineProblem = std::optional<std::string>;  // why a line does not fit; nullopt when it does

// The options of one line after tokenising: name -> value ("" for a flag).
class GivenOptions {
public:
    // Tokenise checks Has before calling Add, so a name never reaches Add twice and Order holds
    // each name once.
    void Add(const std::string& name, std::string value) {
        values[name] = std::move(value);
        order.push_back(name);
    }
    bool Has(const std::string& name) const { return values.contains(name); }
    // Returns a copy of the value, so readers can keep it after the GivenOptions is gone. A flag
    // reads as an empty string.
    std::optional<std::string> Take(const std::string& name) const {
        const auto it = values.find(name);
        return it == values.end() ? std::nullopt : std::optional(it->second);
    }
    const std::vector<std::string>& Order() const { return order; }

private:
    // The map answers lookups by name. The parallel vector keeps the order the options were typed,
    // so the first misplaced option can be named.
    std::map<std::string, std::string> values;
    // Names in the order they were given on the line.
    std::vector<std::string> order;
};

// "02:50:00:00:00:01,02:50:00:00:00:02": each MAC once, in the order given.
LineProblem ReadDeviceList(const std::string& text, std::vector<MacAddress>& devices) {
    // Walks the comma-separated items. The last item runs to the end of the text, so a trailing
    // comma yields an empty final item.
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        const std::string item =
            text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        const std::optional<MacAddress> mac = ParseMac(item);
        // An empty item, as in "A,,B" or "A,", is reported as an empty entry rather than as a bad
        // MAC.
        if (!mac) {
            return item.empty() ? "--devices: empty entry in \"" + text + "\""
                                : "--devices: \"" + item + "\" is not a MAC address (XX:XX:XX:XX:XX:XX)";
        }
        // A repeated MAC is skipped silently. Results are appended to the vector passed in, which
        // is not cleared first.
        if (std::find(devices.begin(), devices.end(), *mac) == devices.end()) {
            devices.push_back(*mac);
        }
        if (comma == std::string::npos) {
            return std::nullopt;
        }
        start = comma + 1;
    }
}

// "30" or "2.5": seconds, more than 0 and at most a day.
bool ReadSeconds(const std::string& text, std::chrono::milliseconds& out) {
    char* end = nullptr;
    // For empty text strtod is not called and end stays null. The text.empty() test on the next
    // line comes first and short-circuits, so the null end is never dereferenced.
    const double seconds = text.empty() ? 0 : std::strtod(text.c_str(), &end);
    // Trailing characters such as "30s" are refused by the *end test. isfinite refuses "inf" and
    // "nan", and the range check refuses 0, negatives and anything over 86400 (one day).
    if (text.empty() || *end != '\0' || !std::isfinite(seconds) || seconds <= 0 || seconds > 86400) {
        return false;
    }
    // Rounding up keeps a tiny positive value from becoming zero. For example, "2.5" gives 2500
    // ms, and "0.0001" gives 0.1, which ceil turns into 1 ms.
    out = std::chrono::milliseconds(static_cast<long long>(std::ceil(seconds * 1000)));
    return true;
}

LineProblem ReadAdapter(const GivenOptions& given, CtlOptions& options) {
    const std::optional<std::string> adapter = given.Take("--adapter");
    // "--adapter=" yields an empty value, and that counts as missing.
    if (!adapter || adapter->empty()) {
        return "--adapter is required (an index, interface name or display text of provixctl adapters)";
    }
    options.adapter = *adapter;
    return std::nullopt;
}

LineProblem ReadDevices(const GivenOptions& given, CtlOptions& options) {
    const std::optional<std::string> devices = given.Take("--devices");
    // When --devices is absent the list is left as it was, empty for a fresh CtlOptions.
    return devices ? ReadDeviceList(*devices, options.devices) : std::nullopt;
}

// How an operation is followed: the wait for reports (--timeout) and the progress line (--quiet).
LineProblem ReadFollow(const GivenOptions& given, CtlOptions& options) {
    const std::optional<std::string> timeout = given.Take("--timeout");
    // report_wait is changed only when --timeout is given and valid. Otherwise it keeps its
    // default.
    if (timeout && !ReadSeconds(*timeout, options.report_wait)) {
        return "--timeout needs seconds (more than 0, at most 86400), got \"" + *timeout + "\"";
    }
    options.quiet = given.Has("--quiet");
    return std::nullopt;
}

LineProblem ReadReport(const GivenOptions& given, CtlOptions& options) {
    const std::optional<std::string> report = given.Take("--report");
    if (report && report->empty()) {
        return "--report needs a file";
    }
    // An absent --report leaves report_path empty, while "--report=" is refused above, so an empty
    // path always means "not given".
    options.report_path = report.value_or("");
    options.report_secrets = given.Has("--report-secrets");
    return std::nullopt;
}

LineProblem ReadScanLimit(const GivenOptions& given, CtlOptions& options) {
    const std::optional<std::string> limit = given.Take("--scan-limit");
    // Same rules as --timeout: seconds above 0 and up to 86400, rounded up to whole milliseconds.
    if (limit && !ReadSeconds(*limit, options.scan_limit)) {
        return "--scan-limit needs seconds (more than 0, at most 86400), got \"" + *limit + "\"";
    }
    return std::nullopt;
}

// The first problem of the readers, in their order.
template <typename... Readers>
LineProblem FirstProblem(const GivenOptions& given, CtlOptions& options, Readers... readers) {
    // The fold evaluates the readers left to right. Once a problem is set, the conditional takes
    // its first branch, so no later reader runs. For example, with ReadAdapter failing,
    // ReadScanLimit is never called and its fields stay unset.
    LineProblem problem;
    ((problem = problem ? problem : readers(given, options)), ...);
    return problem;
}

// The switch and the three boxes of the anti-theft form, as antitheft and template save take them.
void ReadTemplateValues(const GivenOptions& given, CtlOptions& options) {
    // The three text boxes stay optional, so a box that was not given can be told apart from one
    // given as empty.
    options.switch_off = given.Has("--off");
    options.ac_name = given.Take("--acname");
    options.dns1 = given.Take("--dns1");
    options.dns2 = given.Take("--dns2");
}

// The batch sheet's options of sheet, personalise and customize; the reason when they do not fit.
LineProblem ReadSheetOptions(const GivenOptions& given, CtlOptions& options) {
    using enum CtlCommand;
    const std::optional<std::string> sheet = given.Take("--sheet");
    const std::optional<std::string> out = given.Take("--out");
    // The paths are stored before any check, so callers that look at options after a problem may
    // see them filled.
    options.sheet_path = sheet.value_or("");
    options.out_path = out.value_or("");
    if (sheet && sheet->empty()) {
        return "--sheet needs a file";
    }
    if (out && out->empty()) {
        return "--out needs a file or folder";
    }
    // For Sheet the config path is assigned inside the condition. Customize has already set
    // config_path before calling this, and Personalise sets it below.
    if (options.command == Sheet && (options.config_path = given.Take("--config").value_or("")).empty()) {
        return "sheet needs --config FILE, the configuration whose values prefill the sheet";
    }
    if (options.command == Sheet && !out) {
        return "sheet needs --out SHEET.xlsx";
    }
    // pool_rows is filled by ReadSheet before this reader runs, and ReadDevices runs earlier in
    // the chain. That order lets --pool together with --devices be caught here.
    if (options.command == Sheet && options.pool_rows > 0 && !options.devices.empty()) {
        return "--pool writes free rows: it takes no --devices";
    }
    if (options.command == Personalise) {
        options.config_path = given.Take("--config").value_or("");
        // Personalise works offline, so it needs all four inputs: config, sheet, at least one
        // device and an output folder.
        if (options.config_path.empty() || !sheet || options.devices.empty() || !out) {
            return "personalise needs --config FILE --sheet SHEET.xlsx --devices MAC,MAC... --out DIR";
        }
    }
    // Relies on ReadCustomize having stored --config before calling this reader.
    if (options.command == Customize && sheet && options.config_path.empty()) {
        return "--sheet personalises the configuration: give it with --config FILE";
    }
    return std::nullopt;
}

// --verify and --verify-wait of customize; verify itself always verifies.
LineProblem ReadVerify(const GivenOptions& given, CtlOptions& options) {
    // For the verify command this is always true, so --verify-wait is never refused for lack of
    // --verify.
    options.verify = options.command == CtlCommand::Verify || given.Has("--verify");
    const std::optional<std::string> wait = given.Take("--verify-wait");
    if (wait && !options.verify) {
        return "--verify-wait needs --verify";
    }
    if (wait && !ReadSeconds(*wait, options.verify_wait)) {
        return "--verify-wait needs seconds (more than 0, at most 86400), got \"" + *wait + "\"";
    }
    // Needs config_path to be set already. ReadVerifyCommand and ReadCustomize both store it
    // before calling ReadVerify.
    if (options.verify && options.config_path.empty()) {
        return options.command == CtlCommand::Verify
                   ? "verify needs --config FILE, the configuration whose Wi-Fi values the devices were sent"
                   : "--verify checks the Wi-Fi values of the configuration: give it with --config FILE";
    }
    return std::nullopt;
}

LineProblem ReadVerifyCommand(const GivenOptions& given, CtlOptions& options) {
    // Verify takes no --timeout, so --quiet is read directly below instead of through ReadFollow.
    if (LineProblem problem = FirstProblem(given, options, ReadAdapter, ReadScanLimit, ReadDevices)) {
        return problem;
    }
    options.quiet = given.Has("--quiet");
    options.config_path = given.Take("--config").value_or("");
    const std::optional<std::string> sheet = given.Take("--sheet");
    if (sheet && sheet->empty()) {
        return "--sheet needs a file";
    }
    options.sheet_path = sheet.value_or("");
    return ReadVerify(given, options);
}

// "200": a whole number from 1 to limit.
bool ReadCount(const std::string& text, std::size_t limit, std::size_t& out) {
    // Same digit and length rule as the adapter index, so std::stoul cannot overflow. Leading
    // zeros pass, so "007" reads as 7.
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    // out is written even when the range check then fails. For example, "0" stores 0 and returns
    // false.
    out = std::stoul(text);
    // Callers stop on false, so a rejected count is never used.
    return out >= 1 && out <= limit;
}

// sheet: with --pool N a master sheet of free rows, made without a scan; else a scan's devices.
LineProblem ReadSheet(const GivenOptions& given, CtlOptions& options) {
    // With --pool the sheet is built without a scan, so the adapter and scan limit are neither
    // read nor allowed.
    if (const std::optional<std::string> pool = given.Take("--pool")) {
        if (!ReadCount(*pool, kMaxPoolRows, options.pool_rows)) {
            return "--pool needs a number of rows (1 to " + std::to_string(kMaxPoolRows) + "), got \"" +
                   *pool + "\"";
        }
        for (const char* scan_option : {"--adapter", "--scan-limit"}) {
            if (given.Has(scan_option)) {
                return std::string(scan_option) +
                       " does not apply with --pool: a master sheet is written without a scan";
            }
        }
        // ReadDevices runs before ReadSheetOptions so that ReadSheetOptions can refuse --pool with
        // --devices.
        return FirstProblem(given, options, ReadDevices, ReadSheetOptions);
    }
    // Without --pool, pool_rows is not touched here and ReadSheetOptions sees its current value.
    return FirstProblem(given, options, ReadAdapter, ReadScanLimit, ReadDevices, ReadSheetOptions);
}

LineProblem ReadStation(const GivenOptions& given, CtlOptions& options) {
    // The adapter, --timeout, --quiet and the report options are read the same way as for
    // antitheft and customize.
    if (LineProblem problem = FirstProblem(given, options, ReadAdapter, ReadFollow, ReadReport)) {
        return problem;
    }
    options.config_path = given.Take("--config").value_or("");
    options.sheet_path = given.Take("--sheet").value_or("");
    // Both paths are required. An empty value such as "--config=" counts as missing.
    if (options.config_path.empty() || options.sheet_path.empty()) {
        return "station needs --config FILE and --sheet MASTER.xlsx (see sheet --pool)";
    }
    options.logo_path = given.Take("--logo").value_or("");
    // Has tells "--logo=" apart from an absent --logo. Only the first is refused.
    if (given.Has("--logo") && options.logo_path.empty()) {
        return "--logo needs a file";
    }
    if (const std::optional<std::string> count = given.Take("--count")) {
        // A count shares the row limit of --pool, because each device done takes one row of the
        // master sheet.
        if (!ReadCount(*count, kMaxPoolRows, options.station_count)) {
            return "--count needs a number of devices (1 to " + std::to_string(kMaxPoolRows) + "), got \"" +
                   *count + "\"";
        }
    }
    if (const std::optional<std::string> program = given.Take("--on-done")) {
        if (program->empty()) {
            return "--on-done needs a program";
        }
        options.on_done = *program;
    }
    // The optional is scoped to the if statement. verify_wait keeps its default when --verify-wait
    // is absent.
    if (const std::optional<std::string> wait = given.Take("--verify-wait");
        wait && !ReadSeconds(*wait, options.verify_wait)) {
        return "--verify-wait needs seconds (more than 0, at most 86400), got \"" + *wait + "\"";
    }
    // A station always verifies, whether or not --verify-wait was given.
    options.verify = true;
    const std::optional<std::string> name = given.Take("--template");
    const std::optional<std::string> lock_code = given.Take("--lockcode");
    // --template and --lockcode go together: one without the other, or an empty template name, is
    // refused.
    if (name.has_value() != lock_code.has_value() || (name && name->empty())) {
        return "the anti-theft command needs both --template NAME and --lockcode CODE";
    }
    if (name) {
        options.template_name = *name;
        options.lock_code = *lock_code;
    }
    return std::nullopt;
}

// Reader for commands that take no options, so SyntaxOf can give every command a reader to call.
LineProblem ReadNothing(const GivenOptions&, CtlOptions&) {
    return std::nullopt;
}

LineProblem ReadAntiTheft(const GivenOptions& given, CtlOptions& options) {
    // The shared readers run first, so their problems are reported before a missing lock code.
    if (LineProblem problem =
            FirstProblem(given, options, ReadAdapter, ReadScanLimit, ReadDevices, ReadFollow, ReadReport)) {
        return problem;
    }
    const std::optional<std::string> lock_code = given.Take("--lockcode");
    if (!lock_code) {
        return "antitheft needs --lockcode CODE";
    }
    options.lock_code = *lock_code;
    // --confirm stays optional, so its absence can be told apart from an empty value.
    options.confirm = given.Take("--confirm");
    // The template values are read before the --template check, so they are stored even when that
    // check then refuses them.
    ReadTemplateValues(given, options);
    if (const std::optional<std::string> name = given.Take("--template")) {
        if (name->empty()) {
            return "--template needs a name";
        }
        // The template stands for the switch and the three boxes, as loading it into the form does.
        for (const char* name_of_option : {"--off", "--acname", "--dns1", "--dns2"}) {
            if (given.Has(name_of_option)) {
                return std::string(name_of_option) + " cannot be given with --template";
            }
        }
        options.template_name = *name;
    }
    if (options.switch_off) {
        // The switched-off command carries only the lock code; the rest is neither checked nor sent.
        for (const char* name : {"--confirm", "--acname", "--dns1", "--dns2"}) {
            if (given.Has(name)) {
                options.warnings.push_back(std::string(name) + " has no effect with --off");
            }
        }
    }
    return std::nullopt;
}

LineProblem ReadCustomize(const GivenOptions& given, CtlOptions& options) {
    if (LineProblem problem =
            FirstProblem(given, options, ReadAdapter, ReadScanLimit, ReadDevices, ReadFollow, ReadReport)) {
        return problem;
    }
    // Both paths are read before any check, so the error about an empty value can name the right
    // option.
    options.logo_path = given.Take("--logo").value_or("");
    options.config_path = given.Take("--config").value_or("");
    if (given.Has("--logo") && options.logo_path.empty()) {
        return "--logo needs a file";
    }
    if (given.Has("--config") && options.config_path.empty()) {
        return "--config needs a file";
    }
    // A customize must send something: a logo, a configuration or both.
    if (options.logo_path.empty() && options.config_path.empty()) {
        return "customize needs --logo FILE, --config FILE or both";
    }
    // Runs after config_path is set, so the check that --sheet needs --config sees it.
    if (LineProblem problem = ReadSheetOptions(given, options)) {
        return problem;
    }
    // ReadVerify comes last because it refuses --verify without the config path stored above.
    return ReadVerify(given, options);
}

LineProblem ReadTemplateSave(const GivenOptions& given, CtlOptions& options) {
    // The template name was already taken from the words "template save NAME" by
    // ReadTemplateWords.
    ReadTemplateValues(given, options);
    return std::nullopt;
}

// What one command accepts and how it reads it.
struct CommandSyntax {
    // Option names this command accepts. Any other given option is refused before the reader runs.
    std::set<std::string> options;
    // A plain function pointer. The captureless lambdas in SyntaxOf convert to it.
    LineProblem (*read)(const GivenOptions&, CtlOptions&);
};

const CommandSyntax& SyntaxOf(CtlCommand command) {
    using enum CtlCommand;
    // Built once, on the first call, as a function-local static. at() below throws for a command
    // that has no entry.
    static const std::map<CtlCommand, CommandSyntax> syntax = {
        {Help, {{}, ReadNothing}},
        {Adapters, {{}, ReadNothing}},
        {Scan,
         {{"--adapter", "--scan-limit"},
          [](const GivenOptions& given, CtlOptions& options) {
              // Scan reads only the adapter and the scan limit. Devices and the follow options do
              // not apply.
              return FirstProblem(given, options, ReadAdapter, ReadScanLimit);
          }}},
        {AntiTheft,
         {{"--adapter", "--scan-limit", "--lockcode", "--confirm", "--off", "--acname", "--dns1", "--dns2",
           "--template", "--devices", "--timeout", "--quiet", "--report", "--report-secrets"},
          ReadAntiTheft}},
        {Customize,
         {{"--adapter", "--scan-limit", "--logo", "--config", "--sheet", "--devices", "--timeout", "--quiet",
           "--verify", "--verify-wait", "--report", "--report-secrets"},
          ReadCustomize}},
        {Verify,
         {{"--adapter", "--scan-limit", "--config", "--sheet", "--devices", "--verify-wait", "--quiet"},
          ReadVerifyCommand}},
        {Sheet, {{"--adapter", "--scan-limit", "--config", "--out", "--devices", "--pool"}, ReadSheet}},
        {Station,
         {{"--adapter", "--config", "--sheet", "--logo", "--template", "--lockcode", "--count", "--report",
           "--report-secrets", "--on-done", "--verify-wait", "--timeout", "--quiet"},
          ReadStation}},
        {Personalise,
         {{"--config", "--sheet", "--out", "--devices"},
          [](const GivenOptions& given, CtlOptions& options) {
              // Personalise never scans, so only the device list and the sheet options are read.
              return FirstProblem(given, options, ReadDevices, ReadSheetOptions);
          }}},
        {Templates, {{}, ReadNothing}},
        {TemplateSave, {{"--off", "--acname", "--dns1", "--dns2"}, ReadTemplateSave}},
        {TemplateDelete, {{}, ReadNothing}},
    };
    return syntax.at(command);
}

// Every option some command takes; all but the flags take a value.
bool IsKnownOption(const std::string& name) {
    // Tokenise calls this before the command is known, so it accepts any option that some command
    // takes. Whether it fits the chosen command is checked later in ParseCtlCommandLine.
    for (const CtlCommand command :
         {CtlCommand::Scan, CtlCommand::AntiTheft, CtlCommand::Customize, CtlCommand::Sheet,
          CtlCommand::Personalise, CtlCommand::TemplateSave, CtlCommand::Verify, CtlCommand::Station}) {
        if (SyntaxOf(command).options.contains(name)) {
            return true;
        }
    }
    return false;
}

bool IsFlag(const std::string& name) {
    // Only these four take no value. Every other option takes the next argument even when it
    // starts with "--", so "--adapter --quiet" sets the adapter to "--quiet".
    return name == "--off" || name == "--quiet" || name == "--verify" || name == "--report-secrets";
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
        {"verify", CtlCommand::Verify},
        {"station", CtlCommand::Station},
    };
    const auto it = names.find(word);
    return it == names.end() ? std::nullopt : std::optional(it->second);
}

// The line split into its command, the words after "template" and the options given.
struct Tokens {
    std::optional<CtlCommand> command;
    // Filled only after "template", with at most two words.
    std::vector<std::string> words;
    GivenOptions given;
    bool json = false;
};

LineProblem Tokenise(const std::vector<std::string>& args, Tokens& tokens) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // --json may appear anywhere, even between the template words.
        if (arg == "--json") {
            tokens.json = true;
            continue;
        }
        // A word that does not start with "--", or is exactly "--", is a command or template word.
        // "-x" therefore becomes an unknown command, or an unexpected argument once a command is
        // set.
        if (arg.rfind("--", 0) != 0 || arg.size() == 2) {
            // After "template", the next two words are collected, such as "save" and "NAME". A
            // third word falls through and is refused as unexpected.
            if (tokens.command == CtlCommand::TemplateSave && tokens.words.size() < 2) {
                tokens.words.push_back(arg);
                continue;
            }
            if (tokens.command) {
                return "unexpected argument \"" + arg + "\"";
            }
            // The first word is the command. It need not come first on the line, since options
            // before it are tokenised the same way.
            tokens.command = CommandNamed(arg);
            if (!tokens.command) {
                return "unknown command \"" + arg + "\"";
            }
            continue;
        }
        // "--name=value" is split at the first '='. Without '=', the whole argument is the name.
        const std::size_t eq = arg.find('=');
        const std::string name = arg.substr(0, eq);
        if (!IsKnownOption(name)) {
            return "unknown option " + name;
        }
        // An option may be given only once, in either form. "--quiet --quiet" is refused.
        if (tokens.given.Has(name)) {
            return name + " given twice";
        }
        std::string value;
        if (IsFlag(name)) {
            if (eq != std::string::npos) {
                return name + " takes no value";
            }
        } else if (eq != std::string::npos) {
            value = arg.substr(eq + 1);
        } else if (i + 1 < args.size()) {
            // The next argument is used as the value and skipped as a word.
            value = args[++i];
        } else {
            return name + " needs a value";
        }
        tokens.given.Add(name, std::move(value));
    }
    return std::nullopt;
}

// "template save NAME" and "template delete NAME".
LineProblem ReadTemplateWords(const std::vector<std::string>& words, CtlOptions& options) {
    // Exactly two words are required: "template save" without a name, or "template rename X", is
    // refused.
    if (words.size() != 2 || (words[0] != "save" && words[0] != "delete")) {
        return "template needs save NAME or delete NAME";
    }
    options.command = words[0] == "save" ? CtlCommand::TemplateSave : CtlCommand::TemplateDelete;
    options.template_name = words[1];
    return std::nullopt;
}

CtlParse Fail(std::string why) {
    // Every usage problem carries the same advice, pointing at the help text.
    return CtlParse{std::nullopt, {std::move(why), "see provixctl --help"}};
}

}  // namespace

CtlParse ParseCtlCommandLine(const std::vector<std::string>& args) {
    // Asking for help anywhere gets it, whatever else is wrong with the line; so does the version.
    if (std::find_if(args.begin(), args.end(),
                     [](const std::string& a) { return a == "--help" || a == "-h"; }) != args.end()) {
        // A default-constructed CtlOptions stands for the help answer.
        return CtlParse{CtlOptions{}, {}};
    }
    // --version is checked only after help, so a line with both gets help.
    if (std::find(args.begin(), args.end(), "--version") != args.end()) {
        CtlOptions options;
        options.version = true;
        return CtlParse{std::move(options), {}};
    }
    Tokens tokens;
    if (LineProblem problem = Tokenise(args, tokens)) {
        return Fail(*problem);
    }
    if (!tokens.command) {
        return Fail("no command given");
    }
    CtlOptions options;
    options.json = tokens.json;
    options.command = *tokens.command;
    // "template" needs its words resolved first, since the resolved command chooses which syntax
    // applies.
    if (options.command == CtlCommand::TemplateSave) {
        if (LineProblem problem = ReadTemplateWords(tokens.words, options)) {
            return Fail(*problem);
        }
    }
    const CommandSyntax& syntax = SyntaxOf(options.command);
    // Options are checked in the order they were typed, so the first misplaced one is named. For
    // example, "scan --adapter 0 --devices X" names --devices.
    for (const std::string& name : tokens.given.Order()) {
        if (!syntax.options.contains(name)) {
            return Fail(name + " does not apply to this command");
        }
    }
    // The reader runs only after every given option is known to fit this command.
    if (LineProblem problem = syntax.read(tokens.given, options)) {
        return Fail(*problem);
    }
    return CtlParse{std::move(options), {}};
}

const char* CtlUsageText() {
    // Returns a string literal, so the pointer stays valid for the whole run and the caller must
    // not free it.
    return R"(Usage: provixctl COMMAND [options] [--json]
       provixctl --version
The headless companion of Provix: the same engine, its own scratch results store.

Commands:
  adapters                       list the adapters: INDEX, DISPLAY TEXT, NAME
  scan --adapter A [--scan-limit SECONDS]
                                 scan and list the devices:
                                 MAC, DATE, SSID2.4, SSID5, KEY2.4, KEY5
  antitheft --adapter A --lockcode CODE [--confirm CODE] [--off] [--acname NAME]
            [--dns1 IP] [--dns2 IP] [--devices MAC,MAC...] [--timeout SECONDS] [--quiet]
            [--scan-limit SECONDS] [--report FILE] [--report-secrets]
                                 scan, then send the anti-theft command
  antitheft --adapter A --lockcode CODE [--confirm CODE] --template NAME [--devices ...]
                                 the same with the switch, AC name and DNS servers of a
                                 saved template, checked as the desktop form checks them
  customize --adapter A [--logo FILE] [--config FILE] [--devices MAC,MAC...]
            [--timeout SECONDS] [--quiet] [--scan-limit SECONDS]
            [--report FILE] [--report-secrets]
                                 scan, then send the logo and/or configuration file
  sheet --adapter A --config FILE --out SHEET.xlsx [--devices MAC,MAC...]
        [--scan-limit SECONDS]
                                 scan, then write the batch sheet: a row per device,
                                 prefilled from the configuration and the scan
  personalise --config FILE --sheet SHEET.xlsx --devices MAC,MAC... --out DIR
                                 offline: read and check the sheet, then write each
                                 device's own configuration to DIR/MAC.xml
  customize ... --config FILE --sheet SHEET.xlsx
                                 the same per-device configurations, sent after the scan
  customize ... --config FILE --verify [--verify-wait SECONDS]
                                 after the verdicts, check that each device that applied
                                 the configuration answers with the Wi-Fi values it was sent
  verify --adapter A --config FILE [--sheet SHEET.xlsx] [--devices MAC,MAC...]
         [--verify-wait SECONDS] [--quiet] [--scan-limit SECONDS]
                                 send nothing: check that the devices carry the Wi-Fi values
                                 of the configuration (with --sheet, each its own row's)
  sheet --pool N --config FILE --out MASTER.xlsx
                                 offline: write a master sheet of N rows, prefilled from the
                                 configuration, every MAC cell empty (a free row)
  station --adapter A --config FILE --sheet MASTER.xlsx [--logo FILE]
          [--template NAME --lockcode CODE] [--count N] [--report FILE] [--report-secrets]
          [--on-done PROGRAM] [--verify-wait SECONDS] [--timeout SECONDS] [--quiet]
                                 the assembly line: keep asking the segment; give each new
                                 device its row of the master sheet, send, verify, and say
                                 when it is done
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
A scan ends once no new device has answered for a while; where new devices keep answering,
it ends at --scan-limit (default 60 seconds, on every command that scans) with the devices
found so far and a warning line.
Without --devices every device the scan found is operated; with it, the scan ends as soon as
every listed device has answered. Every transfer is followed to its own end, however long a
lossy segment makes it (a transfer ends by itself after 5 seconds without an answer); then
the device reports are waited for, for at most 15 seconds or the --timeout given. Then a
header line names the columns, MAC, LOGO, CONFIG, ANTITHEFT, RESULT, and each device follows.
A payload reads applied, failed (the device refused it), lock code mismatch, not delivered
(the transfer failed), no answer (sent, no report), in progress, or - (not sent); the
result reads ok, failed, in progress or -. --json keeps the codes (OperateSuccess,
ResultSuccess, ...) and adds the words as para_word, logo_word, antitheft_word, result_word.
Every antitheft and customize run that operated devices leaves a handover report: a CSV file
(UTF-8 with a byte-order mark) with a row per operated device in MAC order: MAC, the time of
its verdict, the operation, what was sent (the configuration's file name and the SHA-256 of
the device's own file, the SHA-256 of the logo, the anti-theft switch, AC name and DNS
servers; never the lock code), each payload's status text, the result, the verification
and the SSIDs the device reported, and the device's sheet values (VLAN IDs, PPP user names,
LOID, SSIDs). It goes to Reports/YYYY-MM-DD/HHMMSS-OPERATION.csv beside Log/, or to the
--report FILE given. Wi-Fi keys and the PPP, LOID, PLOAM and login passwords are added only
with --report-secrets or "Secrets=1" in section [Report] of Setting.ini; the file is then
readable by its owner alone (mode 0600). A cell that starts with =, +, -, @, a tab or a
carriage return is written with a leading ' so that no spreadsheet runs it as a formula. A
report that cannot be written is said on standard error and in the diagnostic log; the exit
status stays what the devices made it.
When standard error is a terminal, an operation shows one progress line there (devices
done, failed, total, and the seconds elapsed), cleared at the end; never with --json or
--quiet, nor into a pipe or a file.
Each row of the sheet goes to the device named in its MAC cell; a device without a row, a
row naming no such device or two rows for one device is refused, naming the MAC, with exit
status 1, and nothing is sent or written; with --devices, the rows of devices not listed
are left aside instead, and how many is said. A sheet read here was not exported by
this run, so whether it has Wi-Fi columns is read from its header (the Wi-Fi headers
right after the WAN groups). A value that breaks a rule of the sheet is refused with the
rule's message and exit status 1; nothing is sent or written.
A verification compares the SSIDs and keys of each device's discovery answers, byte for
byte, with those the configuration sets (its own values, or the sheet's Wi-Fi columns): it
asks the segment again every 2 seconds until every device is verified or --verify-wait
(default 180 seconds: a device restarts after applying) has passed. Each device is then
listed with VERIFICATION and FIELDS appended (verify: MAC, VERIFICATION, FIELDS):
"Verified"; "Wi-Fi differs" with the differing fields named (ssid_2.4g, ssid_5g,
wlanPsk_2.4g, wlanPsk_5g; never a key's value); "Not seen again" when it did not answer;
"Nothing to check" when the configuration sets no Wi-Fi value or the device failed.
On a terminal a progress line shows "verified N of M, S s left". A verification proves
what the segment reports, no more: any host on it can answer in a device's name.
A station works through one master sheet (sheet --pool writes one; paste the customer's
accounts into its rows). Every row is checked by the sheet's rules before anything starts;
a bad row is refused with the rule's message and its row number. The station asks the
segment every 2 seconds; each device that appears and is not done gets its row (the row
naming its MAC, else the next free row, bound to it from then on), its anti-theft command
when --template and --lockcode are given, then its customization, then the verification
of its Wi-Fi values (--verify-wait, default 180 seconds). Devices are handled at the same
time. Each device ends in one line: MAC, done, the verification, its row and the row's first
PPP account (else its LOID or SSID), never a secret; a try that fails prints MAC, failed,
why, its row and the try, and the device is tried again when it answers again, 3 tries in
all, then given up. With --json each line is one JSON object. On a terminal each line rings
the bell. The station ends when --count devices are done, when a device finds no free row
("the master sheet has no free row left"), or on Ctrl+C once the transfers in flight have
ended. The bindings and outcomes go to MASTER.xlsx.station beside the sheet, replaced in one
step after every change: a station started again on the sheet, after any stop or a kill,
goes on where it was; no row is given twice and no device done is done again. A second
station on the same sheet is refused with exit status 2, naming the one that holds it
(the lock file MASTER.xlsx.station.lock). The handover report (MASTER.xlsx.report.csv
beside the sheet, or --report FILE) is rewritten as each device is done, one row per device
with its sheet row. --on-done PROGRAM runs the operator's program (no shell, no arguments,
standard input from /dev/null, its output on standard error) after each verified device with
PROVIX_MAC, PROVIX_SSID_24, PROVIX_KEY_24, PROVIX_SSID_5, PROVIX_KEY_5 and PROVIX_ROW in its
environment; it is stopped after 20 seconds and its failure is a warning, the station goes
on. A station exits 0 when every device it took up was done, 1 when one was given up or left
to try again, or when interrupted.
Output is tab-separated, or one JSON document with --json. Texts from the devices and the
template file are printed escaped, so that no field spans a tab or a line and nothing
reaches the terminal as a control sequence: backslash, tab, newline and carriage return
are written \\, \t, \n and \r; every other control character (below 0x20, DEL, and
U+0080 to U+009F) is written \xHH for each of its bytes, e.g. ESC as \x1b; so is every byte
that is not part of valid UTF-8, e.g. a GBK SSID's; the bidirectional controls U+202A to
U+202E and U+2066 to U+2069 are written \u{XXXX}, e.g. \u{202E}. --json keeps the texts
as they are, with bytes that are not UTF-8 replaced by U+FFFD.
Any host on the staging segment can forge a device's report: a later report of a transfer
that contradicts the verdict already taken is printed as a "conflicting reports" warning,
written to the diagnostic log, and the failure stands.
provixctl keeps its scratch results store in $XDG_RUNTIME_DIR (else $TMPDIR or /tmp), in a
folder named after its process; a run that was killed leaves one that the next run removes.

Exit status: 0 when every device ends ok (or the listing or scan ran),
1 when one does not, when no device answered, when reports conflicted or when interrupted,
or when a verified device's Wi-Fi differs or it was not seen again,
2 for bad usage, an unknown device or adapter, or an adapter that cannot be opened,
3 when every device ended ok but lines of the daily logs (the permanent
record below Log/) could not be written: "applied, but N record lines could not be
written" on standard error, with the reason in a warning line before it.
)";
}

}  // namespace provix
