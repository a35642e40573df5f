/*
 * Checks the limits of the salt store: its total size, the share of one client, the length of
 * texts and the age of an entry. The tests pass the time in with each call, so nothing has to
 * wait.
 */
#include "gui/salts.h"

#include <gtest/gtest.h>

namespace orvan {
namespace {

TEST(Salts, AreLimitedInNumberSizeAndAge) {
    const platform::TClock::time_point start;
    TSalts salts;
    salts.PutSalt("page", {"own", ""}, "10.0.0.1", start);
    // This puts one entry more than the whole store may hold, all from one client.
    for (size_t token = 0; token <= TSalts::MaxCount; ++token)
        salts.PutSalt(std::to_string(token), {"first", ""}, "10.0.0.2", start);
    salts.PutSalt("1000", {"second", ""}, "10.0.0.2", start + 1min);
    EXPECT_EQ(salts.TakeSalt("page", start).value().Salt, "own") << "a stranger's flood pushed it out";
    // Of the tokens 0 to MaxCount the last MaxPerClient remain, so this is the newest one pushed
    // out.
    EXPECT_FALSE(salts.TakeSalt(std::to_string(TSalts::MaxCount - TSalts::MaxPerClient), start));
    EXPECT_TRUE(salts.TakeSalt(std::to_string(TSalts::MaxCount - 1), start));

    const std::string tooLong(TSalts::MaxTextSize + 1, 'x');
    salts.PutSalt(tooLong, {"salt", ""}, "10.0.0.1", start);
    salts.PutSalt("2", {"salt", tooLong}, "10.0.0.1", start);
    salts.PutSalt("", {"salt", ""}, "10.0.0.1", start);
    for (const std::string& token : {tooLong, std::string("2"), std::string()})
        EXPECT_FALSE(salts.TakeSalt(token, start));

    EXPECT_FALSE(salts.TakeSalt("998", start + TSalts::Lifetime));
    // Putting a token again replaces its salt and starts its lifetime anew, here one minute later
    // than the rest.
    EXPECT_EQ(salts.TakeSalt("1000", start + TSalts::Lifetime).value().Salt, "second");
}

TEST(Salts, AFullStoreMakesRoomAtTheClientThatHoldsTheMost) {
    const platform::TClock::time_point start;
    TSalts salts;
    EXPECT_TRUE(salts.PutSalt("own", {"salt", ""}, "owner", start));
    // With "own" this makes exactly MaxCount entries, so the next put has to push one out.
    for (size_t token = 1; token < TSalts::MaxCount; ++token)
        EXPECT_TRUE(salts.PutSalt(std::to_string(token), {"salt", ""}, std::to_string(token % 100), start));
    EXPECT_TRUE(salts.PutSalt("new", {"salt", ""}, "elsewhere", start));
    // Client "1" is down to nine after the put before, so now client "2" is the first with ten.
    EXPECT_TRUE(salts.PutSalt("another", {"salt", ""}, "elsewhere", start));
    // Clients "1" to "99" hold ten each, "0" nine: the first two of those with ten give way, the oldest of each.
    EXPECT_FALSE(salts.TakeSalt("1", start));
    EXPECT_FALSE(salts.TakeSalt("2", start));
    for (const char* token : {"own", "new", "another", "3", "100", "101", "999"})
        EXPECT_TRUE(salts.TakeSalt(token, start)) << token;

    EXPECT_FALSE(salts.PutSalt("", {"salt", ""}, "owner", start)) << "a salt that is not kept";
    EXPECT_FALSE(salts.PutSalt("long", {"salt", std::string(TSalts::MaxTextSize + 1, 'x')}, "owner", start));
}

}  // namespace
}  // namespace orvan
