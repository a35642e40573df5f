/*
 * Checks how arrivals, changes and departures of guests become stored rows and queued messages,
 * first through the guest book itself and then through the calls of the PMS. Each test makes
 * changes and reads back the messages queued since its last look, in a short text form. Several
 * tests make the database refuse a kind of write, to show that a guest's rows and messages are
 * stored together or not at all. Others move the business date, which starts the backup and the
 * removal of old rows.
 */
#include "engine/dispatch/guest_book.h"

#include "base/exception.h"
#include "db/sql_pos.h"
#include "model/posting_records.h"
#include "support/read_value.h"
#include "support/scripted_automate.h"

namespace orvan::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

constexpr int Station = 7;

/// The gate stays closed, so that the queued messages can be read back.
class GuestBook : public TEngineTest {
protected:
    GuestBook() {
        Instance.Features = TFeatureSet{.AuthorizationSwitch = true}.Pack();
        Dispatcher.Initialize();
        Dispatcher.GetCommandFlags().RegisterFlags("FN,LN");
    }

    static TReservation Guest(int resNo) { return {.ResNo = resNo, .Client = 1}; }

    // Expects success, so it serves to set up guests; tests of a refused change call the book
    // themselves. An announcement carries no flags, unlike Update.
    void Announce(int resNo, const char* room, int roomType = 0) {
        EXPECT_TRUE(Book.AnnounceGuest(false, Station, Guest(resNo), {1, room}, roomType));
    }

    void Update(int resNo, const char* room, const char* lastName) {
        TXmlFlags flags;
        flags.Add("LN", lastName);
        EXPECT_TRUE(Book.UpdateInhouseGuest(false, Station, Guest(resNo), {1, room}, 0, flags));
    }

    /// The messages queued since the last call: kind, reservation, the telling command codes and the flags' last name.
    std::vector<std::string> Queued() {
        // A line reads like '13 #1 RM=101 UA=0'. The codes are looked up in a fixed order, so the
        // text does not depend on their order in the command.
        std::vector<std::string> lines;
        for (const auto& row : test::Ok(Database.Read("SELECT * FROM Messages WHERE Ref>? ORDER BY Ref", LastRef))) {
            // Rows come in ascending order, so the last one leaves the highest Ref here and the
            // next call starts behind it. Tests call this without using the result to skip the
            // messages of their preparation.
            LastRef = row.Int("Ref");
            xstream line;
            line << row.Int("MessageID") << " #" << row.Int("ResNo");
            const TXmlFlags command(row.Text("Command"));
            for (const char* code : {"RM", "UA", "PC", "CG", "RS", "GC", "IK", "NM", "LG", "DT"}) {
                if (command.Exist(code))
                    line << ' ' << code << '=' << command.Get(code);
            }
            if (const xstring name = TXmlFlags(row.Text("Flags")).Get("LN"); !name.empty())
                line << " (" << name << ')';
            lines.push_back(line.str());
        }
        return lines;
    }

    bool Call(std::string_view function, std::string_view content = {}) {
        const XXML call(Concat('<', function, '>', content, "</", function, '>'));
        // False covers both other outcomes, an unknown call and one that could not be stored.
        // Tests that need to tell them apart call HandleRequest directly.
        return Dispatcher.GetPmsCalls().HandleRequest(function, call.Str(TXmlStyle::Soap)) == TCallOutcome::Taken;
    }

    TGuestBook& Book = Dispatcher.GetGuestBook();
    int LastRef = 0;
};

// UA=0 is a check-in, 1 a check-out, 2 a change and 3 a move. The repeated room 101 is a change;
// going to 102 gives a check-out from 101 followed by a check-in, until moves are allowed and 103
// takes one message.
TEST_F(GuestBook, AMoveIsOneChangeOrACheckOutAndACheckIn) {
    Announce(1, "101");
    Announce(1, "101");
    Announce(1, "102");
    EXPECT_THAT(Queued(),
                ElementsAre("13 #1 RM=101 UA=0", "13 #1 RM=101 UA=2", "13 #1 RM=101 UA=1", "13 #1 RM=102 UA=0"));

    Instance.Options.MovesAllowed = true;
    Announce(1, "103");
    EXPECT_THAT(Queued(), ElementsAre("13 #1 RM=103 UA=3"));
}

TEST_F(GuestBook, WhoeverStaysBehindIsAnnouncedAsTheRoomsNewMaster) {
    for (const auto& [resNo, name] : {std::pair{1, "Abel"}, {2, "Berg"}, {3, "Cord"}})
        Update(resNo, "101", name);
    Queued();

    // Room 101 is still occupied when Abel leaves, so no check-out is queued for it. Berg is
    // announced as its master instead, before Abel's check-in to 102.
    Update(1, "102", "Abel");
    EXPECT_THAT(Queued(), ElementsAre("13 #2 RM=101 UA=2 CG=LN NM=1 (Berg)", "13 #1 RM=102 UA=0 (Abel)"));
    Book.CheckOutGuest(Station, Guest(2));
    EXPECT_THAT(Queued(), ElementsAre("13 #2 RM=101 UA=1 (Berg)", "13 #3 RM=101 UA=2 CG=LN NM=1 (Cord)"));
}

TEST_F(GuestBook, AListedGuestIsAnnouncedOnlyWhenSomethingHasChanged) {
    // The second, identical update queues nothing. A new name is a change, and with ReportChanges
    // the CG code also names the flag that differs.
    Update(1, "101", "Abel");
    Update(1, "101", "Abel");
    Update(1, "101", "Berg");
    Instance.Options.ReportChanges = true;
    Update(1, "101", "Cord");
    EXPECT_THAT(Queued(),
                ElementsAre("13 #1 RM=101 UA=0 (Abel)", "13 #1 RM=101 UA=2 (Berg)", "13 #1 RM=101 UA=2 CG=LN (Cord)"));

    // The guest's data stay the same from here on. Wake-up calls bring message 16 even without a
    // change; guest messages alone bring nothing until the code UM is registered, and then message
    // 17.
    Instance.Features = TFeatureSet{.WakeupCalls = true, .GuestMessages = true}.Pack();
    Update(1, "101", "Cord");
    Instance.Features = TFeatureSet{.GuestMessages = true}.Pack();
    Update(1, "101", "Cord");
    Dispatcher.GetCommandFlags().RegisterFlag("UM");
    Update(1, "101", "Cord");
    EXPECT_THAT(Queued(), ElementsAre("16 #1 RM=101 UA=2 (Cord)", "17 #1 RM=101 UA=2"));
}

TEST_F(GuestBook, ACheckOutWithdrawsCardsAndMessagesAndFreesTheRoom) {
    Update(1, "101", "Abel");
    TSQLInhouseState& inhouse = Instance.InhouseState;
    inhouse.AddGuestCard({1, 1, "A"});
    inhouse.AddGuestCard({1, 1, "B"});
    inhouse.InsertGuestMessage(1, 1, {.Number = 5, .Text = "Please call"});
    Queued();

    // The state 3 appears as RS in the check-out itself, and each card is withdrawn by a message
    // of its own.
    EXPECT_TRUE(Book.CheckOutGuest(Station, {.ResNo = 1, .Client = 1, .State = 3}));
    EXPECT_THAT(Queued(), ElementsAre("13 #1 RM=101 UA=1 RS=3 (Abel)", "2 #1 RM=101 UA=1 GC=A (Abel)",
                                      "2 #1 RM=101 UA=1 GC=B (Abel)"));
    EXPECT_THAT(test::Ok(inhouse.ListGuestMessages(1, 1)), IsEmpty());
    EXPECT_FALSE(test::Ok(inhouse.GetRoomCheckIn(1, "101")));

    // An unknown reservation counts as checked out: the call succeeds and queues nothing.
    EXPECT_TRUE(Book.CheckOutGuest(Station, Guest(99)));
    EXPECT_THAT(Queued(), IsEmpty());

    // Messages are never filed under reservation 0 by the program, but a restored table may hold such rows.
    Database.Run("INSERT INTO 'Guests.Messages' VALUES (1,0,6,0,0,'For the room',0,''),(1,7,6,0,0,'Other',0,'')");
    // Reservation 0 succeeds in the same way but deletes no messages, neither those filed under 0
    // nor those of reservation 7.
    EXPECT_TRUE(Book.CheckOutGuest(Station, Guest(0)));
    EXPECT_EQ(Database.Rows("SELECT ResNo FROM 'Guests.Messages' ORDER BY ResNo"), "0\n7");
}

TEST_F(GuestBook, AGuestWhoseCardsCannotBeWithdrawnIsNotCheckedOut) {
    Announce(1, "101");
    Instance.InhouseState.AddGuestCard({1, 1, "A"});
    Queued();
    // The refusal strikes in the middle of the check-out, so the parts already done have to be
    // taken back: the guest is still in house and no message has been queued.
    Database.RefuseWrites("DELETE", "Guests.Cards");

    EXPECT_FALSE(Book.CheckOutGuest(Station, Guest(1)));
    EXPECT_TRUE(test::Ok(Instance.InhouseState.IsGuestInHouse(1, 1)));
    EXPECT_THAT(Queued(), IsEmpty());
    EXPECT_EQ(Store.GetMessageOrders(TMessageKind::RetrieveCheckInStatus), 1);
}

TEST_F(GuestBook, AChangeWhoseMessageCannotBeStoredDoesNotHappen) {
    Announce(1, "101");
    Database.RefuseWrites("INSERT", "Messages");

    // A message that cannot be stored throws, unlike a refused guest row, which makes the call
    // return false. In both cases the guest's rows stay as they were: guest 1 is not checked out
    // and guest 2 does not exist.
    EXPECT_THROW(Book.CheckOutGuest(Station, Guest(1)), TMyException);
    EXPECT_THROW(Announce(2, "102"), TMyException);
    EXPECT_EQ(Database.Rows("SELECT ResNo,CheckOut FROM Guests"), "1|0");
}

TEST_F(GuestBook, AGuestWhoseRowsAreRefusedIsNeitherStoredNorAnnounced) {
    Announce(1, "101");
    Queued();
    const auto arrival = [&] { return Book.AnnounceGuest(false, Station, Guest(2), {1, "102"}, 0); };
    const auto listedArrival = [&] {
        TXmlFlags flags;
        flags.Add("LN", "Berg");
        return Book.UpdateInhouseGuest(false, Station, Guest(2), {1, "102"}, 0, flags);
    };
    const auto listedChange = [&] {
        TXmlFlags flags;
        flags.Add("LN", "Berg");
        return Book.UpdateInhouseGuest(false, Station, Guest(1), {1, "101"}, 0, flags);
    };
    // Each entry pairs one refused write with a change that needs it. A new arrival writes to both
    // Guests and Rooms, so it is tried against each of them.
    const std::tuple<const char*, const char*, std::function<bool()>> refusals[] = {{"INSERT", "Guests", arrival},
                                                                                    {"INSERT", "Rooms", arrival},
                                                                                    {"INSERT", "Guests", listedArrival},
                                                                                    {"UPDATE", "Guests", listedChange}};
    for (const auto& [kind, table, change] : refusals) {
        Database.RefuseWrites(kind, table);
        EXPECT_FALSE(change()) << kind << ' ' << table;
        // Lifted before the next round, so that each change fails by its own refusal and not by an
        // earlier one.
        Database.AllowWrites(kind, table);
        EXPECT_THAT(Queued(), IsEmpty()) << kind << ' ' << table;
    }
    // Guest 1 is left without the name Berg, and room 102 has not remained behind from the arrival
    // whose guest row was refused.
    EXPECT_EQ(Database.Rows("SELECT ResNo,RoomName,Flags LIKE '%Berg%' FROM Guests"), "1|101|0");
    EXPECT_EQ(Database.Rows("SELECT RoomName FROM Rooms"), "101");

    Instance.InhouseState.InsertGuestMessage(1, 1, {.Number = 5, .Text = "Please call"});
    // Stored guest messages belong to the check-out just as the cards do, so a refused deletion
    // keeps the guest in house.
    Database.RefuseWrites("DELETE", "Guests.Messages");
    EXPECT_FALSE(Book.CheckOutGuest(Station, Guest(1)));
    EXPECT_TRUE(test::Ok(Instance.InhouseState.IsGuestInHouse(1, 1)));
    EXPECT_THAT(Queued(), IsEmpty());
}

// Rooms of type 0 and 3 are switched, the hall of type 1 is not. Room 100 is empty and gets just
// the off message, while 101 is switched off first and then on again for its guest.
TEST_F(GuestBook, GuestRoomsAreSwitchedOffAndTheOccupiedOnesOnAgain) {
    Instance.InhouseState.WriteRoom(1, "100", 0, false);
    Announce(1, "101", 3);
    Announce(2, "Hall", 1);
    Queued();

    Book.CreateSwitches();
    EXPECT_THAT(Queued(), ElementsAre("28 #0 RM=100 UA=1 LG=1", "28 #1 RM=101 UA=1 LG=1", "28 #1 RM=101 UA=0"));
}

TEST_F(GuestBook, OnlyALaterDateRunsTheDayChange) {
    // Gives the date that lies the given number of days from now, as eight digits.
    const auto day = [](int offset) { return xtime(true, offset * 86'400).Format("%Y%m%d"); };
    const TSQLPOS postingTables(Database);
    Announce(1, "101");
    Announce(2, "102");
    // Both reservations get an item, but guest 2 is checked out afterwards, so the items can be
    // told apart by whether their guest is still in house.
    for (const int resNo : {1, 2})
        Instance.Generic.InsertPostedItem({1, "101"}, resNo, {});
    Book.CheckOutGuest(Station, Guest(2));

    const xstring stored = Instance.Config.GetText("System", "VantorDate");
    Book.SetVantorDate(stored);  // the PMS's first date only replaces that of the first start
    // A date that does not exist would be read as a day of a later month or year, and no day would change until then.
    const xstring noDates[] = {"20991399", "20990230", "2099-1-1", " 2099010"};
    // An earlier date, the current one, one that has lost its first digit and an empty one all
    // leave the stored date alone.
    for (const xstring& date : {day(-2), stored, day(2).Mid(1), xstring()})
        Book.SetVantorDate(date);
    for (const xstring& date : noDates)
        Book.SetVantorDate(date);
    EXPECT_THAT(Instance.Requests.Lines("backup"), IsEmpty());
    EXPECT_EQ(Instance.Config.GetText("System", "VantorDate"), stored);
    for (const xstring& date : noDates)
        EXPECT_EQ(Log.Lines(Concat("the PMS business date '", date, "' is no date and is ignored")).size(), 1u) << date;

    // After 2 days both items are kept, after 10 that of the departed guest 2 has gone, and after
    // 34 that of guest 1 as well, although guest 1 is still in house.
    const std::pair<int, std::string> keptItems[] = {{2, "1\n2"}, {10, "1"}, {34, ""}};
    for (const auto& [offset, kept] : keptItems) {
        Book.SetVantorDate(day(offset));
        EXPECT_EQ(Instance.Config.GetText("System", "VantorDate"), day(offset));
        EXPECT_EQ(Database.Rows("SELECT ResNo FROM PostedItems"), kept) << "after " << offset << " days";
    }
    // One backup for each accepted date, not one for each day that was skipped.
    EXPECT_EQ(Instance.Requests.Lines("backup").size(), 3u);
    EXPECT_EQ(Database.Rows("SELECT ResNo FROM Guests"), "1");
}

// Taken for none, it would have every date that the PMS names change the day again.
TEST_F(GuestBook, ABusinessDateThatCannotBeReadChangesNoDay) {
    const auto day = [](int offset) { return xtime(true, offset * 86'400).Format("%Y%m%d"); };
    Announce(1, "101");
    Announce(2, "102");
    Book.CheckOutGuest(Station, Guest(2));
    // Uses up the PMS's first date, which would otherwise replace the stored one without a day
    // change and hide what is tested here.
    Book.SetVantorDate(Instance.Config.GetText("System", "VantorDate"));
    Database.Run("ALTER TABLE 'Interface.Config' RENAME TO Kept");
    // SQLite reports an integer overflow for abs of the lowest 64-bit number, so reading a row
    // through this view ends in an error and not in an empty result.
    Database.Run("CREATE VIEW 'Interface.Config' AS SELECT * FROM Kept WHERE abs(-9223372036854775808)");
    for (const int offset : {1, 2, 1})
        Book.SetVantorDate(day(offset));
    EXPECT_THAT(Instance.Requests.Lines("backup"), IsEmpty());
    EXPECT_EQ(Log.Lines("the day does not change yet, for the business date cannot be read").size(), 3u);
    // Guest 2, who has checked out, is still stored, since the clearing belongs to the day change.
    EXPECT_EQ(Database.Rows("SELECT ResNo FROM Guests ORDER BY ResNo"), "1\n2");

    Database.Run("DROP VIEW 'Interface.Config'; ALTER TABLE Kept RENAME TO 'Interface.Config'");
    // Tomorrow was named twice while the date could not be read. It still changes the day now, so
    // the refused attempts left no trace.
    Book.SetVantorDate(day(1));
    EXPECT_EQ(Instance.Requests.Lines("backup").size(), 1u);
    EXPECT_EQ(Database.Rows("SELECT ResNo FROM Guests"), "1");
}

TEST_F(GuestBook, ThePmsFirstDateReplacesThatOfTheFirstStartWithoutADayChange) {
    const auto day = [](int offset) { return xtime(true, offset * 86'400).Format("%Y%m%d"); };
    // A first start with the clock 30 days ahead; the PMS then names today, and tomorrow.
    Instance.Config.SetValue("System", "VantorDate", day(30));
    // Today lies before the stored date and is taken all the same, because it is the first date
    // that the PMS names. From then on just a later date counts, as the repeated today and then
    // tomorrow show.
    Book.SetVantorDate(day(0));
    EXPECT_EQ(Instance.Config.GetText("System", "VantorDate"), day(0));
    EXPECT_THAT(Instance.Requests.Lines("backup"), IsEmpty());
    EXPECT_EQ(Log.Lines(Concat("the PMS names the business date ", day(0))).size(), 1u);

    Book.SetVantorDate(day(0));
    Book.SetVantorDate(day(1));
    EXPECT_EQ(Instance.Config.GetText("System", "VantorDate"), day(1));
    EXPECT_EQ(Instance.Requests.Lines("backup").size(), 1u);
    EXPECT_EQ(Instance.Config.GetText("~", "DefaultVantorDate"), "");
}

using PmsCalls = GuestBook;

// Builds one guest entry. A check of 1 stands for an arrival and 0 for a departure; further
// elements go in after it through the last argument.
xstring Info(std::string_view name, int resNo, int hotel, std::string_view room, int check,
             std::string_view more = {}) {
    return Concat('<', name, "><ResNo>", resNo, "</ResNo><LornHotel>", hotel, "</LornHotel><RoomNo>", room,
                  "</RoomNo><Check>", check, "</Check>", more, "</", name, '>');
}

TEST_F(PmsCalls, GuestListsAreReadEntryByEntry) {
    constexpr std::string_view Entry = "AuthorizationInfo";
    // Reservation 0, the foreign hotel 2 and an arrival without a room are passed over, and the
    // entries behind them are still handled. The departure of guest 2 needs no room, for 102 is
    // known from the arrival.
    EXPECT_TRUE(Call("AuthorizationSwitch",
                     Concat(Info(Entry, 0, 1, "100", 1), Info(Entry, 9, 2, "100", 1), Info(Entry, 9, 1, "", 1),
                            Info(Entry, 1, 1, "101", 1, "<RoomType>7</RoomType>"), Info(Entry, 2, 1, "102", 1),
                            Info(Entry, 2, 1, "", 0, "<State>4</State>"))));
    EXPECT_THAT(Queued(), ElementsAre("13 #1 RM=101 UA=0", "13 #2 RM=102 UA=0", "13 #2 RM=102 UA=1 RS=4"));
    // The room type 7 of the entry is stored as 1.
    EXPECT_EQ(test::Ok(Instance.InhouseState.GetRoomType(1, "101")), 1);

    // The same departure entry has another effect in each list: here it gives a check-in message
    // with PC=1, in the forecast below a check-out.
    EXPECT_TRUE(Call("PreAuthorizationSwitch", Info("PreAuthorizationInfo", 1, 1, "101", 0)));
    EXPECT_TRUE(Call("Forecast", Info("ForecastInfo", 1, 1, "101", 0)));
    EXPECT_THAT(Queued(), ElementsAre("13 #1 RM=101 UA=0 PC=1", "13 #1 RM=101 UA=1"));

    Database.RefuseWrites("INSERT", "Guests");
    const XXML arrival(Concat("<AuthorizationSwitch>", Info(Entry, 3, 1, "103", 1), "</AuthorizationSwitch>"));
    // The outcome tells a write that failed from a call that is not understood, which Call would
    // merge into false.
    EXPECT_EQ(Dispatcher.GetPmsCalls().HandleRequest("AuthorizationSwitch", arrival.Str(TXmlStyle::Soap)),
              TCallOutcome::NotStored);
    EXPECT_THAT(Queued(), IsEmpty());
}

TEST_F(PmsCalls, AnEntryWhoseNumberDoesNotReadWholeIsRefusedAndReported) {
    const auto entry = [](std::string_view resNo, std::string_view check, std::string_view hotel = "1") {
        return Concat("<AuthorizationInfo><ResNo>", resNo, "</ResNo><LornHotel>", hotel, "</LornHotel><RoomNo>101",
                      "</RoomNo><Check>", check, "</Check></AuthorizationInfo>");
    };
    // The list as a whole is taken although four of its five entries are refused. 4294967297 is
    // 2^32 + 1 and must not pass for hotel 1, whereas 3000000000 fits into 32 bits without a sign
    // and is accepted.
    EXPECT_TRUE(Call("AuthorizationSwitch", Concat(entry("400x", "1"), entry("-5", "1"), entry("7", "1x"),
                                                   entry("8", "1", "4294967297"), entry("3000000000", "1"))));
    EXPECT_TRUE(Call("ChangeGuestcard",
                     "<TAN>1</TAN><StationID>5</StationID><LornHotel>1</LornHotel><Room>101</Room>"
                     "<ResNo>3x</ResNo><Guestcard>K</Guestcard><Check>1</Check>"));
    EXPECT_TRUE(Call("NewDay", "<LornHotel>1a</LornHotel><Date>20300101</Date>"));

    // Each refusal is an interface error.
    EXPECT_THAT(Queued(), ElementsAre("1 #0", "1 #0", "1 #0", "1 #0", "13 #-1294967296 RM=101 UA=0", "1 #0", "1 #0"));
    EXPECT_EQ(Database.Rows("SELECT ResNo FROM Guests"), "3000000000");
    for (const char* refusal : {"AuthorizationSwitch: the number ResNo '400x' cannot be read as a whole, so the guest "
                                "entry is ignored",
                                "ResNo '-5'", "Check '1x'", "LornHotel '4294967297'",
                                "ChangeGuestcard: the number ResNo '3x' cannot be read as a whole, so the call",
                                "NewDay: the number LornHotel '1a'"}) {
        EXPECT_EQ(Log.Lines(refusal).size(), 1u) << refusal;
    }
}

TEST_F(PmsCalls, AnInvalidBodyIsRefusedOnlyForGuestLists) {
    constexpr auto Taken = TCallOutcome::Taken;
    constexpr auto Unknown = TCallOutcome::Unknown;
    // A guest list that cannot be parsed is Unknown. The four calls in the middle are taken in
    // spite of the broken body, yet nothing is queued for them.
    const std::pair<const char*, TCallOutcome> cases[] = {
        {"AuthorizationSwitch", Unknown},
        {"PreAuthorizationSwitch", Unknown},
        {"Forecast", Unknown},
        {"ChangeGuestcard", Taken},
        {"ChangeGuestcardResult", Taken},
        {"NewDay", Taken},
        {"RoomStatus", Taken},
        {"SomethingElse", Unknown},
    };
    for (const auto& [function, outcome] : cases)
        EXPECT_EQ(Dispatcher.GetPmsCalls().HandleRequest(function, "<broken"), outcome) << function;
    EXPECT_THAT(Queued(), IsEmpty());
}

TEST_F(PmsCalls, KeyCardsAreQueuedOnlyWhenTheyChangeAndAcknowledgedOnlyWhenStored) {
    const auto change = [&](int tan, int check) {
        return Call("ChangeGuestcard", Concat("<TAN>", tan, "</TAN><StationID>5</StationID><LornHotel>1</LornHotel>",
                                              "<Room>101</Room><ResNo>1</ResNo><Guestcard>K</Guestcard><Check>", check,
                                              "</Check><InvalidateKeys>", 2 * check, "</InvalidateKeys>"));
    };
    // TAN 0 is passed over. TAN 1 withdraws a card that was never there, so it is acknowledged but
    // not queued. TAN 2 and 3 are real changes and give the two messages, in which an
    // InvalidateKeys of 2 becomes IK=1.
    for (const auto& [tan, check] : {std::pair{0, 1}, {1, 0}, {2, 1}, {3, 0}})
        EXPECT_TRUE(change(tan, check));
    EXPECT_THAT(Queued(), ElementsAre("2 #1 RM=101 UA=0 GC=K IK=1", "2 #1 RM=101 UA=1 GC=K IK=0"));

    Database.RefuseWrites("INSERT", "Guests.Cards");
    EXPECT_FALSE(change(4, 1));
    // The acknowledgements are those of TAN 1, 2 and 3; the card of TAN 4 could not be stored and
    // gets none.
    EXPECT_EQ(Log.Lines("outgoing packet <DispatchSOAPCall>").size(), 3u);
}

TEST_F(PmsCalls, ASynchronisationIsPendingOnlyWhileItsMessageIsStored) {
    // Hotel 2 is not served here, so this call is taken without a message. The second SyncStatus
    // below finds the first still pending and queues nothing either.
    EXPECT_TRUE(Call("NewDay", "<LornHotel>2</LornHotel><Date>20300101</Date>"));
    EXPECT_TRUE(Call("NewDay", "<LornHotel>1</LornHotel><Date>20300102</Date>"));
    EXPECT_TRUE(Call("SyncStatus"));
    EXPECT_TRUE(Call("SyncStatus"));
    EXPECT_THAT(Queued(), ElementsAre("12 #0 DT=20300102", "12 #0"));

    ASSERT_TRUE(Instance.Config.SetValue("System", "StationNumber", "11") && Instance.Vantor.Activate());
    Database.Run("UPDATE Messages SET TimeStamp=NULL");  // finished, and kept as history
    // Pending requests are restored from the stored messages, and a row without a time stamp must
    // not count as one.
    Instance.Vantor.RestoreSyncRequests();
    EXPECT_FALSE(Instance.Vantor.IsSyncPending(1));

    Database.RefuseWrites("INSERT", "Messages");
    EXPECT_THROW(Call("SyncStatus"), TMyException);
    // The request is not marked as pending when its message was refused; otherwise later ones
    // would be held back for a message that does not exist.
    EXPECT_FALSE(Instance.Vantor.IsSyncPending(1));
}

}  // namespace
}  // namespace orvan::test
