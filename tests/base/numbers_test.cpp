/*
 * Checks the functions that read numbers from text, which differ in what they do with overflow,
 * leftover characters and missing digits. Tables put the same text through two readers side by
 * side to fix those differences. The last tests cover other bases and formatted output.
 */
#include "base/text/numbers.h"

#include <gtest/gtest.h>

#include "base/text/xstring.h"

namespace orvan {
namespace {

TEST(Numbers, OneReaderWrapsAndTheOtherSaturates) {
    // ToNumber keeps the low 32 bits, so 2147483648 turns into INT32_MIN and 2^64 + 1 into 1,
    // while StringToNumber stops at the nearest limit. They also skip different characters: the
    // first takes "\b" as blank, the second "\f".
    const struct {
        const char* Text;
        int32_t Wrapped;
        int32_t Saturated;
    } cases[] = {
        {" \t-42abc", -42, -42},
        {"+7", 7, 7},
        {"- 7", 0, 0},
        {"", 0, 0},
        {"\f5", 0, 5},
        {"\b5", 5, 0},
        {"2147483647", INT32_MAX, INT32_MAX},
        {"2147483648", INT32_MIN, INT32_MAX},
        {"-2147483648", INT32_MIN, INT32_MIN},
        {"-2147483649", INT32_MAX, INT32_MIN},
        {"18446744073709551617", 1, INT32_MAX},
    };
    for (const auto& [text, wrapped, saturated] : cases) {
        EXPECT_EQ(ToNumber<int32_t>(text), wrapped) << text;
        EXPECT_EQ(StringToNumber<int32_t>(text), saturated) << text;
    }
    EXPECT_EQ(ToNumber<int64_t>("9223372036854775808"), INT64_MIN);
    EXPECT_EQ(StringToNumber<int64_t>("9223372036854775808"), INT64_MAX);
    EXPECT_EQ(ToNumber<uint32_t>("-1"), UINT32_MAX);
    // A minus sign is accepted for an unsigned type and wraps, 2^32 - 5 here, but a value too
    // large for the type gives the maximum.
    EXPECT_EQ(StringToNumber<uint32_t>("-5"), 4294967291U);
    EXPECT_EQ(StringToNumber<uint32_t>("-99999999999"), UINT32_MAX);
    EXPECT_EQ(StringToNumber<int64_t>(nullptr), 0);
}

TEST(Numbers, AWholeNumberHasNoRestAndFitsItsType) {
    // A typed empty optional, so that the conditions of "refused" and a number share one type in
    // the table.
    constexpr std::optional<uint32_t> Refused;
    const struct {
        const char* Text;
        std::optional<uint32_t> Unsigned;
        std::optional<int32_t> Signed;
    } cases[] = {
        {" 42\r\n", 42, 42},
        {"+7", 7, 7},
        {"-0", 0, 0},
        {"", 0, 0},
        {"  ", 0, 0},
        {"-3", Refused, -3},
        {"12abc", Refused, std::nullopt},
        {"1 2", Refused, std::nullopt},
        {"1.5", Refused, std::nullopt},
        {"+", Refused, std::nullopt},
        {"abc", Refused, std::nullopt},
        {"\f5", Refused, std::nullopt},
        {"2147483648", 2147483648u, std::nullopt},
        {"-2147483648", Refused, INT32_MIN},
        {"4294967295", UINT32_MAX, std::nullopt},
        {"4294967297", Refused, std::nullopt},
        {"99999999999999999999999", Refused, std::nullopt},
    };
    for (const auto& [text, unsignedNumber, signedNumber] : cases) {
        EXPECT_EQ(ReadWholeNumber<uint32_t>(text), unsignedNumber) << text;
        EXPECT_EQ(ReadWholeNumber<int32_t>(text), signedNumber) << text;
    }
    EXPECT_EQ(ReadWholeNumber<uint16_t>("65536"), std::nullopt);
    EXPECT_EQ(ReadWholeNumber<int64_t>("9223372036854775808"), std::nullopt);
    // The second argument replaces the 0 that a blank text would give.
    EXPECT_EQ(ReadWholeNumber<int>(" ", std::nullopt), std::nullopt);
    // No number at all gives 0, but one that does not fit is refused.
    EXPECT_EQ(ReadNumberIfAny<uint32_t>(" abc"), 0u);
    EXPECT_EQ(ReadNumberIfAny<uint32_t>("-1"), std::nullopt);
    // Values up to UINT32_MAX are taken by their bit pattern, so 4294967295 is -1. 4294967307 is
    // 2^32 + 11 and is refused rather than read as 11.
    EXPECT_EQ(ReadInt32("4294967295"), -1);
    EXPECT_EQ(ReadInt32("-2147483648"), INT32_MIN);
    EXPECT_EQ(ReadInt32("4294967307"), std::nullopt);
    EXPECT_EQ(ReadInt32("-2147483649"), std::nullopt);
    EXPECT_EQ(ReadInt32("x"), 0);
    EXPECT_TRUE(HoldsNoNumber(" abc"));
    EXPECT_FALSE(HoldsNoNumber("-12abc"));
}

TEST(Numbers, AFieldThatIsGivenMustReadWhole) {
    constexpr std::optional<uint32_t> Refused;
    // Only a truly empty field gets the default. A single blank is refused, whereas
    // ReadWholeNumber reads it as 0.
    const std::pair<const char*, std::optional<uint32_t>> cases[] = {
        {"", 0u},       {"7", 7u},       {" 7 ", 7u},     {"abc", Refused}, {"true", Refused},       {"Y", Refused},
        {" ", Refused}, {"5x", Refused}, {"-5", Refused}, {"1.0", Refused}, {"4294967296", Refused},
    };
    for (const auto& [text, number] : cases)
        EXPECT_EQ(ReadNumberIfGiven<uint32_t>(text), number) << '"' << text << '"';
    EXPECT_EQ(ReadNumberIfGiven<int32_t>("-5"), -5);
    EXPECT_EQ(ReadNumberIfGiven<int32_t>("", 3), 3);
}

TEST(Numbers, OnlyANumberOtherThanZeroIsTrue) {
    // 256 has a zero low byte, so narrowing to eight bits before the comparison with zero would
    // make it false.
    for (const char* text : {"10", "-1", "256"})
        EXPECT_TRUE(ToNumber<bool>(text)) << text;
    for (const char* text : {"00", "true", ""})
        EXPECT_FALSE(ToNumber<bool>(text)) << text;
}

TEST(Numbers, TellsWhereReadingStoppedOrFallsBack) {
    // Leading blanks and a sign are passed even when no digit follows, so "+x" stops at "x".
    for (const auto& [text, rest] : {std::pair<xstring, xstring>{"  -42abc", "abc"}, {"+x", "x"}, {" abc", "abc"}}) {
        const char* end = nullptr;
        text.ToNumber<int>(end);
        EXPECT_EQ(end, rest) << text;
    }
    // The fallback is for texts without digits; a 0 that was read stays 0.
    EXPECT_EQ(xstring("-x").ToNumber<int>(9), 9);
    EXPECT_EQ(xstring("0").ToNumber<int>(9), 0);
}

TEST(Numbers, ReadsAndWritesOtherBases) {
    // A leading "X" selects base 16. Otherwise reading stops at the first character that is no
    // digit of the base: "0x10" gives 0, and "1012" in base 2 reads 101, which is 5.
    EXPECT_EQ(xstring::ParseInteger("X1f"), 31U);
    EXPECT_EQ(xstring::ParseInteger("12a"), 12U);
    EXPECT_EQ(xstring::ParseInteger("0x10"), 0U);
    EXPECT_EQ(xstring::ParseInteger("1012", 2), 5U);
    EXPECT_EQ(xstring(" 0X1F ").HexToDecimal(), "31");
    // Eight digits are read as a signed 32-bit value. Without the "0x" prefix nothing is
    // converted, and the text comes back trimmed and in lower case.
    EXPECT_EQ(xstring("0xFFFFFFFF").HexToDecimal(), "-1");
    EXPECT_EQ(xstring(" AB ").HexToDecimal(), "ab");
    // The argument is the least number of digits. A negative number shows all 64 bits.
    EXPECT_EQ(xstring("255").ToHexText(6), "0x0000FF");
    EXPECT_EQ(xstring("-1").ToHexText(), "0xFFFFFFFFFFFFFFFF");
}

TEST(Numbers, FormatsTextsOfAnyLength) {
    std::string text(5000, 'a');
    // The argument points into the text being appended to, so formatting has to finish before the
    // text grows and may move its buffer.
    AppendFormat(text, "%s%03d", text.c_str(), 7);
    EXPECT_EQ(text, std::string(10000, 'a') + "007");
    EXPECT_EQ(xstring::FormatFloat("%.3f k", 1.5F), "1.500 k");
}

}  // namespace
}  // namespace orvan
