/*
 * Writes provixctl's error reports to the given stream: the message line always, then the fix line
 * only when the problem carries one.
 */
#include "cli/CtlTell.h"

namespace provix {

void Tell(std::ostream& err, const Problem& problem) {
    err << "provixctl: " << problem.message << "\n";
    if (!problem.fix.empty()) {
        err << "provixctl: " << problem.fix << "\n";
    }
}

void Tell(std::ostream& err, const std::string& message) {
    Tell(err, Problem{message});
}

}  // namespace provix
