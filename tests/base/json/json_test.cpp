/*
 * Checks parsing, compact writing and the typed getters around JsonCpp values. Failure shows as an
 * empty optional, or as an empty text or null value from JsonText and JsonMember.
 */
#include "base/json/json.h"

#include <gtest/gtest.h>

namespace orvan {
namespace {

TEST(Json, BadTextsGiveNothing) {
    for (const char* text : {"", " ", "{", "[1,]", "{'a':1}", R"({"a":})", "nul"})
        EXPECT_FALSE(ParseJson(text)) << text;
    // Depth is limited because a recursive parser could exhaust the stack. Exactly MaxJsonDepth
    // levels still pass.
    EXPECT_FALSE(ParseJson(std::string(100'000, '[') + std::string(100'000, ']')));
    EXPECT_TRUE(ParseJson(std::string(MaxJsonDepth, '[') + std::string(MaxJsonDepth, ']')));
    EXPECT_FALSE(ParseJsonObject("[1]"));
}

TEST(Json, WritesOneLineOfAscii) {
    // Comments are accepted, and members come out sorted by name.
    const Json::Value value = ParseJsonObject(R"({ "b": [1, true], /* note */ "a": "ä" })").value();
    EXPECT_EQ(CompactJson(value), R"({"a":"\u00e4","b":[1,true]})");
}

TEST(Json, ATextThatIsNotUtf8IsWrittenAsLatin1) {
    // Overlong forms (C0 AF), surrogates (ED A0 BF) and values above U+10FFFF (F6 ...) are not
    // valid UTF-8, so their bytes are written one by one. U+1F37A is valid and becomes a surrogate
    // pair.
    const std::pair<const char*, const char*> cases[] = {
        {"M\xC3\xBCller \xE2\x82\xAC", R"("M\u00fcller \u20ac")"},
        {"M\xFCller", R"("M\u00fcller")"},
        {"caf\xE9 1", R"("caf\u00e9 1")"},
        {"\xC0\xAF", R"("\u00c0\u00af")"},
        {"\xED\xA0\xBF", R"("\u00ed\u00a0\u00bf")"},
        {"\xF6\xA0\xA3\xBD", R"("\u00f6\u00a0\u00a3\u00bd")"},
        {"\xF0\x9F\x8D\xBA", R"("\ud83c\udf7a")"},
        {"cut \xC3", R"("cut \u00c3")"},
    };
    for (const auto& [text, expected] : cases) {
        Json::Value rows;
        // Indexing a null value with 0 turns it into an array.
        rows[0]["name"] = text;
        EXPECT_EQ(CompactJson(rows), std::string(R"([{"name":)") + expected + "}]");
    }
}

TEST(Json, GettersRefuseTheWrongTypeOrRange) {
    const Json::Value value = ParseJson(R"({"minus":-1,"big":4294967295,"half":1.5,"text":"7","list":[]})").value();
    EXPECT_EQ(JsonInt(value, "minus"), -1);
    EXPECT_EQ(JsonUInt(value, "big"), 4294967295u);
    EXPECT_EQ(JsonInt64(value, "big"), 4294967295);
    EXPECT_EQ(JsonString(value, "text"), "7");
    // A number other than zero reads as true, but a text is refused.
    EXPECT_EQ(JsonBool(value, "minus"), true);
    EXPECT_EQ(JsonText(value, "minus"), "-1");

    // "big" exceeds 2147483647, "half" is not whole, and "7" is a text that is not converted.
    for (const char* name : {"big", "half", "text", "list", "missing"})
        EXPECT_FALSE(JsonInt(value, name)) << name;
    EXPECT_FALSE(JsonUInt(value, "minus"));
    EXPECT_FALSE(JsonString(value, "minus"));
    EXPECT_FALSE(JsonBool(value, "text"));
    EXPECT_EQ(JsonText(value, "list"), "");
    EXPECT_TRUE(JsonMember(value["list"], "a").isNull());
}

}  // namespace
}  // namespace orvan
