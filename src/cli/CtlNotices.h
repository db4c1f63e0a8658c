#pragma once

#include "core/protocol/AdapterWatch.h"

#include <functional>
#include <optional>
#include <ostream>
#include <string>

namespace provix {

// What the operator must hear while provixctl runs an operation, as lines on standard error: the
// notices of the run (a daily log that cannot be written) and the loss of the operation's adapter.
class CtlNotices {
public:
    // before_print runs before the first line of a report (the progress line makes room).
    explicit CtlNotices(std::ostream& err, std::function<void()> before_print = {})
        : err(err), before_print(std::move(before_print)) {}

    // Watches this adapter from now on.
    void WatchAdapter(const std::string& name);
    // Prints what came up since the last call.
    void Report();

private:
    std::ostream& err;
    std::function<void()> before_print;
    std::optional<AdapterLossWatch> watch;
};

}  // namespace provix
