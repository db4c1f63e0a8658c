/*
 * Turns a time into local calendar fields with localtime_r and formats them as day text or as day
 * and time text.
 */
#include "core/util/LocalTime.h"

#include <cstdio>

namespace provix {

std::tm LocalTime(std::time_t when) {
    std::tm local{};
    // localtime_r fills the caller's struct rather than a shared one, so it can be called from
    // several threads at once.
    localtime_r(&when, &local);
    return local;
}

std::tm LocalTimeNow() {
    return LocalTime(std::time(nullptr));
}

std::string DayText(const std::tm& local) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    return text;
}

std::string DateTimeText(const std::tm& local) {
    char text[16];
    // The leading space separates the time from the day text it is appended to.
    std::snprintf(text, sizeof text, " %02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
    return DayText(local) + text;
}

}  // namespace provix
