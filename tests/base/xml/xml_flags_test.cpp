#include "base/xml/xml_flags.h"

#include <gtest/gtest.h>

namespace orvan {
namespace {

TEST(XmlFlags, ReadsNumbersInTheirOwnWidth) {
    const TXmlFlags flags(
        "<Flags><A>-1</A><B>4294967297</B><C>true</C><D>12abc</D><E>4294967296</E>"
        "<F>18446744073709551616</F><G> -00</G></Flags>");
    EXPECT_EQ(flags.GetInt("a"), -1);
    EXPECT_EQ(flags.GetUInt("A"), 0u);
    EXPECT_EQ(flags.GetInt("B"), 0);
    EXPECT_EQ(flags.GetInt64("B"), 4294967297);
    EXPECT_EQ(flags.GetUInt("E"), 0u);
    EXPECT_EQ(TXmlFlags("<Flags><A>4000000002</A></Flags>").GetInt("A"), static_cast<int32_t>(4000000002u));
    EXPECT_EQ(flags.GetInt("D"), 0);
    EXPECT_EQ(flags.ReadUInt("A"), std::nullopt);
    EXPECT_EQ(flags.ReadUInt("D"), std::nullopt);
    EXPECT_EQ(flags.ReadInt("a"), -1);
    EXPECT_EQ(flags.ReadUInt("missing"), 0u);
    EXPECT_EQ(flags.ReadUInt("C"), 0u);
    EXPECT_TRUE(flags.GetBool("A"));
    EXPECT_FALSE(flags.GetBool("C"));
    EXPECT_TRUE(flags.GetBool("D"));
    EXPECT_TRUE(flags.GetBool("E"));
    EXPECT_TRUE(flags.GetBool("F"));
    EXPECT_FALSE(flags.GetBool("G"));
    EXPECT_EQ(flags.GetInt("missing"), 0);
}

TEST(XmlFlags, AddsReplacesAndListsFields) {
    TXmlFlags flags;
    flags.AddInt("RN", 1);
    flags.AddInt("RN", 2);
    flags.AddInt64("PREVIOUS_TS", INT64_MIN);
    flags.Set("GF", "a");
    flags.Set("GF", "b");
    flags.Add("XX", "gone");
    flags.Remove("xx");
    flags.ReplaceInt("RN", 3);
    EXPECT_EQ(flags.GetInt("RN"), 2);
    EXPECT_EQ(flags.GetFieldNames(), "RN|GF|RN");
    EXPECT_EQ(flags.Str(),
              "<Flags><RN>2</RN><PREVIOUS_TS>-9223372036854775808</PREVIOUS_TS>"
              "<GF><GF>a</GF><GF>b</GF></GF><RN>3</RN></Flags>");
}

TEST(XmlFlags, ADamagedBagStaysEmptyUntilClearedAndKeepsItsRootName) {
    TXmlFlags flags("<Command><RM>1</RM></Command>junk");
    flags.Replace("RM", "2");
    EXPECT_FALSE(flags.Exist("RM"));
    EXPECT_EQ(flags.Str(), "");

    flags.Clear();
    flags.Replace("RM", "3");
    EXPECT_EQ(flags.Str(), "<Command><RM>3</RM></Command>");
}

}  // namespace
}  // namespace orvan
