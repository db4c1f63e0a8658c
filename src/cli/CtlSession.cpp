/*
 * Runs one provixctl command from parsed options and turns its outcome into an exit status. Run
 * dispatches by command; device operations go through Operate, which calls OpenAndScan (adapter
 * choice, adapter lock, scratch store, tick-driven scan), ChooseDevices, optional sheet
 * personalisation, StartOperation, FollowOperation, the per-device report, an optional
 * verification and WriteReport. OpenScratchStore builds store, records and manager in that order,
 * each on the one before, and CloseScratchStore tears them down in reverse. The interrupted flag
 * is set only by SleepUntil when the waiter refuses; once set, every later wait ends at once and
 * the remaining steps report what they have.
 */
#include "cli/CtlSession.h"

#include "cli/AdapterChoice.h"
#include "cli/CtlNotices.h"
#include "cli/CtlProgress.h"
#include "cli/CtlScratchFolder.h"
#include "cli/CtlTell.h"
#include "cli/CtlTemplates.h"
#include "core/antitheft/AntiTheftCommand.h"
#include "core/devices/CSqlManagement.h"
#include "core/devices/OperationLog.h"
#include "core/devices/StoreRecords.h"
#include "core/protocol/AcTransmitManage.h"
#include "core/protocol/AdapterList.h"
#include "core/protocol/DeviceScan.h"
#include "core/protocol/OperationStart.h"
#include "core/protocol/ScanLoop.h"
#include "core/report/OperationReport.h"
#include "core/util/FileDescriptor.h"
#include "core/util/LocalTime.h"
#include "core/util/ProgramFolders.h"
#include "core/util/RegularFile.h"

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <sstream>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace provix {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
// One scan tick: the loop in OpenAndScan asks ScanLoop for a step once per tick, and --scan-limit
// is turned into a whole number of these.
constexpr std::chrono::seconds kTick{1};
// Bounds of the pause between two checks of a wait that ends on a condition.
constexpr milliseconds kShortestPause{1};
constexpr milliseconds kLongestPause{100};

// The option prefix put before a refusal's message so the user sees which option to change; None
// gives an empty prefix and the message stands alone.
std::string OptionOf(AntiTheftField field) {
    switch (field) {
        case AntiTheftField::LockCode:
            return "--lockcode: ";
        case AntiTheftField::ConfirmLockCode:
            return "--confirm: ";
        case AntiTheftField::AcName:
            return "--acname: ";
        case AntiTheftField::PrimaryDns:
            return "--dns1: ";
        case AntiTheftField::SecondaryDns:
            return "--dns2: ";
        case AntiTheftField::None:
            break;
    }
    return {};
}

// A payload is read again by each device's worker; a path that is no readable file would only
// fail every transfer, so it is refused before anything is sent.
// Opened without blocking, so a FIFO is refused below instead of waited on.
Problem CheckPayloadFile(const std::string& path) {
    // An empty path means the option was not given, so there is nothing to check.
    if (path.empty()) {
        return {};
    }
    // O_NOCTTY keeps a terminal device named by mistake from becoming the controlling terminal.
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (file.Get() < 0) {
        // errno is read straight after the failed open, so the message is the open's own reason.
        return {"cannot read " + path + ": " + std::generic_category().message(errno),
                "check the path, and that this user may read the file"};
    }
    struct stat info {};
    // A failed fstat is reported the same way as a file that is not regular.
    if (::fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return {path + " is not a regular file", "give a file, not a folder, FIFO or device"};
    }
    return {};
}

// Seconds as a stream writes them by default ("2.5", "60", "0.001").
std::string SecondsText(milliseconds duration) {
    std::ostringstream text;
    // Milliseconds over 1000.0 with the stream's default format: 2500 ms gives "2.5", 60000 ms
    // gives "60".
    text << duration.count() / 1000.0;
    return text.str();
}

// Only success and failure are verdicts; any other result means the device is still pending and
// stays undecided in FollowOperation.
bool HasVerdict(DeviceResult result) {
    return result == ResultSuccess || result == ResultFailed;
}

}  // namespace

// The capture's own reason and its fix stay on the one line, as scripts read it.
Problem AdapterNotOpened(const std::string& name, const Problem& capture) {
    // A capture that passed but still left the adapter unopened gets a general reason instead of
    // an empty one.
    std::string message = "cannot open adapter " + name + ": " +
                          (capture.Passed() ? "it could not be captured on" : capture.message);
    if (!capture.fix.empty()) {
        message += "; to fix it: " + capture.fix;
    }
    return {message};
}

// Logo alone gives KIND_LOGO, configuration alone KIND_PARA, both KIND_LOGO_PARA, neither 0.
std::int32_t CustomizeKind(bool logo, bool config) {
    if (logo && config) {
        return KIND_LOGO_PARA;
    }
    if (logo) {
        return KIND_LOGO;
    }
    return config ? KIND_PARA : 0;
}

CtlSession::CtlSession(std::ostream& out, std::ostream& err, Waiter wait)
    : out(out), err(err), wait(std::move(wait)) {}

CtlSession::~CtlSession() {
    // Stops the engine before the store closes and the scratch folder is removed, even when a
    // command returned early.
    CloseScratchStore();
}

int CtlSession::Run(const CtlOptions& options) {
    // Runs killed outright cannot remove their own stores; the next run does.
    SweepScratchFolders(ScratchParentFolder());
    // Parser warnings go to err before any command output.
    for (const std::string& warning : options.warnings) {
        Tell(err, warning);
    }
    switch (options.command) {
        case CtlCommand::Help:
            out << CtlUsageText();
            return kCtlSuccess;
        case CtlCommand::Adapters:
            return ListAdapters(options);
        case CtlCommand::Scan:
            return Scan(options);
        case CtlCommand::AntiTheft: {
            AntiTheftInput input;
            std::string command;
            if (const int status = AntiTheftPayload(options, input, command); status != kCtlSuccess) {
                return status;
            }
            OperationReportBook book(kAntiTheftOperation, KIND_JSON);
            book.SetAntiTheft(input);
            return Operate(options, KIND_JSON, command, book);
        }
        case CtlCommand::Sheet:
            // A positive --pool row count selects the pool sheet, which needs no scan.
            return options.pool_rows > 0 ? ExportPoolSheet(options) : ExportSheet(options);
        case CtlCommand::Station:
            // Unset paths are empty and pass CheckPayloadFile, so only the files actually given
            // are checked.
            for (const std::string* path : {&options.logo_path, &options.config_path, &options.sheet_path}) {
                if (const Problem problem = CheckPayloadFile(*path); !problem.Passed()) {
                    Tell(err, problem);
                    return kCtlUsage;
                }
            }
            return Station(options);
        case CtlCommand::Verify:
            if (const Problem problem = CheckPayloadFile(options.sheet_path); !problem.Passed()) {
                Tell(err, problem);
                return kCtlUsage;
            }
            return VerifyCommand(options);
        case CtlCommand::Personalise:
            return Personalise(options);
        case CtlCommand::Templates:
        case CtlCommand::TemplateSave:
        case CtlCommand::TemplateDelete:
            // A stop signal ends the wait for another writer's lock at once.
            return RunTemplateCommand(options, CtlTemplatePath(), out, err, TemplateLockWait{.sleep = wait});
        case CtlCommand::Customize: {
            for (const std::string* path : {&options.logo_path, &options.config_path, &options.sheet_path}) {
                if (const Problem problem = CheckPayloadFile(*path); !problem.Passed()) {
                    Tell(err, problem);
                    return kCtlUsage;
                }
            }
            const std::int32_t kind = CustomizeKind(!options.logo_path.empty(), !options.config_path.empty());
            OperationReportBook book(kCustomizeOperation, kind);
            book.SetConfigFile(options.config_path);
            book.SetLogoFile(options.logo_path);
            return Operate(options, kind, {}, book);
        }
    }
    // Reached only for a command value no case handles; it is treated as a usage error.
    return kCtlUsage;
}

int CtlSession::AntiTheftPayload(const CtlOptions& options, AntiTheftInput& input, std::string& command) {
    input.lock_code = options.lock_code;
    // Without --confirm the confirmation equals the lock code, so one option is enough.
    input.confirm_lock_code = options.confirm.value_or(options.lock_code);
    input.switch_on = !options.switch_off;
    input.ac_name = options.ac_name.value_or("");
    input.primary_dns = options.dns1.value_or(kDnsPlaceholder);
    input.secondary_dns = options.dns2.value_or(kDnsPlaceholder);
    // The template is applied to an input already filled from the options.
    if (!options.template_name.empty()) {
        const Problem problem = ApplyTemplateOption(options, CtlTemplatePath(), input);
        if (!problem.Passed()) {
            Tell(err, problem);
            return kCtlUsage;
        }
    }
    // Checked before the scan: a typing error should not cost a scan, nor reach any device.
    AntiTheftCheck check = ValidateAntiTheftInput(input);
    // Building runs only on a valid input; a failure from either step is reported the same way
    // below.
    if (check.Passed()) {
        check = BuildAntiTheftCommand(input, command);
    }
    if (!check.Passed()) {
        // For example, a LockCode focus gives "--lockcode: " followed by the form's message.
        Problem told{OptionOf(check.focus) + check.message};
        // The form's text does not say which two: on a command line they are two options.
        if (check.message == "The input information of the two is inconsistent!") {
            told.fix = "the lock code (--lockcode) and its confirmation (--confirm) differ";
        }
        Tell(err, told);
        return kCtlUsage;
    }
    return kCtlSuccess;
}

int CtlSession::ListAdapters(const CtlOptions& options) {
    std::vector<local_adapter_stu> adapters;
    GetAdapterList(adapters);
    std::vector<AdapterRow> rows;
    // The index is the adapter's position in the list, as shown to the user.
    for (std::size_t i = 0; i < adapters.size(); ++i) {
        rows.push_back({static_cast<int>(i), AdapterDisplayText(adapters[i]), adapters[i].name});
    }
    out << FormatAdapters(rows, options.json);
    // An empty list is still printed and still succeeds; only the hint goes to err.
    if (adapters.empty()) {
        Tell(err, "no adapter found; ensure the computer's NIC is enabled");
    }
    return kCtlSuccess;
}

bool CtlSession::OpenScratchStore() {
    const Problem problem = scratch_folder.Create(ScratchParentFolder());
    if (!problem.Passed()) {
        Tell(err, problem);
        return false;
    }
    // The store file sits in the scratch folder, so it is removed with the folder.
    store = std::make_unique<CSqlManagement>(scratch_folder.Path() + "/data.db");
    if (!store->IsOpen()) {
        Tell(err, "cannot open the results store in " + scratch_folder.Path());
        return false;
    }
    // Records and the transmit engine both sit on the store; the engine is built last because it
    // uses the records.
    records = std::make_unique<StoreRecords>(*store, Folders().work);
    manager = std::make_unique<AcTransmitManage>(*records);
    return true;
}

void CtlSession::CloseScratchStore() {
    // The engine first: its workers and threads write to the store until they are stopped.
    manager.reset();
    records.reset();
    store.reset();
    // The folder is removed only after the store is closed, and it also releases the folder's
    // lock.
    scratch_folder.Remove();
}

// Interruption is sticky: after the waiter once returns false, every later call returns false
// without sleeping.
bool CtlSession::SleepUntil(Clock::time_point when) {
    if (interrupted) {
        return false;
    }
    // Rounded up so the sleep never ends early: 0.3 ms left becomes 1 ms; no time left means no
    // sleep and true.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(when - Clock::now());
    if (left.count() > 0 && !wait(left)) {
        interrupted = true;
    }
    return !interrupted;
}

bool CtlSession::WaitUntilDone(Clock::time_point until, const std::function<bool()>& done) {
    for (;;) {
        // The check itself is timed, so the pause can grow with its cost.
        const Clock::time_point before = Clock::now();
        if (done()) {
            return true;
        }
        const Clock::time_point after = Clock::now();
        if (after >= until || interrupted) {
            return false;
        }
        // Pause is ten times the check's cost, kept between 1 and 100 ms: a 3 ms check gives 30
        // ms, a 20 ms check 200 ms cut to 100 ms.
        const auto pause =
            std::clamp(std::chrono::ceil<milliseconds>(10 * (after - before)), kShortestPause, kLongestPause);
        // Never sleeps past until, so the deadline is checked on time.
        if (!SleepUntil(std::min(until, after + pause))) {
            return false;
        }
    }
}

bool CtlSession::NamedDevicesAnswered(const std::vector<MacAddress>& named) {
    for (const MacAddress& mac : named) {
        ap_info_stu row;
        const std::string text = FormatMacUpper(mac);
        // A device counts only when the store has a row whose MAC is exactly its upper-case text.
        if (!store->GetDeviceInfo(row, text) || row.mac != text) {
            return false;
        }
    }
    return true;
}

std::size_t CtlSession::FollowOperation(const std::vector<std::string>& chosen, milliseconds report_wait,
                                        CtlNotices& notices, CtlProgress& progress,
                                        OperationReportBook& book) {
    const Clock::time_point begun = Clock::now();
    // Shrinks as verdicts arrive; what is left at the end is the count returned.
    std::vector<std::string> undecided = chosen;
    ProgressCounts counts;
    counts.total = chosen.size();
    // One look: prints pending notices, takes each device with a verdict out of undecided, records
    // it in the book and the store, updates the counts and redraws progress with whole elapsed
    // seconds.
    const auto look = [&] {
        notices.Report();
        std::erase_if(undecided, [&](const std::string& mac) {
            const DeviceResult result = store->GetDeviceResult(mac);
            if (!HasVerdict(result)) {
                return false;
            }
            book.SeeResult(mac, result, LocalTimeNow());
            store->SetResult(mac, result);
            // Success counts as done, failure as failed.
            ++(result == ResultSuccess ? counts.done : counts.failed);
            return true;
        });
        progress.Show(counts, std::chrono::floor<std::chrono::seconds>(Clock::now() - begun));
    };
    // Each worker ends by itself, once its payload is acknowledged or after its own silence limit,
    // so a transfer slowed by a lossy segment is followed to its end instead of being cut off.
    WaitUntilDone(Clock::time_point::max(), [&] {
        look();
        return manager->RunningTransfers() == 0;
    });
    // A verdict is final only once no worker can still write a transfer status over it.
    WaitUntilDone(Clock::now() + report_wait, [&] {
        look();
        return undecided.empty();
    });
    return undecided.size();
}

std::vector<ap_info_stu> CtlSession::StoredDevices() {
    std::vector<ap_info_stu> rows;
    int count = 0;
    int successes = 0;
    int failures = 0;
    // Only the rows are used; the three totals are filled and dropped. Rows come sorted by MAC.
    store->QueryDevices(rows, count, successes, failures, true, kSortByMac);
    return rows;
}

int CtlSession::OpenAdapter(const CtlOptions& options) {
    std::vector<local_adapter_stu> adapters;
    GetAdapterList(adapters);
    const AdapterChoice choice = ChooseAdapterNamed(adapters, options.adapter);
    // No index means the name did not resolve; choice.problem says why.
    if (!choice.index) {
        Tell(err, choice.problem);
        return kCtlUsage;
    }
    // Kept for the adapter name used by the lock, the scan and notices, and for the display text
    // in outputs.
    adapter = adapters[*choice.index];
    adapter_display = AdapterDisplayText(adapter);
    // Before anything is sent: a second run's frames would fail the holder's batch.
    Result<AdapterLock> lock = AdapterLock::Take(adapter.name);
    if (!lock.Passed()) {
        Tell(err, lock.problem);
        return kCtlUsage;
    }
    adapter_lock = std::move(lock.value);
    // A store that cannot be opened is reported inside OpenScratchStore and becomes a usage
    // status.
    return OpenScratchStore() ? kCtlSuccess : kCtlUsage;
}

int CtlSession::OpenAndScan(const CtlOptions& options) {
    if (const int status = OpenAdapter(options); status != kCtlSuccess) {
        return status;
    }
    // ScanLoop sees the scan only through these two callbacks: how many devices are recorded, and
    // sending another discover.
    ScanLoop scan([this] { return records->Count(); }, [this] { return manager->SendDiscover(); });
    // The limit is rounded up to whole ticks: 2500 ms gives (2500 + 999) / 1000 = 3 ticks, 3000 ms
    // also 3.
    scan.SetTickLimit(static_cast<int>((options.scan_limit + kTick - milliseconds(1)) / kTick));
    scan.Start();
    const ScanStart start = BeginScan(*manager, &adapter);
    if (!start.list_error.empty()) {
        Tell(err, start.list_error);
    }
    // Without running threads or a sent request nothing can answer, so the run stops with the
    // capture's reason.
    if (!start.threads_running || !start.request_sent) {
        Tell(err, AdapterNotOpened(adapter.name, start.capture_error));
        return kCtlUsage;
    }

    const Clock::time_point begun = Clock::now();
    for (int tick = 1;; ++tick) {
        // Each tick is timed from begun, so slow checks do not push later ticks back.
        const Clock::time_point next_tick = begun + kTick * tick;
        // Named devices end the scan as soon as all have answered; the rule still ends it otherwise.
        if (!options.devices.empty() &&
            WaitUntilDone(next_tick, [&] { return NamedDevicesAnswered(options.devices); })) {
            return kCtlSuccess;
        }
        // The named-device wait may use up the tick; this sleep then returns at once.
        if (!SleepUntil(next_tick)) {
            Tell(err, "interrupted");
            return kCtlDeviceFailed;
        }
        switch (scan.Tick()) {
            case ScanLoop::Step::Continue:
                break;
            case ScanLoop::Step::End:
                return kCtlSuccess;
            case ScanLoop::Step::LimitReached:
                // Hitting the limit is a warning, not a failure: the devices found so far are kept
                // and used.
                Tell(err, "warning: the scan was ended at --scan-limit (" + SecondsText(options.scan_limit) +
                              " s) while devices kept answering; " + std::to_string(records->Count()) +
                              " found so far");
                return kCtlSuccess;
        }
    }
}

int CtlSession::Scan(const CtlOptions& options) {
    const int status = OpenAndScan(options);
    if (status != kCtlSuccess) {
        return status;
    }
    out << FormatScan(adapter_display, StoredDevices(), options.json);
    return kCtlSuccess;
}

int CtlSession::ChooseDevices(const CtlOptions& options, std::vector<std::string>& chosen,
                              const char* consequence) {
    const std::vector<ap_info_stu> found = StoredDevices();
    // Without --devices every device found is chosen, in the store's MAC order.
    if (options.devices.empty()) {
        for (const ap_info_stu& row : found) {
            chosen.push_back(row.mac);
        }
        // Nothing answering is a device failure, while a named device that did not answer is a
        // usage error.
        if (chosen.empty()) {
            Tell(err, std::string("no device answered the scan; ") + consequence);
            return kCtlDeviceFailed;
        }
        return kCtlSuccess;
    }
    for (const MacAddress& mac : options.devices) {
        const std::string text = FormatMacUpper(mac);
        const bool known = std::any_of(found.begin(), found.end(),
                                       [&text](const ap_info_stu& row) { return row.mac == text; });
        if (!known) {
            Tell(err, "device " + text + " did not answer the scan; " + consequence);
            return kCtlUsage;
        }
        chosen.push_back(text);
    }
    return kCtlSuccess;
}

int CtlSession::Operate(const CtlOptions& options, std::int32_t kind, const std::string& command,
                        OperationReportBook& book) {
    const int status = OpenAndScan(options);
    if (status != kCtlSuccess) {
        return status;
    }

    std::vector<std::string> chosen;
    if (const int chosen_status = ChooseDevices(options, chosen, "nothing was sent");
        chosen_status != kCtlSuccess) {
        return chosen_status;
    }
    // Each chosen device gets its own configuration file in the scratch folder's ModifyXml folder.
    if (!options.sheet_path.empty()) {
        const int personalised = PersonaliseDevices(options, chosen, scratch_folder.Path() + "/ModifyXml/");
        if (personalised != kCtlSuccess) {
            return personalised;
        }
    }

    OperationPayload payload;
    payload.kind = kind;
    payload.command = command;
    payload.logo_path = options.logo_path;
    payload.para_path = options.config_path;
    // A device with a personalised file is sent that file instead of --config; the others keep the
    // payload's path. Returning true lets every transfer go ahead.
    payload.prepare = [this](std::size_t, const std::string& mac, transmit_param_stu& request) {
        const auto personalised = device_config.find(mac);
        if (personalised != device_config.end())
            request.para_path = personalised->second;
        return true;
    };
    // The book gets each device's sheet row for the handover report.
    for (const auto& [mac, row] : device_sheet_row) {
        book.SetSheetRow(mac, row);
    }
    book.Watch(payload);
    // Only log lines lost after this point count against this operation.
    const std::size_t lost_before = LostOperationLogLines();
    EngineTransferStarter starter(*manager);
    // Devices whose transfer could not start stay in chosen, so they are followed and reported
    // like the rest.
    for (const std::string& mac : StartOperation(*records, starter, chosen, payload).failed) {
        Tell(err, "no transfer could be started for " + mac);
    }

    CtlProgress progress(err, WantsProgress(STDERR_FILENO, options.json, options.quiet));
    // Notices clear the progress line before printing so the two do not mix.
    CtlNotices notices(err, [&progress] { progress.Clear(); });
    notices.WatchAdapter(adapter.name);
    const std::size_t without_verdict = FollowOperation(chosen, options.report_wait, notices, progress, book);
    progress.Clear();
    if (interrupted) {
        Tell(err, "interrupted; the statuses so far:");
    } else if (without_verdict > 0) {
        Tell(err, std::to_string(without_verdict) + (without_verdict == 1 ? " device had" : " devices had") +
                      " not reported " + SecondsText(options.report_wait) +
                      " s after the last transfer ended; the devices are listed as they stood"
                      " (--timeout SECONDS waits longer)");
    }

    // operator[] gives a default row for a chosen device the store no longer lists, so the loop
    // below never misses one.
    std::map<std::string, ap_info_stu> rows;
    for (ap_info_stu& row : StoredDevices()) {
        rows[row.mac] = std::move(row);
    }
    std::vector<OperationRow> report;
    bool all_success = true;
    for (const std::string& mac : chosen) {
        const ap_info_stu& row = rows[mac];
        const DeviceResult result =
            CSqlManagement::ComputeResult(row.para_status, row.logo_status, row.antitheft_status);
        report.push_back({mac, row.para_status, row.logo_status, row.antitheft_status, result, std::nullopt});
        all_success = all_success && result == ResultSuccess;
    }
    bool verified = true;
    // An interrupted run skips verification and goes straight to the report.
    if (options.verify && !interrupted) {
        std::map<std::string, SentWifi> sent;
        if (const int sent_status = SentWifiValues(options, chosen, sent); sent_status != kCtlSuccess) {
            // The operation happened; its report stands without a verification.
            WriteReport(options, book, chosen);
            return sent_status;
        }
        // Only a device that applied the configuration is checked; its verdict is read once more,
        // after the last one came in.
        std::vector<VerifyDevice> devices;
        for (const OperationRow& row : report) {
            // sent[...] gives a default value for a device SentWifiValues left out.
            devices.push_back({row.mac, row.para == OperateSuccess, sent[row.mac]});
        }
        const std::vector<DeviceVerification> results =
            Reask(std::move(devices), options.verify_wait, notices, progress);
        verified = TellVerification(results, options.verify_wait);
        // Reask returns results in the devices' order, so index i matches report[i].
        for (std::size_t i = 0; i < report.size(); ++i) {
            report[i].verification = results[i];
        }
        book.SetVerification(results);
    }
    notices.Report();
    out << FormatOperation(adapter_display, report, options.json);
    // After the verification, so that the report carries it.
    WriteReport(options, book, chosen);
    // A device failure, a failed verification or an interruption outranks incomplete log lines in
    // the exit status.
    if (!all_success || !verified || interrupted) {
        return kCtlDeviceFailed;
    }
    // The daily logs are the permanent record of what was provisioned; a gap in them is not a success.
    if (const std::size_t lost = LostOperationLogLines() - lost_before; lost > 0) {
        Tell(err, "applied, but " + std::to_string(lost) + (lost == 1 ? " record line" : " record lines") +
                      " could not be written");
        return kCtlRecordIncomplete;
    }
    return kCtlSuccess;
}

void CtlSession::WriteReport(const CtlOptions& options, const OperationReportBook& book,
                             const std::vector<std::string>& chosen) {
    const HandoverReport report = book.Build(chosen, StoredDevices());
    // Without --report the path is built from the work folder, the local time and the operation's
    // name.
    const std::string path = options.report_path.empty()
                                 ? DefaultReportPath(Folders().work, LocalTimeNow(), report.operation)
                                 : options.report_path;
    // Secrets are written when either the option or the saved setting asks for them.
    const bool secrets = options.report_secrets || ReportSecretsSetting(Folders().settings);
    if (const Problem problem = SaveOperationReport(report, path, secrets); !problem.Passed()) {
        Tell(err, "warning: the report could not be written: " + problem.message);
    }
}

}  // namespace provix
