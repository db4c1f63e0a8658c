#include "app/ShutdownSignals.h"

#include "core/util/DiagnosticLog.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace provix {
namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The handler may only do async-signal-safe work: it writes the signal number into a pipe that
// the event loop watches; the descriptor's owner is the ShutdownSignals object.
int signal_write_fd = -1;

extern "C" void OnShutdownSignal(int signal) {
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = ::write(signal_write_fd, &number, 1);
    errno = saved;
}

void SetHandlers(void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : kSignals)
        ::sigaction(signal, &action, nullptr);
}

}  // namespace

ShutdownSignals::ShutdownSignals(QObject* parent) : QObject(parent) {
    int signal_pipe[2] = {-1, -1};
    if (::pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        PROVIX_LOG_ERROR("no pipe for the stop signals; they end the program at once");
        return;
    }
    read_end = FileDescriptor(signal_pipe[0]);
    write_end = FileDescriptor(signal_pipe[1]);
    signal_write_fd = write_end.Get();
    notifier = new QSocketNotifier(read_end.Get(), QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &ShutdownSignals::OnSignal);
    SetHandlers(OnShutdownSignal);
}

ShutdownSignals::~ShutdownSignals() {
    if (notifier == nullptr)
        return;
    SetHandlers(SIG_DFL);
    delete notifier;
    signal_write_fd = -1;
}

void ShutdownSignals::OnSignal() {
    unsigned char number = 0;
    while (::read(read_end.Get(), &number, 1) == 1) {
        if (received == 0)
            received = number;
    }
    if (received == 0)
        return;
    notifier->setEnabled(false);
    SetHandlers(SIG_DFL);
    PROVIX_LOG_INFO("signal %d: ending the program", received);
    // exit() leaves every running event loop, the main window's and any note's on top of it.
    QCoreApplication::exit(0);
}

}  // namespace provix
