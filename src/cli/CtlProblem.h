#pragma once

#include <ostream>
#include <string>

namespace provix {

// Why provixctl cannot go on, in the operator's words, and what to do about it.
struct CtlProblem {
    std::string message;  // empty when nothing is wrong
    std::string fix;      // empty when the message says it all
    bool Passed() const { return message.empty(); }
};

// Prints the problem on err, one "provixctl: " line for the message and one for the fix.
inline void Tell(std::ostream& err, const CtlProblem& problem) {
    err << "provixctl: " << problem.message << "\n";
    if (!problem.fix.empty()) {
        err << "provixctl: " << problem.fix << "\n";
    }
}

}  // namespace provix
