#pragma once

#include <chrono>
#include <ostream>
#include <string>

namespace provix {

// Where an operation stands, for the progress line.
struct ProgressCounts {
    std::size_t done = 0;    // devices with a success
    std::size_t failed = 0;  // devices with a failure
    std::size_t total = 0;
};

// "provixctl: 3 done, 1 failed, 8 total, 12 s"
std::string ProgressText(const ProgressCounts& counts, std::chrono::seconds elapsed);

// "provixctl: verified 37 of 40, 120 s left"
std::string VerifyProgressText(std::size_t verified, std::size_t to_check, std::chrono::seconds left);

// One progress line on a terminal, rewritten in place. Off, it writes nothing at all: output into a
// pipe or a file must stay free of carriage returns and terminal sequences.
class CtlProgress {
public:
    CtlProgress(std::ostream& err, bool enabled) : err(err), enabled(enabled) {}
    ~CtlProgress() { Clear(); }
    CtlProgress(const CtlProgress&) = delete;
    CtlProgress& operator=(const CtlProgress&) = delete;

    // Shows the counts; the line is written again only when its text changes.
    void Show(const ProgressCounts& counts, std::chrono::seconds elapsed);
    void Show(std::string text);
    // Removes the line, so that other lines (and the final listing) start on a clean one.
    void Clear();

private:
    std::ostream& err;
    bool enabled;
    std::string shown;
};

// Whether a progress line belongs on this standard error: a terminal, and neither --json nor
// --quiet.
bool WantsProgress(int fd, bool json, bool quiet);

}  // namespace provix
