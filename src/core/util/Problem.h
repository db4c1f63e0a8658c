#pragma once

#include <string>
#include <utility>

namespace provix {

// What a problem is about, for a caller that acts on the kind rather than on the text.
enum class ProblemCause {
    Other,
    Rights,      // a right is missing (capture rights: the helper is missing, not runnable or lacks its
                 // capability)
    Limit,       // refused by a limit rather than broken
    Unreadable,  // a file could not be read at all (missing, no regular file, a read error)
};

// Why something that crosses a module cannot be done, in the operator's words, and what to do about
// it. The caller shows it (the desktop through its note, provixctl on its error stream) and moves the
// focus to where it applies; it never parses the text.
struct Problem {
    std::string message{};  // the operator's text; empty when nothing is wrong
    std::string fix{};      // the one step that fixes it; empty when there is none or the message says it
    std::string where{};    // the field, MAC or column it applies to; empty when it is no one place
    std::string detail{};   // for the diagnostic log when it says more than message (paths, system reasons)
    ProblemCause cause = ProblemCause::Other;

    bool Passed() const { return message.empty(); }
    // The text for the diagnostic log: detail when there is one, else the message.
    const std::string& LogText() const { return detail.empty() ? message : detail; }
};

// A value, or the problem that kept it from being made (value is then left as it was default made).
template <typename T>
struct Result {
    T value{};
    Problem problem;

    bool Passed() const { return problem.Passed(); }
};

}  // namespace provix
