/*
 * Maps status and result numbers to their enum names and translated display texts through tables
 * indexed by the enum value, answering empty for any number out of range.
 */
#include "core/protocol/OperateStatus.h"

#include "core/language/Translation.h"

namespace provix {
namespace {

struct StatusEntry {
    const char* name;
    const char* english;
};

// Rows follow the OperateStatus numbers in order: entry i must describe value i, because lookups
// index by the number directly.
constexpr StatusEntry kStatuses[] = {
    {"WaitOperate", "Wait operate"},
    {"Operating", "Operating"},
    {"OperateSuccess", "Operate success"},
    {"OperateFail", "Operate fail"},
    {"TransmitFinish", "Transmit finish"},
    {"TransmitFail", "Transmit fail"},
    {"DeviceRespondTimeout", "Device respond timeout"},
    {"LockcodeMismatch", "Lockcode mismatch"},
};

// Indexed by DeviceResult value the same way, so the order must match the enum.
constexpr const char* kResultNames[] = {"ResultSuccess", "ResultFailed", "ResultInProgress", "ResultNone"};

bool IsStatus(int status) {
    return status >= 0 && status < static_cast<int>(std::size(kStatuses));
}

}  // namespace

std::string OperateStatusText(int status) {
    return IsStatus(status) ? TranslateText(kStatuses[status].english) : std::string();
}

const char* OperateStatusName(int status) {
    return IsStatus(status) ? kStatuses[status].name : "";
}

const char* DeviceResultName(int result) {
    return result >= 0 && result < static_cast<int>(std::size(kResultNames)) ? kResultNames[result] : "";
}

}  // namespace provix
