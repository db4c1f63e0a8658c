// provixctl station: the assembly line. Each device that appears on the segment gets a row of one
// master sheet, its customization (and anti-theft command), and the check of its Wi-Fi values.
#include "cli/CtlNotices.h"
#include "cli/CtlOutput.h"
#include "cli/CtlSession.h"
#include "cli/CtlTell.h"
#include "core/customization/ConfigXml.h"
#include "core/customization/MasterSheet.h"
#include "core/devices/CSqlManagement.h"
#include "core/devices/StoreRecords.h"
#include "core/protocol/AcTransmitManage.h"
#include "core/protocol/DeviceScan.h"
#include "core/protocol/OperationStart.h"
#include "core/protocol/PayloadModules.h"
#include "core/report/HandoverReport.h"
#include "core/report/OperationReport.h"
#include "core/report/Sha256.h"
#include "core/station/LabelHook.h"
#include "core/station/StationAnswers.h"
#include "core/station/StationRows.h"
#include "core/station/StationState.h"
#include "core/util/FileBytes.h"
#include "core/util/LocalTime.h"
#include "core/util/ProgramFolders.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <thread>
#include <unistd.h>

namespace provix {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

// A device failed or differing is tried again when it reappears, this many tries in all.
constexpr int kStationTries = 3;
// How often the station looks at its devices between two discovery requests.
constexpr milliseconds kStationTick{200};
// After a stop, transfers in flight are waited for this long at most.
constexpr milliseconds kStationWindDown{15000};

// The engine's records with the start of an operation kept to its own devices: a station starts one
// device while others are in flight, and a reset of every status would erase theirs.
class OwnDeviceRecords : public DeviceRecords {
public:
    // Runs the assembly station. A loop sends discovery requests, binds each newly answering
    // device to a free row of the master sheet, sends the anti-theft command and then the
    // customization, waits for the stored transfer statuses to settle, and checks the Wi-Fi values
    // the device reports against those sent. Each device moves through the phases AntiTheft,
    // Customize and Verify to Finished. A failed try puts it back in Waiting, and it is tried
    // again when it answers again, up to kStationTries tries. StationState is saved at each
    // binding, try and verdict, so row bindings and tries survive a restart, and the report CSV is
    // rewritten from it each time. An interrupt, a full sheet or a reached --count stops new work
    // while transfers in flight run to their end.
    explicit OwnDeviceRecords(DeviceRecords& inner) : inner(inner) {}
    bool AddDevice(const ap_discover_stu& device) override { return inner.AddDevice(device); }
    // Clear also reports success without clearing, like ResetStatuses below. Adding, counting,
    // status and report calls go to the wrapped records.
    bool Clear() override { return true; }
    int Count() override { return inner.Count(); }
    bool ResetStatuses() override { return true; }
    bool SetStatus(const std::string& mac, std::uint16_t module, OperateStatus status) override {
        return inner.SetStatus(mac, module, status);
    }
    bool LogReport(const std::string& mac, std::uint16_t module, bool success) override {
        return inner.LogReport(mac, module, success);
    }

private:
    // The wrapped records must outlive this wrapper; here they are the session's records.
    DeviceRecords& inner;
};

// The name a done line shows for a row: its first PPP account, else its LOID, else its 2.4 GHz SSID.
// Never a secret.
std::string RowName(const para_info_stu& values) {
    for (const std::string& user : values.pppUser) {
        if (!user.empty()) {
            return user;
        }
    }
    // With every PPP account empty, a non-empty LOID wins over the SSID, and the result can still
    // be empty.
    return !values.loid.empty() ? values.loid : values.ssid24g;
}

// Lists only the statuses that are not OperateSuccess, joined by ", ". Logo and anti-theft count
// only when sent: a failed logo with a successful configuration gives "logo: " followed by its
// status text.
std::string StatusesText(int para, int logo, int antitheft, bool sends_logo, bool sends_antitheft) {
    std::string text;
    const auto add = [&text](const char* name, int status) {
        if (status != OperateSuccess) {
            text += (text.empty() ? "" : ", ") + std::string(name) + ": " + OperateStatusText(status);
        }
    };
    add("configuration", para);
    if (sends_logo) {
        add("logo", logo);
    }
    if (sends_antitheft) {
        add("anti-theft", antitheft);
    }
    return text;
}

std::string VerificationWord(VerifyOutcome outcome) {
    std::string word = VerifyOutcomeText(outcome);
    // Each byte is passed through unsigned char, which keeps std::tolower defined for bytes above
    // 127.
    std::transform(word.begin(), word.end(), word.begin(), [](unsigned char c) { return std::tolower(c); });
    return word;
}

}  // namespace

// One run of the station: its master sheet, its state, and the devices it is working on.
class StationLine {
public:
    // Both references are kept, so the session and the options must outlive Run.
    StationLine(CtlSession& session, const CtlOptions& options) : session(session), options(options) {}

    int Run();

private:
    // Finished: done or given up, left at the end of the look that decided it.
    enum class Phase { AntiTheft, Customize, Verify, Waiting, Finished };
    // Progress of a device handled in this run, keyed by MAC in working. The matching
    // StationDevice in state holds what must survive a restart.
    struct Working {
        // Master sheet row number bound to the device, looked up with RowNumbered.
        int row = 0;
        Phase phase = Phase::Waiting;
        // Answers numbered above this one are new: the reappearance after a failed try, the
        // verification's answers after the verdict.
        std::uint64_t answer_mark = 0;
        std::optional<Clock::time_point> settled;  // no transfer of the phase runs since then
        std::string config_path;                   // the device's own configuration file
        std::string config_sha256;
        SentWifi sent;
        std::optional<WifiVerification> verification;
        // Set when Verify starts, to now plus --verify-wait.
        Clock::time_point verify_deadline;
        Clock::time_point first_answer;  // of this run
    };

    int Prepare();
    void SeeAnswers();
    void StartTry(const std::string& mac, Working& device);
    void StartPhase(const std::string& mac, Working& device, Phase phase);
    void FollowTransfers();
    void FollowVerifications();
    void TryFailed(const std::string& mac, Working& device, const std::string& reason);
    void Done(const std::string& mac, Working& device, VerifyOutcome outcome);
    void Save();
    void WriteReport();
    void Print(const std::vector<std::pair<std::string, std::string>>& fields);
    void CollectHooks(std::vector<LabelHookEnd> ended);
    bool InFlight() const;

    CtlSession& session;
    const CtlOptions& options;
    std::ostream& err() { return session.err; }

    para_info_stu config;
    // Rows of the master sheet, read once in Prepare. Row numbers in state refer to them.
    std::vector<MasterRow> rows;
    StationLock lock;
    std::string state_path;
    StationState state;
    std::string command;  // the anti-theft command, when a template is given
    AntiTheftInput antitheft_input;
    // Hex digest of the logo file, the same on every report row.
    std::string logo_sha256;
    // Payload kind of the customization phase, computed once from whether a logo is sent.
    std::int32_t customize_kind = 0;
    std::string report_path;

    std::unique_ptr<OwnDeviceRecords> own_records;
    StationAnswers answers;
    // Highest answer number handled so far, so SeeAnswers takes each answer once.
    std::uint64_t answers_seen = 0;
    std::map<std::string, Working> working;
    // MACs already added to the session's records in this run, so each device is added only once.
    std::set<std::string> in_store;
    std::unique_ptr<LabelHooks> hooks;
    // Counts devices done in the state, including those finished by earlier runs on this sheet.
    std::size_t done = 0;
    std::size_t given_up = 0;
    // Once set, no device is bound and no phase is started. It is set by an interrupt, a full
    // sheet or a reached --count.
    bool stopping = false;
    // The full-sheet message is printed once per run.
    bool no_free_row_told = false;
    // Set when a save failed at least once; Run then returns kCtlRecordIncomplete whatever else
    // happened.
    bool state_lost = false;
};

// Steps run in order: anti-theft payload, configuration, lock, sheet, state, binding check, logo
// digest. Any failure returns before the adapter is opened.
int StationLine::Prepare() {
    if (!options.template_name.empty()) {
        if (const int status = session.AntiTheftPayload(options, antitheft_input, command);
            status != kCtlSuccess) {
            return status;
        }
    }
    if (!ParseConfigXml(options.config_path, config)) {
        Tell(err(), "cannot read the configuration " + options.config_path);
        return kCtlUsage;
    }
    // Before the sheet is read: a second station must be refused however its sheet stands.
    Result<StationLock> taken = StationLock::Take(options.sheet_path);
    if (!taken.Passed()) {
        Tell(err(), taken.problem);
        return kCtlUsage;
    }
    lock = std::move(taken.value);
    // A sheet that cannot be read returns with the lock held in lock, until this object goes.
    if (const Problem problem = ReadMasterSheet(options.sheet_path, config, rows); !problem.Passed()) {
        Tell(err(), problem);
        return kCtlDeviceFailed;
    }
    // The state path is derived from the sheet path, so each master sheet keeps its own bindings.
    state_path = StationStatePath(options.sheet_path);
    Result<StationState> loaded = LoadStationState(state_path);
    if (!loaded.Passed()) {
        Tell(err(), loaded.problem);
        return kCtlUsage;
    }
    state = std::move(loaded.value);
    // Saved bindings are checked against the sheet's rows here. StartTry and Done dereference
    // RowNumbered without a null check on that basis.
    if (const Problem problem = CheckBindings(rows, state); !problem.Passed()) {
        Tell(err(), problem);
        return kCtlUsage;
    }
    if (!options.logo_path.empty()) {
        const Result<std::string> digest = FileSha256Hex(options.logo_path);
        if (!digest.Passed()) {
            Tell(err(), digest.problem);
            return kCtlUsage;
        }
        logo_sha256 = digest.value;
    }
    customize_kind = CustomizeKind(!options.logo_path.empty(), true);
    // With no --report given, "pool.xlsx" gets its report at "pool.xlsx.report.csv".
    report_path = options.report_path.empty() ? options.sheet_path + ".report.csv" : options.report_path;
    if (!options.on_done.empty()) {
        hooks = std::make_unique<LabelHooks>(options.on_done);
    }
    // Adds 1 for each device already Done, so --count includes earlier runs.
    for (const StationDevice& device : state.devices) {
        done += device.stage == StationStage::Done;
    }
    return kCtlSuccess;
}

int StationLine::Run() {
    if (const int status = Prepare(); status != kCtlSuccess) {
        return status;
    }
    // Example: with --count 50 and 50 rows already done, the run ends with success before the
    // adapter is opened.
    if (options.station_count > 0 && done >= options.station_count) {
        Tell(err(), std::to_string(done) + " devices of this master sheet are done already (--count " +
                        std::to_string(options.station_count) + ")");
        return kCtlSuccess;
    }
    if (const int status = session.OpenAdapter(options); status != kCtlSuccess) {
        return status;
    }
    own_records = std::make_unique<OwnDeviceRecords>(*session.records);
    // Every answer goes to the station; the scan's records would reset a device's statuses.
    session.manager->SetAnswerTaker(&answers);
    // If the capture threads did not start, the answer taker is detached before returning, so the
    // manager keeps no pointer into this object.
    const ScanStart start = BeginScan(*session.manager, &session.adapter);
    if (!start.threads_running) {
        session.manager->SetAnswerTaker(nullptr);
        Tell(err(), AdapterNotOpened(session.adapter.name, start.capture_error));
        return kCtlUsage;
    }
    CtlNotices notices(err());
    notices.WatchAdapter(session.adapter.name);
    Tell(err(), "station on " + session.adapter_display + ": " + std::to_string(done) + " done, " +
                    std::to_string(FreeRowsLeft(rows, state)) + " free rows; waiting for devices");

    // Set to now so the first discovery request goes out on the first pass.
    Clock::time_point next_request = Clock::now();
    // max stands for no interrupt yet; the check below sets the wind-down once, at the first pass
    // that sees the interrupt.
    Clock::time_point wind_down_until = Clock::time_point::max();
    for (;;) {
        const Clock::time_point now = Clock::now();
        if (now >= next_request) {
            // A request that cannot go out now is tried again at the next one.
            session.manager->SendDiscover();
            next_request = now + kVerifyRequestPeriod;
        }
        notices.Report();
        SeeAnswers();
        FollowTransfers();
        FollowVerifications();
        // Finished devices are erased only after every follow-up of the pass, because Done and
        // TryFailed mark them while those loops still iterate over working.
        std::erase_if(working, [](const auto& entry) { return entry.second.phase == Phase::Finished; });
        if (hooks) {
            CollectHooks(hooks->Poll());
        }
        if (session.interrupted && wind_down_until == Clock::time_point::max()) {
            stopping = true;
            wind_down_until = Clock::now() + kStationWindDown;
            Tell(err(), "stopping: the transfers in flight are followed to their end");
        }
        // A stop by a full sheet or --count sets no wind-down limit, so the loop waits until no
        // device is in AntiTheft, Customize or Verify.
        if (stopping && !InFlight()) {
            break;
        }
        // Reachable only after an interrupt, which set wind_down_until.
        if (Clock::now() >= wind_down_until) {
            Tell(err(), "stopped before every transfer in flight had ended");
            break;
        }
        // An interrupt ends the sleep; the wind-down goes on with plain sleeps.
        if (!session.interrupted) {
            session.SleepUntil(Clock::now() + kStationTick);
        } else {
            std::this_thread::sleep_for(kStationTick);
        }
    }
    // The taker is detached before hooks are waited on and the state is saved, so no answer
    // arrives while the run is wrapped up.
    session.manager->SetAnswerTaker(nullptr);
    if (hooks) {
        CollectHooks(hooks->WaitAll());
    }
    Save();
    WriteReport();

    // Devices to try again, or stopped in flight: the next start on this sheet takes them up.
    const std::size_t waiting = working.size();
    Tell(err(), std::to_string(done) + " done, " + std::to_string(given_up) + " given up, " +
                    std::to_string(waiting) + " not finished; " + std::to_string(FreeRowsLeft(rows, state)) +
                    " free rows left");
    if (state_lost) {
        return kCtlRecordIncomplete;
    }
    // An interrupt alone gives kCtlDeviceFailed even when no device failed.
    return session.interrupted || given_up > 0 || waiting > 0 ? kCtlDeviceFailed : kCtlSuccess;
}

// Waiting devices never count, so a stop does not wait for devices to answer again.
bool StationLine::InFlight() const {
    return std::any_of(working.begin(), working.end(), [this](const auto& entry) {
        const Phase phase = entry.second.phase;
        // A stop by Ctrl+C waits for transfers, not for a restart of two minutes.
        return phase == Phase::AntiTheft || phase == Phase::Customize ||
               (phase == Phase::Verify && !session.interrupted);
    });
}

void StationLine::SeeAnswers() {
    // answers_seen is raised to the highest number seen, so the next pass asks only for later
    // answers.
    for (const StationAnswers::Answer& answer : answers.AnsweredSince(answers_seen)) {
        answers_seen = std::max(answers_seen, answer.number);
        if (const auto found = working.find(answer.mac); found != working.end()) {
            Working& device = found->second;
            // Answers numbered at or below the mark came before the last failure or the delivery.
            // Skipping them keeps a stale answer from restarting a try or feeding a verification.
            if (answer.number <= device.answer_mark) {
                continue;
            }
            // In AntiTheft, Customize or a stopping Waiting phase the answer is dropped.
            if (device.phase == Phase::Verify) {
                device.verification->TakeAnswer(answer.mac, answer.texts);
            } else if (device.phase == Phase::Waiting && !stopping) {
                StartTry(answer.mac, device);
            }
            continue;
        }
        // A device not yet in working may be new, or Bound by an earlier run or try. Done and
        // Failed devices are left alone.
        StationDevice* known = state.Find(answer.mac);
        if ((known && known->stage != StationStage::Bound) || stopping) {
            continue;
        }
        if (known && known->tries >= kStationTries) {
            // Its last try was cut off by a stop: it has had its tries.
            known->stage = StationStage::Failed;
            known->done_at = DateTimeText(LocalTimeNow());
            ++given_up;
            Save();
            WriteReport();
            continue;
        }
        // RowFor gives the device's bound row, or else a free one.
        const MasterRow* row = RowFor(rows, state, answer.mac);
        if (row == nullptr) {
            if (!no_free_row_told) {
                Tell(err(), "the master sheet has no free row left (" + answer.mac + " got none)");
                no_free_row_told = true;
            }
            // A full sheet stops the station; devices already in flight still run to their end.
            stopping = true;
            continue;
        }
        if (!known) {
            StationDevice bound;
            bound.mac = answer.mac;
            bound.row = row->row;
            state.devices.push_back(bound);
            Save();  // bound before anything is sent: a restart never gives the row again
        }
        // insert reports true only the first time, so the discovery record is added once per run
        // with the first answer's SSIDs and keys.
        if (in_store.insert(answer.mac).second) {
            ap_discover_stu record;
            record.mac = answer.mac;
            record.date = DateTimeText(LocalTimeNow());
            record.ssid2 = answer.texts.ssid24;
            record.ssid5 = answer.texts.ssid5;
            record.wpakey2 = answer.texts.key24;
            record.wpakey5 = answer.texts.key5;
            session.records->AddDevice(record);
        }
        // operator[] creates the Working entry for this new or resumed device.
        Working& device = working[answer.mac];
        device.row = row->row;
        device.first_answer = Clock::now();
        StartTry(answer.mac, device);
    }
}

// Every device in working has a state record, bound in SeeAnswers. The try is counted first, so a
// configuration that cannot be made still uses one of the tries.
void StationLine::StartTry(const std::string& mac, Working& device) {
    StationDevice& record = *state.Find(mac);
    ++record.tries;
    record.reason.clear();
    // Bound rows exist: the bindings were checked against the sheet at the start.
    const MasterRow& row = *RowNumbered(rows, device.row);
    // Device files are made in the ModifyXml folder under the session's scratch folder; a folder
    // that cannot be made is left to MakeDeviceXml to report.
    const std::string folder = session.scratch_folder.Path() + "/ModifyXml/";
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    const DeviceXml file = MakeDeviceXml(mac, row.values, true, options.config_path, config.dualBand, folder);
    // The bytes are read only when the file was made; otherwise an empty Result stands in, and the
    // reason uses file.message.
    const Result<std::string> bytes =
        file.ok ? ReadFileBytes(file.path, kMaxConfigBytes) : Result<std::string>{};
    if (!file.ok || !bytes.Passed()) {
        TryFailed(mac, device,
                  "its configuration could not be made: " + (file.ok ? bytes.problem.message : file.message));
        return;
    }
    device.config_path = file.path;
    // The digest of the exact bytes sent goes into the report once the device is done.
    device.config_sha256 = Sha256Hex(bytes.value);
    // The values taken here are the ones the verification compares with the device's answers.
    device.sent = SentWifiOf(ReadConfigWifiBytes(bytes.value, config.dualBand));
    // A verification from an earlier try is dropped, so FollowVerifications sees none until Verify
    // starts again.
    device.verification.reset();
    Save();
    StartPhase(mac, device, command.empty() ? Phase::Customize : Phase::AntiTheft);
}

void StationLine::StartPhase(const std::string& mac, Working& device, Phase phase) {
    device.phase = phase;
    // settled is reset so the report wait starts over for each phase.
    device.settled.reset();
    OperationPayload payload;
    if (phase == Phase::AntiTheft) {
        // First: the configuration restarts the device, which would miss a command sent after it.
        payload.kind = KIND_JSON;
        payload.command = command;
    } else {
        payload.kind = customize_kind;
        payload.logo_path = options.logo_path;
        payload.para_path = device.config_path;
    }
    EngineTransferStarter starter(*session.manager);
    // Only this MAC is started. A non-empty failed list means its transfer did not start, and that
    // counts as a failed try.
    if (!StartOperation(*own_records, starter, {mac}, payload).failed.empty()) {
        TryFailed(mac, device, "no transfer could be started");
    }
}

void StationLine::FollowTransfers() {
    // Stored records are read once per pass, keyed by MAC.
    std::map<std::string, ap_info_stu> stored;
    for (ap_info_stu& row : session.StoredDevices()) {
        stored[row.mac] = std::move(row);
    }
    for (auto& [mac, device] : working) {
        if (device.phase != Phase::AntiTheft && device.phase != Phase::Customize) {
            continue;
        }
        const ap_info_stu& row = stored[mac];
        // Any status still Operating means the phase has not finished; the device is looked at
        // again next pass.
        const bool operating =
            row.para_status == Operating || row.logo_status == Operating || row.antitheft_status == Operating;
        if (operating) {
            continue;
        }
        // A failed result ends the try. Any other result short of success means delivered but not
        // reported, and a success moves the device on.
        const DeviceResult result =
            CSqlManagement::ComputeResult(row.para_status, row.logo_status, row.antitheft_status);
        StationDevice& record = *state.Find(mac);
        record.para = row.para_status;
        record.logo = row.logo_status;
        record.antitheft = row.antitheft_status;
        if (result == ResultFailed) {
            TryFailed(mac, device,
                      StatusesText(row.para_status, row.logo_status, row.antitheft_status,
                                   !options.logo_path.empty(), !command.empty()));
            continue;
        }
        if (result != ResultSuccess) {
            // Delivered; the device's report is waited for as an operation waits for it.
            const Clock::time_point now = Clock::now();
            // Example: with --report-wait 30 s, settled is set on the first such pass at time t,
            // and the try fails on the first pass after t + 30 s.
            if (!device.settled) {
                device.settled = now;
            } else if (now - *device.settled > options.report_wait) {
                TryFailed(mac, device, "no report from the device");
            }
            continue;
        }
        if (device.phase == Phase::AntiTheft) {
            if (stopping) {
                // Nothing new is sent once the station stops; the next start redoes the device.
                device.phase = Phase::Waiting;
                continue;
            }
            StartPhase(mac, device, Phase::Customize);
            continue;
        }
        // With no Wi-Fi values sent there is nothing to compare, so the device is done at once.
        if (device.sent.Empty()) {
            Done(mac, device, VerifyOutcome::NothingToCheck);
            continue;
        }
        device.phase = Phase::Verify;
        // Only answers after this mark feed the verification, so values reported before the
        // configuration took hold are not judged.
        device.answer_mark = answers.LastNumber();
        device.verification.emplace(std::vector<VerifyDevice>{{mac, true, device.sent}});
        device.verify_deadline = Clock::now() + options.verify_wait;
    }
}

void StationLine::FollowVerifications() {
    for (auto& [mac, device] : working) {
        if (device.phase != Phase::Verify) {
            continue;
        }
        // Verified before the deadline ends the device at once. Otherwise it keeps waiting until
        // verify_deadline.
        if (device.verification->AllVerified()) {
            Done(mac, device, VerifyOutcome::Verified);
            continue;
        }
        if (Clock::now() < device.verify_deadline) {
            continue;
        }
        // Results(true) at the deadline gives the single device's verdict; its outcome and
        // differing fields are kept in the state before the try fails.
        const DeviceVerification result = device.verification->Results(true).front();
        StationDevice& record = *state.Find(mac);
        record.verification = static_cast<int>(result.outcome);
        record.differing = FieldList(result.differing);
        TryFailed(mac, device,
                  result.outcome == VerifyOutcome::Differs ? "Wi-Fi differs: " + record.differing
                                                           : VerifyOutcomeText(result.outcome));
    }
}

void StationLine::TryFailed(const std::string& mac, Working& device, const std::string& reason) {
    StationDevice& record = *state.Find(mac);
    record.reason = reason;
    device.phase = Phase::Waiting;
    // The mark makes only answers after this failure count as the device reappearing for its next
    // try.
    device.answer_mark = answers.LastNumber();
    // Example: when the third try fails, tries is 3, so the event reads "given up" and "try 3 of
    // 3". Earlier failures stay Waiting in working.
    const bool last = record.tries >= kStationTries;
    std::vector<std::pair<std::string, std::string>> line = {
        {"mac", mac},
        {"event", last ? "given up" : "failed"},
        {"reason", reason},
        {"row", "row " + std::to_string(record.row)},
        {"try", "try " + std::to_string(record.tries) + " of " + std::to_string(kStationTries)}};
    if (last) {
        record.stage = StationStage::Failed;
        record.done_at = DateTimeText(LocalTimeNow());
        ++given_up;
        // Finished removes the device from working at the end of the pass; the Failed stage keeps
        // SeeAnswers from taking it up again.
        device.phase = Phase::Finished;
    }
    Save();
    WriteReport();
    Print(line);
}

void StationLine::Done(const std::string& mac, Working& device, VerifyOutcome outcome) {
    // The device's reason and differing fields from earlier tries are cleared, so the report shows
    // only the final verdict.
    StationDevice& record = *state.Find(mac);
    record.stage = StationStage::Done;
    record.verification = static_cast<int>(outcome);
    record.differing.clear();
    record.reason.clear();
    record.done_at = DateTimeText(LocalTimeNow());
    record.config_sha256 = device.config_sha256;
    if (device.verification) {
        // Results(false) is read only for the SSIDs the device reported; they are kept only when
        // it reported some.
        const DeviceVerification result = device.verification->Results(false).front();
        if (result.reported) {
            record.reported_ssid24 = result.reported->ssid24;
            record.reported_ssid5 = result.reported->ssid5;
        }
    }
    ++done;
    Save();
    WriteReport();
    const MasterRow& row = *RowNumbered(rows, record.row);
    std::vector<std::pair<std::string, std::string>> line = {{"mac", mac},
                                                             {"event", "done"},
                                                             {"verification", VerificationWord(outcome)},
                                                             {"row", "row " + std::to_string(record.row)},
                                                             {"name", RowName(row.values)}};
    if (options.json) {
        // From the device's first answer in this run, for whoever times the line.
        const auto took = std::chrono::duration<double>(Clock::now() - device.first_answer).count();
        line.push_back({"seconds", std::to_string(took)});
    }
    Print(line);
    // The --on-done program runs only for a verified device and gets the Wi-Fi values sent, the
    // MAC and the row.
    if (hooks && outcome == VerifyOutcome::Verified) {
        const SentWifi& sent = device.sent;
        const auto value = [&sent](WifiField field) {
            return sent.values[static_cast<std::size_t>(field)].value_or("");
        };
        hooks->Start(mac, {{"PROVIX_MAC", mac},
                           {"PROVIX_SSID_24", value(WifiField::Ssid24)},
                           {"PROVIX_KEY_24", value(WifiField::Psk24)},
                           {"PROVIX_SSID_5", value(WifiField::Ssid5)},
                           {"PROVIX_KEY_5", value(WifiField::Psk5)},
                           {"PROVIX_ROW", std::to_string(record.row)}});
    }
    device.phase = Phase::Finished;
    // Reaching --count stops the station; devices in flight still finish.
    if (options.station_count > 0 && done >= options.station_count) {
        stopping = true;
    }
}

// JSON prints one object per line with every value as a string. Tab-separated output keeps only
// the values, in field order.
void StationLine::Print(const std::vector<std::pair<std::string, std::string>>& fields) {
    if (options.json) {
        std::string line = "{";
        for (const auto& [name, value] : fields) {
            // line holds only "{" before the first field, so no comma is put in front of it.
            line += (line.size() > 1 ? "," : "") + JsonString(name) + ":" + JsonString(value);
        }
        session.out << line << "}\n";
    } else {
        std::vector<std::string> values;
        for (const auto& field : fields) {
            values.push_back(field.second);
        }
        session.out << TsvLine(values);
    }
    session.out.flush();
    // The technician at the switch hears that a device is done or failed.
    if (::isatty(STDERR_FILENO) == 1 && !options.quiet) {
        err() << '\a' << std::flush;
    }
}

// Only hooks that ended with a message give a warning; the others end silently.
void StationLine::CollectHooks(std::vector<LabelHookEnd> ended) {
    for (const LabelHookEnd& end : ended) {
        if (!end.message.empty()) {
            Tell(err(), "warning: the --on-done program for " + end.mac + " " + end.message);
        }
    }
}

// state_lost stays set once a save fails, even if later saves succeed.
void StationLine::Save() {
    if (const Problem problem = SaveStationState(state_path, state); !problem.Passed()) {
        // The station goes on: stopping here would leave the devices in flight half done.
        Tell(err(), "warning: the station's state could not be saved: " + problem.message);
        state_lost = true;
    }
}

// The report is rebuilt from the whole state at every call, so the file always holds every device
// tried on this sheet, from earlier runs too.
void StationLine::WriteReport() {
    HandoverReport report;
    report.operation = "station";
    report.sends_config = true;
    report.sends_logo = !options.logo_path.empty();
    report.sends_antitheft = !command.empty();
    const std::string config_name = std::filesystem::path(options.config_path).filename().string();
    for (const StationDevice& device : state.devices) {
        // Devices bound but never tried are left out of the report.
        if (device.tries == 0) {
            continue;
        }
        HandoverRow row;
        row.mac = device.mac;
        row.verdict_time = device.done_at;
        row.config_name = config_name;
        row.config_sha256 = device.config_sha256;
        row.logo_sha256 = logo_sha256;
        if (!command.empty()) {
            row.antitheft = SentAntiTheftValues(antitheft_input);
        }
        row.para_status = device.para;
        row.logo_status = device.logo;
        row.antitheft_status = device.antitheft;
        // Done maps to success and Failed to failed; a device still Bound is reported as in
        // progress.
        row.result = device.stage == StationStage::Done     ? ResultSuccess
                     : device.stage == StationStage::Failed ? ResultFailed
                                                            : ResultInProgress;
        // A Bound device has no verdict yet, so its verification cell stays empty.
        if (device.stage != StationStage::Bound) {
            row.verification = VerifyOutcomeText(static_cast<VerifyOutcome>(device.verification));
        }
        row.differing_fields = device.differing;
        row.reported_ssid24g = device.reported_ssid24;
        row.reported_ssid5g = device.reported_ssid5;
        row.sheet_row = device.row;
        if (const MasterRow* bound = RowNumbered(rows, device.row)) {
            row.sheet = bound->values;
        }
        report.rows.push_back(std::move(row));
    }
    // Secrets go into the report when either the option or the stored setting asks for them.
    const bool secrets = options.report_secrets || ReportSecretsSetting(Folders().settings);
    if (const Problem problem = SaveOperationReport(report, report_path, secrets); !problem.Passed()) {
        Tell(err(), "warning: the report could not be written: " + problem.message);
    }
}

// The line lives on the stack for the whole run, with references to this session and the options.
int CtlSession::Station(const CtlOptions& options) {
    StationLine line(*this, options);
    return line.Run();
}

}  // namespace provix
