#include "base/text/xstring.h"

#include <gmock/gmock.h>

#include <set>

#include "base/text/printable.h"
#include "base/text/xstream.h"
#include "base/text/xstringlist.h"

namespace orvan {
namespace {

using namespace std::string_literals;
using testing::ElementsAre;
using testing::IsEmpty;

TEST(XString, APrintableTextEscapesControlCharactersAndKeepsTheRest) {
    EXPECT_EQ(Printable("5\n6\r\t\x1b[2J\x7f\0"s), "5\\n6\\r\\t\\x1b[2J\\x7f\\x00");
    EXPECT_EQ(Printable("S\xC3\xBC"
                        "d 1 'a\\b'"),
              "S\xC3\xBC"
              "d 1 'a\\b'");
}

TEST(XString, OnlyAsciiLettersHaveACase) {
    EXPECT_EQ(xstring("@AZ[`az{\xC4\xE4").ToLower(), "@az[`az{\xC4\xE4");
    EXPECT_EQ(xstring("@AZ[`az{\xC4\xE4").ToUpper(), "@AZ[`AZ{\xC4\xE4");
    EXPECT_TRUE(EqualsIgnoreCase("Room", "rOOM"));
    EXPECT_FALSE(EqualsIgnoreCase("Room", "Rooms"));
}

TEST(XString, TrimsOnlyTheGivenCharacter) {
    EXPECT_EQ(xstring("  \ta b  ").Trim(), "\ta b");
    EXPECT_EQ(xstring("//a//").TrimLeft('/'), "a//");
    EXPECT_EQ(xstring("//a//").TrimRight('/'), "//a");
    EXPECT_EQ(xstring("///").TrimLeft('/'), "");
    EXPECT_EQ(xstring("///").TrimRight('/'), "");
}

TEST(XString, ReplacesWithoutSearchingTheInsertedText) {
    EXPECT_EQ(xstring("aaa").ReplaceAll("a", "aa"), "aaaaaa");
    EXPECT_EQ(xstring("a-b-c").ReplaceAll("-", "", 2), "a-bc");
    EXPECT_EQ(xstring("abc").ReplaceAll("c", "x", 5), "abc");
    EXPECT_EQ(xstring("abc").ReplaceAll("", "x"), "abc");
    EXPECT_EQ(xstring("'O'Neil").SqlQuoted(), "''O''Neil");

    xstring self = "a.b.";
    EXPECT_EQ(self.ReplaceAll(".", self), "aa.b.ba.b.");
}

TEST(XString, CutsNeverLeaveTheText) {
    const xstring text = "key=a=b";
    EXPECT_EQ(text.Mid(4), "a=b");
    EXPECT_EQ(text.Mid(1, 2), "ey");
    EXPECT_EQ(text.Mid(4, 10), "a=b");
    EXPECT_EQ(text.Mid(8), "");
    EXPECT_EQ(text.After(""), "");
    EXPECT_EQ(xstring(text).RemoveThrough("="), "a=b");
    EXPECT_EQ(xstring(text).RemoveThrough("?"), "");
    EXPECT_EQ(xstring(text).TruncateAt("="), "key");
    EXPECT_EQ(xstring(text).TruncateAt("?"), text);
    EXPECT_EQ(xstring(text).Delete(1, 3), "ka=b");
    EXPECT_EQ(xstring(text).Delete(0, 99), "");
    EXPECT_EQ(xstring(text).Delete(99, 1), text);
    EXPECT_EQ(xstring(text).Delete(1, 0), text);
}

TEST(XString, SplitDropsEmptyPiecesAndJoinKeepsThem) {
    EXPECT_THAT(xstring(";a;;b;").Split(";"), ElementsAre("a", "b"));
    EXPECT_THAT(xstring("a\r\nb\rc").Split("\r\n"), ElementsAre("a", "b\rc"));
    EXPECT_THAT(xstring("a").Split(""), IsEmpty());
    EXPECT_EQ(Join({"", "a", "", "b"}, ", "), ", a, , b");
}

TEST(XString, SplitEscapedCutsOnlyAtAnEscapedSeparator) {
    const std::pair<xstring, std::vector<xstring>> cases[] = {
        {R"(a\;b\\c\;\;d)", {"a", R"(b\c)", "", "d"}},
        {R"(\;a;b\;)", {"", "a;b"}},
        {R"(a\\;b\n)", {R"(a\;b\n)"}},
        {R"(a\)", {R"(a\)"}},
        {R"(a\\)", {R"(a\)"}},
        {"", {}},
    };
    for (const auto& [text, pieces] : cases)
        EXPECT_EQ(text.SplitEscaped(';', '\\'), pieces) << text;
}

TEST(XString, ATokenKeyIsFoundAnywhereInAPiece) {
    const xstring query = "x=1&id=7&id=8";
    EXPECT_EQ(query.GetTokenValue("id", "=", "&"), "7");
    EXPECT_EQ(query.GetTokenValue("d=", "&"), "i7");
    EXPECT_EQ(query.GetTokenValue("y=", "&"), "");
}

TEST(XString, RandomTextsDifferAndUseTheWholeAlphabet) {
    EXPECT_NE(xstring().AppendRandom(32), xstring().AppendRandom(32));

    const xstring text = xstring("!").AppendRandom(4000);
    const std::set<char> used(text.begin(), text.end());
    EXPECT_EQ(text.size(), 4001U);
    EXPECT_EQ(std::string(used.begin(), used.end()), "!0123456789abcdefghijklmnopqrstuvwxyz");
}

TEST(XString, PatternsMatchAnywhereInTheBytes) {
    EXPECT_TRUE(xstring("room 123").Matches("[0-9]{3}"));
    EXPECT_FALSE(xstring("12a").Matches("^[0-9]+$"));
    EXPECT_FALSE(xstring("Room").Matches("room"));
    EXPECT_TRUE(xstring("Room").Matches("(r)(oom)", TMatchCase::Ignore));
    EXPECT_TRUE(xstring("\xFF\0x"s).Matches("^..x$"));
    EXPECT_TRUE(xstring().Matches(""));
    EXPECT_FALSE(xstring("a").Matches(""));
}

TEST(XString, FaultyAndRunawayPatternsMatchNothing) {
    EXPECT_FALSE(xstring("(").Matches("("));
    EXPECT_FALSE(xstring(std::string(100, 'a') + "!").Matches("^(a+)+$"));
}

TEST(XStringList, ReadsAndRemovesArguments) {
    const char* arguments[] = {"prog", nullptr, "-c", "-port=1"};
    xstringlist list(4, arguments);
    EXPECT_EQ(list.GetSource(), "prog -c -port=1 ");
    EXPECT_TRUE(list.Contains("-p", false));
    EXPECT_FALSE(list.Contains("-p", true));
    EXPECT_FALSE(list.Contains("port", false));
    EXPECT_EQ(list.GetValue("port="), "-1");
    EXPECT_EQ(list.GetValue(""), "");

    list.Remove("");
    list.Remove("port");
    EXPECT_THAT(list.GetTokens(), ElementsAre("prog", "-c"));
    EXPECT_EQ(list.GetSource(), "prog -c  ");
}

TEST(XStream, WritesEachTypeInItsOwnForm) {
    enum class TState : uint8_t { Ended = 3 };
    xstream stream(1);
    stream << "a\0b"s << ' ' << INT64_MIN << ' ' << UINT64_MAX << ' ' << uint8_t{65};
    EXPECT_EQ(stream.str(), "a\0b -9223372036854775808 18446744073709551615 65"s);
    stream << '!';
    EXPECT_TRUE(stream.str().ends_with(" 65!"));

    EXPECT_EQ(Concat(true, "/", TState::Ended, "/", 0.1, "/", xstring(-7)), "1/3/0.1/-7");
}

}  // namespace
}  // namespace orvan
