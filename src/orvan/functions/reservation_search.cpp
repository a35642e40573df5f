/*
 * Finds the reservations that a till asks for by number, room, key card or part of a name. Each
 * search first checks the fields of the body, then asks the in-house state and, where rooms
 * matter, the mappings. A read that fails throws SearchFailed, while an empty list means that
 * nobody was found; only Validate refuses when there is no guest. The searches share no changing
 * state, so they can be called in any order.
 */
#include "orvan/functions/reservation_search.h"

#include <algorithm>
#include <functional>

#include "base/text/xstream.h"
#include "db/sql_inhouse_state.h"
#include "db/sql_mappings.h"
#include "orvan/functions/body_fields.h"
#include "orvan/functions/refusal.h"

namespace orvan {
namespace {

using enum TFunctionError;

struct TSearchField {
    std::string_view Name;
    std::string_view Flag;
};

constexpr TSearchField SearchFields[] = {{"Salutation", "AD"},  {"FirstName", "FN"}, {"LastName", "LN"},
                                         {"CompanyName", "CN"}, {"GroupName", "GN"}, {"NotesRestaurant", "RN"}};

/// The guest flag to search; empty for the display name.
std::string_view ReadSearchFlag(const XXML& body) {
    const xstring name = body.Get(BodyRoot, "Field").Trim();
    if (name.empty())
        return {};
    // The name must match exactly, also in case: "LastName" gives "LN", while "lastname" is
    // refused.
    const auto* field = std::ranges::find(SearchFields, std::string_view(name), &TSearchField::Name);
    if (field == std::end(SearchFields))
        throw TRefusal(UnknownField, Concat("No field '", name, "' available for search"));
    return field->Flag;
}

/// Empty means every hotel. A hotel below 1, or a text without a number, names none; one that does not read whole is
/// refused, for without it the search would widen to every hotel.
std::vector<int> ReadHotels(const XXML& body) {
    std::vector<int> hotels;
    for (const TXmlNode* node : body.FindAll(BodyRoot, "LornHotel")) {
        const auto hotel = ReadNumberIfAny<int32_t>(node->GetValue());
        if (!hotel)
            throw TRefusal(UnknownHotel, Concat("Subtag LornHotel ('", node->GetValue(), "') is not a valid number"));
        // The values 3, 0 and 7 give {3, 7}. A single 0 leaves the list empty, which the callers
        // take as every hotel.
        if (*hotel > 0)
            hotels.push_back(*hotel);
    }
    return hotels;
}

/// A look-up that fails is no answer that the guest is not in house.
template <class T>
T ReadOrRefuse(SQLite::TRead<T> read, std::string_view what) {
    // Only a failed read is refused. T can itself be an optional, and an empty one is passed on,
    // so that the caller can tell "not there" from "not read".
    if (!read)
        throw TRefusal(SearchFailed, Concat("The ", what, " could not be read"));
    return *std::move(read);
}

/// "A1B2C3" gives "C3B2A1". The length is even.
xstring ReverseBytes(std::string_view hex) {
    xstring reversed;
    // Takes the last two digits each time: "C3", then "B2", then "A1". With an odd length the last
    // step would have one digit left, and substr would throw for a start beyond the end.
    for (; !hex.empty(); hex.remove_suffix(2))
        reversed += hex.substr(hex.size() - 2);
    return reversed;
}

}  // namespace

TReservationSearch::TReservations TReservationSearch::Validate(const XXML& body) const {
    const int resNo = ReadNumber("ResNo", body.Get(BodyRoot, "ResNo"), NoResNo);
    if (resNo == 0)
        throw TRefusal(NoResNo, "No or nonnumeric subtag ResNo");
    const auto reservation = ReadOrRefuse(Inhouse.FindGuestInHouse(resNo), "guests");
    if (!reservation) {
        // The number goes along as the refusal's ResNo too, so that the error answer names the
        // reservation outside its text as well.
        throw TRefusal(NotInHouse,
                       Concat("Invalid(ated) reservation number ('", WriteNumber(resNo), "') provided in subtag ResNo"),
                       resNo);
    }
    return {*reservation};
}

TReservationSearch::TReservations TReservationSearch::FindByRoom(const XXML& body) const {
    const xstring deviceRoom = body.Get(BodyRoot, "Room");
    if (deviceRoom.empty())
        throw TRefusal(NoRoom, "No or empty subtag Room");
    const xstring room = ReadOrRefuse(Mappings.GetVantorRoom(deviceRoom), "room mappings");
    // The treatment is looked up by the mapped room and not by the till's name for it. What does
    // not count as a room has no guests to show, which is an empty answer and no refusal.
    if (!IsRoom(room))
        return {};
    const std::vector<int> hotels = ReadHotels(body);
    return ReadOrRefuse(
        hotels.empty() ? Inhouse.ListGuestsInRoom(0, room) : Inhouse.ListGuestsInRoomOfClients(hotels, room), "guests");
}

TReservationSearch::TReservations TReservationSearch::FindByKey(const XXML& body) const {
    // Upper case comes before the check of the digits, which knows only "A" to "F"; "a1b2" is
    // therefore accepted as "A1B2".
    const xstring key = body.Get(BodyRoot, "Key").Trim().ToUpper();
    if (key.empty())
        throw TRefusal(NoKey, "No or empty subtag Key");
    if (key.Contains(" "))
        throw TRefusal(BlankInKey, "The subtag Key is not allowed to contain spaces");
    if (key.find_first_not_of("0123456789ABCDEF") != key.npos)
        throw TRefusal(KeyNotHexadecimal, "The subtag Key must solely consist of hexadecimal digits");

    // Card readers disagree about the order of the digits and of the bytes. A look-up that fails is no answer that
    // the guest is not in house.
    auto cards = Inhouse.FindGuestCards({.Identifier = key, .Reversed = true});
    // The second attempt is made only if the first was read and found no card. For "A1B2C3" it
    // asks for "C3B2A1". A key of odd length has no whole bytes to reverse and is left at the
    // first result.
    if (cards && cards->empty() && key.size() % 2 == 0)
        cards = Inhouse.FindGuestCards({.Identifier = ReverseBytes(key)});
    // Covers both attempts, since the second overwrites the result of the first.
    if (!cards)
        throw TRefusal(SearchFailed, "The key cards could not be read");

    TReservations found;
    for (const TGuestCard& card : *cards)
        found.push_back({.ResNo = card.ResNo, .Client = card.Client});
    return found;
}

TReservationSearch::TReservations TReservationSearch::FindByName(const XXML& body) const {
    const xstring text = body.Get(BodyRoot, "Search").Trim().ToLower();
    if (text.empty() && !WildcardSearch)
        throw TRefusal(NoSearchText, "No or empty subtag Search");
    // Read before any guest, so that an unknown field is refused even when the text is empty.
    const std::string_view flag = ReadSearchFlag(body);

    const std::vector<int> hotels = ReadHotels(body);
    TReservations found =
        ReadOrRefuse(hotels.empty() ? Inhouse.ListAllGuests() : Inhouse.ListGuestsOfClients(hotels), "guests");
    // Everyone is returned without reading the single guests, so neither the field nor the
    // treatment of the room narrows this list.
    if (text.empty())
        return found;

    // Reads one guest record for each reservation. A reservation without a record is dropped from
    // the result, but a record that cannot be read refuses the whole search, as a shorter list
    // would look complete.
    const auto matches = [&](const TReservation& reservation) {
        const auto guest = ReadOrRefuse(Inhouse.GetGuest(reservation.Client, reservation.ResNo), "guests");
        if (!guest)
            return false;
        xstring value = flag.empty() ? guest->DisplayName : guest->Flags.Get(flag);
        // Both sides are in lower case, so "mit" finds "Smith". The room is looked up only for a
        // guest whose text matches, which saves a read for the others.
        return value.ToLower().Contains(text) && IsRoom(guest->RoomName);
    };
    std::erase_if(found, std::not_fn(matches));
    return found;
}

xstring TReservationSearch::DeviceRoom(std::string_view vantorRoom) const {
    return ReadOrRefuse(Mappings.GetDeviceRoom(vantorRoom), "room mappings");
}

bool TReservationSearch::IsRoom(std::string_view vantorRoom) const {
    // A room without a stored treatment counts as a room.
    return ReadOrRefuse(Mappings.GetRoomTreatment(vantorRoom), "room treatments").value_or(true);
}

}  // namespace orvan
