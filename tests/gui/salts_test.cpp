#include "gui/salts.h"

#include <gtest/gtest.h>

namespace orvan {
namespace {

TEST(Salts, AreLimitedInNumberSizeAndAge) {
    const platform::TClock::time_point start;
    TSalts salts;
    for (size_t token = 0; token <= TSalts::MaxCount; ++token)
        salts.PutSalt(std::to_string(token), {"first", ""}, start);
    salts.PutSalt("5", {"second", ""}, start + 1min);
    EXPECT_FALSE(salts.TakeSalt("0", start));
    EXPECT_TRUE(salts.TakeSalt("1", start));

    const std::string tooLong(TSalts::MaxTextSize + 1, 'x');
    salts.PutSalt(tooLong, {"salt", ""}, start);
    salts.PutSalt("2", {"salt", tooLong}, start);
    salts.PutSalt("", {"salt", ""}, start);
    for (const std::string& token : {tooLong, std::string("2"), std::string()})
        EXPECT_FALSE(salts.TakeSalt(token, start));

    EXPECT_FALSE(salts.TakeSalt("3", start + TSalts::Lifetime));
    EXPECT_EQ(salts.TakeSalt("5", start + TSalts::Lifetime).value().Salt, "second");
}

}  // namespace
}  // namespace orvan
