// How a reservation is described to a till.
#include "base/text/numbers.h"
#include "db/sql_generic.h"
#include "db/sql_inhouse_state.h"
#include "db/sql_mappings.h"
#include "orvan/functions/body_fields.h"
#include "orvan/functions/refusal.h"
#include "orvan/functions/reservation_search.h"

namespace orvan {
namespace {

// Each of these turns a stored flag into the text of an element; nothing for a flag that it refuses.

std::optional<xstring> AsText(const xstring& stored) {
    return stored;
}

std::optional<xstring> AsInteger(const xstring& stored) {
    return xstring(stored.ToNumber<int32_t>());
}

std::optional<xstring> AsTruth(const xstring& stored) {
    return HoldsNonZero(stored) ? "1" : "0";
}

/// A block flag that is there but does not read whole keeps the guest blocked, and is refused.
xstring AsBlock(const xstring& stored, std::vector<xstring>& refused) {
    const auto flag = ReadNumberIfGiven<int64_t>(stored);
    if (!flag)
        refused.push_back(Concat("BA '", stored, "'"));
    return !flag || *flag != 0 ? "1" : "0";
}

std::optional<xstring> AsNegatedTruth(const xstring& stored) {
    return HoldsNonZero(stored) ? "0" : "1";
}

/// The flag holds the PMS's text. Read as far as it goes, "1,000.00" would be a credit limit of 1.00.
std::optional<xstring> AsAmount(const xstring& stored) {
    const auto amount = TAmount::Parse(stored);
    return amount ? std::optional(amount->WithDecimals(2).Format()) : std::nullopt;
}

std::optional<xstring> AsNumberOrEmpty(const xstring& stored) {
    const auto number = ReadWholeNumber<uint32_t>(stored).value_or(0);
    return number != 0 ? xstring(number) : xstring();
}

std::optional<xstring> AsTimeOrEmpty(const xstring& stored) {
    return ReadWholeTime(stored, "YYYYMMDDhhmm").value_or(xtime()).Format("%Y%m%d%H%M");
}

using TFormat = std::optional<xstring> (*)(const xstring&);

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

TFormat UserFormat(const TUserDefinedField& field) {
    const bool known = field.Type >= 0 && field.Type < std::ssize(UserFormats);
    return known ? UserFormats[field.Type] : AsText;
}

/// An element of the answer, and whether it goes even when empty.
struct TElement {
    xstring Name;
    xstring Text;
    bool EvenIfEmpty = true;
};

/// The guest's elements, each of them in place of its flag, in the order of the answer. A flag that its format
/// refuses is left out, and its text is added to `refused`.
std::vector<TElement> DescribeFlags(const TXmlFlags& flags, std::span<const TUserDefinedField> userFields,
                                    std::vector<xstring>& refused) {
    std::vector<TElement> elements;
    const auto add = [&](std::string_view name, std::string_view flag, TFormat format, bool evenIfEmpty) {
        const xstring stored = flags.Get(flag);
        if (auto text = format(stored))
            elements.push_back({xstring(name), std::move(*text), evenIfEmpty});
        else
            refused.push_back(Concat(flag, " '", stored, "'"));
    };
    for (const TGuestElement& element : GuestElements)
        add(element.Name, element.Flag, element.Format, element.EvenIfEmpty);
    for (const TUserDefinedField& field : userFields)
        add(field.Target.empty() ? field.Source : field.Target, field.Source, UserFormat(field), true);
    return elements;
}

}  // namespace

XXML TReservationSearch::Describe(std::span<const TReservation> reservations,
                                  std::span<const TUserDefinedField> userFields, std::vector<xstring>& refusals) const {
    XXML answer;
    for (const TReservation& reservation : reservations) {
        // A key card can outlive its guest's record; one that cannot be read is no guest without a record.
        const auto read = Inhouse.GetGuest(reservation.Client, reservation.ResNo);
        if (!read)
            throw TRefusal(TFunctionError::SearchFailed, "The guests could not be read");
        const TReservationData guest = read->value_or(TReservationData());
        std::vector<xstring> refused;
        const std::vector<TElement> elements = DescribeFlags(guest.Flags, userFields, refused);

        TXmlNode* node = answer.AddNode(BodyRoot, "Reservation");
        answer.AddChild(node, "ResNo", WriteNumber(reservation.ResNo));
        // A till that is not told the guest's balance or credit limit must not book on the guest.
        answer.AddChild(node, "Blocked", refused.empty() ? AsBlock(guest.Flags.Get("BA"), refused) : "1");
        if (!guest.RoomName.empty())
            answer.AddChild(node, "Room", DeviceRoom(guest.RoomName));
        if (reservation.Client != 0)
            answer.AddChild(node, "LornHotel", WriteNumber(reservation.Client));
        for (const TElement& element : elements) {
            if (element.EvenIfEmpty || !element.Text.empty())
                answer.AddChild(node, element.Name, element.Text);
        }
        for (const xstring& text : refused)
            refusals.push_back(Concat("resno: ", static_cast<uint32_t>(reservation.ResNo), " flag ", text));
    }
    return answer;
}

}  // namespace orvan
