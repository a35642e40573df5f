#include "orvan/exchange/inhouse_automate.h"

#include "base/text/encoding.h"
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

void AddGuest(XXML& document, const TReservationData& guest, std::string_view room) {
    TXmlNode* entry = document.AddNode(GuestList, "GT");
    document.AddChild(entry, "HT", xstring(guest.Client));
    document.AddChild(entry, "RM", room);
    document.AddChildNumber(entry, "RN", static_cast<uint32_t>(guest.ResNo));
    for (const auto& [name, flag, isAmount] : GuestElements) {
        const xstring value = guest.Flags.Get(flag);
        document.AddChild(entry, name, isAmount ? TAmount(value).WithDecimals(2).Format() : value);
    }
}

}  // namespace

bool TInhouseAutomate::WriteInhouseFile() {
    const std::string encoding = Dispatcher.GetSystemEncoding();
    xstring text = BuildInhouseObject().Str();
    text.Recode(TRecode::EscapeAmpersands).ConvertEncoding(encoding, Utf8, false);
    const std::string_view declared = encoding.empty() ? std::string_view(Utf8) : encoding;
    return SendRawPacket(Concat(R"(<?xml version="1.0" encoding=")", declared, R"("?>)", text));
}

XXML TInhouseAutomate::BuildInhouseObject() const {
    XXML document;
    if (GetClients().empty())
        return document;

    // One view of the tables, or a guest who moves meanwhile would be listed twice or not at all.
    const auto lock = Instance.GetDatabase().Lock();
    document.AddNode(Root, "KYS");
    document.AddNode(Root, "GTS");
    AddCards(document);
    for (const int client : GetClients()) {
        for (const xstring& room : Instance.GetInhouseState().ListRooms(client))
            AddRoom(document, client, room);
    }
    return document;
}

void TInhouseAutomate::AddCards(XXML& document) const {
    for (const TGuestCard& card : Instance.GetInhouseState().FindGuestCards()) {
        if (card.CardIdentifier.empty())
            continue;
        TXmlNode* entry = document.AddNode(CardList, "KY");
        document.AddChild(entry, "ID", card.CardIdentifier);
        document.AddChildNumber(entry, "RN", static_cast<uint32_t>(card.ResNo));
    }
}

void TInhouseAutomate::AddRoom(XXML& document, int client, const xstring& room) const {
    const TSQLInhouseState& inhouse = Instance.GetInhouseState();
    const TSQLMappings& mappings = Instance.GetMappings();
    if (!inhouse.GetRoomCheckIn(client, room) || !mappings.GetRoomTreatment(room).value_or(true))
        return;

    const xstring deviceRoom = mappings.GetDeviceRoom(room);
    for (const TReservation& listed : inhouse.ListGuestsInRoom(client, room)) {
        if (const auto guest = inhouse.GetGuest(client, listed.ResNo); guest && !guest->Flags.GetBool(Blocked))
            AddGuest(document, *guest, deviceRoom);
    }
}

}  // namespace orvan
