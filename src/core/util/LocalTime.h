#pragma once

#include <ctime>
#include <string>

namespace provix {

// The local calendar time; every file name and log line of the program reads the clock this way.
std::tm LocalTime(std::time_t when);
std::tm LocalTimeNow();

// "YYYY-MM-DD": a day's log folder.
std::string DayText(const std::tm& local);
// "YYYY-MM-DD hh:mm:ss": the time of a log line.
std::string DateTimeText(const std::tm& local);

}  // namespace provix
