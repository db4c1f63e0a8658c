#pragma once

#include "protocol/AdapterWatch.h"

#include <optional>
#include <ostream>
#include <string>

namespace provix {

// What the operator must hear while provixctl runs an operation, as lines on standard error: the
// notices of the run (a daily log that cannot be written) and the loss of the operation's adapter.
class CtlNotices {
public:
    explicit CtlNotices(std::ostream& err) : err(err) {}

    // Watches this adapter from now on.
    void WatchAdapter(const std::string& name);
    // Prints what came up since the last call.
    void Report();

private:
    std::ostream& err;
    std::optional<AdapterLossWatch> watch;
};

}  // namespace provix
