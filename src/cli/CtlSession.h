#pragma once

#include "cli/CtlCommandLine.h"
#include "cli/CtlOutput.h"
#include "cli/CtlScratchFolder.h"
#include "core/antitheft/AntiTheftCommand.h"
#include "core/customization/para_info_stu.h"
#include "core/protocol/AdapterLock.h"
#include "core/protocol/TransmitThread.h"
#include "core/protocol/local_adapter_stu.h"
#include "core/verify/WifiVerification.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace provix {

class AcTransmitManage;
class CSqlManagement;
class CtlNotices;
class CtlProgress;
class OperationReportBook;
class StoreRecords;

// Exit statuses of provixctl.
inline constexpr int kCtlSuccess = 0;
inline constexpr int kCtlDeviceFailed = 1;
inline constexpr int kCtlUsage = 2;
// Every device succeeded, but lines of the daily logs could not be written.
inline constexpr int kCtlRecordIncomplete = 3;

// One run of provixctl: the engine on a private results store in a scratch folder (removed when
// the session ends, or by the next run after a kill; never the desktop program's "data.db"),
// device reports logged below the working directory as the desktop logs them.
class CtlSession {
public:
    // Sleeps for the given time; false when the run was interrupted (then the session winds down).
    using Waiter = std::function<bool(std::chrono::milliseconds)>;

    CtlSession(std::ostream& out, std::ostream& err, Waiter wait);
    ~CtlSession();
    CtlSession(const CtlSession&) = delete;
    CtlSession& operator=(const CtlSession&) = delete;

    // Runs the parsed command and returns the exit status.
    int Run(const CtlOptions& options);

private:
    friend class StationLine;

    int ListAdapters(const CtlOptions& options);
    // The anti-theft command of the options (--template applied); kCtlSuccess or the exit status of
    // the refusal, reported.
    int AntiTheftPayload(const CtlOptions& options, AntiTheftInput& input, std::string& command);
    // The assembly line (CtlStation.cpp).
    int Station(const CtlOptions& options);
    int Scan(const CtlOptions& options);
    // Sends the payload to the chosen devices, follows them to their verdicts and leaves the report
    // of what book gathered.
    int Operate(const CtlOptions& options, std::int32_t kind, const std::string& command,
                OperationReportBook& book);
    // Writes the handover report where --report or the default place says; a failure is told, never
    // fatal.
    void WriteReport(const CtlOptions& options, const OperationReportBook& book,
                     const std::vector<std::string>& chosen);
    // The devices an operation or a sheet is for: --devices (each must have answered the scan) or
    // every device found, in MAC order. kCtlSuccess or the exit status of the failure, reported.
    // `consequence` ends the refusal ("nothing was sent").
    int ChooseDevices(const CtlOptions& options, std::vector<std::string>& chosen, const char* consequence);

    // The batch sheet (CtlSheetCommands.cpp).
    int ExportSheet(const CtlOptions& options);
    // sheet --pool: a master sheet of free rows, without a scan.
    int ExportPoolSheet(const CtlOptions& options);
    int Personalise(const CtlOptions& options);
    // Reads and checks --sheet for the chosen devices and writes each device's configuration into
    // folder; kCtlSuccess, with device_config filled, or the exit status of the failure, reported.
    int PersonaliseDevices(const CtlOptions& options, const std::vector<std::string>& macs,
                           const std::string& folder);

    // The verification (CtlVerify.cpp).
    int VerifyCommand(const CtlOptions& options);
    // The Wi-Fi values each of macs is sent: those of its personalised file (device_config), else of
    // --config. kCtlSuccess or the exit status of the failure, reported.
    int SentWifiValues(const CtlOptions& options, const std::vector<std::string>& macs,
                       std::map<std::string, SentWifi>& sent);
    // Asks the segment again every 2 s, its answers kept apart from the scan's records, until every
    // device to check is verified or `wait` has passed. The results in the devices' order.
    std::vector<DeviceVerification> Reask(std::vector<VerifyDevice> devices, std::chrono::milliseconds wait,
                                          CtlNotices& notices, CtlProgress& progress);
    // Tells how a verification ended; whether every device to check was verified.
    bool TellVerification(const std::vector<DeviceVerification>& results, std::chrono::milliseconds wait);

    // Resolves and takes the adapter and opens the scratch store. kCtlSuccess or the exit status of the
    // failure, reported.
    int OpenAdapter(const CtlOptions& options);
    // Resolves the adapter, opens the scratch store and runs a scan to its end. Returns kCtlSuccess or
    // the exit status of the failure, already reported on err.
    int OpenAndScan(const CtlOptions& options);
    bool OpenScratchStore();
    void CloseScratchStore();
    // Sleeps until `when`; false when interrupted.
    bool SleepUntil(std::chrono::steady_clock::time_point when);
    // Checks `done` until it holds (true) or `until` passes or the run is interrupted (false). Checks
    // follow each other closely but take at most about a tenth of the time, so a large batch is
    // looked at less often.
    bool WaitUntilDone(std::chrono::steady_clock::time_point until, const std::function<bool()>& done);
    // Whether every device named with --devices has answered the scan.
    bool NamedDevicesAnswered(const std::vector<MacAddress>& named);
    // Follows an operation until every worker has ended, then until every chosen device has its
    // verdict or report_wait has passed; each verdict is recorded as the device's result as it
    // comes. How many devices were left without one.
    std::size_t FollowOperation(const std::vector<std::string>& chosen, std::chrono::milliseconds report_wait,
                                CtlNotices& notices, CtlProgress& progress, OperationReportBook& book);
    std::vector<ap_info_stu> StoredDevices();

    std::ostream& out;
    std::ostream& err;
    Waiter wait;

    CtlScratchFolder scratch_folder;
    std::unique_ptr<CSqlManagement> store;
    std::unique_ptr<StoreRecords> records;
    std::unique_ptr<AcTransmitManage> manager;
    local_adapter_stu adapter;
    // Held from the scan to the end of the run, so that no other program scans or operates on the
    // adapter meanwhile; released after the engine has stopped.
    AdapterLock adapter_lock;
    std::string adapter_display;
    bool interrupted = false;
    // MAC -> the configuration file personalised for that device by --sheet.
    std::map<std::string, std::string> device_config;
    // MAC -> its row of --sheet.
    std::map<std::string, para_info_stu> device_sheet_row;
};

// "cannot open adapter NAME: <the capture's reason>; to fix it: <its fix>", on one line as scripts
// read it.
Problem AdapterNotOpened(const std::string& name, const Problem& capture);

// The transfer kind of a customization: the logo, the configuration file or both; 0 for neither.
std::int32_t CustomizeKind(bool logo, bool config);

}  // namespace provix
