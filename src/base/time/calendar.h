#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <string_view>

/// What the files of xtime share.
namespace orvan::calendar {

inline constexpr int64_t SecondsPerMinute = 60;
inline constexpr int64_t SecondsPerHour = 60 * SecondsPerMinute;
inline constexpr int64_t SecondsPerDay = 24 * SecondsPerHour;

inline constexpr int EpochYear = 2001;

inline constexpr std::array<std::string_view, 12> MonthNames = {"January",   "February", "March",    "April",
                                                                "May",       "June",     "July",     "August",
                                                                "September", "October",  "November", "December"};
inline constexpr size_t MonthAbbreviationLength = 3;

constexpr std::chrono::sys_days FirstDayOf(int year, unsigned month = 1) {
    return std::chrono::year(year) / std::chrono::month(month) / 1;
}

/// From the epoch to the first midnight of a month.
constexpr int64_t SecondsUntil(int year, unsigned month = 1) {
    return (FirstDayOf(year, month) - FirstDayOf(EpochYear)).count() * SecondsPerDay;
}

/// How far the scale of `xtime::Now` is ahead of UTC at this moment.
std::chrono::seconds PresentOffset();

}  // namespace orvan::calendar
