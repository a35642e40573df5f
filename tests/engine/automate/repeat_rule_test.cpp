/*
 * Pins down which outcome a status or fault code is sorted into, and how long to wait before the
 * next try. The table loops stream their input into the assertion, so that a failing row names
 * itself. Pauses for failures are compared exactly, while those for Busy are held between bounds.
 */
#include "engine/automate/repeat_rule.h"

#include <gtest/gtest.h>

#include <tuple>

namespace orvan {
namespace {

using enum TRequestOutcome;

TEST(RepeatRule, WhatCameOfARequest) {
    const std::tuple<int, TRequestOutcome> statuses[] = {{200, Reply},  {503, NotCarriedOut}, {500, Failed},
                                                         {204, Failed}, {404, Failed},        {502, Failed}};
    for (const auto& [status, outcome] : statuses)
        EXPECT_EQ(ClassifyStatus(status), outcome) << status;

    // Busy covers 99990 to 99999, both ends included, as the neighbours 99989 and 100000 show. A
    // leading space is tolerated, but a trailing letter makes it an ordinary Reply.
    const std::tuple<std::string_view, TRequestOutcome> codes[] = {
        {"99990", Busy}, {"99999", Busy},   {" 99995", Busy},  {"99989", Reply}, {"100000", Reply},
        {"", Reply},     {"Client", Reply}, {"99990x", Reply}, {"17", Reply}};
    for (const auto& [code, outcome] : codes)
        EXPECT_EQ(ClassifyFaultCode(code), outcome) << code;
}

TEST(RepeatRule, EveryPauseGrowsToTheOneCeiling) {
    // Try n waits 2^(n-1) seconds: try 6 gives 32 s, while try 7 would give 64 s and is cut to 60
    // s. The millionth try shows that the doubling must not overflow.
    const std::tuple<int, platform::TTimeout> tries[] = {{1, 1s},  {2, 2s},  {3, 4s},   {6, 32s},
                                                         {7, 60s}, {8, 60s}, {40, 60s}, {1'000'000, 60s}};
    for (const auto& [count, pause] : tries) {
        EXPECT_EQ(RepeatPause(Failed, count), pause) << count;
        EXPECT_EQ(RepeatPause(NotCarriedOut, count), pause) << count;
    }
    // A step of the program's own that keeps failing starts sooner, but is no loop either.
    const std::tuple<int, platform::TTimeout> retries[] = {{1, 100ms},    {2, 200ms}, {4, 800ms},
                                                           {10, 51200ms}, {11, 60s},  {1'000'000, 60s}};
    // The doubling starts at 100 ms: try 10 gives 51.2 s, and try 11 would give 102.4 s and is
    // cut.
    for (const auto& [count, pause] : retries)
        EXPECT_EQ(LocalRetryPause(count), pause) << count;
    // The PMS asks to be left alone the longer, the higher its code, but never beyond the ceiling.
    for (int tries = 1; tries <= 3; ++tries) {
        const platform::TTimeout first = RepeatPause(Busy, tries, 99990);
        EXPECT_GE(first, 5s);
        EXPECT_LT(first, 35s);
        EXPECT_GE(RepeatPause(Busy, tries, 99991), 10s);
        EXPECT_GE(RepeatPause(Busy, tries, 99999), 50s);
        EXPECT_LE(RepeatPause(Busy, tries, 99999), LongestRepeatPause);
    }
}

}  // namespace
}  // namespace orvan
