#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>

namespace provix {

class COperateCharacter;

// Reads the local time; tests replace it to cross midnight.
using LogClock = std::function<std::tm()>;  // LocalTimeNow unless a test sets one

// Appends one device report on the payload of `module` (MODULE_PARA, MODULE_LOGO, MODULE_JSON) to
// "Log/YYYY-MM-DD/Success.txt" or ".../Fail.txt" below root (the working directory when root is empty;
// otherwise root ends in "/"), creating the day folder and the file's header line as needed. Lines end in LF
// CR LF. The result says whether the line reached the file; a lost line goes to the diagnostic log, and the
// first loss of the run becomes an operator notice. Any other module writes nothing.
bool WriteOperationLog(std::uint16_t module, COperateCharacter& writer, const std::string& mac, bool success,
                       const LogClock& clock = {}, const std::string& root = {});

// How many lines WriteOperationLog could not write in this process, so that a run can tell a
// complete record from one with gaps.
std::size_t LostOperationLogLines();

}  // namespace provix
