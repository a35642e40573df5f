/*
 * Fills the mapping, point-of-sale, call charge and posted item tables with rows and checks which
 * row each lookup picks. The table objects share one test database and bring their default rows
 * with them on construction; a test then adds rows by plain SQL and asks the lookups for the
 * winner. Most inserts are positional, so their values must follow the column order of the tables.
 * In the payment, product group and cash register tables a 0 in a key column can leave that column
 * open, and a default row backs them up. A read that fails is kept apart from one that finds
 * nothing.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "db/sql_call_calc.h"
#include "db/sql_generic.h"
#include "db/sql_inhouse_state.h"
#include "db/sql_mappings.h"
#include "db/sql_pos.h"
#include "model/posting_records.h"
#include "support/read_value.h"
#include "support/test_database.h"

namespace orvan {
namespace {

xtime At(std::string_view time) {
    return xtime(time, "YYYY.MM.DD hh:mm");
}

// Database must stay the first member: the three table objects take it in their initialisers, and
// members are built in order of declaration and destroyed in reverse.
class PostingTables : public testing::Test {
protected:
    test::TTestDatabase Database;
    TSQLMappings Mappings{Database};
    TSQLPOS Pos{Database};
    TSQLCallCalc Calls{Database};
};

// The first four lookups have no row of their own and land on the defaults. Once the rows are
// deleted, fresh table objects on the same database must not write them again, or a default that a
// user removed would return at the next start. Without row 0, device 8 therefore maps to 0, not to
// 9999.
TEST_F(PostingTables, DefaultRowsAreWrittenOnlyOnce) {
    EXPECT_EQ(test::Ok(Mappings.GetDeviceTaa(7)), 9999);
    EXPECT_EQ(test::Ok(Pos.FindProductGroupMapping(5, 1, 2, 3)), 9999);
    EXPECT_EQ(test::Ok(Pos.FindPaymentMapping(5, 1, 2)), 999);
    EXPECT_EQ(test::Ok(Pos.FindCashRegisterMapping(1, 5)), 99);

    Database.Run("INSERT INTO 'Mappings.Device' VALUES (7,4711,''); DELETE FROM 'CallCalculation.Filters'");
    EXPECT_EQ(test::Ok(Mappings.GetDeviceTaa(7)), 4711);
    Database.Run("DELETE FROM 'Mappings.Device' WHERE Device=0");
    EXPECT_EQ(test::Ok(TSQLMappings(Database).GetDeviceTaa(8)), 0);
    EXPECT_TRUE(test::Ok(TSQLCallCalc(Database).ListDialFilters()).empty());
}

// The apostrophe in the room name would break any statement that pasted it in unescaped. The first
// two lookups run before the room tables are created, and still give the name itself and no
// treatment.
TEST_F(PostingTables, RoomsWithoutAMappingKeepTheirNames) {
    EXPECT_EQ(test::Ok(Mappings.GetDeviceRoom("1'2")), "1'2");
    EXPECT_EQ(test::Ok(Mappings.GetRoomTreatment("1'2")), std::nullopt);

    ASSERT_TRUE(Mappings.CreateRoomMappingTable() && Mappings.CreateRoomTreatmentTable());
    // The device's name for the room comes first, the interface's own name second. A treatment
    // stored as 0 must read as false, which differs from the nullopt of a room without a row.
    Database.Run("INSERT INTO 'Mappings.Room' VALUES ('A12','1''2'); INSERT INTO 'Rooms.Treatments' VALUES ('1''2',0)");
    EXPECT_EQ(test::Ok(Mappings.GetDeviceRoom("1'2")), "A12");
    EXPECT_EQ(test::Ok(Mappings.GetVantorRoom("A12")), "1'2");
    EXPECT_EQ(test::Ok(Mappings.GetVantorRoom("A13")), "A13");
    EXPECT_EQ(test::Ok(Mappings.GetRoomTreatment("1'2")), std::optional(false));

    // A table that cannot be read maps no room to itself, and makes no room of one that is none.
    Database.Run(
        "DROP TABLE 'Mappings.Room'; CREATE TABLE 'Mappings.Room' (X);"
        "DROP TABLE 'Rooms.Treatments'; CREATE TABLE 'Rooms.Treatments' (X)");
    EXPECT_FALSE(Mappings.GetDeviceRoom("1'2"));
    EXPECT_FALSE(Mappings.GetVantorRoom("A12"));
    EXPECT_FALSE(Mappings.GetRoomTreatment("1'2"));
}

TEST_F(PostingTables, TheMostSpecificPaymentRowWins) {
    // The columns are payment, sub-payment, first and last outlet, and the mapped number.
    // Sub-payment 0 leaves the sub-payment open, and the outlet pair 0,0 leaves the outlet open.
    Database.Run(
        "INSERT INTO 'Mappings.Payment' VALUES (5,0,0,0,101,''),(5,2,10,20,102,''),(5,4,0,0,104,''),(5,4,10,20,105,''),"
        "(6,1,0,0,106,''),(6,1,0,0,107,''),(6,0,0,0,108,''),(7,1,0,9,109,''),(8,1,10,20,0,''),(8,1,0,0,110,'')");
    // Payment 5/2 at outlet 15 lies in 10 to 20 and gives 102; at outlet 30 that row drops out and
    // the row for sub-payment 0 gives 101. The end of a range belongs to it, so 5/4 at 20 gives
    // 105. Of the two equal rows for 6/1 the earlier one wins. Outlet 0 is not inside the range 0
    // to 9, so 7/1 at outlet 0 gets the default 999.
    const struct {
        int Payment, SubPayment, Outlet, Mapped;
    } cases[] = {
        {5, 2, 15, 102},
        {5, 2, 30, 101},
        {5, 3, 15, 101},
        {5, 4, 30, 104},
        {5, 4, 20, 105},
        {5, 4, 0, 104},
        {6, 1, 1, 106},
        {7, 1, 9, 109},
        {7, 1, 0, 999},
        {7, 2, 9, 999},
        {0, 3, 1, 999},
        // Mapped to nothing at its outlet: neither the row for all outlets nor the catch-all row stands in.
        {8, 1, 15, 0},
        {8, 1, 30, 110},
    };
    for (const auto& [payment, subPayment, outlet, mapped] : cases)
        EXPECT_EQ(test::Ok(Pos.FindPaymentMapping(payment, subPayment, outlet)), mapped)
            << payment << '/' << subPayment << " at " << outlet;
}

TEST_F(PostingTables, ATaxReferenceBeatsTheNarrowestProductGroup) {
    // The columns are first and last group, tax reference, first and last outlet, shift and the
    // resulting TAA.
    Database.Run(
        "INSERT INTO 'Mappings.ProductGroup' VALUES (100,199,0,0,0,0,1,''),(150,159,0,0,0,0,2,''),"
        "(150,159,0,0,0,0,3,''),(150,159,7,0,0,0,4,''),(100,199,7,0,0,0,5,''),(300,399,0,5,6,0,6,''),"
        "(400,499,0,0,0,2,7,''),(0,0,0,0,0,3,8,''),(0,0,9,0,0,3,9,'')");
    // Group 155 without a tax match takes the range 150 to 159 over 100 to 199, and the earlier of
    // its two equal rows, which gives 2. With tax 7 the rows for that tax come first, and there
    // the wide range gives 5 rather than the narrow one 4. Tax 9 in shift 3 matches a row without
    // any group. The similar row with neither group nor tax is not a catch-all, so group 500 gets
    // 9999. Group 0 with tax 0 gives 0, not the default.
    const struct {
        int Group, Tax, Outlet, Shift, Taa;
    } cases[] = {
        {120, 0, 1, 1, 1}, {155, 0, 1, 1, 2},    {155, 8, 1, 1, 2}, {155, 7, 1, 1, 5},
        {300, 0, 6, 1, 6}, {300, 0, 7, 1, 9999}, {400, 0, 1, 2, 7}, {400, 0, 1, 0, 9999},
        {155, 9, 1, 3, 9}, {500, 0, 1, 3, 9999}, {0, 0, 1, 1, 0},
    };
    for (const auto& [group, tax, outlet, shift, taa] : cases)
        EXPECT_EQ(test::Ok(Pos.FindProductGroupMapping(group, tax, outlet, shift)), taa)
            << group << " tax " << tax << " at " << outlet << " in " << shift;
}

TEST_F(PostingTables, AClientsOwnCashRegistersComeFirst) {
    // The columns are client, first and last number of the range, and the mapped register; client
    // 0 stands for all clients. Client 2 with 5 gets 8 from its own open row, although client 0
    // has the narrower range 5 to 6. Client 1 has no rows, so 5 gives 6 from the narrower range, 3
    // gives 7, and 11 is outside both and gives the default 99.
    Database.Run("INSERT INTO 'Mappings.CashRegister' VALUES (0,1,10,7,''),(0,5,6,6,''),(2,0,0,8,''),(2,3,4,9,'')");
    EXPECT_EQ(test::Ok(Pos.FindCashRegisterMapping(2, 3)), 9);
    EXPECT_EQ(test::Ok(Pos.FindCashRegisterMapping(2, 5)), 8);
    EXPECT_EQ(test::Ok(Pos.FindCashRegisterMapping(1, 5)), 6);
    EXPECT_EQ(test::Ok(Pos.FindCashRegisterMapping(1, 3)), 7);
    EXPECT_EQ(test::Ok(Pos.FindCashRegisterMapping(1, 11)), 99);
}

TEST_F(PostingTables, ShiftsIncludeBothEndsAndDoNotWrap) {
    // Times are stored as hour times 100 plus minute, so 600 is 06:00. Both of the first two
    // shifts contain 14:00, and the one that starts then wins. Shift 3 runs from 2200 to 559: no
    // time is at once at least 2200 and at most 559, so 23:30 and 01:00 belong to no shift and
    // give 0.
    Database.Run("INSERT INTO 'Pos.Shifts' VALUES (1,600,1400,'Früh'),(2,1400,2159,''),(3,2200,559,'')");
    const std::pair<std::string, int> cases[] = {{"06:00", 1}, {"14:00", 2}, {"21:59", 2}, {"23:30", 0}, {"01:00", 0}};
    for (const auto& [time, shift] : cases)
        EXPECT_EQ(test::Ok(Pos.FindShift(At("2026.03.04 " + time))), shift) << time;
    // With true the text comes back in a single-byte encoding, where the umlaut is the one byte FC
    // instead of two bytes of UTF-8. The escape ends before the h, which is no hexadecimal digit.
    EXPECT_EQ(test::Ok(Pos.GetShiftDescription(1, true)), "Fr\xFCh");
    EXPECT_EQ(test::Ok(Pos.GetShiftDescription(9)), "default Shift");
}

TEST_F(PostingTables, OutletsPaymentsAndArticlesAreDescribed) {
    // The payment's description is NULL, which must not keep its type from being read. The price
    // is stored with a decimal comma and formatted with a point.
    Database.Run(
        "INSERT INTO 'Pos.Outlets' VALUES (2,5,'Café'); INSERT INTO 'Pos.Payments' VALUES (5,3,NULL);"
        "INSERT INTO 'Pos.Articles' VALUES (1,5,'2,50',44,'Cola')");
    EXPECT_EQ(test::Ok(Pos.GetOutlet(5)).value().Client, 2);
    EXPECT_EQ(test::Ok(Pos.GetOutlet(5)).value().Description, "Café");
    EXPECT_EQ(test::Ok(Pos.GetPaymentType(5)).value().Type, 3);
    EXPECT_EQ(test::Ok(Pos.GetArticle(1, 5)).value().Charge.Format(), "2.50");
    EXPECT_EQ(test::Ok(Pos.GetArticle(1, 5)).value().TAA, 44);
    // These numbers do occur in the rows, but in other columns: 2 is the outlet's client, 3 the
    // payment's type, and 5,1 is the article key turned round. A lookup that compared the wrong
    // column would find something here.
    EXPECT_FALSE(test::Ok(Pos.GetOutlet(2)) || test::Ok(Pos.GetPaymentType(3)) || test::Ok(Pos.GetArticle(5, 1)));
}

// Taken for no row, a failed read would book the receipt on the catch-all mapping, at another hotel or shift.
TEST_F(PostingTables, AReaderWhoseTableCannotBeReadFails) {
    // Each reader is paired with the table it depends on and reports just whether the read
    // succeeded, so finding no row counts as success.
    const std::pair<std::string, std::function<bool()>> readers[] = {
        {"Mappings.Payment", [&] { return Pos.FindPaymentMapping(5, 1, 2).Ok(); }},
        {"Mappings.ProductGroup", [&] { return Pos.FindProductGroupMapping(5, 1, 2, 3).Ok(); }},
        {"Mappings.CashRegister", [&] { return Pos.FindCashRegisterMapping(1, 5).Ok(); }},
        {"Pos.Shifts", [&] { return Pos.FindShift(At("2026.03.04 06:00")).Ok(); }},
        {"Pos.Shifts", [&] { return Pos.GetShiftDescription(1).Ok(); }},
        {"Pos.Payments", [&] { return Pos.GetPaymentType(5).Ok(); }},
        {"Pos.Outlets", [&] { return Pos.GetOutlet(5).Ok(); }},
        {"Pos.Articles", [&] { return Pos.GetArticle(1, 5).Ok(); }},
    };
    for (const auto& [table, read] : readers) {
        SCOPED_TRACE(table);
        Database.Run("ALTER TABLE '" + table + "' RENAME TO Kept");
        // The view has the table's name and columns, so a query on it still prepares. It fails
        // when it runs, because SQLite's abs() raises an overflow error for the smallest 64-bit
        // integer.
        Database.Run("CREATE VIEW '" + table + "' AS SELECT * FROM Kept WHERE abs(-9223372036854775808)");
        EXPECT_FALSE(read());
        Database.Run("DROP VIEW '" + table + "'; ALTER TABLE Kept RENAME TO '" + table + "'");
        // With the table back in place the same reader must succeed, which shows that the view
        // caused the failure.
        EXPECT_TRUE(read());
    }
}

TEST_F(PostingTables, AnArticleWhosePriceDoesNotReadWholeIsNotDefined) {
    // Mixed separators, trailing text and plain words are refused. So is 90071992547409,93: in
    // hundredths it is 2^53 + 1, which a double cannot hold exactly. Blanks around a number are
    // accepted, and an empty price reads as 0.
    Database.Run(
        "INSERT INTO 'Pos.Articles' VALUES (1,1,'1.234,56',44,''),(1,2,'12,50 EUR',44,''),(1,3,'abc',44,''),"
        "(1,4,'90071992547409,93',44,''),(1,5,' 1234.56 ',44,''),(1,6,'',44,'')");
    for (const int refused : {1, 2, 3, 4})
        EXPECT_FALSE(test::Ok(Pos.GetArticle(1, refused))) << refused;
    EXPECT_EQ(test::Ok(Pos.GetArticle(1, 5)).value().Charge.Format(), "1234.56");
    EXPECT_EQ(test::Ok(Pos.GetArticle(1, 6)).value().Charge.Format(), "0");
}

TEST_F(PostingTables, TheLongestPrefixNamesTheDistanceZone) {
    // These zones come from the default rows. An empty string stands for no zone found, through
    // value_or below.
    const std::pair<const char*, const char*> cases[] = {
        {"0171", "Mobile"}, {"0044", "International"}, {"01", "National"}, {"-1", "Default"}, {"1", ""}, {"", ""},
    };
    for (const auto& [number, zone] : cases)
        EXPECT_EQ(test::Ok(Calls.FindDistanceZone(number)).value_or(TDistanceZone()).Zone, zone) << number;
    EXPECT_EQ(test::Ok(Calls.FindDistanceZone("08001")).value().Threshold, 120);

    // An empty prefix fits any number, so 1 now finds Local. The prefix 017 exists twice, and the
    // earlier row keeps winning.
    Database.Run("INSERT INTO 'CallCalculation.DistanceZones' VALUES ('','Local',0),('017','Later',0)");
    EXPECT_EQ(test::Ok(Calls.FindDistanceZone("1")).value().Zone, "Local");
    EXPECT_EQ(test::Ok(Calls.FindDistanceZone("017")).value().Zone, "Mobile");

    Database.Run("INSERT INTO 'CallCalculation.Filters' VALUES ('9',0,'9')");
    ASSERT_EQ(test::Ok(Calls.ListDialFilters()).size(), 4u);
    EXPECT_EQ(test::Ok(Calls.ListDialFilters()).front().ReplaceWith, "00");
}

TEST_F(PostingTables, ADayOfItsOwnBeatsTheGroupsOfDays) {
    // Days count from Monday as 0, so 3 is Thursday, which 5 March 2026 is. Its row covers the
    // whole day and must win over the day and night zones that hold on the 4th and 6th.
    Database.Run("INSERT INTO 'CallCalculation.TimeZones' VALUES (3,0,2359,'Thursday')");
    const std::pair<const char*, const char*> cases[] = {
        {"2026.03.04 05:59", "Night"}, {"2026.03.04 06:00", "Day"},     {"2026.03.05 12:00", "Thursday"},
        {"2026.03.06 23:00", "Night"}, {"2026.03.07 00:00", "Weekend"}, {"2026.03.08 12:00", "Weekend"},
    };
    for (const auto& [time, zone] : cases)
        EXPECT_EQ(test::Ok(Calls.FindTimeZone(At(time))), zone) << time;

    // Day 9 is the group that covers the weekend; without it a Sunday falls into no zone.
    Database.Run("DELETE FROM 'CallCalculation.TimeZones' WHERE DayOfWeek=9");
    EXPECT_EQ(test::Ok(Calls.FindTimeZone(At("2026.03.08 12:00"))), std::nullopt);
}

TEST_F(PostingTables, APricingComesWithItsStepsUnlessItIsFlat) {
    const TCallPricing mobile = test::Ok(Calls.GetPricing("Mobile", 4, "Day")).value();
    EXPECT_EQ(mobile.TimeUnits, 10);
    EXPECT_EQ(mobile.BaseCharge.Format(), "5.00");
    ASSERT_EQ(mobile.Steps.size(), 3u);
    EXPECT_EQ(mobile.Steps[1].Bound, 15u);
    EXPECT_EQ(mobile.Steps[1].Charge.Format(), "0.30");
    EXPECT_EQ(test::Ok(Calls.GetPricing("National", 0, "Weekend")).value().BaseCharge.Format(), "0.10");
    EXPECT_FALSE(test::Ok(Calls.GetPricing("National", 0, "Holiday")));

    Database.Run("INSERT INTO 'CallCalculation.Charges' VALUES ('0','9',1,7,'')");
    // A flat pricing has its base charge alone and carries no steps.
    const TCallPricing ownLine = test::Ok(Calls.GetPricing("National", 1, "Day")).value();
    EXPECT_TRUE(ownLine.BaseOnly && ownLine.Steps.empty());

    // Deleting a pricing leaves its charges behind. The clean-up must take those of pricing 1 and
    // leave the seven others, whose lowest reference is 2.
    Database.Run("DELETE FROM 'CallCalculation.Pricings' WHERE Ref=1");
    EXPECT_TRUE(Calls.DeleteOrphanCharges());
    EXPECT_EQ(Database.Rows("SELECT count(*),min(PricingRef) FROM 'CallCalculation.Charges'"), "7|2");
}

TEST_F(PostingTables, PostedItemsOfGuestsInHouseAreKeptLonger) {
    TSQLGeneric generic(Database);
    // Reservation 7 is in house, while 8 never checks in; the two limits below treat them
    // differently.
    TSQLInhouseState(Database).StoreCheckIn(1, "1", 7, 0);
    const auto post = [&](int resNo, int reference, std::string_view time) {
        return generic.InsertPostedItem({1, "O'1"}, resNo, {TAmount("-1.50"), 2, reference, At(time), "<a b='c'/>"});
    };
    ASSERT_TRUE(post(7, 1, "2026.01.31 23:59"));
    EXPECT_EQ(Database.Rows("SELECT * FROM PostedItems"), "1|O'1|7|1|-1,50|2|2026.01.31 23:59:00.000|<a b='c'/>");
    post(7, 2, "2026.02.01 00:00");
    post(8, 3, "2026.02.24 23:59");
    post(8, 4, "2026.02.25 00:00");

    // The first limit is for guests who are not in house, the second for those who are. Both are
    // exclusive: item 1 is a minute before the second and item 3 a minute before the first, so
    // both go, while 2 and 4 lie exactly on their limits and stay.
    EXPECT_TRUE(generic.DeleteOldPostedItems(At("2026.02.25 00:00"), At("2026.02.01 00:00")));
    EXPECT_EQ(Database.Rows("SELECT VantorRef FROM PostedItems"), "2\n4");
    // With two empty times the item of reservation 8 goes, but the one of the guest in house
    // stays.
    EXPECT_TRUE(generic.DeleteOldPostedItems({}, {}));
    EXPECT_EQ(Database.Rows("SELECT VantorRef FROM PostedItems"), "2");
}

}  // namespace
}  // namespace orvan
