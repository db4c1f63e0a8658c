/*
 * Pairs a stop flag with an eventfd. Raise sets the flag and writes to the eventfd, so a poll
 * inside WaitFor wakes at once. WaitFor returns true only when the full duration passed without a
 * stop.
 */
#include "core/protocol/StopSignal.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace provix {

StopSignal::StopSignal() : fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

StopSignal::~StopSignal() = default;

void StopSignal::Raise() {
    raised.store(true, std::memory_order_release);
    if (fd.IsOpen()) {
        const std::uint64_t one = 1;
        // A failed write is ignored: the flag is already set, and the next poll slice of at most a
        // second still sees it.
        [[maybe_unused]] ssize_t written = ::write(fd.Get(), &one, sizeof one);
    }
}

bool StopSignal::WaitFor(std::chrono::milliseconds duration) const {
    const auto deadline = std::chrono::steady_clock::now() + duration;
    while (!Raised()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return true;
        }
        // Without the eventfd, short slices keep a stop request from waiting out the whole duration.
        const int slice = static_cast<int>(std::min<long long>(left.count(), fd.IsOpen() ? 1000 : 10));
        pollfd pfd{fd.Get(), POLLIN, 0};
        if (::poll(&pfd, fd.IsOpen() ? 1 : 0, slice) < 0 && errno != EINTR) {
            return !Raised();
        }
    }
    return false;
}

}  // namespace provix
