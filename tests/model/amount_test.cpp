/*
 * Checks decimal amounts: reading, printing, rounding, comparing and calculating. An amount
 * carries a number of decimals next to its value, and printing, comparing and the test for zero
 * work at those decimals. Amounts from text hold exact digits as long as these fit, while those
 * from a double or a division hold a double. Rounding must give the same result for both, namely
 * that of printf for the nearest double.
 */
#include "model/amount.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <tuple>

namespace orvan {
namespace {

TEST(Amount, KeepsTheDecimalsOfItsText) {
    // The lenient constructor reads as far as the text makes sense: "1.234,56" ends at the second
    // separator and "1e5" at the letter. Text without a leading number gives 0, and so do 400
    // digits, which exceed even a double.
    const std::pair<std::string, const char*> cases[] = {
        {"12,50", "12.50"},   {"  -12.5 ", "-12.5"}, {"+7", "7"},  {",5", "0.5"},     {"5,", "5"},
        {"3,10 EUR", "3.10"}, {"1.234,56", "1.234"}, {"1e5", "1"}, {"-0,00", "0.00"}, {"", "0"},
        {"nan", "0"},         {"-inf", "0"},         {"- 5", "0"}, {".", "0"},        {std::string(400, '9'), "0"},
    };
    for (const auto& [text, formatted] : cases)
        EXPECT_EQ(TAmount(text).Format(), formatted) << text;
    EXPECT_EQ(TAmount("-12.50").Format(true), "-12,50");
    EXPECT_EQ(TAmount::FromDigits("-1250", 2).Format(), "-12.50");
    // 309 digits before the point, the point and two decimals: no fixed buffer of a usual size may
    // cut this.
    EXPECT_EQ(TAmount(1e308, 2).Format().size(), 312u);
}

// Unlike the constructor, Parse refuses a text with anything left over. Empty or blank text is
// still zero, not an error.
TEST(Amount, FromOutsideOnlyAWholeAndExactTextIsAnAmount) {
    constexpr const char* Refused = nullptr;
    // 90071992547409,93 is 2^53 + 1 hundredths, the first whole number a double cannot hold, so it
    // is refused, while 15 digits pass wherever the separator stands.
    const std::pair<std::string_view, const char*> cases[] = {
        {" 12,50\r\n", "12.50"},
        {"-0,5", "-0.5"},
        {"+7", "7"},
        {"", "0"},
        {" ", "0"},
        {"999999999999999", "999999999999999"},
        {"9999999999999,99", "9999999999999.99"},
        {"0,000000000000001", "0.000000000000001"},
        {"1.234,56", Refused},
        {"1e2", Refused},
        {"12abc", Refused},
        {"3,10 EUR", Refused},
        {"- 5", Refused},
        {".", Refused},
        {"nan", Refused},
        {"99999999999999999999,00", Refused},
        {"90071992547409,93", Refused},
        {"1,0000000000000000", Refused},
    };
    for (const auto& [text, formatted] : cases) {
        const auto amount = TAmount::Parse(text);
        EXPECT_EQ(amount ? amount->Format() : xstring("refused"), formatted ? formatted : "refused") << text;
    }
}

TEST(Amount, RoundsTheBinaryValueAsPrintfDoes) {
    // 0.125 and 0.375 are exact in binary and thus true ties, which go to the even digit: 0.12 and
    // 0.38. The double for 2.675 lies just below it, so it gives 2.67.
    EXPECT_EQ(TAmount(0.125, 2).Format(), "0.12");
    EXPECT_EQ(TAmount(0.375, 2).Format(), "0.38");
    EXPECT_EQ(TAmount(2.675, 2).Format(), "2.67");
    EXPECT_EQ(TAmount(2.675, 2).Rounded().ToDouble(), 2.67);
    EXPECT_EQ(TAmount(-0.004, 2).Format(), "0.00");
    // Zero is judged at the amount's decimals: -0.004 vanishes at two but not at three.
    EXPECT_TRUE(TAmount(-0.004, 2).IsZero());
    EXPECT_FALSE(TAmount(-0.004, 3).IsZero());
}

TEST(Amount, AQuotientKeepsItsFullValue) {
    const TAmount factor = TAmount("10") / TAmount("30,00");
    EXPECT_EQ(factor.Format(), "0.33");
    // The factor prints as 0.33 but holds 0.3333..., as otherwise this would be 99.00.
    EXPECT_EQ((TAmount("300") * factor).Format(), "100.00");
}

TEST(Amount, IsNotDividedByAmountsThatCancelOut) {
    // In doubles this leaves about 5.6e-17 instead of zero.
    const TAmount rest = TAmount(0.10, 2) + TAmount(0.20, 2) - TAmount(0.30, 2);
    ASSERT_NE(rest.ToDouble(), 0);
    // A divisor that is zero at its decimals leaves the dividend as it is, with its own single
    // decimal. A real division would give about 9e16.
    EXPECT_EQ((TAmount("5,0") / rest).Format(), "5.0");
}

TEST(Amount, ComparesAtTheLargerNumberOfDecimals) {
    EXPECT_TRUE(TAmount("0,1") + TAmount("0,2") == TAmount("0,30"));
    // At two decimals both are 1.00. One side with three decimals is enough to tell them apart.
    EXPECT_FALSE(TAmount(1.001, 2) < TAmount(1.004, 2));
    EXPECT_TRUE(TAmount(1.001, 2) < TAmount(1.004, 3));
    EXPECT_TRUE(TAmount("-2").SameSign(TAmount("-0,01")));
    EXPECT_FALSE(TAmount("-2").SameSign(TAmount("-0,00")));
}

TEST(Amount, AmountsReadFromTextAddUpToTheVeryCent) {
    // The items have 14 digits each, so a running sum of doubles could drift by a cent at this
    // size.
    const char* const items[] = {"809470622820,31", "553376952142,43", "816795634811,93", "708393883551,80",
                                 "713607454175,78", "803124489002,27", "617014338871,31", "765938476472,56",
                                 "693626991055,31", "714680494479,81", "824623061460,81", "822212008261,46"};
    const TAmount paid = *TAmount::Parse("8842864407105,78");
    TAmount sum;
    for (const char* item : items)
        sum += *TAmount::Parse(item);
    EXPECT_EQ(sum.Format(true), "8842864407105,78");
    EXPECT_TRUE(sum == paid);
    EXPECT_TRUE((sum - paid).IsZero());
    EXPECT_FALSE(sum < paid || paid < sum);
    EXPECT_TRUE(paid < sum + TAmount("0,01"));
    EXPECT_EQ((paid - sum - TAmount("0,01")).Format(true), "-0,01");

    // The way back, with the constructor instead of Parse: both must read the same exact digits.
    TAmount change = paid;
    for (const char* item : items)
        change -= TAmount(item);
    EXPECT_TRUE(change.IsExact());
    EXPECT_EQ(change.Format(), "0.00");
}

TEST(Amount, ExactValuesRoundAsTheirNearestDoubleAndStayExactThroughProducts) {
    // The double nearest to 2.675 lies below it and the one nearest to 2.665 above, so both give
    // 2.67. 2.5 and 3.5 are true ties and go to the even 2 and 4. A product prints with the larger
    // number of decimals, but 1.25 * 1.5 keeps its full 1.875.
    const std::tuple<TAmount, std::string> cases[] = {
        {TAmount("2,675").WithDecimals(2), "2.67"},
        {TAmount("2,665").WithDecimals(2), "2.67"},
        {TAmount("-2,665").WithDecimals(2), "-2.67"},
        {TAmount("0,005").WithDecimals(2), "0.01"},
        {TAmount("2,5").WithDecimals(0), "2"},
        {TAmount("3,5").WithDecimals(0), "4"},
        {TAmount("-0,004").WithDecimals(2), "0.00"},
        {TAmount("12").WithDecimals(2), "12.00"},
        {TAmount("1,25") * TAmount("1,5"), "1.88"},
        {TAmount("999999999999,99") * TAmount(1000), "999999999999990.00"},
        {TAmount::FromDigits("123456789012345", 2), "1234567890123.45"},
        {TAmount(std::string(30, '9') + ",99"), std::string(30, '9') + ".99"},
    };
    for (const auto& [amount, formatted] : cases)
        EXPECT_EQ(amount.Format(), formatted);
    EXPECT_FALSE(TAmount("0,005").WithDecimals(2).IsZero());
    EXPECT_TRUE(TAmount("0,004").WithDecimals(2).IsZero());
    EXPECT_TRUE((TAmount("1,25") * TAmount("1,5")).IsExact());
    EXPECT_FALSE((TAmount("1") / TAmount("3")).IsExact());
    // Rounding replaces the quotient's double by the digits it prints, which are exact again.
    EXPECT_TRUE((TAmount("1") / TAmount("3")).Rounded().IsExact());
}

// Every tie of these decimals, against the C library itself: what peers and earlier bookings made of these amounts.
TEST(Amount, TiesRoundAsPrintfRoundsTheNearestDouble) {
    const struct {
        int Whole;
        int Decimals;
    } ranges[] = {{1000, 2}, {3, 0}, {10, 1}, {1, 3}};
    for (const auto& [whole, decimals] : ranges) {
        const int64_t steps = whole * static_cast<int64_t>(std::pow(10, decimals + 1));
        // Units of one decimal more than is kept, ending in 5: with two decimals, 2675 stands for
        // 2.675, halfway between 2.67 and 2.68.
        for (int64_t step = 5; step < steps; step += 10) {
            for (const int64_t units : {step, -step}) {
                const TAmount amount = TAmount::FromDigits(std::to_string(units), decimals + 1).WithDecimals(decimals);
                std::array<char, 64> printed{};
                std::snprintf(printed.data(), printed.size(), "%.*f", decimals, amount.ToDouble());
                std::string expected = printed.data();
                const bool zero = expected.find_first_not_of("-0.") == std::string::npos;
                if (zero && expected.starts_with('-'))
                    expected.erase(0, 1);  // zero never carries a sign
                ASSERT_EQ(amount.Format(), expected) << units;
                ASSERT_EQ(amount.IsZero(), zero) << units;
            }
        }
    }
    // Where no decimal is lost, or the double holds too few digits, the exact digits stand.
    EXPECT_EQ(TAmount("0,1").WithDecimals(20).Format(), "0.10000000000000000000");
    // The digit before the 5 decides, as the tie goes to the even one: ,995 rounds up and carries
    // through all 30 nines, while ,985 stays at ,98.
    EXPECT_EQ(TAmount(std::string(30, '9') + ",995").WithDecimals(2).Format(), "1" + std::string(30, '0') + ".00");
    EXPECT_EQ(TAmount(std::string(30, '9') + ",985").WithDecimals(2).Format(), std::string(30, '9') + ".98");
    // Sums stay exact, and only their text is rounded.
    TAmount sum;
    // Rounding each item first would make it 0.01 and the sum 10.00.
    for (int i = 0; i < 1000; ++i)
        sum += TAmount("0,005");
    EXPECT_EQ(sum.WithDecimals(2).Format(), "5.00");
}

// Beyond 38 digits or 36 decimals an amount holds a double; the edges must neither overflow nor lose the value.
TEST(Amount, BeyondTheExactRangeAnAmountHoldsTheNearestDouble) {
    const std::string nines(38, '9');
    const TAmount largest(nines);
    const TAmount smallestStep("0," + std::string(35, '0') + "1");
    const TAmount huge(std::numeric_limits<uint64_t>::max());
    // The smallest step has 36 decimals, so adding 99 takes all 38 digits and adding 999 one too
    // many. The square of the lowest int64_t is 2^126, which still fits, while that of the largest
    // uint64_t does not.
    const struct {
        TAmount Amount;
        bool Exact;
        double Value;
    } cases[] = {
        {largest, true, 1e38},
        {-largest, true, -1e38},
        {largest - TAmount(1), true, 1e38},
        {largest + TAmount(1), false, 1e38},
        {-largest - TAmount(1), false, -1e38},
        {largest * TAmount(-1), true, -1e38},
        {largest * TAmount(2), false, 2e38},
        {huge * huge, false, 3.402823669209385e38},
        {TAmount(std::numeric_limits<int64_t>::min()) * TAmount(std::numeric_limits<int64_t>::min()), true,
         8.507059173023462e37},
        {TAmount(nines + "9"), false, 1e39},
        {smallestStep, true, 1e-36},
        {smallestStep * TAmount("0,1"), false, 1e-37},
        {smallestStep + TAmount(99), true, 99},
        {smallestStep + TAmount(999), false, 999},
        {TAmount("0," + std::string(36, '0') + "5"), false, 5e-37},
    };
    for (const auto& [amount, exact, value] : cases) {
        EXPECT_EQ(amount.IsExact(), exact) << value;
        EXPECT_DOUBLE_EQ(amount.ToDouble(), value);
    }
    EXPECT_EQ(smallestStep.WithDecimals(0).Format(), "0");
    // 40 decimals exceed the exact range, but 1.5 is exact as a double too, so only zeros follow.
    EXPECT_EQ(TAmount("-1,5").WithDecimals(40).Format(), "-1." + std::string(1, '5') + std::string(39, '0'));
    // As doubles both would be 1e38 and equal, so the comparison must use the digits.
    EXPECT_TRUE(largest - TAmount(1) < largest);
}

}  // namespace
}  // namespace orvan
