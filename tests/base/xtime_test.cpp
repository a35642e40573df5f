/*
 * Pins down the time type: its raw scale, its valid range, text in both directions, durations,
 * comparisons with now and the local time zone. At() parses and Text() formats, so most tests go
 * from one text through a raw value to another text. The zone tests share process-wide state, the
 * zone and the IgnoreDaylightSaving switch, which their fixture puts back after each test.
 */
#include "base/time/xtime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "platform/wall_clock.h"

namespace orvan {
namespace {

using namespace std::chrono_literals;

constexpr int64_t Second = xtime::UnitsPerSecond;
constexpr int64_t Day = 86400 * Second;

// The text may stop early, as "1900-01-01" and "2016-02-29 12" do; the fields it leaves out are
// zero.
xtime At(std::string_view text) {
    xtime time;
    EXPECT_TRUE(time.TryParse(text, "YYYY-MM-DD hh:mm:ss")) << text;
    return time;
}

xstring Text(const xtime& time) {
    return time.Format("%Y-%m-%d %H:%M:%S");
}

TEST(XTime, RawValuesKeepTheirScale) {
    // Raw values count from the start of 2001, so one second into January 2 is one day and one
    // second.
    EXPECT_EQ(At("2001-01-02 00:00:01").Raw(), Day + Second);
    // 101 years of 365 days and the 25 leap days from 1904 to 2000 make 36890 days; 1900 itself
    // had none.
    EXPECT_EQ(At("1900-01-01").Raw(), -36890 * Day);
    EXPECT_EQ(xtime::FromUnixTime(0).Raw(), -978307200 * Second);
    // File times count 100 ns steps from 1601. The 400 years to 2001 are 12622780800 s, which
    // leaves half a second.
    EXPECT_EQ(xtime(TFileTime{126227808005000000}).Raw(), Second / 2);
    // One unit before 2001 must be cut, not rounded, or the fraction would spill into the next
    // year.
    EXPECT_EQ(xtime(-1).Format("%Y-%m-%d %H:%M:%S.%s%u"), "2000-12-31 23:59:59.999999");
    // Raw zero means no time, yet the parsed first moment of 2001 has to stay distinguishable from
    // it and valid.
    EXPECT_FALSE(xtime(0).IsValid());
    EXPECT_TRUE(At("2001-01-01").IsValid());
}

TEST(XTime, LeavingTheRangeGivesTheInvalidTime) {
    // The lower bound belongs to the range: 22 s before 1601. The upper one, 240 s into 2401, does
    // not, so the next check takes one unit off it.
    EXPECT_EQ(Text(xtime(-12622780822 * Second)), "1600-12-31 23:59:38");
    EXPECT_EQ(Text(xtime(12622781040 * Second - 1)), "2401-01-01 00:03:59");
    // The list reaches the outside by raw value, by an offset from now that would overflow, by
    // addition and by conversion; every route must end in the same invalid answers instead of
    // wrapping round.
    for (const xtime& time :
         {xtime(-12622780822 * Second - 1), xtime(12622781040 * Second), xtime(INT64_MIN), xtime(true, INT64_MAX),
          xtime(false, 0), xtime().AddSeconds(-20'000'000'000), xtime(TFileTime{INT64_MAX})}) {
        EXPECT_FALSE(time.IsValid()) << time.Raw();
        EXPECT_EQ(Text(time), "");
        EXPECT_EQ(time.DurationText(), "invalid time");
        EXPECT_EQ(time.DayOfWeekMondayFirst(), -1);
    }
    // Validity alone does not decide this: INT64_MIN is invalid as well, but still counts as due.
    EXPECT_FALSE(xtime().IsDue());
    EXPECT_TRUE(xtime(INT64_MIN).IsDue());
}

TEST(XTime, FormatsEveryField) {
    // A sixteenth of a second is 62.5 ms, so %s gives 062 and %u the remaining 500 microseconds.
    const xtime time(At("2024-03-05 14:07:09").Raw() + Second / 16);
    EXPECT_EQ(time.Format("%a, %d %b %Y %H:%M:%S.%s.%u"), "Tue, 05 Mar 2024 14:07:09.062.500");
    // %j has no leading zeros: 31 + 29 + 5 = 65. %w counts from Sunday as 0, unlike
    // DayOfWeekMondayFirst.
    EXPECT_EQ(time.Format("%B %y %m %j %w %W %I"), "March 24 03 65 2 10 02");
    // A percent sign without a known code vanishes and the character after it stays. Doubling it
    // is no escape: "%%d" still prints the day.
    EXPECT_EQ(time.Format("at %H%:%M %Q%%d%"), "at 14:07 Q05");
    EXPECT_EQ(At("2016-02-29 12").Format("%W %I"), "09 12");
    // Days before the first Monday are week 00, and midnight is hour 00 in %I, where noon is 12.
    EXPECT_EQ(At("2022-01-01 00").Format("%W %I %j"), "00 00 1");
    EXPECT_EQ(time.DayOfWeekMondayFirst(), 1);
    EXPECT_EQ(At("2024-03-10").DayOfWeekMondayFirst(), 6);
}

TEST(XTime, ParsesWhatItFormats) {
    const std::pair<const char*, const char*> formats[] = {
        {"YYYYMMDDHHmmSS", "%Y%m%d%H%M%S"},
        {"YYMMddhhmmss", "%y%m%d%H%M%S"},
        {"yyyy.MM.dd hh:mm:ss", "%Y.%m.%d %H:%M:%S"},
        {"xxx, DD MMM YYYY hh:mm:ss GMT", "%a, %d %b %Y %H:%M:%S GMT"},
    };
    for (const auto& [picture, format] : formats) {
        // 500 days from here cross two ends of a year and the leap day of 2024. AddSeconds changes
        // the time in place.
        xtime time = At("2023-12-01 23:59:58");
        for (int day = 0; day < 500; ++day, time.AddSeconds(86400))
            ASSERT_EQ(xtime(time.Format(format), picture), time) << time.Format(format);
    }
}

// Surplus days and hours carry over: February 31 of a leap year is 31 - 29 = March 2, and hour 25
// is 1 o'clock on the next day. Month 13 becomes January of the same year. A text without a date
// falls on 1900-01-01.
TEST(XTime, FieldsBeyondTheirRangeRunOn) {
    const struct {
        const char* Text;
        const char* Picture;
        const char* Time;
    } cases[] = {
        {"20240231", "YYYYMMDD", "2024-03-02 00:00:00"},
        {"20230229", "YYYYMMDD", "2023-03-01 00:00:00"},
        {"21000229", "YYYYMMDD", "2100-03-01 00:00:00"},
        {"20241305", "YYYYMMDD", "2024-01-05 00:00:00"},
        {"202403052500", "YYYYMMDDhhmm", "2024-03-06 01:00:00"},
        {"Tue mAR  5 14:07:09 2024", "xxx MMM DD hh:mm:ss YYYY", "2024-03-05 14:07:09"},
        {"12:15A", "hh:mmP", "1900-01-01 00:15:00"},
        {"12:15P", "hh:mmP", "1900-01-01 12:15:00"},
        {"01:15p", "hh:mmP", "1900-01-01 13:15:00"},
        {"13:15P", "hh:mmP", "1900-01-01 13:15:00"},
    };
    for (const auto& [text, picture, time] : cases)
        EXPECT_EQ(Text(xtime(text, picture)), time) << text;
}

// ParseWhole refuses what the lenient parser above carries over, and also signs, blanks and texts
// shorter than the picture. A refusal leaves the time invalid.
TEST(XTime, FromOutsideOnlyFieldsWithinTheirRangeAreATime) {
    const std::pair<const char*, const char*> cases[] = {
        {"20240229", "YYYYMMDD"},
        {"143005", "hhmmss"},
        {"235959", "hhmmss"},
        {"20240701193005", "YYYYMMDDHHmmSS"},
    };
    for (const auto& [text, picture] : cases) {
        xtime time;
        EXPECT_TRUE(time.ParseWhole(text, picture)) << text;
    }
    const std::pair<const char*, const char*> refused[] = {
        {"20230229", "YYYYMMDD"}, {"20241301", "YYYYMMDD"}, {"2024070x", "YYYYMMDD"}, {"240000", "hhmmss"},
        {"146000", "hhmmss"},     {"14-500", "hhmmss"},     {" 14500", "hhmmss"},     {"1430", "hhmmss"},
    };
    for (const auto& [text, picture] : refused) {
        xtime time;
        EXPECT_FALSE(time.ParseWhole(text, picture)) << text;
        EXPECT_FALSE(time.IsValid()) << text;
    }
}

// LeadingPart lets a text end between two fields, not inside one: "2026030" breaks off in the day.
// It does not admit an empty text either; that takes EmptyIsNone, which a blank does not satisfy.
TEST(XTime, AReadTimeIsWholeOrRefusedAndEmptyOrPartialOnlyWhenAllowed) {
    const TTimeText none{.EmptyIsNone = true};
    const TTimeText leading{.LeadingPart = true};
    struct TCase {
        const char* Text;
        const char* Format;
        TTimeText Rules;
        const char* Read;  ///< "%Y%m%d%H%M" of the time; "-" for none; nullptr for refused
    };
    const TCase cases[] = {
        {"20260304", "YYYYMMDD", {}, "202603040000"},
        {"20260230", "YYYYMMDD", {}, nullptr},
        {"00000101", "YYYYMMDD", {}, nullptr},
        {"", "YYYYMMDD", {}, nullptr},
        {"", "YYYYMMDD", none, "-"},
        {" ", "YYYYMMDD", none, nullptr},
        {"20260304", "YYYYMMDDhhmmss", {}, nullptr},
        {"20260304", "YYYYMMDDhhmmss", leading, "202603040000"},
        {"2026030412", "YYYYMMDDhhmmss", leading, "202603041200"},
        {"2026030", "YYYYMMDDhhmmss", leading, nullptr},
        {"", "YYYYMMDDhhmmss", leading, nullptr},
        {"202603041260", "YYYYMMDDhhmm", {}, nullptr},
    };
    for (const auto& [text, format, rules, read] : cases) {
        const auto time = ReadWholeTime(text, format, rules);
        // Null means refused, with no time returned at all, while "-" is a returned time that is
        // invalid.
        if (!read)
            EXPECT_FALSE(time) << '"' << text << "\" " << format;
        else
            EXPECT_EQ(time ? (time->IsValid() ? time->Format("%Y%m%d%H%M") : xstring("-")) : xstring("refused"), read)
                << '"' << text << "\" " << format;
    }
}

// "1234" and "12" go through both ParseFormat and the constructor, but each appears once in the
// captured text, so only one of the two routes may report. Parse has a wording of its own.
TEST(XTime, ATextThatDoesNotFitIsInvalidAndReported) {
    testing::internal::CaptureStderr();
    const std::pair<const char*, const char*> cases[] = {
        {"1234", "YYYYMMDD"}, {"99991231", "YYYYMMDD"}, {"2000000000", "hh"}, {"12", "MM"}, {"", "ss"}, {"1", ""}};
    for (const auto& [text, picture] : cases) {
        // Starting from a valid time shows that a failed parse overwrites it.
        xtime time = xtime::Now();
        EXPECT_FALSE(time.ParseFormat(text, picture)) << text;
        EXPECT_FALSE(time.IsValid()) << text;
    }
    EXPECT_FALSE(xtime("", "YYYYMMDD").IsValid());
    EXPECT_FALSE(xtime("1234", "YYYYMMDD").IsValid());
    EXPECT_FALSE(xtime("12", "MM").IsValid());
    xtime().Parse("1234", "YYYYMMDD");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "xtime format: '1234' to 'YYYYMMDD' mismatch\n"
              "xtime format: '12' to 'MM' not supported\n"
              "1234 xtime format: YYYYMMDD not yet supported\n");
}

TEST(XTime, ATimeOfDayIsADurationAndADateIsNot) {
    EXPECT_EQ(xtime("0930", "hhmm").TotalSeconds(), 34200);
    // The single field takes all four digits: 930 hours are 38 whole days.
    EXPECT_EQ(xtime("0930", "hh").TotalDays(), 38);

    xtime other("093005", "hhmmss");
    // 09:30:05 less six seconds. Below, a date and an empty time must add nothing.
    EXPECT_EQ(Text(At("2024-03-05").AddDuration(other).AddDuration(xtime("-6", "ss"))), "2024-03-05 09:29:59");
    other.Parse("20240101", "YYYYMMDD");
    EXPECT_EQ(Text(At("2024-03-05").AddDuration(other).AddDuration(xtime())), "2024-03-05 00:00:00");
}

// The text is built from the absolute distance and cut, never rounded up. Plain seconds run to
// just below 90, and a year is 365 days, so 400 days give 1 year and 35 days.
TEST(XTime, DurationTextIsTheSameInBothDirections) {
    const xtime now = At("2024-03-05");
    const std::pair<int64_t, const char*> cases[] = {
        {0, "0ms"},
        {Second / 4, "250ms"},
        {Second, "1s"},
        {90 * Second - 1, "89s"},
        {90 * Second, "01m 30s"},
        {3600 * Second, "01h 00m 00s"},
        {26 * 3600 * Second, "1d 02h 00m 00s"},
        {400 * Day, "01y 35d 00h 00m 00s"},
    };
    for (const auto& [distance, text] : cases) {
        EXPECT_EQ(xtime(now.Raw() - distance).DurationText(now), text);
        EXPECT_EQ(xtime(now.Raw() + distance).DurationText(now), text);
    }
}

TEST(XTime, ComparesWithNowAndWithOthers) {
    const xtime past(true, -600);
    EXPECT_TRUE(past.IsElapsed(600));
    EXPECT_FALSE(past.IsElapsed(1200));
    // Accepts 600 to 800 s: a slow run may add time, but less than the offset would be wrong.
    EXPECT_NEAR(past.ElapsedMilliseconds(), 700'000, 100'000);
    // Half a second ahead already counts as due.
    EXPECT_TRUE(xtime(xtime::Now().Raw() + Second / 2).IsDue());
    EXPECT_FALSE(xtime(true, 600).IsDue());

    EXPECT_TRUE(past.IsWithinMinute(xtime(past).AddSeconds(60)));
    EXPECT_FALSE(past.IsWithinMinute(xtime(past).AddSeconds(-61)));
}

class TimeZone : public testing::Test {
protected:
    void TearDown() override {
        xtime::IgnoreDaylightSaving = false;
        platform::SetTimeZone(Previous);
    }

private:
    // Read before the test body changes the zone, and copied because the environment's own text
    // may change with it. The check keeps a null pointer out of the string.
    const std::string Previous = platform::HasTimeZoneVariable() ? std::getenv("TZ") : ":/etc/localtime";
};

TEST_F(TimeZone, StandardTimeIsThatOfTheWinter) {
    // Noon UTC on 2024-01-15; 182 days later is July 15.
    constexpr auto January = 1705320000s;
    constexpr auto July = January + 182 * 24h;
    // Dublin's zone data can describe winter as the exception and summer as standard, so the
    // daylight flag alone would give the wrong answer there. In Sydney January is summer, hence 11
    // hours against 10.
    const struct {
        const char* Zone;
        std::chrono::seconds Moment, Offset, Standard;
    } cases[] = {
        {"Europe/Berlin", January, 1h, 1h},      {"Europe/Berlin", July, 2h, 1h},
        {"Europe/Dublin", January, 0h, 0h},      {"Europe/Dublin", July, 1h, 0h},
        {"Australia/Sydney", January, 11h, 10h}, {"Asia/Kolkata", July, 330min, 330min},
    };
    for (const auto& [zone, moment, offset, standard] : cases) {
        platform::SetTimeZone(zone);
        const auto clock = platform::WallClockAt(moment);
        EXPECT_EQ(clock.Offset.count(), offset.count()) << zone;
        EXPECT_EQ(clock.StandardOffset.count(), standard.count()) << zone;
    }
}

TEST_F(TimeZone, ALocalTimeAheadIsReadWithTheOffsetOfItsOwnMoment) {
    constexpr std::chrono::sys_seconds BeforeSpring{1711845000s};  // 2024-03-31 00:30 UTC, 01:30 in Berlin
    platform::SetTimeZone("Europe/Berlin");
    EXPECT_EQ(xtime::LocalAt(BeforeSpring).Format("%Y.%m.%d %H:%M"), "2024.03.31 01:30");
    EXPECT_EQ(xtime::LocalAt(BeforeSpring + 1h).Format("%Y.%m.%d %H:%M"), "2024.03.31 03:30");
    // A week later, 00:30 UTC is 02:30, because summer time applies by then, whatever the offset
    // is now.
    EXPECT_EQ(xtime::LocalAt(BeforeSpring + 7 * 24h).Format("%H:%M"), "02:30");
    xtime::IgnoreDaylightSaving = true;
    // 01:30 UTC plus the standard hour, a local time that Berlin's clocks skip that night.
    EXPECT_EQ(xtime::LocalAt(BeforeSpring + 1h).Format("%H:%M"), "02:30");
}

TEST_F(TimeZone, NowFollowsTheZoneUnlessDaylightSavingIsIgnored) {
    // One of these two has its summer now, whenever the test runs.
    platform::SetTimeZone("AAA3:30BBB,J1,J220");
    if (!xtime::IsDaylightSaving())
        platform::SetTimeZone("AAA3:30BBB,J200,J20");
    ASSERT_TRUE(xtime::IsDaylightSaving());

    // Elapsed time is measured against local now, so UTC appears 150 minutes ahead. POSIX zone
    // texts count westwards: 3:30 means UTC-3:30, and summer adds an hour.
    EXPECT_NEAR(xtime::UtcNow().ElapsedSeconds(), -150 * 60, 100);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(xtime::Now().Format("%z"), "-02:30");

    xtime::IgnoreDaylightSaving = true;
    EXPECT_NEAR(xtime::UtcNow().ElapsedSeconds(), -210 * 60, 100);
    EXPECT_EQ(xtime::Now().Format("%z"), "-03:30");

    platform::SetTimeZone("UTC0");
    EXPECT_EQ(xtime::Now().Format("%z"), "+00:00");
}

}  // namespace
}  // namespace orvan
