/*
 * Keeps a time as one integer, in units of 1/2^29 second from the start of 2001, and converts it
 * from and to clocks, Unix seconds, file times and calendar fields. Arithmetic on seconds goes
 * through FromSeconds, which turns a result out of range into the invalid time. Sum and Difference
 * stop at the limits instead of overflowing, so that even odd raw values reach those checks
 * intact.
 */
#include "base/time/xtime.h"

#include <chrono>
#include <cstdlib>

#include "base/time/calendar.h"
#include "platform/wall_clock.h"

namespace orvan {
namespace {

using namespace calendar;
namespace chrono = std::chrono;

constexpr int64_t UnitsPerMillisecond = xtime::UnitsPerSecond / 1000;
constexpr int64_t NanosecondsPerSecond = 1'000'000'000;
constexpr int64_t MicrosecondsPerSecond = 1'000'000;
constexpr int64_t TicksPerSecond = 10'000'000;
constexpr int DaysPerWeek = 7;

// The valid range is four centuries either way, and a little more.
constexpr int64_t FirstValidSecond = SecondsUntil(1601) - 22;
// 400 years are 12622780800 seconds, or about 6.8e18 units, which still fits into int64_t with its
// limit of about 9.2e18.
constexpr int64_t LastValidSecond = SecondsUntil(2401) + 239;

constexpr int64_t Largest = std::numeric_limits<int64_t>::max();

/// Stops at the limits, which no valid time reaches: raw values come from storage and offsets from settings.
int64_t Sum(int64_t left, int64_t right) {
    // An addition overflows only when both operands have the same sign, so the sign of the right
    // one tells which limit was passed.
    int64_t sum = 0;
    return __builtin_add_overflow(left, right, &sum) ? (right > 0 ? Largest : -Largest) : sum;
}

int64_t Difference(int64_t left, int64_t right) {
    int64_t difference = 0;
    return __builtin_sub_overflow(left, right, &difference) ? (right < 0 ? Largest : -Largest) : difference;
}

// The whole seconds of a raw value, rounded down, and the rest.

int64_t Fraction(int64_t raw) {
    // The unit count is a power of two, so the mask gives a remainder that is never negative. Raw
    // -1 has the fraction 536870911, and WholeSeconds makes it second -1.
    return raw & (xtime::UnitsPerSecond - 1);
}

int64_t WholeSeconds(int64_t raw) {
    return (raw - Fraction(raw)) / xtime::UnitsPerSecond;
}

chrono::seconds OffsetOf(const platform::TWallClock& clock) {
    return xtime::IgnoreDaylightSaving ? clock.StandardOffset : clock.Offset;
}

xtime FromClock(chrono::microseconds sinceEpoch) {
    // Rounded down, so that a moment before 1970 also gets a fraction from zero up. Half a second
    // becomes 268435456 units.
    const auto seconds = chrono::floor<chrono::seconds>(sinceEpoch);
    const int64_t fraction = (sinceEpoch - seconds).count() * xtime::UnitsPerSecond / MicrosecondsPerSecond;
    return xtime((seconds.count() + SecondsUntil(1970)) * xtime::UnitsPerSecond + fraction);
}

/// For a distance of a minute and a half or more, given as the time that long after the epoch.
xstring LongDurationText(TTimeFields fields) {
    // The distance was read as a date, where no distance is 2001-01-01. 273906 seconds read as
    // January 4, 04:05:06, and day 4 less 1 gives "3d 04h 05m 06s". Years are calendar years from
    // 2001 on, so the fourth has 366 days.
    fields.Year -= EpochYear;
    fields.DayOfYear -= 1;
    if (fields.Year > 0)
        return xtime::FormatFields("%yy %jd %Hh %Mm %Ss", fields);
    if (fields.DayOfYear > 0)
        return xtime::FormatFields("%jd %Hh %Mm %Ss", fields);
    if (fields.Hour > 0)
        return xtime::FormatFields("%Hh %Mm %Ss", fields);
    return xtime::FormatFields("%Mm %Ss", fields);
}

}  // namespace

chrono::seconds calendar::PresentOffset() {
    return OffsetOf(platform::ReadWallClock());
}

xtime::xtime(bool now, int64_t offsetSeconds) {
    if (now)
        *this = Now().AddSeconds(offsetSeconds);
}

// Quotient and remainder are both cut toward zero, so ticks before 1601 give negative units and
// the sum still holds: -5000000 ticks are second 0 and -268435456 units.
xtime::xtime(TFileTime fileTime)
    : xtime(FromSeconds(fileTime.Ticks / TicksPerSecond + SecondsUntil(1601),
                        fileTime.Ticks % TicksPerSecond * UnitsPerSecond / TicksPerSecond)) {}

xtime xtime::FromSeconds(int64_t seconds, int64_t units) {
    xtime time;
    // Checked before the multiplication, which therefore cannot overflow.
    if (seconds >= FirstValidSecond && seconds <= LastValidSecond)
        time.Value = seconds * UnitsPerSecond + units;
    return time;
}

xtime xtime::FromUnixTime(int64_t seconds) {
    return FromSeconds(Sum(seconds, SecondsUntil(1970)));
}

xtime xtime::FromSystemClock(chrono::system_clock::time_point moment) {
    return FromClock(chrono::floor<chrono::microseconds>(moment.time_since_epoch()) + PresentOffset());
}

xtime xtime::LocalAt(chrono::system_clock::time_point moment) {
    const auto clock = platform::WallClockAt(chrono::floor<chrono::microseconds>(moment.time_since_epoch()));
    return FromClock(clock.SinceEpoch + OffsetOf(clock));
}

xtime xtime::Now() {
    // One reading gives both the time and its offset, so a change of daylight-saving time cannot
    // fall between them.
    const auto clock = platform::ReadWallClock();
    return FromClock(clock.SinceEpoch + OffsetOf(clock));
}

xtime xtime::UtcNow() {
    return FromClock(platform::ReadWallClock().SinceEpoch);
}

bool xtime::IsDaylightSaving() {
    return platform::ReadWallClock().IsDaylightSaving();
}

bool xtime::IsLeapYear(int year) {
    return year % 400 == 0 || (year % 4 == 0 && year % 100 != 0);
}

bool xtime::IsValid() const {
    // The invalid time needs no test of its own: its 17179869183 whole seconds lie beyond the last
    // valid one.
    return WholeSeconds(Value) >= FirstValidSecond && WholeSeconds(Value) <= LastValidSecond;
}

xtime& xtime::AddSeconds(int64_t seconds) {
    // Only Value is replaced, so a duration keeps its Origin, and the fraction of a second is
    // carried over.
    if (IsValid())
        Value = FromSeconds(Sum(WholeSeconds(Value), seconds), Fraction(Value)).Value;
    return *this;
}

xtime& xtime::AddDuration(const xtime& duration) {
    // Durations are parsed, and so have whole seconds.
    if (duration.Origin != 0 && duration.IsValid())
        AddSeconds(duration.TotalSeconds());
    return *this;
}

int64_t xtime::TotalSeconds() const {
    return Difference(Value, Origin) / UnitsPerSecond;
}

int64_t xtime::TotalDays() const {
    return TotalSeconds() / SecondsPerDay;
}

int64_t xtime::ElapsedSeconds() const {
    return Difference(Now().Value, Value) / UnitsPerSecond;
}

int64_t xtime::ElapsedMilliseconds() const {
    return Difference(Now().Value, Value) / UnitsPerMillisecond;
}

bool xtime::IsElapsed(int64_t seconds) const {
    return ElapsedSeconds() >= seconds;
}

bool xtime::IsDue() const {
    // A time 0.9 seconds ahead has -0.9 seconds elapsed, which is cut to 0 and so counts as due.
    return IsElapsed(0);
}

bool xtime::IsWithinMinute(const xtime& other) const {
    // Each side is cut to seconds first, which keeps the subtraction far from overflow. Two
    // invalid times count as within a minute of each other.
    return std::abs(Value / UnitsPerSecond - other.Value / UnitsPerSecond) <= SecondsPerMinute;
}

xstring xtime::DurationText() const {
    return DurationText(Now());
}

xstring xtime::DurationText(const xtime& now) const {
    constexpr int64_t MostPlainSeconds = 89;
    if (!IsValid())
        return "invalid time";
    // The smaller is taken from the larger, so the distance is never negative.
    const int64_t distance = now < *this ? Difference(Value, now.Value) : Difference(now.Value, Value);
    if (distance < UnitsPerSecond)
        return xstring(distance / UnitsPerMillisecond) + "ms";
    if (distance / UnitsPerSecond <= MostPlainSeconds)
        return xstring(distance / UnitsPerSecond) + "s";
    // From 90 seconds on, the distance is read as a time after the epoch. One well over 400 years,
    // as from 1601 to 2024, is out of range there and gives "invalid time".
    const auto fields = xtime(distance).GetFields();
    return fields ? LongDurationText(*fields) : "invalid time";
}

int xtime::DayOfWeekMondayFirst() const {
    const auto fields = GetFields();
    // Sunday, 0, becomes 6 and Monday, 1, becomes 0.
    return fields ? (fields->Weekday + DaysPerWeek - 1) % DaysPerWeek : -1;
}

std::optional<TTimeFields> xtime::GetFields() const {
    if (!IsValid())
        return std::nullopt;
    const auto moment = FirstDayOf(EpochYear) + chrono::seconds(WholeSeconds(Value));
    // Rounded down, so that times before 2001 also fall on the right day with a time of day from
    // midnight up.
    const auto day = chrono::floor<chrono::days>(moment);
    const chrono::year_month_day date(day);
    const chrono::hh_mm_ss time(moment - day);
    const auto year = static_cast<int>(date.year());
    const auto daysIntoYear = static_cast<int32_t>((day - FirstDayOf(year)).count());
    // In the week formula, Monday 2024-01-01 gives (0 + 11 - 1) / 7 = 1, and Friday 2021-01-01
    // gives (0 + 11 - 5) / 7 = 0, a day before the first week.
    const auto weekday = static_cast<int32_t>(chrono::weekday(day).c_encoding());
    // The nanoseconds get about 0.93 added before the cut, to make up for units cut off in
    // storing: 42 ms are kept as 22548578 units, or 41999999.4 ns, and come back as 42000000. The
    // largest fraction gives 999999999, never a full second.
    return TTimeFields{.Year = year,
                       .Month = static_cast<int32_t>(unsigned{date.month()}),
                       // Weeks begin on Sunday, and the first is the one whose Thursday lies in the year.
                       .Week = (daysIntoYear + 11 - weekday) / DaysPerWeek,
                       .Day = static_cast<int32_t>(unsigned{date.day()}),
                       .DayOfYear = daysIntoYear + 1,
                       .Weekday = weekday,
                       .Hour = static_cast<int32_t>(time.hours().count()),
                       .Minute = static_cast<int32_t>(time.minutes().count()),
                       .Second = static_cast<int32_t>(time.seconds().count()),
                       .Nanosecond = static_cast<int32_t>(
                           (Fraction(Value) * NanosecondsPerSecond + NanosecondsPerSecond / 2) / UnitsPerSecond)};
}

}  // namespace orvan
