#include "core/devices/OperationLog.h"

#include "core/devices/COperateCharacter.h"
#include "core/frame/EtherFrame.h"
#include "core/language/Translation.h"
#include "core/util/DiagnosticLog.h"
#include "core/util/LocalTime.h"
#include "core/util/OperatorNotices.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace provix {
namespace {

constexpr const char* kHeader = "MAC\t\t\tType\t\tDate\n";

std::atomic<std::size_t> lost_lines{0};

// The daily logs are the operator's record of what was provisioned: a line that cannot be written
// goes to the diagnostic log instead, and the operator hears of it once per run.
void ReportLostLine(const std::string& path, const std::string& reason, std::string line) {
    while (!line.empty() && line.back() == '\n')
        line.pop_back();
    PROVIX_LOG_ERROR("daily log line lost (%s: %s): %s", path.c_str(), reason.c_str(), line.c_str());
    OperatorNotices::Instance().Post(
        NoticeLevel::Warning,
        TranslateText("The daily log cannot be written; device reports are missing from it:") + " " + path +
            ": " + reason,
        "daily-log");
}

}  // namespace

std::size_t LostOperationLogLines() {
    return lost_lines.load();
}

bool WriteOperationLog(std::uint16_t module, COperateCharacter& writer, const std::string& mac, bool success,
                       const LogClock& clock, const std::string& root) {
    const std::string label = ModuleLabel(module);
    if (label.empty())
        return false;

    // One reading names both the folder and the line, so a report at midnight cannot land in the
    // old day's file with the new day's date.
    const std::tm now = clock ? clock() : LocalTimeNow();
    const std::string day = DayText(now);

    const std::string folder = root + "Log/" + day + "/";
    std::error_code folder_error;
    std::filesystem::create_directories(folder, folder_error);
    const std::string path = folder + (success ? "Success.txt" : "Fail.txt");
    const std::string line = mac + "\t" + label + "\t" + DateTimeText(now) + "\n";
    if (writer.AppendLine(line, path, kHeader))
        return true;
    // A day folder that could not be made fails the open with "No such file or directory"; the
    // reason the folder was not made is the one the operator can fix.
    const std::string reason = folder_error ? folder_error.message() : std::strerror(errno);
    lost_lines.fetch_add(1);
    ReportLostLine(path, reason, line);
    return false;
}

}  // namespace provix
