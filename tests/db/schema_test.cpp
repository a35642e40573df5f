#include <gtest/gtest.h>

#include <memory>

#include "db/sql_call_calc.h"
#include "db/sql_generic.h"
#include "db/sql_inhouse_state.h"
#include "db/sql_interface_config.h"
#include "db/sql_mappings.h"
#include "db/sql_messages.h"
#include "db/sql_pos.h"
#include "db/sql_wakeup_calls.h"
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
        EXPECT_TRUE(Generic.CreateDeviceList(Settings, "/opt/orvan/"));
        EXPECT_TRUE(Mappings.CreateRoomMappingTable() && Mappings.CreateRoomTreatmentTable());
    }

    TSQLInterfaceConfig Settings;
    TSQLGeneric Generic;
    TSQLWakeupCalls WakeupCalls;
    TSQLMessages Messages;
    TSQLInhouseState Inhouse;
    TSQLMappings Mappings;
    TSQLPOS Pos;
    TSQLCallCalc Calls;
};

class Schema : public testing::Test {
protected:
    /// The schema and every row of every table.
    std::string Contents() {
        std::string text = Database.Rows("SELECT type,name,tbl_name,sql FROM sqlite_master ORDER BY type,name");
        for (const std::string& table : Database.GetTableList())
            text +=
                "\n" + table + ":\n" + Database.Rows("SELECT * FROM " + SQLite::QuoteName(table) + " ORDER BY rowid");
        return text;
    }

    /// Opens the file again, as the next start of the program does.
    void Restart() {
        Tables.reset();
        Database.Reopen();
        Tables = std::make_unique<TAllTables>(Database);
    }

    test::TTestDatabase Database;
    std::unique_ptr<TAllTables> Tables = std::make_unique<TAllTables>(Database);
};

TEST_F(Schema, ANewFileGetsItsDefaultsOnce) {
    EXPECT_EQ(Database.Rows("SELECT count(*) FROM 'Interface.Config'"), "13");
    EXPECT_EQ(Database.Rows("SELECT * FROM 'Interface.Clients'"), "1|0");
    EXPECT_EQ(Tables->Mappings.GetDeviceTaa(5), 9999);
    EXPECT_EQ(Tables->Pos.FindProductGroupMapping(5, 1, 2, 3), 9999);
    EXPECT_EQ(Tables->Pos.FindPaymentMapping(5, 1, 2), 999);
    EXPECT_EQ(Tables->Pos.FindCashRegisterMapping(1, 5), 99);
    EXPECT_EQ(Tables->Calls.FindDistanceZone("0171234").value().Zone, "Mobile");
    EXPECT_FALSE(Tables->Calls.ListDialFilters().empty());
    for (const char* view :
         {"Messages.QueueHeads", "Messages.QueueList", "Messages.QueueList.Web", "Messages.List", "Pending.Postings"})
        EXPECT_EQ(
            Database.Rows(std::string("SELECT count(*) FROM sqlite_master WHERE type='view' AND name='") + view + "'"),
            "1")
            << view;
    for (const char* trigger : {"err.backup", "eod.cycle"})
        EXPECT_EQ(Database.Rows(std::string("SELECT count(*) FROM sqlite_master WHERE name='") + trigger + "'"), "1");

    const std::string created = Contents();
    Restart();
    EXPECT_EQ(Contents(), created);
}

TEST_F(Schema, EditsOutlastARestart) {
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
    EXPECT_EQ(Tables->Pos.FindPaymentMapping(5, 1, 2), 0);
    EXPECT_EQ(Tables->Inhouse.GetGuestRoom(1, 7).value().RoomName, "O'Neil's suite");
}

}  // namespace
}  // namespace orvan
