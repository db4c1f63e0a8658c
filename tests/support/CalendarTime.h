#pragma once

#include <ctime>
#include <string>

namespace provix::test {

// The broken-down time a test names in calendar terms (month 1 to 12); the rest zero, as a fresh
// std::tm has it.
inline std::tm CalendarTime(int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return t;
}

// Today's local date as "YYYY-MM-DD", the name of its day folders.
inline std::string TodayText() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &local);
    return text;
}

}  // namespace provix::test
