/*
 * Builds the full set of table objects on one database file and checks what a start does to that
 * file. A new file gets its defaults, and a restart must leave schema and rows exactly as they
 * were, which the fixture checks by comparing a text copy of the whole database. Files with older
 * tables go through AddMissingColumns before the table objects are built on them, and that step
 * either adds all missing columns or changes nothing.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "db/schema.h"
#include "db/sql_call_calc.h"
#include "db/sql_generic.h"
#include "db/sql_inhouse_state.h"
#include "db/sql_interface_config.h"
#include "db/sql_mappings.h"
#include "db/sql_messages.h"
#include "db/sql_pos.h"
#include "db/sql_wakeup_calls.h"
#include "support/read_value.h"
#include "support/test_database.h"

namespace orvan {
namespace {

/// Every table object of the interface, built as a start builds them.
struct TAllTables {
    explicit TAllTables(TSQLBase& database)
        : Settings(database),
          Generic(database),
          WakeupCalls(database),
          Messages(database, true),
          Inhouse(database),
          Mappings(database),
          Pos(database),
          Calls(database) {
        // Settings has to exist before the device list can be created from it. EXPECT is used
        // because the ASSERT macros return from the function, which a constructor does not allow.
        EXPECT_TRUE(Generic.CreateDeviceList(Settings, "/opt/orvan/"));
        EXPECT_TRUE(Mappings.CreateRoomMappingTable() && Mappings.CreateRoomTreatmentTable());
    }

    // Members are built in this order, whatever the initialiser list says, so a reordering here
    // changes the order in which the tables are set up.
    TSQLInterfaceConfig Settings;
    TSQLGeneric Generic;
    TSQLWakeupCalls WakeupCalls;
    TSQLMessages Messages;
    TSQLInhouseState Inhouse;
    TSQLMappings Mappings;
    TSQLPOS Pos;
    TSQLCallCalc Calls;
};

// Database is declared before Tables, so it exists when the table objects are built on it and
// outlives them at the end.
class Schema : public testing::Test {
protected:
    /// The schema and every row of every table.
    std::string Contents() {
        // Sorting makes two copies comparable, and the sql column brings changed definitions of
        // tables, views and triggers into the comparison.
        std::string text = Database.Rows("SELECT type,name,tbl_name,sql FROM sqlite_master ORDER BY type,name");
        // Table names contain dots, so they must be quoted, or SQLite would read the first part as
        // the name of a database.
        for (const std::string& table : test::Ok(Database.GetTableList()))
            text +=
                "\n" + table + ":\n" + Database.Rows("SELECT * FROM " + SQLite::QuoteName(table) + " ORDER BY rowid");
        return text;
    }

    /// Opens the file again, as the next start of the program does.
    void Restart() {
        // The table objects refer to the database, so they go before the file is reopened and are
        // built anew afterwards.
        Tables.reset();
        Database.Reopen();
        Tables = std::make_unique<TAllTables>(Database);
    }

    test::TTestDatabase Database;
    std::unique_ptr<TAllTables> Tables = std::make_unique<TAllTables>(Database);
};

TEST_F(Schema, ANewFileGetsItsDefaultsOnce) {
    // The section named ~ is left out of the count, which covers the ordinary settings alone.
    EXPECT_EQ(Database.Rows("SELECT count(*) FROM 'Interface.Config' WHERE Section!='~'"), "13");
    EXPECT_EQ(Database.Rows("SELECT * FROM 'Interface.Clients'"), "1|0");
    EXPECT_EQ(test::Ok(Tables->Mappings.GetDeviceTaa(5)), 9999);
    EXPECT_EQ(test::Ok(Tables->Pos.FindProductGroupMapping(5, 1, 2, 3)), 9999);
    EXPECT_EQ(test::Ok(Tables->Pos.FindPaymentMapping(5, 1, 2)), 999);
    EXPECT_EQ(test::Ok(Tables->Pos.FindCashRegisterMapping(1, 5)), 99);
    EXPECT_EQ(test::Ok(Tables->Calls.FindDistanceZone("0171234")).value().Zone, "Mobile");
    EXPECT_FALSE(test::Ok(Tables->Calls.ListDialFilters()).empty());
    for (const char* view :
         {"Messages.QueueHeads", "Messages.QueueList", "Messages.QueueList.Web", "Messages.List", "Pending.Postings"})
        EXPECT_EQ(
            Database.Rows(std::string("SELECT count(*) FROM sqlite_master WHERE type='view' AND name='") + view + "'"),
            "1")
            << view;
    for (const char* trigger : {"err.backup", "eod.cycle"})
        EXPECT_EQ(Database.Rows(std::string("SELECT count(*) FROM sqlite_master WHERE name='") + trigger + "'"), "1");

    // The second start runs the same set-up on a filled file. A default written twice, or a view
    // created with another text, would make the copies differ.
    const std::string created = Contents();
    Restart();
    EXPECT_EQ(Contents(), created);
}

TEST_F(Schema, EditsOutlastARestart) {
    // A changed value, a deleted value, an emptied mapping table and new rows each have to
    // survive. Apostrophes in the texts also check that they are stored unharmed.
    Tables->Settings.SetValue("ComServer", "Port", "9090");
    Tables->Settings.DeleteValue("WebAccess", "Port");
    Database.Run("DELETE FROM 'Mappings.Payment'; INSERT INTO 'Interface.Clients' VALUES (2,1)");
    Tables->Inhouse.StoreCheckIn(1, "O'Neil's suite", 7, 0);
    Tables->Inhouse.InsertGuestInvoiceLine({.Client = 1, .ResNo = 7, .Text = "Joe's bar", .Amount = TAmount("4,50")});
    Tables->Messages.InsertMessage({.Client = 1, .MessageID = 22, .Command = "<C a='1'/>"});
    const std::string edited = Contents();

    Restart();
    EXPECT_EQ(Contents(), edited);
    EXPECT_EQ(Tables->Settings.GetValue<int>("ComServer", "Port"), 9090);
    // The default payment row was deleted and must stay so, which makes the lookup give 0 where a
    // new file gives 999.
    EXPECT_EQ(test::Ok(Tables->Pos.FindPaymentMapping(5, 1, 2)), 0);
    EXPECT_EQ(test::Ok(Tables->Inhouse.GetGuestRoom(1, 7)).value().RoomName, "O'Neil's suite");
}

// Tables as a database of an earlier version holds them: columns are missing, some in the middle of a table.
constexpr std::string_view OlderTables = R"(
    DROP TABLE Guests; DROP TABLE 'Guests.Messages'; DROP TABLE Messages;
    CREATE TABLE Guests (ResNo INTEGER NOT NULL, Client INTEGER NOT NULL, RoomName TEXT NOT NULL,
        CheckOut INTEGER NOT NULL, Master INTEGER NOT NULL, Sequence INTEGER NOT NULL, Flags TEXT);
    INSERT INTO Guests VALUES (4711, 1, '101', 0, 1, 1, '<Flags/>');
    CREATE TABLE 'Guests.Messages' (Client INTEGER NOT NULL, ResNo INTEGER NOT NULL, Number INTEGER NOT NULL,
        Sent INTEGER NOT NULL, Read INTEGER NOT NULL, Text TEXT NOT NULL, TimeStamp TEXT);
    CREATE TABLE Messages (Ref INTEGER PRIMARY KEY AUTOINCREMENT, Client INTEGER NOT NULL, MessageID INTEGER NOT NULL,
        Automate INTEGER NOT NULL, AutomateClass INTEGER NOT NULL, QueueClient INTEGER NOT NULL, Command TEXT);
    INSERT INTO Messages (Client, MessageID, Automate, AutomateClass, QueueClient) VALUES (1, 22, 7, 1, 0);
)";

TEST_F(Schema, AnOlderFileGainsTheColumnsThatItLacksAndItsRowsStayUsable) {
    // The table objects are released before their tables are dropped and replaced underneath them.
    Tables.reset();
    Database.Run(OlderTables);
    const TColumnUpgrade upgrade = AddMissingColumns(Database);
    EXPECT_TRUE(upgrade.Ok);
    // Names are reported as table and column, table by table: seven for Guests, one for
    // Guests.Messages and five for Messages.
    EXPECT_THAT(upgrade.Added,
                testing::ElementsAre("Guests.Caller", "Guests.Arrival", "Guests.Departure", "Guests.WakeNumber",
                                     "Guests.WakeUpTime", "Guests.WakeTries", "Guests.DisplayName",
                                     "Guests.Messages.Hash", "Messages.ResNo", "Messages.MessageType",
                                     "Messages.TimeStamp", "Messages.ExecuteTime", "Messages.Flags"));
    EXPECT_TRUE(upgrade.Refused.empty());
    // The upgrade comes before this start, so the table objects already find the full set of
    // columns.
    Restart();

    // What was there reads as "none": the guest is in house without a wake-up, and the message is due.
    EXPECT_EQ(Database.Rows("SELECT Caller,WakeUpTime,DisplayName FROM Guests"), "0|0|");
    EXPECT_TRUE(test::Ok(Tables->Inhouse.IsGuestInHouse(1, 4711)));
    ASSERT_EQ(test::Ok(Tables->Messages.ListQueueHeads()).size(), 1u);
    EXPECT_EQ(test::Ok(Tables->Messages.CountPendingMessages()), 1);

    // SQLite appends an added column at the end, so in this file the columns stand in another
    // order than in a new one. Writes that relied on position would put values into the wrong
    // columns; reading them back by name shows that they do not.
    EXPECT_EQ(Tables->Inhouse.StoreCheckIn(1, "102", 4712, 0).Kind, TCheckInKind::NewGuest);
    EXPECT_TRUE(Tables->Inhouse.InsertGuestMessage(1, 4712, {.Number = 3, .Text = "Call home", .Hash = 99}));
    EXPECT_EQ(Database.Rows("SELECT Number,Text,Hash,TimeStamp!='' FROM 'Guests.Messages'"), "3|Call home|99|1");
    // A second run finds nothing missing, so the upgrade can be repeated at each start.
    EXPECT_TRUE(AddMissingColumns(Database).Added.empty());
}

// One table that cannot be completed, given as the SQL that puts it in place, with the columns
// that the upgrade must name as refused. The list is empty where the table itself rejects the
// change; the upgrade still fails then.
struct TRefusal {
    std::string_view Table;  ///< how an older file holds it
    std::vector<std::string> Refused;
};

// WithParamInterface adds the parameter alone. TestWithParam would bring in a second testing::Test
// beside the one from Schema.
class ColumnsAreAddedAllOrNone : public Schema, public testing::WithParamInterface<TRefusal> {};

TEST_P(ColumnsAreAddedAllOrNone, AndATableThatTakesNoneStopsThemAll) {
    Tables.reset();
    Database.Run(OlderTables);
    Database.Run(GetParam().Table);
    const TColumnUpgrade upgrade = AddMissingColumns(Database);
    EXPECT_FALSE(upgrade.Ok);
    EXPECT_TRUE(upgrade.Added.empty());
    EXPECT_EQ(upgrade.Refused, GetParam().Refused);
    // Guests could have taken its seven missing columns, yet it still has the seven it began with:
    // a refusal at one table also undoes or prevents the additions to the others.
    EXPECT_EQ(Database.Rows("SELECT count(*) FROM pragma_table_info('Guests')"), "7");
}

// A full-text table takes no column, and SQLite adds no key to a table.
INSTANTIATE_TEST_SUITE_P(
    Schema, ColumnsAreAddedAllOrNone,
    testing::Values(TRefusal{"DROP TABLE 'Guests.Cards'; CREATE VIRTUAL TABLE 'Guests.Cards' USING fts3(Client)", {}},
                    TRefusal{
                        "DROP TABLE 'Interface.Clients'; CREATE TABLE 'Interface.Clients' (Disabled INTEGER NOT NULL)",
                        {"Interface.Clients.Client"}}));

}  // namespace
}  // namespace orvan
