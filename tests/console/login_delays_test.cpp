#include "console/login_delays.h"

#include <gtest/gtest.h>

namespace orvan {
namespace {

using TTime = TLoginDelays::TTime;

TEST(LoginDelays, GrowWithEachFailureOfTheAccountOrTheAddressUpToHalfAMinute) {
    TLoginDelays delays;
    TTime now;
    for (const auto expected : {1s, 2s, 4s, 8s, 16s, 30s, 30s}) {
        EXPECT_EQ(delays.GetWait("support", "10.0.0.1", now), 0ms);
        EXPECT_EQ(delays.Fail("Support", "10.0.0.1", now), expected);
        EXPECT_EQ(delays.GetWait("support", "10.0.0.1", now), expected);
        now += expected;
    }
    EXPECT_EQ(delays.GetWait("support", "10.0.0.1", now - 10s), 10s);

    // The account waits from elsewhere, and so does anyone from that address.
    EXPECT_EQ(delays.GetWait("SUPPORT", "10.0.0.2", now - 1s), 1s);
    EXPECT_EQ(delays.GetWait("reception", "10.0.0.1", now - 1s), 1s);
    EXPECT_EQ(delays.GetWait("reception", "10.0.0.2", now - 1s), 0ms);
    EXPECT_EQ(delays.Fail("", "10.0.0.3", now), 1s) << "a name that nobody has counts only the address";
    EXPECT_EQ(delays.GetWait("", "10.0.0.2", now), 0ms);

    delays.Succeed("support", "10.0.0.1");
    EXPECT_EQ(delays.Fail("support", "10.0.0.2", now), 1s);
    EXPECT_EQ(delays.Fail("support", "10.0.0.5", now + TLoginDelays::Memory + 1s), 1s) << "forgotten";
}

TEST(LoginDelays, OnlyTheFirstTryOfAWaitIsNoted) {
    TLoginDelays delays;
    const TTime now;
    EXPECT_FALSE(delays.NoteEarlyTry("support", "10.0.0.1", now)) << "no wait";
    delays.Fail("support", "10.0.0.9", now);
    EXPECT_TRUE(delays.NoteEarlyTry("support", "10.0.0.1", now));
    EXPECT_FALSE(delays.NoteEarlyTry("SUPPORT", "10.0.0.2", now + 500ms));
    EXPECT_TRUE(delays.NoteEarlyTry("", "10.0.0.9", now + 500ms)) << "the address waits on its own";

    // A stranger who goes on failing keeps the wait going; it is noted again once the part already noted is over.
    EXPECT_EQ(delays.Fail("support", "10.0.0.9", now + 500ms), 2s);
    EXPECT_FALSE(delays.NoteEarlyTry("support", "10.0.0.1", now + 900ms));
    EXPECT_TRUE(delays.NoteEarlyTry("support", "10.0.0.1", now + 1s));
    EXPECT_FALSE(delays.NoteEarlyTry("support", "10.0.0.1", now + 2s));
    EXPECT_FALSE(delays.NoteEarlyTry("support", "10.0.0.1", now + 2500ms)) << "over";
}

TEST(LoginDelays, AStrangerWithManyAddressesFillsNoMemoryAndFreesNoAccount) {
    TLoginDelays delays;
    const TTime now;
    delays.Fail("support", "10.0.0.1", now);
    for (size_t address = 0; address < 2 * TLoginDelays::MaxRecords; ++address)
        delays.Fail("", "addr " + std::to_string(address), now - 1min);
    EXPECT_EQ(delays.GetWait("support", "elsewhere", now), 1s);
}

}  // namespace
}  // namespace orvan
