/*
 * Checks the text conversions: between named code pages through iconv, between Latin-1 and UTF-8
 * by Recode, and of entities and Base64. The conversions under test are compared with literal
 * bytes, so the encoding of this source matters: its non-ASCII literals must be UTF-8. Broken
 * input is covered as closely as good input, since the functions differ in whether they drop, keep
 * or replace it.
 */
#include "base/text/encoding.h"

#include <gtest/gtest.h>

#include <thread>

namespace orvan {
namespace {

using namespace std::string_literals;
using TCases = std::initializer_list<std::pair<xstring, xstring>>;

xstring Converted(xstring text, std::string_view target, std::string_view source, bool transliterate = false) {
    EXPECT_TRUE(text.ConvertEncoding(target, source, transliterate)) << text;
    return text;
}

// 20,000 copies make the input far longer than a small fixed buffer, and each "€" grows from one
// byte to three.
xstring Repeated(std::string_view piece) {
    xstring text;
    for (int i = 0; i < 20'000; ++i)
        text += piece;
    return text;
}

TEST(Encoding, TheResultGrowsAsFarAsItNeeds) {
    EXPECT_EQ(Converted("\x80\x80", "UTF-8", "CP1252"), "€€");
    EXPECT_EQ(Converted("M\xFCller", "utf-8", "iso8859-1"), "Müller");
    EXPECT_EQ(Converted(Repeated("a\x80"), "UTF-8", "CP1252"), Repeated("a€"));
    // This code page holds a letter back, in case an accent follows.
    EXPECT_EQ(Converted("abc", "UTF-8", "CP1258"), "abc");
}

TEST(Encoding, WhatCannotBeConvertedIsDroppedOrTransliterated) {
    // CP1252 assigns no character to 0x81. Dropping it still counts as success, even when nothing
    // is left, as in the next case.
    EXPECT_EQ(Converted("a\x81z", "UTF-8", "CP1252"), "az");
    EXPECT_EQ(Converted("\xFF", "CP1252", "UTF-8"), "");
    EXPECT_EQ(Converted(Repeated("ü\xFF€z"), "ISO-8859-1", "UTF-8"), Repeated("\xFCz"));
    EXPECT_EQ(Converted("Dvořák 5€", "ISO-8859-1", "UTF-8", true), "Dvor\xE1k 5EUR");
    // A zero byte ends the text, so "b" is lost.
    EXPECT_EQ(Converted("a\0b"s, "UTF-8", "CP1252"), "a");
}

TEST(Encoding, AFailureIsReportedAndLeavesTheText) {
    // The lone lead byte at the end is an incomplete sequence, which fails, unlike the invalid
    // 0xFF above, which is dropped.
    xstring text = "ü\xC3";
    testing::internal::CaptureStderr();
    EXPECT_FALSE(text.ConvertEncoding("CP1252", "UTF-8"));
    EXPECT_FALSE(text.ConvertEncoding("no-such-page", "UTF-8"));
    // Equal names and an empty target succeed without a conversion: the captured output has a line
    // for each of the two failures and none for these.
    EXPECT_TRUE(text.ConvertEncoding("no-such-page", "no-such-page"));
    EXPECT_TRUE(text.ConvertEncoding("", "UTF-8"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "iconv failed: incomplete multibyte sequence in the input\niconv open failed\n");
    EXPECT_EQ(text, "ü\xC3");

    EXPECT_TRUE(CanConvertEncoding("CP850", Utf8));
    EXPECT_FALSE(CanConvertEncoding(Utf8, "no-such-page"));
}

TEST(Encoding, ThreadsConvertAtTheSameTime) {
    std::vector<std::jthread> threads;
    for (const char* page : {"CP1252", "CP850", "CP437", "CP1250", "ISO-8859-15"}) {
        // The page is captured by value because the loop moves on while the thread runs. The
        // vector's destructor joins the threads.
        threads.emplace_back([page] {
            for (int i = 0; i < 100; ++i)
                EXPECT_EQ(Converted(Converted("Müller", page, Utf8, true), Utf8, page), "Müller");
        });
    }
}

TEST(Recode, TurnsSingleBytesIntoUtf8AndBack) {
    EXPECT_EQ(xstring("a\xFC").Recode(TRecode::Latin1ToUtf8), "aü");
    EXPECT_EQ(xstring("ü").Recode(TRecode::Latin1ToUtf8), "Ã¼");

    // A character above 0xFF becomes one "?", and stray bytes stay. A lead byte takes its
    // successor along even if that is no continuation: C3 "z" gives C0, the bits of C3 alone. C0
    // 8A is an overlong line feed and becomes "?".
    const TCases cases = {
        {"aüz", "a\xFCz"},  {"€😀", "??"},        {"\r\n\x80\xFE\xFF.......", "\r\n\x80\xFE\xFF......."},
        {"a\xC3", "a\xC3"}, {"\xC3zy", "\xC0y"}, {"\xC0\x8A", "?"},
    };
    for (const auto& [text, bytes] : cases)
        EXPECT_EQ(xstring(text).Recode(TRecode::Utf8ToLatin1), bytes);
}

TEST(Recode, EscapesOnlyBareAmpersands) {
    // Numeric references count as such with one to seven decimal digits; with none or eight, their
    // ampersand is escaped.
    const TCases cases = {
        {"A & B;", "A &#38; B;"},
        {"a&&lt;&", "a&#38;&lt;&#38;"},
        {"&amp;&quot;&apos;&gt;&#65;&#1234567;", "&amp;&quot;&apos;&gt;&#65;&#1234567;"},
        {"&nbsp;&#;&#12345678;", "&#38;nbsp;&#38;#;&#38;#12345678;"},
    };
    for (const auto& [text, escaped] : cases)
        EXPECT_EQ(xstring(text).Recode(TRecode::EscapeAmpersands), escaped);
}

TEST(Entities, NumericReferencesBecomeBytesOfTheSourceButNeverMarkup) {
    // Numbers are bytes of the source page, so 128 is "€" in CP1252. Markup characters become
    // named entities, and "&#38;#65;" is not decoded a second time.
    const TCases cases = {
        {"&#228;&#xE4;&#128;\x80", "ää€€"},
        {"&#60;b&#62;&#34;&#39;&#38;#65;", "&lt;b&gt;&quot;&apos;&amp;#65;"},
        {"&#0;&#256;&#00065;&auml;&#65", "&#0;&#256;&#00065;&auml;&#65"},
    };
    for (const auto& [text, decoded] : cases)
        EXPECT_EQ(xstring(text).DecodeNumericEntities(Utf8, "CP1252"), decoded);
}

TEST(Entities, HtmlNamesGiveSingleBytesAndNumbersGiveUtf8) {
    // Names within Latin-1 give one byte, but "&circ;" and "&loz;" lie beyond it and give UTF-8,
    // as numbers do. One pass is made, so "&amp;lt;" ends as "&lt;".
    const TCases cases = {
        {"&lt;&nbsp;&auml;&times;&thorn;", "<\xA0\xE4\xD7\xFE"},
        {"&#228;&#65;&#8364;&circ;&loz;", "äA€ˆ◊"},
        {"&amp;lt;&&gt;", "&lt;&>"},
        {"&eacute;&yuml;&AMP;&;&", "&eacute;&yuml;&AMP;&;&"},
        {"&#;", "\0"s},
    };
    for (const auto& [text, decoded] : cases)
        EXPECT_EQ(xstring(text).DecodeHtmlEntities(), decoded);
}

TEST(Base64, AgreesWithRfc4648) {
    // FB FF BF splits into the values 62, 63, 62, 63, which covers both "+" and "/". The s suffix
    // keeps the final zero byte.
    const TCases cases = {{"", ""},        {"f", "Zg=="},          {"fo", "Zm8="},
                          {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"}, {"\xFB\xFF\xBF\0"s, "+/+/AA=="}};
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(Base64Encode(bytes), text);
}

}  // namespace
}  // namespace orvan
