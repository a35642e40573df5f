#pragma once

#include <atomic>
#include <chrono>
#include <compare>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

#include "base/text/xstring.h"

namespace orvan {

/// A count of 100-nanosecond ticks since 1601-01-01, on whatever scale its maker chose.
struct TFileTime {
    int64_t Ticks = 0;
};

/// The format of the time stamps in logs and tables, such as "2024.03.05 14:07:09.042".
inline constexpr std::string_view TimeStampFormat = "%Y.%m.%d %H:%M:%S.%s";

struct TTimeFields {
    int32_t Year = 0;
    int32_t Month = 0;      ///< 1 to 12
    int32_t Week = 0;       ///< 0 for the first days of some years
    int32_t Day = 0;        ///< of the month, from 1
    int32_t DayOfYear = 0;  ///< from 1
    int32_t Weekday = 0;    ///< Sunday is 0
    int32_t Hour = 0;
    int32_t Minute = 0;
    int32_t Second = 0;
    int32_t Nanosecond = 0;
};

/// A local wall-clock time between the years 1601 and 2400, or the invalid time. It jumps with the clock: measure
/// timeouts with platform::TClock. A parsed time of day or count is a duration, which counts from its origin.
class xtime {
public:
    /// A raw value counts these units from 2001-01-01 00:00:00. Raw values are stored, so neither may change.
    static constexpr int64_t UnitsPerSecond = int64_t{1} << 29;
    static constexpr int64_t InvalidRaw = std::numeric_limits<int64_t>::max();

    /// While on, `Now` keeps standard time all year. Set at start-up when the environment names a zone.
    static inline std::atomic<bool> IgnoreDaylightSaving{false};

    /// The invalid time.
    constexpr xtime() = default;

    /// From a stored raw value; 0 means no time.
    constexpr explicit xtime(int64_t raw) : Value(raw == 0 ? InvalidRaw : raw) {}

    /// Now plus the offset or, without `now`, the invalid time.
    xtime(bool now, int64_t offsetSeconds);

    /// No time zone is applied.
    explicit xtime(TFileTime fileTime);

    /// As `ParseFormat`; a text that does not fit the format is reported on standard error.
    xtime(std::string_view text, std::string_view format);

    static xtime Now();
    static xtime UtcNow();

    /// From seconds since 1970-01-01. No time zone is applied.
    static xtime FromUnixTime(int64_t seconds);
    /// The local time of a moment of the system clock, by the offset that `Now` applies at present.
    static xtime FromSystemClock(std::chrono::system_clock::time_point moment);
    /// The same by the offset that `Now` will apply, or applied, at that moment: across a change of daylight-saving
    /// time, what the clock will read then.
    static xtime LocalAt(std::chrono::system_clock::time_point moment);

    /// Whether daylight-saving time is in force at this moment.
    static bool IsDaylightSaving();
    static bool IsLeapYear(int year);

    constexpr int64_t Raw() const { return Value; }
    bool IsValid() const;

    /// Times are ordered by their raw values, so the invalid time comes last.
    friend constexpr bool operator==(const xtime& left, const xtime& right) { return left.Value == right.Value; }
    friend constexpr auto operator<=>(const xtime& left, const xtime& right) { return left.Value <=> right.Value; }

    /// The invalid time stays invalid, and so becomes a result out of range.
    xtime& AddSeconds(int64_t seconds);

    /// Puts a parsed time of day onto a date. Does nothing unless `duration` is a valid duration.
    xtime& AddDuration(const xtime& duration);

    /// The length of a duration; for a point in time, its distance from 2001-01-01. Cut toward zero.
    int64_t TotalSeconds() const;
    int64_t TotalDays() const;

    // Against now. Negative for the future, where the invalid time lies too: it is never elapsed or due.

    int64_t ElapsedSeconds() const;
    int64_t ElapsedMilliseconds() const;
    bool IsElapsed(int64_t seconds) const;

    /// Past, or less than a second ahead.
    bool IsDue() const;

    /// The distance from now in either direction: "250ms", "45s", "02m 05s", "3d 04h 05m 06s" or "invalid time".
    xstring DurationText() const;
    xstring DurationText(const xtime& now) const;

    /// Whether the two differ by at most 60 whole seconds.
    bool IsWithinMinute(const xtime& other) const;

    /// Monday is 0 and Sunday 6; -1 for the invalid time.
    int DayOfWeekMondayFirst() const;

    /// Nothing for the invalid time.
    std::optional<TTimeFields> GetFields() const;

    /// Writes %Y %y %m %B %b %d %j %a %w %W %H %I %M %S, %s (millisecond), %u (microsecond within it) and %z (the
    /// present offset, "+02:00"). Any other "%" is dropped. Empty for the invalid time.
    xstring Format(std::string_view format) const;
    static xstring FormatFields(std::string_view format, const TTimeFields& fields);

    /// Reads a text by a picture of the same length, such as "YYYY-MM-DD hh:mm:ss" (also YY, MMM, and P for the
    /// half day). Fields are not checked: hour 25 is one o'clock of the next day. A picture without a year gives a
    /// duration, as do "ss", "mm" and "hh" alone for a count of any length. On failure the time is invalid.
    bool ParseFormat(std::string_view text, std::string_view format);

    /// The same, for a text from outside: every field must be digits within its range (YYYY, MM, DD, hh or HH, mm, ss
    /// or SS), so that the text is what the time gives back. Otherwise the time is invalid: hour 25 or "1x" are no
    /// time.
    bool ParseWhole(std::string_view text, std::string_view format);

    /// The same after cutting the longer of text and format to the length of the other.
    bool TryParse(std::string_view text, std::string_view format);

    /// As `ParseFormat`; a text that does not fit the format is reported on standard error.
    void Parse(std::string_view text, std::string_view format);

private:
    /// From the epoch; invalid when out of range. Unlike the constructor, this takes 0 for what it is.
    static xtime FromSeconds(int64_t seconds, int64_t units = 0);

    int64_t Origin = 0;  // 0 for a point in time; for a duration, the value that means no length
    int64_t Value = InvalidRaw;
};

/// How ReadWholeTime takes a text that does not give every field of its format.
struct TTimeText {
    bool EmptyIsNone = false;  ///< The empty text is no time, given as the invalid one, rather than refused.
    bool LeadingPart = false;  ///< A leading part of the fields will do: "20260304" of "YYYYMMDDhhmm" is 00:00.
};

/// A point in time from outside, by a format of fields as ParseWhole takes it: each field digits within its range, and
/// a year that is not 0, where xtime would see a duration. Nothing for a text that is no such time: read leniently, the
/// 30th of February would be a day in March. The business date, a key's expiry and the dates of bills and receipts are
/// read by it.
std::optional<xtime> ReadWholeTime(std::string_view text, std::string_view format, TTimeText rules = {});

}  // namespace orvan
