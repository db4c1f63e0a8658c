#pragma once

#include "core/util/FileDescriptor.h"
#include "core/util/Problem.h"

#include <string>
#include <sys/types.h>

namespace provix {

// Who holds an adapter: the program's name and process id; pid 0 when they could not be learnt.
struct AdapterHolder {
    std::string program;
    pid_t pid = 0;
};

// The right to scan and operate on one adapter. Two programs on the same adapter take each other's
// answers for foreign frames and fail both batches, so each takes this lock for the length of a
// scan or an operation. It is a listening abstract Unix socket named after the network namespace
// and the interface index: the kernel frees it when its holder dies, and it is shared by every user.
// Move-only; releasing it is closing the socket.
class AdapterLock {
public:
    AdapterLock() = default;

    // Takes the lock for the adapter with that system name. The problem names the program holding it
    // when another one does. A lock that cannot be made for another reason is not held, and not a
    // problem either: the run goes on as it did before there was a lock.
    static Result<AdapterLock> Take(const std::string& adapter_name);

    bool IsHeld() const { return socket.IsOpen(); }
    void Release() { socket.Close(); }

private:
    explicit AdapterLock(FileDescriptor socket) : socket(std::move(socket)) {}

    FileDescriptor socket;
};

// "The adapter eth1 is in use by provixctl (PID 4242)", translated.
std::string AdapterInUseText(const std::string& adapter_name, const AdapterHolder& holder);

}  // namespace provix
