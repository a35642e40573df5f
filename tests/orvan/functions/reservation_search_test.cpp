/*
 * Looks up reservations by number, room, key card or name in a test database and checks the hits
 * or the refusal, then the XML that Describe makes of them. Check runs tables of cases through
 * pointers to the search methods, against guests and cards that each test stores first. The last
 * test compares the database cost of the look-ups in a small and a large house.
 */
#include "orvan/functions/reservation_search.h"

#include "orvan/functions/function_fixture.h"

namespace orvan {
namespace {

constexpr auto Validate = &TReservationSearch::Validate;
constexpr auto ByRoom = &TReservationSearch::FindByRoom;
constexpr auto ByKey = &TReservationSearch::FindByKey;
constexpr auto ByName = &TReservationSearch::FindByName;

class ReservationSearch : public test::TFunctionTest {
protected:
    struct TCase {
        // Has the type of ByRoom, so the search methods used in the tables must share its
        // signature, const included.
        decltype(ByRoom) Find;
        std::string_view Content;
        // The hits as number@hotel in the order in which they are returned, or the text of the
        // refusal. Empty means that the search was accepted and found nobody.
        std::string_view Outcome;
    };

    ReservationSearch() {
        Instance.Mappings.CreateRoomMappingTable();
        Instance.Mappings.CreateRoomTreatmentTable();
        // Tills know room 101 as A1, in searches and in descriptions alike. The 0 for room 900
        // keeps its guest out of the search by room.
        Instance.Database.Run(
            "INSERT INTO 'Mappings.Room' VALUES ('A1','101'); INSERT INTO 'Rooms.Treatments' VALUES ('900',0)");
    }

    void Check(std::initializer_list<TCase> cases) const {
        for (const TCase& each : cases) {
            std::vector<xstring> found;
            const std::string refusal = RefusalOf([&] {
                for (const TReservation& reservation : (Search.*each.Find)(Body(each.Content)))
                    found.push_back(Concat(reservation.ResNo, '@', reservation.Client));
            });
            // Hits count only if the call went through; otherwise the refusal is compared.
            EXPECT_EQ(refusal == "accepted" ? Join(found, " ") : refusal, each.Outcome) << each.Content;
        }
    }

    // Constructed before the fixture's constructor body puts rows into the mapping tables, so
    // those rows have to be read when a search runs.
    const TReservationSearch Search{Inhouse, Instance.Mappings, true};
};

TEST_F(ReservationSearch, ByNumberAndByRoom) {
    for (const int hotel : {1, 2, 5})
        CheckIn(10 + hotel, "101", {}, hotel);
    CheckIn(90, "900");
    // Number 12 now exists in hotels 1 and 2. Its check-out in hotel 1 must not hide the guest in
    // hotel 2, so Validate still finds 12@2.
    CheckIn(12, "101");
    CheckIn(33, "101");
    Inhouse.StoreCheckOut(1, 12, 0);
    Inhouse.StoreCheckOut(1, 33, 0);

    // Hotels 0 and -3 do not narrow the search, whereas 5 and 2 do, and the hits come by hotel
    // number, not in the order asked for.
    Check({
        {Validate, "<ResNo>12</ResNo>", "12@2"},
        {Validate, "<ResNo>33</ResNo>", "1022 Invalid(ated) reservation number ('33') provided in subtag ResNo [33]"},
        {Validate, "<ResNo>x</ResNo>", "1021 No or nonnumeric subtag ResNo"},
        // Read as they stand, these would be reservation 12.
        {Validate, "<ResNo>4294967308</ResNo>", "1021 Subtag ResNo ('4294967308') is not a valid number"},
        {Validate, "<ResNo>12abc</ResNo>", "1021 Subtag ResNo ('12abc') is not a valid number"},
        {ByRoom, "<Room>A1</Room><LornHotel>0</LornHotel><LornHotel>-3</LornHotel>", "11@1 12@2 15@5"},
        {ByRoom, "<Room>101</Room><LornHotel>5</LornHotel><LornHotel>2</LornHotel>", "12@2 15@5"},
        // Dropped, they would widen the search to every hotel.
        {ByRoom, "<Room>101</Room><LornHotel>2x</LornHotel>", "1007 Subtag LornHotel ('2x') is not a valid number"},
        {ByRoom, "<Room>101</Room><LornHotel>5</LornHotel><LornHotel>4294967298</LornHotel>",
         "1007 Subtag LornHotel ('4294967298') is not a valid number"},
        {ByRoom, "<Room>900</Room>", ""},
        {ByRoom, "<Room/>", "1023 No or empty subtag Room"},
    });
}

TEST_F(ReservationSearch, ByKeyInEveryOrderOfItsDigits) {
    // A key is tried as it stands, with its digits reversed and with its pairs reversed: 6F5E4D
    // and F6E5D4 both lead to D4E5F6, but 4D5E6F, with the digits swapped inside each pair, does
    // not. A1B2C3 matches two cards of reservation 11, which is then listed twice. Card 231 is
    // what 123 would give if its pairs were counted from the end, and must not be found.
    for (const TGuestCard& card : {TGuestCard{1, 11, "A1B2C3"}, {1, 11, "3C2B1A"}, {2, 22, "D4E5F6"}, {1, 33, "231"}})
        Inhouse.AddGuestCard(card);

    Check({
        {ByKey, "<Key> a1b2c3 </Key>", "11@1 11@1"},
        {ByKey, "<Key>6F5E4D</Key>", "22@2"},
        {ByKey, "<Key>F6E5D4</Key>", "22@2"},
        {ByKey, "<Key>4D5E6F</Key>", ""},
        {ByKey, "<Key>123</Key>", ""},
        {ByKey, "", "1024 No or empty subtag Key"},
        {ByKey, "<Key>A1 G2</Key>", "1025 The subtag Key is not allowed to contain spaces"},
        {ByKey, "<Key>A1G2</Key>", "1026 The subtag Key must solely consist of hexadecimal digits"},
    });

    // Told that nobody has the card, a till would take the guest for one who is not in house.
    Instance.Database.Run("ALTER TABLE 'Guests.Cards' RENAME TO 'Cards.Kept'");
    // The same key found reservation 11 above, so only the missing table can cause this refusal.
    Check({{ByKey, "<Key>A1B2C3</Key>", "1029 The key cards could not be read"}});
}

TEST_F(ReservationSearch, ByNameOrAnotherField) {
    // Makes the name searched by default "Anna Meier", so "a mei" can match across first and last
    // name.
    Inhouse.SetDisplayTemplate("$FN $LN");
    CheckIn(11, "101", "<FN>Anna</FN><LN>Meier</LN>");
    CheckIn(22, "202", "<FN>Otto</FN><LN>Hanna</LN><CN>Meier AG</CN>", 2);
    // Matches "meier" by last name, but room 900 keeps it out of that search. It is listed only
    // where no search text is given.
    CheckIn(90, "900", "<LN>Meier</LN>");

    Check({
        {ByName, "<Search>ANN</Search>", "11@1 22@2"},
        {ByName, "<Search>a mei</Search><Field/>", "11@1"},
        {ByName, "<Search>ann</Search><LornHotel>2</LornHotel>", "22@2"},
        {ByName, "<Search>meier</Search><Field>LastName</Field>", "11@1"},
        {ByName, "<Search>meier</Search><Field>CompanyName</Field>", "22@2"},
        {ByName, "<LornHotel>1</LornHotel>", "11@1 90@1"},
        {ByName, "<Search>ann</Search><LornHotel>1.5</LornHotel>",
         "1007 Subtag LornHotel ('1.5') is not a valid number"},
        {ByName, "<Field>lastname</Field>", "1024 No field 'lastname' available for search"},
    });
    // With false as the last argument a blank search text is refused, where Search would go on
    // without one.
    const TReservationSearch strict(Inhouse, Instance.Mappings, false);
    EXPECT_EQ(RefusalOf([&] { strict.FindByName(Body("<Search> </Search>")); }), "1028 No or empty subtag Search");
}

TEST_F(ReservationSearch, DescribesAllThatIsKnownOfAGuest) {
    CheckIn(11, "101",
            "<BA>2</BA><KN>5</KN><AD>Dr</AD><FN>A</FN><LN>M</LN><CN>C</CN><GN>G</GN><AR>202407011400</AR>"
            "<DP>202407031100</DP><PT>T</PT><PR>P</PR><RR>R</RR><FL>F</FL><RN>N</RN><BL>-12,5</BL><CL>100</CL>");
    // Profile 0, an arrival of zeros and the departure "soon" count as not given, so their tags
    // are left out. Names and amounts are written even when there is nothing to tell.
    CheckIn(22, "202", "<KN>0</KN><AR>000000000000</AR><DP>soon</DP><UDF_A>-7,5</UDF_A><UDF_B>0</UDF_B>");
    CheckIn(33, "303", "<LN>P</LN><BL>1,000.00</BL><CL>1e3</CL><UDF_A>12abc</UDF_A>");
    std::vector<xstring> refusals;
    const auto describe = [&](int resNo, const std::vector<TUserDefinedField>& fields = {}) {
        return Search.Describe(std::vector<TReservation>{{resNo, 1}}, fields, refusals).Str();
    };

    EXPECT_EQ(describe(11),
              "<Body><Reservation><ResNo>11</ResNo><Blocked>1</Blocked><Room>A1</Room><LornHotel>1</LornHotel>"
              "<Profile>5</Profile><Salutation>Dr</Salutation><FirstName>A</FirstName><LastName>M</LastName>"
              "<CompanyName>C</CompanyName><GroupName>G</GroupName><Arrival>202407011400</Arrival>"
              "<Departure>202407031100</Departure><RoomRate>T</RoomRate><POSRatecode>P</POSRatecode>"
              "<Package>R</Package><Flightnumber>F</Flightnumber><NotesRestaurant>N</NotesRestaurant>"
              "<Balance>-12.50</Balance><CreditLimit>100.00</CreditLimit></Reservation></Body>");
    // An empty tag name falls back to the field's own, with the text unchanged. The other entries
    // show the conversions: -7,5 is cut to -7, becomes 1 as a value other than zero, or is written
    // as the amount -7.50, while the 0 of UDF_B is turned into 1.
    EXPECT_EQ(
        describe(22, {{"UDF_A", "", 9}, {"UDF_A", "I", 1}, {"UDF_A", "T", 2}, {"UDF_B", "N", 3}, {"UDF_A", "M", 6}}),
        "<Body><Reservation><ResNo>22</ResNo><Blocked>0</Blocked><Room>202</Room><LornHotel>1</LornHotel>"
        "<FirstName/><LastName/><Balance>0.00</Balance><CreditLimit>0.00</CreditLimit>"
        "<UDF_A>-7,5</UDF_A><I>-7</I><T>1</T><N>1</N><M>-7.50</M></Reservation></Body>");
    // A number that nobody has is still described, without a room and without a refusal.
    EXPECT_EQ(describe(99),
              "<Body><Reservation><ResNo>99</ResNo><Blocked>0</Blocked><LornHotel>1</LornHotel><FirstName/><LastName/>"
              "<Balance>0.00</Balance><CreditLimit>0.00</CreditLimit></Reservation></Body>");
    EXPECT_TRUE(refusals.empty());

    // Read as far as they go, these would be a balance of 1.00 and a credit limit of 1.00.
    EXPECT_EQ(describe(33, {{"UDF_A", "M", 6}}),
              "<Body><Reservation><ResNo>33</ResNo><Blocked>1</Blocked><Room>303</Room><LornHotel>1</LornHotel>"
              "<FirstName/><LastName>P</LastName></Reservation></Body>");
    // Each unreadable value is reported with its flag and loses its tag instead of appearing as
    // 0.00, and the reservation comes out as blocked.
    EXPECT_EQ(refusals, (std::vector<xstring>{"resno: 33 flag BL '1,000.00'", "resno: 33 flag CL '1e3'",
                                              "resno: 33 flag UDF_A '12abc'"}));
}

TEST_F(ReservationSearch, ALookUpCostsTheSameInAFullHouse) {
    const auto costWith = [this](int guests) {
        const std::string numbers = test::WithNumbers(guests);
        // Guest N gets room N, card N and the till's room name A followed by N. Mappings and
        // treatments go in from the highest number down, so among 2000 rows 1989 precede number
        // 11, and reading them in turn would show in the cost.
        Instance.Database.Run(
            "DELETE FROM Guests; DELETE FROM 'Guests.Cards'; DELETE FROM 'Mappings.Room';"
            "DELETE FROM 'Rooms.Treatments';" +
            numbers + "INSERT INTO Guests (ResNo,Client,RoomName,CheckOut,Master,Sequence,Caller) " +
            "SELECT N,1,N,0,1,1,0 FROM Numbers;" +                                                   //
            numbers + "INSERT INTO 'Guests.Cards' SELECT 1,N,N,0,0 FROM Numbers;" +                  //
            numbers + "INSERT INTO 'Mappings.Room' SELECT 'A'||N,N FROM Numbers ORDER BY N DESC;" +  //
            numbers + "INSERT INTO 'Rooms.Treatments' SELECT N,1 FROM Numbers ORDER BY N DESC");
        // Room, key and number all lead to guest 11, so one body serves the three searches.
        const XXML body = Body("<Room>A11</Room><Key>11</Key><ResNo>11</ResNo>");
        std::vector<xstring> refusals;
        return Instance.Database.Cost([&] {
            for (const auto find : {ByRoom, ByKey, Validate})
                EXPECT_TRUE(Search.Describe((Search.*find)(body), {}, refusals).Str().Contains("<Room>A11</Room>"));
        });
    };
    const int small = costWith(20);
    // A cost of 0 would make the comparison below hold without proving anything.
    EXPECT_GT(small, 0);
    EXPECT_EQ(costWith(2000), small);
}

}  // namespace
}  // namespace orvan
