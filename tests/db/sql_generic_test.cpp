/*
 * Exercises TSQLGeneric on a test database: clients, errors, connectors, end-of-day times, devices
 * and user-defined fields. Settings and Tables share Db, so a test can prepare rows by SQL or
 * through one object and see the effect through the other. test::Ok unwraps a read that must have
 * succeeded; EXPECT_FALSE around test::Ok therefore expects the answer no, while EXPECT_FALSE on
 * the bare result expects a failed read.
 */
#include "db/sql_generic.h"

#include <cstdlib>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/json/json.h"
#include "db/sql_interface_config.h"
#include "platform/wall_clock.h"
#include "support/read_value.h"
#include "support/test_database.h"

namespace orvan {
namespace {

using testing::ElementsAre;
using testing::Optional;

class Generic : public testing::Test {
protected:
    static xtime At(std::string_view text) { return {text, "YYYYMMDD hh:mm"}; }

    test::TTestDatabase Db;
    TSQLInterfaceConfig Settings{Db};
    TSQLGeneric Tables{Db};
};

TEST_F(Generic, DisabledClientsCountOnlyWhenAskedFor) {
    EXPECT_THAT(test::Ok(Tables.ListClients()), ElementsAre(1));
    EXPECT_FALSE(Tables.IsMultiClient());

    // The second column is the disabled flag. Clients 1 and 6 are disabled, so the plain list is
    // 4, 9, in order of number and not of insertion. With true as the last argument the disabled
    // ones count too: 1 comes first, 6 follows 4, and 0 says that nothing follows 9.
    Db.Run("REPLACE INTO 'Interface.Clients' VALUES (1,1),(9,0),(4,0),(6,1)");
    EXPECT_THAT(test::Ok(Tables.ListClients()), ElementsAre(4, 9));
    EXPECT_TRUE(Tables.IsMultiClient());
    EXPECT_FALSE(test::Ok(Tables.HasClient(6)));
    EXPECT_TRUE(test::Ok(Tables.HasClient(9)));
    EXPECT_EQ(test::Ok(Tables.GetFirstClient()), 4);
    EXPECT_EQ(test::Ok(Tables.GetFirstClient(true)), 1);
    EXPECT_EQ(test::Ok(Tables.GetNextClient(4)), 9);
    EXPECT_EQ(test::Ok(Tables.GetNextClient(4, true)), 6);
    EXPECT_EQ(test::Ok(Tables.GetNextClient(9, true)), 0);

    // No list at all, rather than one without clients, which would publish that nobody is in house; nor a "no".
    Db.Run("ALTER TABLE 'Interface.Clients' RENAME TO 'Clients.Kept'");
    EXPECT_FALSE(Tables.ListClients());
    EXPECT_FALSE(Tables.HasClient(9));
    EXPECT_FALSE(Tables.GetFirstClient());
    EXPECT_FALSE(Tables.IsMultiClient());
}

TEST_F(Generic, AStartKeepsEditsAndClearsWhatIsStale) {
    const std::string schema = Db.Rows("SELECT sql FROM sqlite_master");
    Db.Run("DELETE FROM 'Interface.Clients'; CREATE TABLE Encoders (X); CREATE TABLE 'Mappings.LanguageCode' (X)");
    Tables.InsertConnector({.CID = 1, .Socket = 5, .Version = "2.0"});

    // Constructing another object plays the part of a program start. The two added tables must be
    // gone, since the schema equals the first one again, and the connector is cleared, but the
    // emptied client list is not filled with a default client.
    const TSQLGeneric again(Db);
    EXPECT_EQ(Db.Rows("SELECT sql FROM sqlite_master"), schema);
    EXPECT_EQ(test::Ok(again.GetFirstClient()), 0);
    EXPECT_EQ(again.GetConnectorVersion(1), "");
}

TEST_F(Generic, ErrorsAreStoredAndCounted) {
    EXPECT_EQ(Tables.CountErrors(), 0);
    EXPECT_TRUE(Tables.InsertError("alert", "room '7'"));
    EXPECT_EQ(Db.Rows("SELECT Level,Message,length(TimeStamp) FROM 'Interface.Error'"), "alert|room '7'|19");
    EXPECT_EQ(Tables.CountErrors(), 1);

    Db.GetConnection().DropTable("Interface.Error");
    EXPECT_FALSE(Tables.InsertError("alert", "lost"));
    // An unreadable table counts as -1, which keeps it apart from a table without errors, whose
    // count is 0.
    EXPECT_EQ(Tables.CountErrors(), -1);
}

TEST_F(Generic, ErrorStampsComeFromTheProgramsClockEvenWhereItKeepsStandardTime) {
    // getenv is called only when the variable exists, because a std::string must not be built from
    // a null pointer. The text is copied here, before SetTimeZone changes the variable.
    const std::string previous = platform::HasTimeZoneVariable() ? std::getenv("TZ") : ":/etc/localtime";
    // One of these two has its summer now, whenever the test runs; with TZ set the program keeps standard time.
    platform::SetTimeZone("AAA3:30BBB,J1,J220");
    // The first zone has its summer from day 1 to day 220, the second from day 200 across the new
    // year to day 20. On day 300, for instance, the first is in standard time and the second in
    // summer time, so together they cover the year.
    if (!xtime::IsDaylightSaving())
        platform::SetTimeZone("AAA3:30BBB,J200,J20");
    xtime::IgnoreDaylightSaving = true;
    Tables.InsertError("alert", "paper out");
    Tables.InsertConnector({.CID = 1, .Socket = 5});
    // Rounding to whole hours absorbs the moment between writing and reading. UNION ALL keeps both
    // rows, where a plain UNION would merge the two equal values into one.
    const std::string stamps = Db.Rows(
        "SELECT round((julianday(datetime('now','localtime')) - julianday(TimeStamp)) * 24) FROM 'Interface.Error' "
        "UNION ALL SELECT round((julianday(datetime('now','localtime')) - julianday(TimeStamp)) * 24) FROM "
        "'Interface.Connector'");
    // Worked out before the flag and the zone are put back, so that the stamp is read under the
    // same clock settings under which it was written. Both settings outlive the test unless they
    // are restored.
    const int64_t age =
        xtime(Db.Rows("SELECT TimeStamp FROM 'Interface.Error'"), "YYYY-MM-DD hh:mm:ss").ElapsedSeconds();
    xtime::IgnoreDaylightSaving = false;
    platform::SetTimeZone(previous);

    EXPECT_EQ(stamps, "1.0\n1.0");  // SQLite's own local time follows the summer
    EXPECT_LT(std::abs(age), 60);
}

TEST_F(Generic, OldErrorsGoByTheDayThatTheCallerNames) {
    const xtime today = At("20260710 12:00");
    for (const char* stamp : {"2026-06-30 23:59:59", "2026-06-29 00:00:00", "2026-07-20 08:00:00"})
        Db.InsertRow("Interface.Error", {"alert", stamp, stamp});
    // Ten days before 10 July is 30 June, and that whole day is kept: 23:59:59 on the 30th stays,
    // the 29th moves to the history, and a stamp in the future stays as well.
    EXPECT_TRUE(Tables.DeleteOldErrors(10, today));
    EXPECT_EQ(Db.Rows("SELECT Message FROM 'Interface.Error'"), "2026-06-30 23:59:59\n2026-07-20 08:00:00");
    EXPECT_EQ(Db.Rows("SELECT Message FROM 'history.error'"), "2026-06-29 00:00:00");
    // Without a valid day there is no limit to count from, so the call fails and both remaining
    // errors stay.
    EXPECT_FALSE(Tables.DeleteOldErrors(0, xtime()));
    EXPECT_EQ(Tables.CountErrors(), 2);
}

TEST_F(Generic, TheEndOfDayTimeIsAMeanAcrossMidnight) {
    EXPECT_EQ(Tables.GetEndOfDayTime(), "");
    EXPECT_TRUE(Tables.InsertEndOfDay("20240110", At("20240110 03:00")));
    EXPECT_EQ(Tables.GetEndOfDayTime(), "03:00");
    EXPECT_TRUE(Tables.InsertEndOfDay("20240112", At("20240111 23:30")));
    // Times are kept in minutes, with those after midnight reduced by a day: 03:00 is 180 - 1440 =
    // -1260 and 23:30 is 1410. Their mean is 150 / 2 = 75 minutes, which is 01:15, although the
    // two times lie on either side of midnight.
    EXPECT_EQ(Tables.GetEndOfDayTime(), "01:15");
    EXPECT_TRUE(Tables.InsertEndOfDay("20240113", At("20240320 04:00")));
    EXPECT_EQ(Tables.GetEndOfDayTime(), "18:10");

    // Neither a malformed date nor the well-formed one of 2010 may leave a row, which the table
    // contents below confirm.
    for (const char* ignored : {"", "2024", "2024011x", "20100101"})
        EXPECT_FALSE(Tables.InsertEndOfDay(ignored, At("20240110 03:00"))) << ignored;
    EXPECT_EQ(Db.Rows("SELECT * FROM 'history.eod'"), "20240110|-1260\n20240112|1410\n20240113|-1200");

    // These are 22 dates, and the three stored above are replaced rather than doubled. The table
    // keeps the newest 21, so 20240110 drops out.
    for (int date = 20240110; date <= 20240131; ++date)
        EXPECT_TRUE(Tables.InsertEndOfDay(xstring(date), At("20240110 03:00")));
    EXPECT_EQ(Db.Rows("SELECT min(Date),count(*) FROM 'history.eod'"), "20240111|21");
}

TEST_F(Generic, ASocketHasOneConnectorRow) {
    EXPECT_TRUE(Tables.InsertConnector({7, 5, "10.0.0.1", "O'Neil-PC", 90, true, "u'1", "2.0"}));
    EXPECT_EQ(Db.Rows("SELECT CID,Socket,IP,Machine,Port,SSL,UUID FROM 'Interface.Connector'"),
              "7|5|10.0.0.1|O'Neil-PC|90|1|u'1");
    EXPECT_FALSE(Tables.InsertConnector({.CID = 8, .Socket = 5}));
    EXPECT_FALSE(Tables.InsertConnector({.CID = 8, .Socket = -1}));
    EXPECT_TRUE(Tables.InsertConnector({.CID = 8, .Socket = 6}));

    // None of these three calls may touch connector 7: the quotes in the first are plain text of a
    // UUID that does not exist, the second names another CID, and the third removes socket 6. A
    // CID of 0, as used further down, lets the UUID decide alone.
    Tables.DeleteConnector("' OR ''='", 0);
    Tables.DeleteConnector("u'1", 8);
    Tables.DeleteConnectorBySocket(6);
    EXPECT_EQ(Tables.GetConnectorVersion(7), "2.0");
    Tables.DeleteConnector("u'1", 0);
    EXPECT_EQ(Db.Rows("SELECT CID FROM 'Interface.Connector'"), "");
}

TEST_F(Generic, TheFirstDeviceFollowsTheSettings) {
    const auto firstDevice = [&] {
        // CreateDeviceList leaves an existing list as it is, so the table has to go before changed
        // settings can show.
        Db.Run("DROP TABLE IF EXISTS 'Interface.Config.Devices'");
        EXPECT_TRUE(Tables.CreateDeviceList(Settings, "/opt/o'neil/"));
        return CompactJson(test::Ok(Tables.GetDeviceConfigs()));
    };
    EXPECT_FALSE(Tables.GetDeviceConfigs().Ok()) << "a list that is not there is no empty list";
    EXPECT_EQ(firstDevice(), R"([{"Config":{"CommunicatorID":1,"DeviceType":6,"JID":"","ListenPort":8200,"LogLevel":1,)"
                             R"("SSL":false},"ID":1,"Name":"socket server"}])");

    Settings.SetValue("Config", "MultipleConnections", "0");
    EXPECT_THAT(firstDevice(), testing::HasSubstr(R"("AllowNewConnection":false,"CommunicatorID":1,"DeviceType":4)"));

    // MultipleConnections is still 0 here, but without the socket server it no longer matters and
    // the file device takes its place.
    Settings.SetNumber("Config", "SocketServer", 0);
    EXPECT_EQ(firstDevice(), R"([{"Config":{"CommunicatorID":1,"DeviceType":1,"JID":"","LocalPath":"/opt/o'neil/",)"
                             R"("LogLevel":1,"RemotePath":"c:/tmp/"},"ID":1,"Name":"file device"}])");
}

TEST_F(Generic, ADeviceIsReplacedWhollyOrNotAtAll) {
    Tables.CreateDeviceList(Settings, "/");
    // The config in single quotes is still read as JSON. The last column cannot be parsed, and the
    // device is then listed without its Rat member instead of failing the whole list.
    Db.InsertRow("Interface.Config.Devices", {2, "older form", "{'A':'b'}", "broken"});
    const Json::Value config = ParseJson(R"({"Path":"o'neil"})").value();
    EXPECT_TRUE(Tables.WriteDeviceConfig(1, "Joe's", config, config));

    EXPECT_FALSE(Tables.WriteDeviceConfig(0, "no id", config, {}));
    EXPECT_FALSE(Tables.WriteDeviceConfig(1, "no config", {}, {}));
    // Both operations are refused, so the write fails whether it replaces device 1 or adds device
    // 3. The refusal is still in force when CreateDeviceList succeeds below, which shows that it
    // writes nothing into a list that exists.
    Db.RefuseWrites("INSERT", "Interface.Config.Devices");
    Db.RefuseWrites("UPDATE", "Interface.Config.Devices");
    EXPECT_FALSE(Tables.WriteDeviceConfig(1, "refused", config, {}));
    EXPECT_FALSE(Tables.WriteDeviceConfig(3, "refused", config, {}));
    EXPECT_TRUE(Tables.CreateDeviceList(Settings, "/"));

    // In its place, before the device that was added after it.
    EXPECT_EQ(CompactJson(test::Ok(Tables.GetDeviceConfigs())),
              R"([{"Config":{"Path":"o'neil"},"ID":1,"Name":"Joe's","Rat":{"Path":"o'neil"}},)"
              R"({"Config":{"A":"b"},"ID":2,"Name":"older form"}])");
}

TEST_F(Generic, OnlyActiveUserDefinedFieldsAreListed) {
    // The last column is the active flag. UDF_B is inactive and the third row has no name, so
    // neither is listed; RM is a field but not a flag.
    Db.Run(
        "INSERT INTO 'Mappings.UserDefinedFields' VALUES "
        "('UDF_A','a',2,1),('UDF_B','b',0,0),('','c',0,1),('RM','d',1,1)");
    EXPECT_THAT(test::Ok(Tables.LoadUserDefinedFields()),
                ElementsAre(TUserDefinedField{"UDF_A", "a", 2}, TUserDefinedField{"RM", "d", 1}));
    EXPECT_THAT(test::Ok(Tables.ListUserDefinedFlags()), ElementsAre("UDF_A"));
}

}  // namespace
}  // namespace orvan
