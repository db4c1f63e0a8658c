#pragma once

#include "core/frame/EtherFrame.h"
#include "core/util/Problem.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace provix {

enum class CtlCommand {
    Help,
    Adapters,
    Scan,
    AntiTheft,
    Customize,
    Sheet,
    Personalise,
    Templates,
    TemplateSave,
    TemplateDelete,
    Verify,
    Station,
};

// The most rows a master sheet gets (sheet --pool) and the most devices a station is asked for.
inline constexpr std::size_t kMaxPoolRows = 10000;

// What one run of provixctl was asked to do. Texts are taken as typed (untrimmed), as the desktop
// form takes them; only the device list is normalised (upper-case MACs, each once, in given order).
struct CtlOptions {
    CtlCommand command = CtlCommand::Help;
    bool json = false;
    bool version = false;  // --version: print it and do nothing else
    std::string adapter;

    // antitheft
    std::string lock_code;
    std::optional<std::string> confirm;  // defaults to the lock code
    bool switch_off = false;
    std::optional<std::string> ac_name;
    std::optional<std::string> dns1;  // left out: the server stays unset ("0.0.0.0")
    std::optional<std::string> dns2;
    // antitheft --template, template save and template delete
    std::string template_name;

    // customize
    std::string logo_path;
    std::string config_path;

    // sheet, personalise and customize: the batch sheet read (--sheet) or written (--out), and
    // personalise's folder for the per-device files (--out)
    std::string sheet_path;
    std::string out_path;

    // antitheft, customize and sheet; empty means every device the scan found. personalise pairs
    // them with the sheet's rows by position.
    std::vector<MacAddress> devices;
    // antitheft and customize: how long device reports are waited for once the last transfer has
    // ended (--timeout SECONDS); the transfers themselves are followed to their own end.
    std::chrono::milliseconds report_wait{15000};
    // antitheft and customize: no progress line on a terminal (--quiet)
    bool quiet = false;
    // customize --verify and verify: the devices' later discovery answers are compared with the Wi-Fi
    // values they were sent, for at most verify_wait (--verify-wait SECONDS).
    bool verify = false;
    std::chrono::milliseconds verify_wait{180000};
    // antitheft and customize: where the handover report goes (--report FILE; empty: the default
    // place below Reports/) and whether it holds the secret values (--report-secrets)
    std::string report_path;
    bool report_secrets = false;
    // Every command that scans: the longest a scan may go on while devices keep appearing
    // (--scan-limit SECONDS).
    std::chrono::milliseconds scan_limit{60000};

    // sheet --pool N: a master sheet of N free rows, written without a scan
    std::size_t pool_rows = 0;
    // station: it ends once this many devices are done (--count N; 0: no such end), and runs the
    // operator's program after each verified device (--on-done PROGRAM)
    std::size_t station_count = 0;
    std::string on_done;

    // Notes for stderr about options that are accepted but have no effect.
    std::vector<std::string> warnings;
};

struct CtlParse {
    std::optional<CtlOptions> options;  // nullopt on bad usage
    Problem problem;                    // why, and where to read how
};

// Reads the arguments after the program name. Options take their value as the next argument or
// after "=" ("--adapter eth1", "--adapter=eth1"); each may be given once.
CtlParse ParseCtlCommandLine(const std::vector<std::string>& args);

const char* CtlUsageText();

}  // namespace provix
