/*
 * Exercises the settings table through TSQLInterfaceConfig, on a test database that the fixture
 * creates anew for each test. The tests write through Settings or by plain SQL and then compare
 * the getters with the raw rows. The Get forms answer a failure with the default, so the failures
 * themselves are checked through the Read forms and the optional counter.
 */
#include <gtest/gtest.h>

#include <utility>

#include "db/sql_interface_config.h"
#include "support/test_database.h"

namespace orvan {
namespace {

class Config : public testing::Test {
protected:
    test::TTestDatabase Db;
    // Has to stay below Db, because members are constructed in the order of their declaration and
    // this one takes Db.
    TSQLInterfaceConfig Settings{Db};
};

TEST_F(Config, DefaultsGoOnlyIntoANewDatabase) {
    EXPECT_EQ(Db.Rows("SELECT count(*) FROM 'Interface.Config' WHERE Section!='~'"), "13");
    EXPECT_EQ(Settings.GetText("~", "DefaultVantorDate"), "1");
    EXPECT_EQ(Settings.GetText("System", "Version"), "42409");
    EXPECT_TRUE(Settings.GetVantorDate().IsDue());

    Settings.SetNumber("ComServer", "Port", 91);
    Settings.DeleteValue("System", "");
    const std::string edited = Db.Rows("SELECT * FROM 'Interface.Config'");
    Db.Reopen();
    // A second object on the reopened database must leave the rows as they were edited: the port
    // stays 91 and what was deleted does not come back as a default.
    const TSQLInterfaceConfig again(Db);
    EXPECT_EQ(Db.Rows("SELECT * FROM 'Interface.Config'"), edited);
    EXPECT_EQ(Settings.GetValue<int>("ComServer", "Port"), 91);
    EXPECT_FALSE(again.GetVantorDate().IsValid());
}

TEST_F(Config, DeletedErrorsGoToTheHistory) {
    Db.InsertRow("Interface.Error", {"alert", "paper out", "today"});
    EXPECT_EQ(Db.Rows("DELETE FROM 'Interface.Error'; SELECT * FROM 'history.error'"), "alert|paper out|today");
}

TEST_F(Config, TypedGettersReadTheStoredText) {
    // An empty text counts as unset for the typed getters, which then give their default, while
    // GetText returns it as it is. Text without digits is the number 0 and not the default 7, "-1"
    // wraps to 4294967295, and " \t12ab cd" yields its leading digits 12 and its first word 12ab.
    const struct {
        const char* Text;
        bool Flag;
        uint32_t Number;
        const char* Word;
    } cases[] = {
        {"", true, 7, "default"}, {"0", false, 0, "0"},           {"fAlse", false, 0, "fAlse"},
        {"no", true, 0, "no"},    {"-1", true, 4294967295, "-1"}, {" \t12ab cd", true, 12, "12ab"},
    };
    for (const auto& expected : cases) {
        SCOPED_TRACE(expected.Text);
        ASSERT_TRUE(Settings.SetValue("S", "K", expected.Text));
        EXPECT_EQ(Settings.GetText("S", "K", "default"), expected.Text);
        EXPECT_EQ(Settings.GetBool("S", "K", true), expected.Flag);
        EXPECT_EQ(Settings.GetValue<uint32_t>("S", "K", 7), expected.Number);
        EXPECT_EQ(Settings.GetValue<xstring>("S", "K", "default"), expected.Word);
    }
    EXPECT_TRUE(Settings.DeleteValue("S", "K"));
    EXPECT_EQ(Settings.GetText("S", "K", "default"), "default");
}

TEST_F(Config, ASettingThatCannotBeReadIsAFailureAndNotItsDefault) {
    ASSERT_TRUE(Settings.SetValue("S", "K", "12"));
    Db.Run("ALTER TABLE 'Interface.Config' RENAME TO Kept");
    // abs() of the smallest 64-bit integer overflows in SQLite, so a query on this view can be
    // prepared but fails when it runs.
    Db.Run("CREATE VIEW 'Interface.Config' AS SELECT * FROM Kept WHERE abs(-9223372036854775808)");

    const std::pair<const char*, bool> reads[] = {
        {"value", Settings.ReadValue("S", "K").Ok()},
        {"presence", Settings.HasValue("S", "K").Ok()},
        {"text", Settings.ReadText("S", "K", "default").Ok()},
        {"flag", Settings.ReadBool("S", "K", true).Ok()},
        {"number", Settings.ReadValue<uint32_t>("S", "K", 7).Ok()},
        {"word", Settings.ReadValue<xstring>("S", "K", "default").Ok()},
        {"counter", Settings.NextCounter("~", "N").has_value()},
    };
    for (const auto& [name, ok] : reads)
        EXPECT_FALSE(ok) << name;
    EXPECT_EQ(Settings.GetValue<uint32_t>("S", "K", 7), 7u) << "the Get forms fall back";
}

TEST_F(Config, TheOlderOfTwoRowsIsReadAndWritten) {
    Db.InsertRow(TSQLConfig::Table, {"O'S", "K'", "older"});
    Db.InsertRow(TSQLConfig::Table, {"O'S", "K'", "newer"});
    EXPECT_TRUE(Settings.SetValue("O'S", "K'", "it's"));
    // The apostrophe in the value is stored as a double quote, whereas those in section and key
    // still match as written.
    EXPECT_EQ(Settings.GetText("O'S", "K'"), "it\"s");
    EXPECT_EQ(Db.Rows("SELECT Value FROM 'Interface.Config' WHERE Section='O''S'"), "it\"s\nnewer");
}

TEST_F(Config, ACounterHandsOutOnlyNumbersThatItStored) {
    EXPECT_EQ(Settings.NextCounter("~", "N"), 1u);
    Db.RefuseWrites("UPDATE", "Interface.Config");
    EXPECT_FALSE(Settings.NextCounter("~", "N"));
    Db.AllowWrites("UPDATE", "Interface.Config");
    // The refused attempt used up no number, so the count goes on with 2.
    EXPECT_EQ(Settings.NextCounter("~", "N"), 2u);

    // The counter is unsigned and skips 0 on wrapping: 2147483647 is followed by 2147483648, while
    // "-1" reads as 4294967295, whose successor is 1.
    for (const auto& [stored, next] : {std::pair{"2147483647", 2147483648u}, {"-1", 1u}, {"4294967295", 1u}}) {
        Settings.SetValue("~", "N", stored);
        EXPECT_EQ(Settings.NextCounter("~", "N"), next);
    }
}

TEST_F(Config, AClosedDatabaseGivesDefaultsAndRefusesWrites) {
    Db.Close();
    EXPECT_FALSE(Settings.Open());
    EXPECT_EQ(Settings.GetValue<int>("ComServer", "Port", 5), 5);
    EXPECT_FALSE(Settings.SetValue("S", "K", "v"));
    EXPECT_FALSE(Settings.NextCounter("~", "N"));
}

TEST_F(Config, ASettingCostsTheSameInALargeTable) {
    // The key Missing matches no row, so a lookup without an index would walk through the whole
    // table before giving up.
    const auto use = [&] { Settings.SetValue("S", "K", Settings.GetText("S", "Missing")); };
    const int small = Db.Cost(use);
    Db.Run(test::WithNumbers(20'000) + "INSERT INTO 'Interface.Config' SELECT 'S',N,N FROM Numbers");
    EXPECT_LT(Db.Cost(use), 2 * small);
}

}  // namespace
}  // namespace orvan
