#pragma once

#include <ctime>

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

}  // namespace provix::test
