#include "orvan/exchange/inhouse_automate.h"

#include <variant>
#include <vector>

#include "base/text/encoding.h"
#include "base/text/printable.h"
#include "base/text/xstream.h"
#include "db/sql_inhouse_state.h"
#include "db/sql_mappings.h"
#include "engine/context.h"
#include "engine/dispatch/dispatcher.h"

namespace orvan {
namespace {

constexpr std::string_view Root = "vantor";
constexpr std::string_view CardList = "vantor\\KYS";
constexpr std::string_view GuestList = "vantor\\GTS";

/// An element of a guest, and the flag that it shows.
struct TGuestElement {
    std::string_view Name;
    std::string_view Flag;
    bool IsAmount = false;
};

// The tills expect GN and CN the other way round from the PMS.
constexpr TGuestElement GuestElements[] = {
    {"SL", "AD"}, {"FN", "FN"}, {"LN", "LN"}, {"GN", "CN"}, {"CN", "GN"}, {"AR", "AR"},       {"DP", "DP"},
    {"RR", "RR"}, {"PR", "PR"}, {"PT", "PT"}, {"NR", "RN"}, {"FL", "FL"}, {"BL", "BL", true}, {"CL", "CL", true},
};

/// The flag of a guest on whom nothing may be booked.
constexpr std::string_view Blocked = "BA";

/// The texts of the guest's elements, in their order; or the flag that does not read as an amount. The flags hold the
/// PMS's texts, and read as far as it goes, a credit limit of "1,000.00" would be one of 1.00.
std::variant<std::vector<xstring>, xstring> ReadGuestElements(const TXmlFlags& flags) {
    std::vector<xstring> texts;
    for (const auto& [name, flag, isAmount] : GuestElements) {
        xstring value = flags.Get(flag);
        if (!isAmount) {
            texts.push_back(std::move(value));
        } else if (const auto amount = TAmount::Parse(value)) {
            texts.push_back(amount->WithDecimals(2).Format());
        } else {
            return Concat(flag, " '", value, "'");
        }
    }
    return texts;
}

void AddGuest(XXML& document, const TReservationData& guest, std::string_view room, std::vector<xstring> texts) {
    TXmlNode* entry = document.AddNode(GuestList, "GT");
    document.AddChild(entry, "HT", xstring(guest.Client));
    document.AddChild(entry, "RM", room);
    document.AddChildNumber(entry, "RN", static_cast<uint32_t>(guest.ResNo));
    for (size_t index = 0; index < std::size(GuestElements); ++index)
        document.AddChild(entry, GuestElements[index].Name, texts[index]);
}

}  // namespace

bool TInhouseAutomate::WriteInhouseFile() {
    const auto document = BuildInhouseObject();
    if (!document) {
        // The tills keep the last whole file: one that lists fewer guests than are in house would turn the others
        // away.
        const xstring text = Concat(document.Status().Error, ", so INHOUSE.DAT stays as it is");
        Log(Printable(text), Reported.IsNew(text) ? TLevel::Error : TLevel::Warning);
        GiveUpUnreadableContent();
        return false;
    }
    const std::string encoding = Dispatcher.GetSystemEncoding();
    xstring text = document->Str();
    text.Recode(TRecode::EscapeAmpersands).ConvertEncoding(encoding, Utf8, false);
    const std::string_view declared = encoding.empty() ? std::string_view(Utf8) : encoding;
    return SendRawPacket(Concat(R"(<?xml version="1.0" encoding=")", declared, R"("?>)", text));
}

SQLite::TRead<XXML> TInhouseAutomate::BuildInhouseObject() {
    XXML document;
    if (GetClients().empty())
        return document;

    // One view of the tables, or a guest who moves meanwhile would be listed twice or not at all.
    const auto lock = Instance.GetDatabase().Lock();
    document.AddNode(Root, "KYS");
    document.AddNode(Root, "GTS");
    if (const auto failure = AddCards(document))
        return *failure;
    for (const int client : GetClients()) {
        const auto rooms = Instance.GetInhouseState().ListRooms(client);
        if (!rooms)
            return Unreadable(Concat("the rooms of client ", client), rooms.Status());
        for (const xstring& room : *rooms) {
            if (const auto failure = AddRoom(document, client, room))
                return *failure;
        }
    }
    return document;
}

SQLite::TReadFailure TInhouseAutomate::Unreadable(std::string_view what, const SQLite::TSQLStatus& failure) {
    return {{.Code = failure.Code, .Error = Concat(what, " could not be read (", failure.Error, ")")}};
}

std::optional<SQLite::TReadFailure> TInhouseAutomate::AddCards(XXML& document) const {
    const auto cards = Instance.GetInhouseState().FindGuestCards();
    if (!cards)
        return Unreadable("the key cards", cards.Status());
    for (const TGuestCard& card : *cards) {
        if (card.CardIdentifier.empty())
            continue;
        TXmlNode* entry = document.AddNode(CardList, "KY");
        document.AddChild(entry, "ID", card.CardIdentifier);
        document.AddChildNumber(entry, "RN", static_cast<uint32_t>(card.ResNo));
    }
    return std::nullopt;
}

std::optional<SQLite::TReadFailure> TInhouseAutomate::AddRoom(XXML& document, int client, const xstring& room) {
    const TSQLInhouseState& inhouse = Instance.GetInhouseState();
    const TSQLMappings& mappings = Instance.GetMappings();
    const xstring where = Concat(" in room ", room, " of client ", client);
    const auto checkedIn = inhouse.GetRoomCheckIn(client, room);
    if (!checkedIn)
        return Unreadable(Concat("the check-in", where), checkedIn.Status());
    const auto treatment = mappings.GetRoomTreatment(room);
    if (!treatment)
        return Unreadable(Concat("the treatment of room ", room), treatment.Status());
    if (!*checkedIn || !treatment->value_or(true))
        return std::nullopt;

    const auto mapped = mappings.GetDeviceRoom(room);
    if (!mapped)
        return Unreadable(Concat("the mapping of room ", room), mapped.Status());
    const xstring& deviceRoom = *mapped;
    const auto listed = inhouse.ListGuestsInRoom(client, room);
    if (!listed)
        return Unreadable(Concat("the guests", where), listed.Status());
    for (const TReservation& reservation : *listed) {
        const auto read = inhouse.GetGuest(client, reservation.ResNo);
        if (!read)
            return Unreadable(Concat("the guest ", static_cast<uint32_t>(reservation.ResNo), where), read.Status());
        const std::optional<TReservationData>& guest = *read;
        if (!guest || IsBlocked(*guest))
            continue;
        auto texts = ReadGuestElements(guest->Flags);
        if (auto* elements = std::get_if<std::vector<xstring>>(&texts)) {
            AddGuest(document, *guest, deviceRoom, std::move(*elements));
            continue;
        }
        // Left out as a blocked guest is: a till must not book on a guest whose credit it is not told.
        const xstring text = Concat("resno: ", static_cast<uint32_t>(reservation.ResNo), " flag ",
                                    std::get<xstring>(texts), " is no amount, so the guest is left out of INHOUSE.DAT");
        Log(Printable(text), Reported.IsNew(text) ? TLevel::Error : TLevel::Warning);
    }
    return std::nullopt;
}

bool TInhouseAutomate::IsBlocked(const TReservationData& guest) {
    const xstring text = guest.Flags.Get(Blocked);
    if (const auto flag = ReadNumberIfGiven<int64_t>(text))
        return *flag != 0;
    const xstring report = Concat("resno: ", static_cast<uint32_t>(guest.ResNo), " flag ", Blocked, " '", text,
                                  "' is no number, so the guest stays blocked and is left out of INHOUSE.DAT");
    Log(Printable(report), Reported.IsNew(report) ? TLevel::Error : TLevel::Warning);
    return true;
}

}  // namespace orvan
