/*
 * Composes diagnostic lines and appends each one to a log file, under log_mutex. The log path is
 * chosen on first use from the data folder of Folders(), unless SetDiagnosticLogPath set it first;
 * an empty path turns the log off. A failed write is counted in lost_lines, and only the first
 * failure is reported on stderr. DebugOutput writes to stderr, behind its own mutex and flag.
 */
#include "core/util/DiagnosticLog.h"

#include "core/util/LocalTime.h"
#include "core/util/ProgramFolders.h"
#include "core/util/StdioFile.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <unistd.h>

namespace provix {
namespace {

std::mutex log_mutex;
bool path_set = false;
std::string log_path;
std::size_t lost_lines = 0;  // under log_mutex

#ifdef NDEBUG
bool debug_enabled = false;
#else
bool debug_enabled = true;
#endif
std::mutex debug_mutex;

std::string VFormat(const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    // The first pass only measures the length, on a copy, because vsnprintf consumes the va_list
    // it is given.
    const int size = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    // An empty result and a formatting error both give an empty message.
    if (size <= 0)
        return std::string();
    // One extra byte holds the terminating NUL that vsnprintf writes; the resize below removes it
    // again.
    std::string text(static_cast<size_t>(size) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, args);
    text.resize(static_cast<size_t>(size));
    return text;
}

// Caller holds log_mutex.
const std::string& CurrentPath() {
    if (!path_set) {
        // Deciding lazily means the folder probing happens at the first write, and a path set
        // before then takes its place.
        log_path = Folders().data + "provix.log";
        path_set = true;
    }
    return log_path;
}

}  // namespace

std::string FormatDiagnostic(int level, std::chrono::system_clock::time_point when, unsigned thread_id,
                             const char* function, int line, const std::string& message) {
    // Only the milliseconds within the current second are kept; %04d prints 7 ms as "0007".
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count() % 1000;
    char tail[80];
    std::snprintf(tail, sizeof tail, ":%04d]%s[ThreadID: %u]", static_cast<int>(millis),
                  level == kDiagnosticError ? "[ERROR]" : "[INFO]", thread_id);
    std::string text = "[" + DateTimeText(LocalTime(std::chrono::system_clock::to_time_t(when))) + tail;
    text += '[';
    text += function ? function : "";
    text += ':';
    text += std::to_string(line);
    text += ']';
    text += message;
    text += "\r\n";
    return text;
}

bool WriteDiagnostic(int level, const char* function, int line, const char* format, ...) {
    va_list args;
    va_start(args, format);
    // The message and the line are built before the lock is taken, so other threads do not wait on
    // formatting.
    const std::string message = format ? VFormat(format, args) : std::string();
    va_end(args);
    const std::string text = FormatDiagnostic(level, std::chrono::system_clock::now(),
                                              static_cast<unsigned>(gettid()), function, line, message);

    std::lock_guard lock(log_mutex);
    const std::string& path = CurrentPath();
    // A disabled log counts as a successful write.
    if (path.empty())
        return true;
    StdioFile file(path, "abe");
    if (file.Write(text) && file.Close())
        return true;
    // errno is saved at once, because the fprintf below may change it.
    const int error = errno;
    // The post-increment counts every loss but prints only when the count was still zero.
    if (lost_lines++ == 0)
        std::fprintf(stderr, "provix: the diagnostic log %s cannot be written: %s\n", path.c_str(),
                     std::strerror(error));
    return false;
}

std::size_t LostDiagnosticLines() {
    std::lock_guard lock(log_mutex);
    return lost_lines;
}

void SetDiagnosticLogPath(const std::string& path) {
    std::lock_guard lock(log_mutex);
    log_path = path;
    path_set = true;
}

std::string DiagnosticLogPath() {
    std::lock_guard lock(log_mutex);
    return CurrentPath();
}

void DebugOutput(const std::string& text) {
    std::lock_guard lock(debug_mutex);
    if (debug_enabled)
        std::fwrite(text.data(), 1, text.size(), stderr);
}

void SetDebugOutputEnabled(bool enabled) {
    std::lock_guard lock(debug_mutex);
    debug_enabled = enabled;
}

}  // namespace provix
