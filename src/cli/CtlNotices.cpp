#include "cli/CtlNotices.h"

#include "devices/OperatorNotices.h"

namespace provix {

void CtlNotices::WatchAdapter(const std::string& name) {
    watch.emplace(name);
}

void CtlNotices::Report() {
    if (watch) {
        if (std::optional<std::string> lost = watch->Check())
            OperatorNotices::Instance().Post(NoticeLevel::Error, *lost);
    }
    for (const OperatorNotice& notice : OperatorNotices::Instance().Take())
        err << "provixctl: " << (notice.level == NoticeLevel::Error ? "error: " : "warning: ") << notice.text
            << "\n";
    err.flush();
}

}  // namespace provix
