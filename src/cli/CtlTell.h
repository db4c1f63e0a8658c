#pragma once

#include "core/util/Problem.h"

#include <ostream>
#include <string>

namespace provix {

// The one place provixctl reports on its error stream: a "provixctl: " line for the message and one
// for the fix, when there is one.
void Tell(std::ostream& err, const Problem& problem);
// A problem that is its message alone.
void Tell(std::ostream& err, const std::string& message);

}  // namespace provix
