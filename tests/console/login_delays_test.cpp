/*
 * Checks how failed logins slow down further tries. Fail records a failure for the account and for
 * the address, GetWait and Begin tell what is left of the wait, and Succeed clears the account.
 * The tests pass in every moment themselves, so nothing sleeps.
 */
#include "console/login_delays.h"

#include <gtest/gtest.h>

namespace orvan {
namespace {

using TTime = TLoginDelays::TTime;

TEST(LoginDelays, GrowWithEachFailureOfTheAccountOrTheAddressUpToHalfAMinute) {
    TLoginDelays delays;
    TTime now;
    for (const auto expected : {1s, 2s, 4s, 8s, 16s, 30s, 30s}) {
        // The wait is over at exactly its end, and the doubling stops at 30 s. The spelling
        // differs between the calls because accounts ignore case.
        EXPECT_EQ(delays.GetWait("support", "10.0.0.1", now), 0ms);
        EXPECT_EQ(delays.Fail("Support", "10.0.0.1", now), expected);
        EXPECT_EQ(delays.GetWait("support", "10.0.0.1", now), expected);
        now += expected;
    }
    // The loop moved now to the end of the last 30 s wait, so ten seconds earlier ten are left.
    EXPECT_EQ(delays.GetWait("support", "10.0.0.1", now - 10s), 10s);

    // The account waits from elsewhere, and so does anyone from that address.
    EXPECT_EQ(delays.GetWait("SUPPORT", "10.0.0.2", now - 1s), 1s);
    EXPECT_EQ(delays.GetWait("reception", "10.0.0.1", now - 1s), 1s);
    EXPECT_EQ(delays.GetWait("reception", "10.0.0.2", now - 1s), 0ms);
    EXPECT_EQ(delays.Fail("", "10.0.0.3", now), 1s) << "a name that nobody has counts only the address";
    EXPECT_EQ(delays.GetWait("", "10.0.0.2", now), 0ms);

    delays.Succeed("support", "10.0.0.1");
    // The account's count starts afresh after the success, and this address had no failure of its
    // own. Without that the wait would be 30 s again.
    EXPECT_EQ(delays.Fail("support", "10.0.0.2", now), 1s);
    EXPECT_EQ(delays.Fail("support", "10.0.0.5", now + TLoginDelays::Memory + 1s), 1s) << "forgotten";
}

TEST(LoginDelays, OneTryOfAnAccountFromAnAddressIsCheckedInEachWait) {
    TLoginDelays delays;
    const TTime now;
    using TTry = TLoginDelays::TTry;
    // Begin has an effect: it uses up the one checked try of this account and address, so the
    // order of the cases matters. At 300 ms the owner is checked, at 400 ms no longer.
    const auto expect = [&](const char* account, const char* address, TTime at, TTry expected, const char* what) {
        const TTry got = delays.Begin(account, address, at);
        EXPECT_EQ(std::pair(got.Wait, got.Checked), std::pair(expected.Wait, expected.Checked)) << what;
    };
    expect("support", "10.0.0.9", now, {0ms, true}, "no failure yet");
    expect("support", "10.0.0.9", now, {0ms, true}, "nor any wait");

    EXPECT_EQ(delays.Fail("support", "10.0.0.9", now), 1s);
    const struct {
        const char* Account;
        const char* Address;
        platform::TTimeout At;
        TTry Expected;
        const char* What;
    } cases[] = {
        {"support", "10.0.0.9", 100ms, {900ms, false}, "the stranger's next guess, on another connection"},
        {"SUPPORT", "10.0.0.9", 200ms, {800ms, false}, "in any spelling"},
        {"support", "10.0.0.1", 300ms, {700ms, true}, "the owner from elsewhere"},
        {"support", "10.0.0.1", 400ms, {600ms, false}, "but once in the wait"},
        {"reception", "10.0.0.9", 500ms, {500ms, true}, "another account from the stranger's address"},
        {"", "10.0.0.9", 500ms, {500ms, true}, "a name that nobody has"},
        {"support", "10.0.0.9", 1s, {0ms, true}, "the wait is over"},
    };
    for (const auto& example : cases)
        expect(example.Account, example.Address, now + example.At, example.Expected, example.What);

    // A checked failure during the wait holds the next guess for as long as it lengthens the wait.
    EXPECT_EQ(delays.Fail("support", "10.0.0.9", now + 1s), 2s);
    expect("support", "10.0.0.9", now + 2500ms, {500ms, false}, "the second wait");
    delays.Succeed("support", "10.0.0.1");
    expect("support", "10.0.0.9", now + 2500ms, {500ms, false},
           "the owner's success frees the account, not the stranger");
    expect("support", "10.0.0.2", now + 2500ms, {0ms, true}, "from elsewhere the account waits no more");
}

TEST(LoginDelays, AStrangerWithManyAddressesFillsNoMemoryAndFreesNoAccount) {
    TLoginDelays delays;
    const TTime now;
    delays.Fail("support", "10.0.0.1", now);
    // Twice the limit must force records out. These are a minute older than the account's, which
    // has to survive; asking from "elsewhere" makes sure that the answer comes from the account
    // alone.
    for (size_t address = 0; address < 2 * TLoginDelays::MaxRecords; ++address)
        delays.Fail("", "addr " + std::to_string(address), now - 1min);
    EXPECT_EQ(delays.GetWait("support", "elsewhere", now), 1s);
}

}  // namespace
}  // namespace orvan
