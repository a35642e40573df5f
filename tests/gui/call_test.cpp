/*
 * Checks three helpers for GUI requests: the lookup of a query value, the JSON built for a result
 * code, and the guard around handlers.
 */
#include "gui/call.h"

#include <gtest/gtest.h>

#include "base/json/json.h"

namespace orvan {
namespace {

TEST(GuiCall, AQueryValueIsFoundByItsExactNameAndKeptWhole) {
    EXPECT_EQ(GetQueryValue("p=group=3", "p"), "group=3");
    EXPECT_EQ(GetQueryValue("top=1&p=2&p=3", "p"), "2");
    EXPECT_EQ(GetQueryValue("p=&p=3", "p"), "");
    // The name must match as a whole, so "page" is not "p", and a name without "=" gives an empty
    // value.
    EXPECT_EQ(GetQueryValue("page=1&p", "p"), "");
}

TEST(GuiCall, AResultAddsWhatBelongsToItsCode) {
    EXPECT_EQ(CompactJson(MakeResult(TGUIResult::DbEmpty)), R"({"data":[],"event":1000,"success":true,"total":0})");
    EXPECT_EQ(CompactJson(MakeResult(TGUIResult::Busy, "later")),
              R"({"event":103,"hint":"later","note":"Interface busy.","success":false})");
    EXPECT_EQ(CompactJson(MakeResult(TGUIResult{7})), R"({"event":-1,"note":"Unspecified error.","success":false})");
}

TEST(GuiCall, NoExceptionOfAHandlerReachesTheServer) {
    EXPECT_TRUE(RunGuarded("/path", [] {}));
    EXPECT_FALSE(RunGuarded("/path", [] { Json::Value("text").asInt(); }));
    // An int is no std::exception, so the guard has to catch everything.
    EXPECT_FALSE(RunGuarded("/path", [] { throw 1; }));
}

}  // namespace
}  // namespace orvan
