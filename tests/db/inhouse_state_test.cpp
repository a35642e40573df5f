/*
 * Runs TSQLInhouseState on a test database and checks guests, rooms, wakeups, messages, bills,
 * cards and extensions, partly through its own answers and partly through plain SQL. Tests on
 * InhouseGuests run once without and once with the cache, and TearDown compares the answers of
 * both sources. A transaction opened on Database encloses the writes of State, so leaving its
 * scope without Commit undoes them. Where test::Ok is missing around a query, the test asks
 * whether there was an answer at all, not what it said.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>

#include "db/sql_inhouse_state.h"
#include "support/read_value.h"
#include "support/test_database.h"

namespace orvan {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using testing::Optional;

constexpr int Hotel = 1;
constexpr int OtherHotel = 2;
constexpr int Station = 9;

std::vector<int> Numbers(const std::vector<TReservation>& reservations) {
    std::vector<int> numbers;
    for (const TReservation& reservation : reservations)
        numbers.push_back(reservation.ResNo);
    return numbers;
}

TXmlFlags Flags(const std::string& fields) {
    return TXmlFlags("<Flags>" + fields + "</Flags>");
}

// All times fall on one fixed day, so two of them differ only in hour and minute.
xtime At(std::string_view time) {
    return xtime(xstring("2026.03.04 ") + xstring(time), "YYYY.MM.DD hh:mm");
}

class Inhouse : public testing::Test {
protected:
    TCheckInResult CheckIn(int resNo, std::string_view room, int client = Hotel) {
        TCheckInResult result = State.StoreCheckIn(client, room, resNo, Station);
        // The room is written in a second step whose outcome is not looked at; callers get what
        // StoreCheckIn reported.
        State.WriteRoom(client, room, 0, true);
        return result;
    }

    test::TTestDatabase Database;
    // Declared before State, whose callback reads it, so that it exists for as long as State does.
    // A test can flip it midway, because the callback returns the current value.
    bool WakeupsEnabled = true;
    TSQLInhouseState State{Database, {.WakeupsEnabled = [this] { return WakeupsEnabled; }}};
};

/// Every story runs without and with the cache, and ends with the cache equal to the tables.
class InhouseGuests : public Inhouse, public testing::WithParamInterface<bool> {
protected:
    void SetUp() override { State.SetCacheEnabled(GetParam()); }

    // A cached run is compared with the tables, an uncached run with a cache freshly built from
    // them. The database must therefore be open and readable again when a test ends.
    void TearDown() override {
        const std::string answers = Describe();
        State.SetCacheEnabled(!GetParam());
        EXPECT_EQ(Describe(), answers);
    }

    // Only what is written here takes part in the comparison of TearDown, and the rooms are those
    // of Hotel alone. A new guest field has to be added to this text to be covered.
    std::string Describe() const {
        std::ostringstream text;
        for (const TReservationData& guest : test::Ok(State.ListGuests()))
            text << guest.Client << '/' << guest.ResNo << ' ' << guest.RoomName << ' ' << guest.InHouse << guest.Master
                 << guest.Sequence << ' ' << guest.Caller << ' ' << guest.WakeNumber << ' ' << guest.WakeTries << ' '
                 << guest.WakeUpTime.Raw() << ' ' << guest.DisplayName << guest.GetFlagsText() << '\n';
        for (const xstring& room : test::Ok(State.ListRooms(Hotel)))
            text << room << ' ' << test::Ok(State.GetRoomCheckIn(Hotel, room))
                 << test::Ok(State.GetRoomType(Hotel, room)) << ' '
                 << test::Ok(State.ListGuestsInRoom(Hotel, room)).size() << '\n';
        return text.str();
    }
};

INSTANTIATE_TEST_SUITE_P(, InhouseGuests, testing::Bool(),
                         [](const auto& test) { return test.param ? "Cached" : "Uncached"; });

TEST_P(InhouseGuests, ShareMoveAndLeaveARoom) {
    // The apostrophe in the room name tests that each statement handles it as part of the name.
    const TCheckInResult first = CheckIn(30, "O'1");
    EXPECT_EQ(first.Kind, TCheckInKind::NewGuest);
    // GS counts the arrivals in the room, so guests 30, 20 and 10 get 1, 2 and 3. PS is the
    // station that was passed in, 9 here and 4 at the check-out below. FG comes with the first
    // guest only.
    EXPECT_EQ(first.Codes.Str(), Flags("<RM>O'1</RM><RN>30</RN><GS>1</GS><PS>9</PS><FG>1</FG>").Str());
    EXPECT_FALSE(CheckIn(20, "O'1").Codes.Exist("FG"));
    EXPECT_EQ(CheckIn(10, "O'1").Codes.GetInt("GS"), 3);
    EXPECT_EQ(CheckIn(30, "O'1").Kind, TCheckInKind::SameRoom);
    EXPECT_EQ(test::Ok(State.GetMasterResNo(Hotel, "O'1")), 30);

    // Guest 30 was the master of O'1. When he moves out, guest 20, next in the sequence, takes
    // over and is reported as OtherResNo.
    const TCheckInResult move = CheckIn(30, "2");
    EXPECT_EQ(move.Kind, TCheckInKind::Moved);
    EXPECT_EQ(move.Codes.Get("RM"), "2");
    EXPECT_EQ(move.Codes.Get("-RM"), "O'1");
    EXPECT_EQ(move.OldRoomCodes.Get("RM"), "O'1");
    EXPECT_EQ(move.OtherResNo, 20);
    EXPECT_TRUE(test::Ok(State.GetGuest(Hotel, 20)).value().Master);
    // The list is ordered by reservation number, not by arrival, and the guests keep their
    // sequence 3 and 2 after number 1 has left.
    EXPECT_THAT(test::Ok(State.ListGuestsInRoom(Hotel, "O'1")),
                ElementsAre(TReservation{10, Hotel, -1, 3}, TReservation{20, Hotel, -1, 2}));

    const TCheckOutResult departure = State.StoreCheckOut(Hotel, 10, 4).value();
    EXPECT_EQ(departure.Codes.Str(), Flags("<RM>O'1</RM><RN>10</RN><GS>3</GS><PS>4</PS>").Str());
    // Guest 10 was not the master, so nobody had to take over.
    EXPECT_EQ(departure.OtherResNo, 0);
    // A repeated check-out succeeds, but its codes are empty as there is nothing to report.
    EXPECT_EQ(State.StoreCheckOut(Hotel, 10, 4).value().Codes.GetRootName(), "");
    EXPECT_FALSE(test::Ok(State.IsGuestInHouse(Hotel, 10)));
    EXPECT_EQ(test::Ok(State.GetGuestRoomCodes(Hotel, 10)).value().Codes.Get("RM"), "O'1");
    EXPECT_TRUE(test::Ok(State.GetRoomCheckIn(Hotel, "O'1")));

    // Guest 20 was the last one in O'1, so there is no new master and the room itself becomes
    // checked out.
    EXPECT_EQ(CheckIn(20, "2").OtherResNo, 0);
    EXPECT_FALSE(test::Ok(State.GetRoomCheckIn(Hotel, "O'1")));
    EXPECT_EQ(test::Ok(State.GetMasterResNo(Hotel, "O'1")), 0);
    EXPECT_EQ(State.StoreCheckOut(Hotel, 30, 4).value().OtherResNo, 20);
    // A guest who had checked out counts as new when he returns, even in his old room.
    EXPECT_EQ(CheckIn(10, "O'1").Kind, TCheckInKind::NewGuest);
}

TEST_P(InhouseGuests, AreFoundAcrossHotels) {
    // As an int this is -294967296, but the table must hold 4000000000 and the lists must sort it
    // as the larger number.
    constexpr int highNumber = static_cast<int>(4'000'000'000u);
    CheckIn(7, "B", OtherHotel);
    CheckIn(highNumber, "B");
    CheckIn(8, "C");
    CheckIn(9, "A", 3);
    CheckIn(7, "A");
    State.StoreCheckOut(Hotel, 7, Station);
    // Reservation number 0 is not stored: the table ends with five rows, from the five check-ins
    // above.
    CheckIn(0, "B");

    // Number 7 exists in both hotels, but has checked out of Hotel, so the other one is the
    // answer.
    EXPECT_EQ(test::Ok(State.GetClientOfResNo(7)), OtherHotel);
    EXPECT_EQ(test::Ok(State.FindGuestByResNo(highNumber)), (TClientRoom{Hotel, "B"}));
    // Both hotels have a guest in room B, and the lower client number wins.
    EXPECT_EQ(test::Ok(State.GetRoomClient("B")), (TClientRoom{Hotel, "B"}));
    EXPECT_EQ(test::Ok(State.GetRoomClient("b")), std::nullopt);
    // Client 0 matches no guest here, whereas ListGuestsInRoom below takes it as all clients.
    EXPECT_EQ(test::Ok(State.GetGuestRoom(0, 7)), std::nullopt);
    // The order is by room and then by number: 9 in A, 7 and the high number in B, 8 in C.
    EXPECT_THAT(Numbers(test::Ok(State.ListAllGuests())), ElementsAre(9, 7, highNumber, 8));
    EXPECT_THAT(Numbers(test::Ok(State.ListGuestsOfClient(Hotel))), ElementsAre(highNumber, 8));
    EXPECT_THAT(Numbers(test::Ok(State.ListGuestsOfClients(std::vector{2, 3}))), ElementsAre(9, 7));
    EXPECT_THAT(Numbers(test::Ok(State.ListGuestsInRoom(0, "B"))), ElementsAre(7, highNumber));
    EXPECT_THAT(Numbers(test::Ok(State.ListGuestsInRoomOfClients(std::vector{2, 3}, "B"))), ElementsAre(7));
    EXPECT_EQ(Database.Rows("SELECT max(ResNo),count(*) FROM Guests"), "4000000000|5");

    EXPECT_TRUE(State.DeleteRoom(Hotel, "A"));
    EXPECT_THAT(test::Ok(State.ListRooms(Hotel)), ElementsAre("B", "C"));
}

TEST_P(InhouseGuests, DetailsGiveTheNameTheStayAndWhatChanged) {
    CheckIn(7, "1");
    State.SetDisplayTemplate("$LN ($RN)");
    const auto flags = Flags("<LN>O'Neil</LN><AR>202603041500</AR><DP>202603061100</DP>");
    // The answer names the codes whose values changed, in the order LN, AR, DP.
    EXPECT_EQ(State.UpdateGuestDetails(Hotel, 7, flags), "LN|AR|DP");
    EXPECT_EQ(Database.Rows("SELECT DisplayName,Arrival,Departure FROM Guests"), "O'Neil (7)|20260304|20260306");

    // The connection's change counter shows whether anything was written, even a row overwritten
    // with equal values.
    const int64_t changes = Database.GetConnection().GetTotalChanges();
    CheckIn(7, "1");
    EXPECT_EQ(State.UpdateGuestDetails(Hotel, 7, flags), "");
    // With the last argument true, a different name is not taken over for this guest, who is in
    // the house.
    EXPECT_EQ(State.UpdateGuestDetails(Hotel, 7, Flags("<LN>Forecast</LN>"), true), "");
    EXPECT_EQ(Database.GetConnection().GetTotalChanges(), changes);

    // The new flags replace the old set as a whole, so the missing DP counts as a change, while
    // the equal AR does not.
    EXPECT_EQ(State.UpdateGuestDetails(Hotel, 7, Flags("<LN>Neil</LN><AR>202603041500</AR>")), "LN|DP");
    EXPECT_EQ(test::Ok(State.GetGuestFlags(Hotel, 7)).value().Get("PREVIOUS_LN"), "O'Neil");
    State.SetDisplayTemplate("Mr $LN");
    // Display names are stored in the Guests table, so the rebuild carries the new template to
    // guests already there.
    EXPECT_TRUE(State.RebuildDisplayNames());
    EXPECT_EQ(test::Ok(State.GetGuest(Hotel, 7)).value().DisplayName, "Mr Neil");
}

TEST_P(InhouseGuests, WakeupCallsFollowTheFeature) {
    for (const int resNo : {1, 2, 3})
        CheckIn(resNo, "1");
    State.SetGuestWakeup({.Client = Hotel, .WakeTries = 2, .ResNo = 1, .WakeNumber = 5, .WakeUpTime = At("08:00")});
    State.SetGuestWakeup({.Client = Hotel, .ResNo = 2, .WakeNumber = 6, .WakeUpTime = At("07:00")});
    EXPECT_EQ(test::Ok(State.GetGuestWakeup(Hotel, 1)).value().WakeTries, 2);
    EXPECT_FALSE(test::Ok(State.GetGuestWakeup(Hotel, 3)));

    WakeupsEnabled = false;
    // With the feature off this call stores nothing: the list below still has two entries.
    State.SetGuestWakeup({.Client = Hotel, .ResNo = 3, .WakeNumber = 7, .WakeUpTime = At("06:00")});
    // The single query hides the stored wakeup while the feature is off, but the list of the room
    // still shows it.
    EXPECT_FALSE(test::Ok(State.GetGuestWakeup(Hotel, 1)));
    const auto wakeups = test::Ok(State.ListGuestWakeups(Hotel, "1"));
    ASSERT_EQ(wakeups.size(), 2u);
    // The list is ordered by time, so guest 2 at 07:00 comes before guest 1 at 08:00.
    EXPECT_EQ(wakeups[0].WakeNumber, 6);
    EXPECT_EQ(wakeups[1].WakeUpTime, At("08:00"));

    EXPECT_TRUE(State.ClearGuestWakeup(Hotel, 1));
    // coalesce yields the first value that is not null, so a guest is listed if even one of the
    // three columns is still set. Clearing worked for guest 1 although the feature is off.
    EXPECT_EQ(Database.Rows("SELECT ResNo FROM Guests WHERE coalesce(WakeNumber,WakeTries,WakeUpTime) NOT NULL"), "2");
}

TEST_P(InhouseGuests, TheDayChangeRemovesDepartedGuestsButNotTheirCards) {
    EXPECT_TRUE(State.DeleteCheckedOutGuests()) << "there is no table of bills yet";
    CheckIn(1, "1");
    CheckIn(2, "1");
    // Guest 3 was never checked in, but gets a message, a bill line and a card all the same.
    for (const int resNo : {1, 2, 3}) {
        State.InsertGuestMessage(Hotel, resNo, {.Number = resNo, .Text = "Call home"});
        State.InsertGuestInvoiceLine({.Client = Hotel, .ResNo = resNo});
        State.AddGuestCard({Hotel, resNo, xstring(resNo)});
    }
    State.StoreCheckOut(Hotel, 1, Station);

    EXPECT_TRUE(State.DeleteCheckedOutGuests());
    EXPECT_FALSE(test::Ok(State.GetGuest(Hotel, 1)));
    EXPECT_THAT(Numbers(test::Ok(State.ListGuestsInRoom(Hotel, "1"))), ElementsAre(2));
    // Only the rows of guest 2 remain: those of the departed guest 1 go, and so do those of number
    // 3, which has no guest.
    EXPECT_EQ(Database.Rows("SELECT ResNo FROM 'Guests.Messages' UNION ALL SELECT ResNo FROM 'Guests.Invoice'"),
              "2\n2");

    EXPECT_TRUE(State.Clear());
    EXPECT_EQ(Describe(), "");
    EXPECT_EQ(Database.Rows("SELECT ResNo FROM 'Guests.Messages' UNION ALL SELECT ResNo FROM 'Guests.Invoice'"), "");
    // Cards outlast even Clear, so all three are still found.
    EXPECT_EQ(test::Ok(State.FindGuestCards()).size(), 3u);
}

TEST_P(InhouseGuests, TheCallersRollbackLeavesNoTrace) {
    CheckIn(1, "1");
    CheckIn(2, "1");
    const std::string before = Describe();
    {
        auto outer = Database.BeginTransaction();
        CheckIn(3, "3");
        State.StoreCheckOut(Hotel, 1, Station);
        State.DeleteCheckedOutGuests();
        EXPECT_THAT(Numbers(test::Ok(State.ListAllGuests())), ElementsAre(2, 3)) << "the writer sees its own work";
        // The guest list already shows guest 3, but the room cache holds only the committed room
        // 1. Uncommitted work must stay out of the cache, as other threads read it.
        EXPECT_EQ(State.GetRoomCacheSize(), GetParam() ? 1 : 0);
    }
    EXPECT_EQ(Describe(), before);

    auto outer = Database.BeginTransaction();
    CheckIn(4, "4");
    {
        // The inner transaction ends without Commit and takes only guest 5 with it; guest 4
        // belongs to the outer one and survives.
        auto inner = Database.BeginTransaction();
        CheckIn(5, "5");
    }
    ASSERT_TRUE(outer.Commit());
    EXPECT_THAT(Numbers(test::Ok(State.ListAllGuests())), ElementsAre(1, 2, 4));
}

TEST_P(InhouseGuests, AMoveOrCheckOutIsStoredWholeOrNotAtAll) {
    CheckIn(1, "1");
    const std::string before = Describe();
    // Both a move and a check-out also touch Rooms. When that update is refused, whatever was done
    // in Guests has to be undone with it.
    Database.RefuseWrites("UPDATE", "Rooms");
    EXPECT_EQ(State.StoreCheckIn(Hotel, "2", 1, Station).Kind, TCheckInKind::Failed);
    EXPECT_FALSE(State.StoreCheckOut(Hotel, 1, Station));
    EXPECT_FALSE(State.WriteRoom(Hotel, "1", 3, true));
    EXPECT_EQ(Describe(), before);
}

TEST_P(InhouseGuests, AClosedDatabaseKnowsNobodyAndTakesNothing) {
    CheckIn(1, "1");
    Database.Close();
    // This holds with the cache on as well: while the database is closed, the cache does not
    // answer in its place.
    EXPECT_FALSE(State.IsGuestInHouse(Hotel, 1));
    EXPECT_EQ(CheckIn(1, "1").Kind, TCheckInKind::Failed);
    EXPECT_FALSE(State.StoreCheckOut(Hotel, 1, Station));
    EXPECT_FALSE(State.UpdateGuestDetails(Hotel, 1, Flags("<LN>A</LN>")));
    EXPECT_FALSE(State.SetRoomCheckIn(Hotel, "1", false));
    EXPECT_FALSE(State.DeleteGuestInvoice(Hotel, 1));
    // TearDown queries the tables again, so the database has to be open by then.
    ASSERT_TRUE(Database.Open());
    EXPECT_TRUE(test::Ok(State.IsGuestInHouse(Hotel, 1)));
}

TEST_P(InhouseGuests, OtherThreadsNeverSeeWorkThatIsRolledBack) {
    CheckIn(1, "1");
    // The future returned by std::async waits in its destructor, so the thread is finished before
    // the fixture goes, even if the assertion below leaves the test early.
    auto writer = std::async(std::launch::async, [this] {
        for (int round = 0; round < 50; ++round) {
            // Without a Commit, each of the 50 rounds moves guest 1 to room 2 and back again, so a
            // reader may see nothing but room 1.
            auto transaction = Database.BeginTransaction();
            CheckIn(1, "2");
        }
    });
    do
        ASSERT_EQ(test::Ok(State.GetGuestRoom(Hotel, 1)).value().RoomName, "1");
    while (writer.wait_for(std::chrono::microseconds(100)) != std::future_status::ready);
}

TEST_F(Inhouse, TheCacheAnswersAloneUntilItIsBuiltAgain) {
    State.SetCacheEnabled(true);
    CheckIn(1, "1");
    {
        auto rolledBack = Database.BeginTransaction();
        CheckIn(2, "2");
    }
    // The edit goes past State, so a cache that answers alone still says room 1.
    Database.Run("UPDATE Guests SET RoomName='edited'");
    EXPECT_EQ(test::Ok(State.GetGuestRoom(Hotel, 1)).value().RoomName, "1");

    // Enabling the cache again rebuilds it from the tables, which makes the edit visible.
    State.SetCacheEnabled(true);
    EXPECT_EQ(test::Ok(State.GetGuestRoom(Hotel, 1)).value().RoomName, "edited");
    // The count of 1 shows that guest 2, who was rolled back, did not get into the cache.
    EXPECT_EQ(State.GetGuestCacheSize(), 1);
    State.SetCacheEnabled(false);
    EXPECT_EQ(State.GetGuestCacheSize() + State.GetRoomCacheSize(), 0);
}

TEST_F(Inhouse, TheCacheIsNeverBuiltFromUncommittedRows) {
    {
        auto rolledBack = Database.BeginTransaction();
        CheckIn(1, "1");
        // At this moment the connection can read the uncommitted guest 1. A cache filled with that
        // row would still know him after the rollback.
        State.SetCacheEnabled(true);
    }
    EXPECT_FALSE(test::Ok(State.IsGuestInHouse(Hotel, 1)));
}

TEST_F(Inhouse, ARoomHasOneWakeupExtension) {
    State.WriteExtension(Hotel, "1", {.Extension = "11"});
    State.WriteExtension(Hotel, "1", {.Extension = "1'2", .Wakeup = true});
    State.WriteExtension(Hotel, "1", {.Extension = "13", .Wakeup = true});
    // This write gives no Wakeup, yet the extension keeps the flag from its first write and takes
    // over the other values.
    State.WriteExtension(Hotel, "1", {.Extension = "1'2", .Lamp = true, .Groups = 4, .CCT = 5});
    State.WriteExtension(Hotel, "2", {.Extension = "21"});
    State.WriteExtension(Hotel, "2", {.Extension = "22"});
    // In room 1 two extensions were marked, and the first of these stays. Room 2 had none, so its
    // first extension, 21, is chosen.
    EXPECT_TRUE(State.SetWakeupExtension(Hotel, "1") && State.SetWakeupExtension(Hotel, "2"));
    EXPECT_EQ(Database.Rows("SELECT Extension FROM Extensions WHERE Wakeup ORDER BY rowid"), "1'2\n21");

    const TRoomExtension found = test::Ok(State.FindExtension("1'2")).value();
    EXPECT_EQ(found.Room, (TClientRoom{Hotel, "1"}));
    EXPECT_EQ(found.Info, (TExtensionInfo{.Extension = "1'2", .Wakeup = true, .Lamp = true, .Groups = 4, .CCT = 5}));
    State.DeleteExtensions(Hotel, "1");
    // Five extensions were written, and the three of room 1 are gone.
    EXPECT_EQ(Database.Rows("SELECT count(*) FROM Extensions"), "2");
}

TEST_F(Inhouse, MessagesAreListedByNumberAndState) {
    for (const int number : {3, 2, 1})
        State.InsertGuestMessage(Hotel, 7,
                                 {.Number = number, .Text = "It's", .Hash = 0xF0000000, .TimeStamp = At("09:30")});
    // A comparison gives 1 or 0 in SQLite, so message 1 becomes sent, message 2 read, and message
    // 3 neither.
    Database.Run("UPDATE 'Guests.Messages' SET Sent=(Number=1),Read=(Number=2)");
    const auto numbers = [&](TGuestMessageFilter filter) {
        std::string text;
        for (const TGuestMessage& message : test::Ok(State.ListGuestMessages(Hotel, 7, filter)))
            text += std::to_string(message.Number) + message.Text + ' ';
        return text;
    };
    EXPECT_EQ(numbers({.UnsentOnly = true}), "2It's 3It's ");
    EXPECT_EQ(numbers({.UnreadOnly = true, .HeadersOnly = true}), "1 3 ");
    // The hash has its top bit set and must come back without turning negative or being cut.
    EXPECT_EQ(test::Ok(State.ListGuestMessages(Hotel, 7)).at(0).Hash, 0xF0000000);
    EXPECT_EQ(test::Ok(State.ListGuestMessages(Hotel, 7)).at(0).TimeStamp, At("09:30"));

    State.DeleteReadGuestMessages(Hotel, 7);
    // The second argument is the number of the message, not of the guest, who is 7 here.
    State.DeleteGuestMessage(Hotel, 1);
    EXPECT_EQ(numbers({}), "3It's ");
}

TEST_F(Inhouse, ANumberOf0DeletesNoMessageAndNoBill) {
    // The first bill line creates the table that the plain INSERT below needs.
    ASSERT_TRUE(State.InsertGuestInvoiceLine({Hotel, 7, 0, 0, false, At("09:30"), "Tea", "EUR", TAmount(2.5, 2)}));
    Database.Run("INSERT INTO 'Guests.Messages' VALUES (0,7,1,0,1,'a',0,''),(1,0,0,0,1,'b',0,'')");
    Database.Run("INSERT INTO 'Guests.Invoice' VALUES (0,7,'','a','1,00','',0,0,0),(1,0,'','b','1,00','',0,0,0)");
    const auto rows = [&] {
        return Database.Rows("SELECT Client,ResNo FROM 'Guests.Messages'") + '/' +
               Database.Rows("SELECT Client,ResNo FROM 'Guests.Invoice'");
    };
    const std::string before = rows();

    const int cost = Database.Cost([&] {
        EXPECT_TRUE(State.DeleteReadGuestMessages(0, 7));
        EXPECT_TRUE(State.DeleteReadGuestMessages(Hotel, 0));
        EXPECT_TRUE(State.DeleteGuestMessage(0, 1));
        EXPECT_TRUE(State.DeleteGuestInvoice(0, 7));
        EXPECT_TRUE(State.DeleteGuestInvoice(Hotel, 0));
    });
    // A cost of 0 shows that a client or guest of 0 is turned away before any statement runs,
    // though each call still reports success.
    EXPECT_EQ(cost, 0);
    EXPECT_EQ(rows(), before);

    // For a message number, 0 is an ordinary value: the row of client 1 with number 0 goes, and
    // one row remains.
    EXPECT_TRUE(State.DeleteGuestMessage(Hotel, 0));
    EXPECT_EQ(Database.Rows("SELECT count(*) FROM 'Guests.Messages'"), "1");
}

TEST_F(Inhouse, CardsAreFoundByWhatATillReads) {
    const TGuestCard first{Hotel, 1, "Z'123"}, second{Hotel, 1, "AB"}, third{OtherHotel, 2, "BA"};
    // The repeated card and the one for guest 0 are accepted without an error but not stored, so
    // three cards are listed.
    for (const TGuestCard& card : {first, second, second, third, TGuestCard{Hotel, 0, "AB"}})
        EXPECT_TRUE(State.AddGuestCard(card));

    EXPECT_THAT(test::Ok(State.FindGuestCards()), ElementsAre(first, second, third));
    EXPECT_THAT(test::Ok(State.FindGuestCards({"AB"})), ElementsAre(second));
    // Reversed also looks for the identifier read backwards, so AB finds BA too.
    EXPECT_THAT(test::Ok(State.FindGuestCards({.Identifier = "AB", .Reversed = true})), ElementsAre(second, third));
    // Like accepts a part of the identifier and ignores case.
    EXPECT_THAT(test::Ok(State.FindGuestCards({.Identifier = "z'1", .Like = true})), ElementsAre(first));
    // The percent sign stands for itself here and is no wildcard, or it would find all three
    // cards.
    EXPECT_THAT(test::Ok(State.FindGuestCards({.Identifier = "%", .Like = true})), IsEmpty());
    EXPECT_THAT(test::Ok(State.FindGuestCards({"' OR ''='"})), IsEmpty());

    // Deletion goes by the identifier: neither hotel nor guest 99 fits the third card, but it is
    // removed, and the next call finds nothing to delete.
    EXPECT_TRUE(State.DeleteGuestCard({Hotel, 99, "BA"}));
    EXPECT_FALSE(State.DeleteGuestCard(third));
    EXPECT_THAT(test::Ok(State.DeleteGuestCards(Hotel, 1)), ElementsAre("Z'123", "AB"));
    EXPECT_THAT(test::Ok(State.FindGuestCards()), IsEmpty());

    // A table that cannot be read holds no cards, rather than none.
    Database.Run("ALTER TABLE 'Guests.Cards' RENAME TO 'Cards.Kept'");
    EXPECT_FALSE(State.FindGuestCards());
}

TEST_F(Inhouse, LookupsCostTheSameInAFullHotel) {
    CheckIn(1, "1");
    State.AddGuestCard({Hotel, 1, "AB"});
    State.WriteExtension(Hotel, "1", {.Extension = "11"});
    State.InsertGuestMessage(Hotel, 1, {.Number = 1, .Text = "Hello"});
    const auto lookUp = [&] {
        State.StoreCheckIn(Hotel, "1", 1, Station);
        test::Ok(State.GetGuest(Hotel, 1));
        test::Ok(State.GetClientOfResNo(1));
        test::Ok(State.GetRoomClient("1"));
        test::Ok(State.GetMasterResNo(Hotel, "1"));
        test::Ok(State.FindGuestCards({"AB"}));
        test::Ok(State.FindExtension("11"));
        test::Ok(State.FindExtension("unknown"));
        test::Ok(State.ListGuestMessages(Hotel, 1));
        // Deleting before inserting leaves guest 1 with one bill line after each run, so both
        // measurements start from a similar state.
        State.DeleteGuestInvoice(Hotel, 1);
        State.InsertGuestInvoiceLine({Hotel, 1, 0, 0, false, At("09:30"), "Tea", "EUR", TAmount(2.5, 2)});
    };
    // This first run also creates the table of bills, which the bulk INSERT below relies on.
    const int small = Database.Cost(lookUp);

    const std::string numbers = test::WithNumbers(20'000);
    Database.Run(numbers + "INSERT INTO Rooms SELECT 1,N+1,1,0,0 FROM Numbers");
    Database.Run(numbers +
                 "INSERT INTO Guests (ResNo,Client,RoomName,CheckOut,Master,Sequence,Caller) "
                 "SELECT N+1,1,N+1,N%2,1,1,0 FROM Numbers");
    Database.Run(numbers + "INSERT INTO 'Guests.Cards' SELECT 1,N+1,'C'||N,0,0 FROM Numbers");
    Database.Run(numbers + "INSERT INTO Extensions SELECT 1,N+1,'E'||N,0,0,0,0,0 FROM Numbers");
    Database.Run(numbers + "INSERT INTO 'Guests.Messages' SELECT 1,N+1,1,0,0,'Hi',0,'' FROM Numbers");
    Database.Run(numbers + "INSERT INTO 'Guests.Invoice' SELECT 1,N+1,'','Tea','2,50','',0,0,0 FROM Numbers");
    // With some 20,000 more rows in each table, a query that scanned one of them would cost far
    // more than double.
    EXPECT_LT(Database.Cost(lookUp), 2 * small);
}

TEST_F(Inhouse, TheFirstBillLineCreatesItsTable) {
    // Deleting without a table succeeds and does not create one.
    EXPECT_TRUE(State.DeleteGuestInvoice(Hotel, 7));
    EXPECT_FALSE(Database.TableExists("Guests.Invoice"));
    EXPECT_TRUE(
        State.InsertGuestInvoiceLine({Hotel, 7, 2, 3, true, At("09:30"), "Joe's bar", "EUR", TAmount(12.5, 2)}));
    // The amount is stored as text with a decimal comma and two places, so 12.5 becomes 12,50, and
    // the true becomes 1.
    EXPECT_EQ(Database.Rows("SELECT * FROM 'Guests.Invoice'"), "1|7|2026.03.04 09:30|Joe's bar|12,50|EUR|2|3|1");
    EXPECT_TRUE(State.DeleteGuestInvoice(Hotel, 7));
    EXPECT_EQ(Database.Rows("SELECT * FROM 'Guests.Invoice'"), "");
}

TEST(InhouseTables, RowsThatAUniqueIndexRefusesLeaveTheIndexOutAndAreNamedOnce) {
    test::TTestDatabase database;
    // The tables exist with their duplicates before CreateTables runs: room 101 twice, and guest 7
    // three times, where the checked-out row counts too.
    database.Run(
        "CREATE TABLE Rooms (Client INTEGER NOT NULL, RoomName TEXT NOT NULL, CheckIn INTEGER, RoomType INTEGER,"
        " RoomState INTEGER); INSERT INTO Rooms VALUES (1,'101',1,0,0), (1,'101',0,0,0), (1,'102',0,0,0);"
        "CREATE TABLE Guests (ResNo INTEGER NOT NULL, Client INTEGER NOT NULL, RoomName TEXT NOT NULL,"
        " CheckOut INTEGER NOT NULL, Master INTEGER NOT NULL, Sequence INTEGER NOT NULL);"
        "INSERT INTO Guests VALUES (7,1,'101',0,1,1), (7,1,'101',0,1,1), (7,1,'101',1,0,2), (8,2,'102',0,1,1)");
    std::vector<std::string> alerts;
    TSQLInhouseState state(database, {.Alert = [&](std::string_view text) { alerts.emplace_back(text); }});
    EXPECT_TRUE(state.CreateTables());

    // Each refused index gives one alert that names only the repeated rows; room 102 and guest 8
    // occur once and are left out.
    EXPECT_THAT(alerts, ElementsAre("database: the unique index Rooms.idx cannot be made, as Rooms holds these "
                                    "rows more than once: Client=1 RoomName=101 (2 rows)",
                                    "database: the unique index Guests.ResNo.idx cannot be made, as Guests holds "
                                    "these rows more than once: ResNo=7 Client=1 (3 rows)"));
    // Only the two unique indexes are left out; the indexes on RoomName are still made.
    EXPECT_EQ(database.Rows(
                  "SELECT name FROM sqlite_master WHERE type='index' AND tbl_name IN ('Rooms','Guests') ORDER BY name"),
              "Guests.RoomName.idx\nRooms.RoomName.idx");
    // A refused index does not stop CreateTables from making the other tables.
    EXPECT_TRUE(database.TableExists("Guests.Cards"));
}

}  // namespace
}  // namespace orvan
