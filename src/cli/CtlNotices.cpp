/*
 * Prints this run's notices on standard error. Each Report first checks the watched adapter and
 * posts its loss as an error notice, then takes every queued notice and prints it.
 */
#include "cli/CtlNotices.h"

#include "cli/CtlTell.h"
#include "core/util/OperatorNotices.h"

namespace provix {

void CtlNotices::WatchAdapter(const std::string& name) {
    watch.emplace(name);
}

void CtlNotices::Report() {
    if (watch) {
        if (std::optional<std::string> lost = watch->Check())
            OperatorNotices::Instance().Post(NoticeLevel::Error, *lost);
    }
    const std::vector<OperatorNotice> notices = OperatorNotices::Instance().Take();
    // before_print runs only when a line is about to be printed, so an empty report leaves the
    // progress line alone.
    if (!notices.empty() && before_print)
        before_print();
    for (const OperatorNotice& notice : notices)
        Tell(err, (notice.level == NoticeLevel::Error ? "error: " : "warning: ") + notice.text);
    err.flush();
}

}  // namespace provix
