/*
 * Checks how the settings form is built from descriptors and stored values, and what has to happen
 * after a change. The first tests compile single fields and compare their JSON. A further one
 * walks the complete form and compares its ids with the keys that are accepted, so the two lists
 * cannot drift apart. The last one maps groups of changed settings to the actions that apply them.
 */
#include "gui/settings/settings.h"

#include <gmock/gmock.h>

#include <set>

#include "base/json/json.h"
#include "db/sql_interface_config.h"
#include "gui/settings/descriptors.h"
#include "gui/settings/form.h"
#include "gui/settings/tab_pages.h"
#include "support/test_database.h"

namespace orvan::test {
namespace {

using enum TFieldKind;

class SettingsForm : public testing::Test {
protected:
    /// The field without its id and label, in single quotes.
    std::string Compile(const TConfigFieldMeta& meta, const TSettingDefault& fallback) {
        Json::Value field = CompileMeta(Config, meta, fallback);
        // An unknown kind gives null, on which removing a member does nothing.
        field.removeMember("id");
        field.removeMember("label");
        // Single quotes spare the expected texts below their escapes.
        return xstring(CompactJson(field)).ReplaceAll("\"", "'");
    }

    TTestDatabase Database;
    TSQLInterfaceConfig Config{Database};
};

TEST_F(SettingsForm, EachKindHasItsElement) {
    // The id "A.B" stands for the section A and the key B that SetValue takes.
    const auto meta = [](TFieldKind kind, decltype(TConfigFieldMeta::Input) input = {}) {
        return TConfigFieldMeta{"A.B", "", kind, 1, input};
    };
    // One stored text serves all kinds: text shows it unchanged, numbers are cut to 12, and money
    // becomes "12.50". A password shows five asterisks instead of it.
    Config.SetValue("A", "B", "12,50");
    // A range does not clamp the value: 12 is shown although 9 is the maximum. A negative minimum
    // also allows a sign and decimals. Options that do not parse leave the field without data.
    const std::pair<TConfigFieldMeta, std::string> cases[] = {
        {meta(Text, {.Required = true, .Hint = "h"}),
         "{'emptyText':'h','required':true,'value':'12,50','xtype':'textField'}"},
        {meta(Number), "{'numeric':true,'value':12,'xtype':'textField'}"},
        {meta(Number, {.Range = {1, 9}}), "{'numeric':{'max':9,'min':1},'value':12,'xtype':'textField'}"},
        {meta(Number, {.Range = {-1, 9}}),
         "{'numeric':{'decimal':true,'max':9,'min':-1,'negative':true},'value':12,'xtype':'textField'}"},
        {meta(Decimal), R"({'numeric':{'decimal':true},'pattern':'^\\d+(.\\d+)?$','value':12,'xtype':'textField'})"},
        {meta(Money), R"({'numeric':{'decimal':true},'pattern':'^\\d+(.\\d+)?$','required':true,'value':'12.50',)"
                      "'xtype':'textField'}"},
        {meta(Password), "{'value':'*****','xtype':'textPwd'}"},
        {meta(Radio, {.Options = "[[1,'a']]"}), "{'data':[[1,'a']],'value':12,'xtype':'radio'}"},
        {meta(Choice, {.Options = "[[1]]", .NumericOptions = true}),
         "{'data':[[1]],'numeric':true,'value':12,'xtype':'select'}"},
        {meta(Choice, {.Options = "[broken"}), "{'value':'12,50','xtype':'select'}"},
        {meta(TFieldKind{9}), "null"},
    };
    for (const auto& [descriptor, expected] : cases)
        EXPECT_EQ(Compile(descriptor, 0), expected);
}

TEST_F(SettingsForm, AValueIsShownAsTheInterfaceReadsIt) {
    const auto shown = [&](TFieldKind kind, const TSettingDefault& fallback) {
        return CompactJson(CompileMeta(Config, {"A.B", "", kind, 1}, fallback)["value"]);
    };
    // Nothing is stored yet, so the fallback is shown.
    EXPECT_EQ(shown(Text, "none"), R"("none")");
    EXPECT_EQ(shown(Number, -1), "-1");

    // An empty stored text is a value for a text field, but numbers and switches still show their
    // fallback.
    Config.SetValue("A", "B", "");
    EXPECT_EQ(shown(Text, "none"), R"("")");
    EXPECT_EQ(shown(Number, 90u), "90");
    EXPECT_EQ(shown(Switch, true), "true");

    // Any case of "false" and zero are off, and a number other than 1 can be on.
    for (const auto& [stored, expected] :
         {std::pair{"true", "true"}, {"2", "true"}, {"False", "false"}, {"0", "false"}}) {
        Config.SetValue("A", "B", stored);
        EXPECT_EQ(shown(Switch, false), expected) << stored;
    }
}

TEST_F(SettingsForm, TheFullestFormShowsAllButTenSettingsOnceAndEveryChoiceOffersItsValue) {
    // All conditions are set, so that no field is left out for lack of a right or a licence.
    const TFormScope everything{.Admin = true, .Developer = true, .FunctionServer = true, .Postings = true};
    const Json::Value form = BuildSettingsForm(Config, everything);
    // A multiset, so that a setting shown twice makes the comparison fail.
    std::multiset<std::string> shown;
    for (const Json::Value& tab : form["items"]) {
        const Json::Value& row = tab["items"][0];
        for (const Json::Value& item : row["items"]) {
            EXPECT_THAT(item["xrow"].asInt(), testing::AllOf(testing::Ge(1), testing::Le(row["count"].asInt())));
            // Element ids have "-" where the setting keys have ".". Items without an id are no
            // settings.
            if (item.isMember("id"))
                shown.insert(xstring(item["id"].asString()).ReplaceAll("-", "."));
            if (item["xtype"] == "select") {
                EXPECT_TRUE(std::any_of(item["data"].begin(), item["data"].end(), [&](const Json::Value& option) {
                    // Compared as text, so that the number 1 matches "1". A choice whose options
                    // did not parse has no data and fails here too.
                    return option[0].asString() == item["value"].asString();
                })) << item["id"].asString();
            }
        }
    }

    // The device dialog shows the folders of the file exchange and the device they belong to.
    for (const Json::Value& field : BuildExchangeFields(Config, everything))
        shown.insert(xstring(field["id"].asString()).ReplaceAll("-", "."));

    std::multiset<std::string> accepted;
    for (const auto& [key, meta] : GetMetaKeys(everything))
        accepted.insert(key);
    EXPECT_EQ(shown, accepted);
    // The fixed number catches a setting that disappears from both the form and the accepted keys.
    EXPECT_EQ(shown.size(), 64u);
}

TEST(SettingTriggers, ARestartOrAReconnectCoversWhatItReadsAnyway) {
    using enum TSettingGroup::TBit;
    using enum TTrigger;
    // The order of the triggers counts too. Restart makes those of PmsLink and WebAccess needless,
    // and ReconnectDatabase or ReloadCallCharges covers the posting settings, whose own trigger
    // appears only in the last case.
    const std::pair<uint32_t, std::vector<TTrigger>> cases[] = {
        {Passive | ConsolePort, {}},
        {Station | PmsLink | WebAccess, {Restart}},
        {ConnectorLink, {Restart}},
        {Dispatcher | Database, {RestartWithDatabase}},
        {Database | Postings | PmsLink, {ReconnectDatabase, Relogin}},
        {CallCharges | Postings, {ReloadCallCharges}},
        {Postings | WebAccess | FileLogging | Options | Worker | Encodings,
         {ReloadPostingSettings, RestartWebServer, ApplyFileLogging, ReloadOptions, WakeBackgroundWorker,
          ReloadDispatcherConfig}},
    };
    for (const auto& [groups, expected] : cases)
        EXPECT_EQ(GetSettingTriggers(groups), expected) << groups;
}

}  // namespace
}  // namespace orvan::test
