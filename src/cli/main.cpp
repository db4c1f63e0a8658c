// provixctl: the headless companion of the desktop program (adapters, scan, anti-theft, customize).
#include "cli/CtlCommandLine.h"
#include "cli/CtlSession.h"
#include "cli/CtlTell.h"
#include "core/capture/CaptureOpener.h"
#include "core/util/FileDescriptor.h"
#include "core/util/ProgramFolders.h"

#include <cerrno>
#include <chrono>
#include <ctime>
#include <iostream>
#include <signal.h>
#include <string>
#include <sys/signalfd.h>
#include <vector>

namespace {

sigset_t StopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

// Sleeps in sigtimedwait: the stop signals stay blocked in every thread, so an interrupt only ends
// this wait and the session still stops its workers and removes its scratch store.
bool WaitUnlessStopped(std::chrono::milliseconds duration) {
    const sigset_t set = StopSignals();
    const auto deadline = std::chrono::steady_clock::now() + duration;
    for (;;) {
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) {
            return true;
        }
        const auto seconds = std::chrono::floor<std::chrono::seconds>(left);
        const timespec timeout{static_cast<time_t>(seconds.count()),
                               static_cast<long>(std::chrono::nanoseconds(left - seconds).count())};
        const int signal = sigtimedwait(&set, nullptr, &timeout);
        if (signal > 0) {
            return false;
        }
        if (errno != EINTR && errno != EAGAIN) {
            return true;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    using namespace provix;
    const sigset_t stop = StopSignals();
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    RaiseDescriptorLimit();
    // Readable while a stop signal is pending, and never read: a capture helper's start ends at once,
    // and the signal is still there for the session's own wait.
    const FileDescriptor stopping(::signalfd(-1, &stop, SFD_CLOEXEC | SFD_NONBLOCK));
    SetCaptureStartStop(stopping.Get());

    const CtlParse parse = ParseCtlCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (!parse.options) {
        Tell(std::cerr, parse.problem);
        return kCtlUsage;
    }
    if (parse.options->version) {
        std::cout << "provixctl " PROVIX_VERSION "\n";
        return kCtlSuccess;
    }
    if (const FolderPreparation prepared = PrepareProgramFolders(); !prepared.Ready()) {
        Tell(std::cerr, prepared.message);
        return kCtlUsage;
    }
    CtlSession session(std::cout, std::cerr, WaitUnlessStopped);
    const int status = session.Run(*parse.options);
    std::cout.flush();
    return status;
}
