#pragma once

#include <string>

namespace provix {

// The capture helper's confinement once its packet sockets are open. Each returns an empty string,
// or one line saying what failed; the helper does not relay unconfined.

// Drops every capability (effective, permitted, inheritable) and forbids gaining any again.
std::string DropCapabilities();
// Asks to be killed when the parent goes; fails when it has gone already.
std::string LeaveWithParent(int parent_at_start);
// Allows only the system calls of the relay: polling, Unix and packet socket messages, closing a
// channel, writing a line, the allocator and leaving. Anything else kills the process.
std::string ConfineToRelay();

}  // namespace provix
