#include "base/json/json.h"

#include <gtest/gtest.h>

namespace orvan {
namespace {

TEST(Json, BadTextsGiveNothing) {
    for (const char* text : {"", " ", "{", "[1,]", "{'a':1}", R"({"a":})", "nul"})
        EXPECT_FALSE(ParseJson(text)) << text;
    EXPECT_FALSE(ParseJson(std::string(100'000, '[') + std::string(100'000, ']')));
    EXPECT_TRUE(ParseJson(std::string(MaxJsonDepth, '[') + std::string(MaxJsonDepth, ']')));
    EXPECT_FALSE(ParseJsonObject("[1]"));
}

TEST(Json, WritesCompactAndStyled) {
    const Json::Value value = ParseJsonObject(R"({ "b": [1, true], /* note */ "a": "ä" })").value();
    EXPECT_EQ(CompactJson(value), R"({"a":"\u00e4","b":[1,true]})");
    EXPECT_EQ(StyledJson(value), "{\n   \"a\" : \"\\u00e4\",\n   \"b\" : [ 1, true ]\n}\n");
}

TEST(Json, GettersRefuseTheWrongTypeOrRange) {
    const Json::Value value = ParseJson(R"({"minus":-1,"big":4294967295,"half":1.5,"text":"7","list":[]})").value();
    EXPECT_EQ(JsonInt(value, "minus"), -1);
    EXPECT_EQ(JsonUInt(value, "big"), 4294967295u);
    EXPECT_EQ(JsonInt64(value, "big"), 4294967295);
    EXPECT_EQ(JsonString(value, "text"), "7");
    EXPECT_EQ(JsonBool(value, "minus"), true);
    EXPECT_EQ(JsonText(value, "minus"), "-1");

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
