/*
 * Builds the progress texts and draws them as one line on standard error that is overwritten in
 * place. Show skips text that is already on screen, Clear erases the line, and the destructor
 * clears it, so later output starts on a clean line.
 */
#include "cli/CtlProgress.h"

#include <unistd.h>

namespace provix {
namespace {

// Back to the start of the line and erase it: the line is rewritten, never scrolled.
constexpr const char* kEraseLine = "\r\x1b[K";

}  // namespace

std::string ProgressText(const ProgressCounts& counts, std::chrono::seconds elapsed) {
    return "provixctl: " + std::to_string(counts.done) + " done, " + std::to_string(counts.failed) +
           " failed, " + std::to_string(counts.total) + " total, " + std::to_string(elapsed.count()) + " s";
}

std::string VerifyProgressText(std::size_t verified, std::size_t to_check, std::chrono::seconds left) {
    return "provixctl: verified " + std::to_string(verified) + " of " + std::to_string(to_check) + ", " +
           std::to_string(left.count()) + " s left";
}

void CtlProgress::Show(const ProgressCounts& counts, std::chrono::seconds elapsed) {
    if (enabled) {
        Show(ProgressText(counts, elapsed));
    }
}

void CtlProgress::Show(std::string text) {
    // Comparing with the shown text means a caller that updates often rewrites the line only when
    // its text changes.
    if (!enabled || text == shown) {
        return;
    }
    err << kEraseLine << text << std::flush;
    shown = std::move(text);
}

void CtlProgress::Clear() {
    // An empty shown text means nothing is on screen, so a disabled progress line never writes the
    // erase sequence.
    if (!shown.empty()) {
        err << kEraseLine << std::flush;
        shown.clear();
    }
}

bool WantsProgress(int fd, bool json, bool quiet) {
    // isatty returns 1 only for a terminal; a pipe, a file or a bad descriptor gives 0.
    return !json && !quiet && ::isatty(fd) == 1;
}

}  // namespace provix
