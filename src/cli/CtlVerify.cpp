// provixctl's verification: each device's later discovery answers against the Wi-Fi values it was sent.
#include "cli/CtlNotices.h"
#include "cli/CtlProgress.h"
#include "cli/CtlSession.h"
#include "cli/CtlTell.h"
#include "core/customization/ConfigXml.h"
#include "core/protocol/AcTransmitManage.h"
#include "core/util/FileBytes.h"
#include "core/verify/VerificationAnswers.h"

#include <algorithm>
#include <sstream>
#include <unistd.h>

namespace provix {
namespace {

using Clock = std::chrono::steady_clock;

// Seconds as decimal text for the summary line: 2500 ms gives "2.5" and 10000 ms gives "10".
std::string WaitText(std::chrono::milliseconds wait) {
    std::ostringstream text;
    text << wait.count() / 1000.0;
    return text.str();
}

}  // namespace

// Fills sent with the Wi-Fi values each MAC's configuration sets. A MAC with an entry in
// device_config uses that personalised file, and any other MAC uses options.config_path. The
// common file is parsed first only for its dualBand flag, which then decides how every file's
// Wi-Fi values are read. Stops with kCtlUsage at the first file that cannot be read, leaving sent
// partly filled.
int CtlSession::SentWifiValues(const CtlOptions& options, const std::vector<std::string>& macs,
                               std::map<std::string, SentWifi>& sent) {
    para_info_stu config;
    if (!ParseConfigXml(options.config_path, config)) {
        Tell(err, "cannot read the configuration " + options.config_path);
        return kCtlUsage;
    }
    // Each file is read once, however many devices share it.
    std::map<std::string, SentWifi> by_file;
    for (const std::string& mac : macs) {
        const auto personalised = device_config.find(mac);
        const std::string& path =
            personalised != device_config.end() ? personalised->second : options.config_path;
        // try_emplace adds an empty entry only for a path not yet seen, and added says whether
        // that file still has to be read.
        auto [file, added] = by_file.try_emplace(path);
        if (added) {
            const Result<std::string> bytes = ReadFileBytes(path, kMaxConfigBytes);
            if (!bytes.Passed()) {
                Tell(err, "cannot read the configuration " + path);
                return kCtlUsage;
            }
            // dualBand comes from the common configuration, even when a personalised file is the
            // one being read.
            file->second = SentWifiOf(ReadConfigWifiBytes(bytes.value, config.dualBand));
        }
        sent[mac] = file->second;
    }
    return kCtlSuccess;
}

// Sends a discovery request once per period until every device is verified, the session is
// interrupted or wait runs out. Between requests, WaitUntilDone keeps reporting notices and
// refreshing the progress line. Returns the verdict for every device, whether verified or not.
std::vector<DeviceVerification> CtlSession::Reask(std::vector<VerifyDevice> devices,
                                                  std::chrono::milliseconds wait, CtlNotices& notices,
                                                  CtlProgress& progress) {
    VerificationAnswers answers(std::move(devices));
    const Clock::time_point deadline = Clock::now() + wait;
    // Answers go to the verification, never to the scan's records: an answer there would set the
    // device's statuses back to "wait" and erase its verdict.
    manager->SetAnswerTaker(&answers);
    bool all_verified = answers.AllVerified();
    while (!all_verified && !interrupted && Clock::now() < deadline) {
        // A request that cannot go out now is tried again at the next one.
        manager->SendDiscover();
        // Each wait is cut to the deadline, so with a period P the waits end at P, 2P and so on,
        // and the last one ends at the deadline itself.
        const Clock::time_point next = std::min(deadline, Clock::now() + kVerifyRequestPeriod);
        all_verified = WaitUntilDone(next, [&] {
            notices.Report();
            const auto left =
                std::chrono::ceil<std::chrono::seconds>(std::max(deadline - Clock::now(), Clock::duration{}));
            progress.Show(VerifyProgressText(answers.VerifiedCount(), answers.ToCheck(), left));
            return answers.AllVerified();
        });
    }
    // Answers is local, so the manager's pointer to it is cleared before the function returns.
    manager->SetAnswerTaker(nullptr);
    progress.Clear();
    return answers.Results(true);
}

bool CtlSession::TellVerification(const std::vector<DeviceVerification>& results,
                                  std::chrono::milliseconds wait) {
    // Each bool adds 0 or 1, counting the two failing outcomes.
    std::size_t differing = 0;
    std::size_t unseen = 0;
    for (const DeviceVerification& result : results) {
        differing += result.outcome == VerifyOutcome::Differs;
        unseen += result.outcome == VerifyOutcome::NotSeenAgain;
    }
    if (interrupted) {
        Tell(err,
             "interrupted during the verification; devices not verified by then are listed as differing"
             " or not seen again");
    } else if (differing + unseen > 0) {
        Tell(err, std::to_string(differing) + " differing and " + std::to_string(unseen) +
                      " not seen again " + WaitText(wait) +
                      " s after the verification began (--verify-wait SECONDS waits longer)");
    }
    // An interrupted run fails even when every result passed.
    return differing + unseen == 0 && !interrupted;
}

// Steps run in order: parse the configuration, scan, choose devices, personalise from the sheet
// when there is one, collect the sent values, then reask. A failing step's status is returned at
// once, and a verification that does not pass gives kCtlDeviceFailed.
int CtlSession::VerifyCommand(const CtlOptions& options) {
    // The configuration is read before the scan: a wrong path should not cost a scan.
    if (para_info_stu config; !ParseConfigXml(options.config_path, config)) {
        Tell(err, "cannot read the configuration " + options.config_path);
        return kCtlUsage;
    }
    if (const int status = OpenAndScan(options); status != kCtlSuccess) {
        return status;
    }
    // Named devices are checked whether or not they answered the scan: one that is gone is what the
    // verification is there to find.
    std::vector<std::string> chosen;
    // Without named devices, ChooseDevices picks them. Named MACs are formatted upper case, and
    // these same strings key sent below.
    if (options.devices.empty()) {
        if (const int status = ChooseDevices(options, chosen, "nothing was checked"); status != kCtlSuccess) {
            return status;
        }
    } else {
        for (const MacAddress& mac : options.devices) {
            chosen.push_back(FormatMacUpper(mac));
        }
    }
    if (!options.sheet_path.empty()) {
        // Devices are personalised only when a sheet is given, with the scratch folder's
        // ModifyXml/ path as the target.
        if (const int status = PersonaliseDevices(options, chosen, scratch_folder.Path() + "/ModifyXml/");
            status != kCtlSuccess) {
            return status;
        }
    }
    std::map<std::string, SentWifi> sent;
    if (const int status = SentWifiValues(options, chosen, sent); status != kCtlSuccess) {
        return status;
    }
    std::vector<VerifyDevice> devices;
    for (const std::string& mac : chosen) {
        // sent[mac] finds an existing entry here, because SentWifiValues filled one for every
        // chosen MAC.
        devices.push_back({mac, true, sent[mac]});
    }
    // This is only a notice: the verification still runs when no Wi-Fi value was sent.
    if (std::all_of(devices.begin(), devices.end(), [](const VerifyDevice& d) { return d.sent.Empty(); })) {
        Tell(err, "the configuration" + std::string(options.sheet_path.empty() ? "" : " and the sheet") +
                      " set no Wi-Fi value; there is nothing to check");
    }
    CtlProgress progress(err, WantsProgress(STDERR_FILENO, options.json, options.quiet));
    // Each notice first clears the progress line, so the two do not mix on stderr.
    CtlNotices notices(err, [&progress] { progress.Clear(); });
    notices.WatchAdapter(adapter.name);
    const std::vector<DeviceVerification> results =
        Reask(std::move(devices), options.verify_wait, notices, progress);
    const bool verified = TellVerification(results, options.verify_wait);
    // Notices that arrived after Reask's last report are told before the result goes to out.
    notices.Report();
    out << FormatVerification(adapter_display, results, options.json);
    return verified ? kCtlSuccess : kCtlDeviceFailed;
}

}  // namespace provix
