// How a reservation is described to a till.
#include "base/text/numbers.h"
#include "db/sql_generic.h"
#include "db/sql_inhouse_state.h"
#include "db/sql_mappings.h"
#include "orvan/functions/body_fields.h"
#include "orvan/functions/reservation_search.h"

namespace orvan {
namespace {

// Each of these turns a stored flag into the text of an element.

xstring AsText(const xstring& stored) {
    return stored;
}

xstring AsInteger(const xstring& stored) {
    return xstring(stored.ToNumber<int32_t>());
}

xstring AsTruth(const xstring& stored) {
    return HoldsNonZero(stored) ? "1" : "0";
}

xstring AsNegatedTruth(const xstring& stored) {
    return HoldsNonZero(stored) ? "0" : "1";
}

xstring AsAmount(const xstring& stored) {
    return TAmount(stored).WithDecimals(2).Format();
}

xstring AsNumberOrEmpty(const xstring& stored) {
    const auto number = ReadWholeNumber<uint32_t>(stored).value_or(0);
    return number != 0 ? xstring(number) : xstring();
}

xstring AsTimeOrEmpty(const xstring& stored) {
    return ReadPointInTime(stored, "YYYYMMDDhhmm").Format("%Y%m%d%H%M");
}

using TFormat = xstring (*)(const xstring&);

struct TGuestElement {
    std::string_view Name;
    std::string_view Flag;
    TFormat Format = AsText;
    bool EvenIfEmpty = false;
};

constexpr TGuestElement GuestElements[] = {
    {"Profile", "KN", AsNumberOrEmpty},
    {"Salutation", "AD"},
    {.Name = "FirstName", .Flag = "FN", .EvenIfEmpty = true},
    {.Name = "LastName", .Flag = "LN", .EvenIfEmpty = true},
    {"CompanyName", "CN"},
    {"GroupName", "GN"},
    {"Arrival", "AR", AsTimeOrEmpty},
    {"Departure", "DP", AsTimeOrEmpty},
    {"RoomRate", "PT"},
    {"POSRatecode", "PR"},
    {"Package", "RR"},
    {"Flightnumber", "FL"},
    {"NotesRestaurant", "RN"},
    {"Balance", "BL", AsAmount},
    {"CreditLimit", "CL", AsAmount},
};

/// By the column "Type" of a user-defined field. Any other type is text.
constexpr TFormat UserFormats[] = {AsText, AsInteger, AsTruth, AsNegatedTruth, AsText, AsText, AsAmount};

xstring FormatUserField(const TUserDefinedField& field, const TXmlFlags& flags) {
    const bool known = field.Type >= 0 && field.Type < std::ssize(UserFormats);
    return (known ? UserFormats[field.Type] : AsText)(flags.Get(field.Source));
}

}  // namespace

XXML TReservationSearch::Describe(std::span<const TReservation> reservations,
                                  std::span<const TUserDefinedField> userFields) const {
    XXML answer;
    for (const TReservation& reservation : reservations) {
        // A key card can outlive its guest's record.
        const auto guest = Inhouse.GetGuest(reservation.Client, reservation.ResNo).value_or(TReservationData());

        TXmlNode* node = answer.AddNode(BodyRoot, "Reservation");
        answer.AddChild(node, "ResNo", WriteNumber(reservation.ResNo));
        answer.AddChild(node, "Blocked", AsTruth(guest.Flags.Get("BA")));
        if (!guest.RoomName.empty())
            answer.AddChild(node, "Room", Mappings.GetDeviceRoom(guest.RoomName));
        if (reservation.Client != 0)
            answer.AddChild(node, "LornHotel", WriteNumber(reservation.Client));
        for (const TGuestElement& element : GuestElements) {
            if (const xstring text = element.Format(guest.Flags.Get(element.Flag));
                element.EvenIfEmpty || !text.empty())
                answer.AddChild(node, element.Name, text);
        }
        for (const TUserDefinedField& field : userFields)
            answer.AddChild(node, field.Target.empty() ? field.Source : field.Target,
                            FormatUserField(field, guest.Flags));
    }
    return answer;
}

}  // namespace orvan
