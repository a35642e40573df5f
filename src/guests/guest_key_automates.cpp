#include "guests/guest_key_automates.h"

#include <algorithm>
#include <iterator>
#include <optional>

#include "base/text/xstream.h"
#include "db/sql_config.h"
#include "engine/context.h"
#include "engine/dispatch/dispatcher.h"
#include "engine/pms/vantor_communication.h"

namespace orvan {
namespace {

// Either answer will do for either request: see TChangeGuestKeyAutomate::OnAnswer.
constexpr TPmsQuestion UpdateKeys{"UpdateGuestKeys", "Update guest key sent", {}};
constexpr TPmsQuestion RemoveKeys{"RemoveGuestKeys", "Remove guest key sent", {}};
constexpr std::string_view KeyAnswers[] = {"UpdateGuestKeysResult", "RemoveGuestKeysResult"};
constexpr TPmsQuestion NewTan{"GetNewTAN", "TAN enquiry sent", {}};
constexpr TPmsQuestion CardChange{"DispatchSOAPCall", "Deliver guestcard change sent", {}};

/// By this name TPmsCalls finds the automate when the other station calls back.
constexpr std::string_view ResultPending = "ChangeGuestcardResult pending";
constexpr auto ResultPatience = 30s;

/// The expiry's fields, of which the text may give a leading part: eight digits are that day at 00:00. Read
/// leniently, "20260230" would be the 2nd of March, and a departed guest's key would open the door for days. A text
/// longer than the fields is refused too, rather than cut to their length: what follows them is no part of any field we
/// know, and the date before it may not be the one that was meant.
constexpr std::string_view ExpiryFields = "YYYYMMDDhhmmss";

}  // namespace

// Keys that the PMS issues.

TChangeGuestKeyAutomate::TChangeGuestKeyAutomate(TDispatcher& dispatcher)
    : TRequestAutomate(dispatcher, TAutomateNumber::ChangeGuestKey, {TMessageKind::ChangeGuestKeys},
                       {UpdateKeys, RemoveKeys}) {}

void TChangeGuestKeyAutomate::Begin() {
    if (ResNo() == 0 || !Instance.VantorVersionAtLeast(19, 548))
        return SetIdle();
    if (UpdateAction() == TUpdateAction::CheckOut) {
        Ask(RemoveKeys, {ResNoField()});
        return;
    }

    const xstring room = ToVantorEncoding(Room().RoomName);
    const xstring departure = BufferedCommand.Get("DP");
    const auto expiry = ReadWholeTime(departure, ExpiryFields, {.LeadingPart = true});
    if (!expiry && !departure.empty()) {
        ReportRefusal(Concat("ref: ", BufferedMessage->Ref, ": the expiry DP '", departure,
                             "' is no date and time, so no key is issued for room ", Room().RoomName));
        return SetIdle();
    }
    AskIf(expiry && !room.empty(), UpdateKeys,
          {ResNoField(),
           {"RoomNo", room},
           {"Expiry", expiry.value_or(xtime()).Format("%Y%m%d%H%M")},
           {"Mobile", BufferedCommand.GetBool("MK")},
           {"ExpireOldKeys", !BufferedCommand.GetBool("CC")},
           TRequestField("ChipID", BufferedCommand.Get("CI")).If(BufferedCommand.Exist("CI"))});
}

void TChangeGuestKeyAutomate::OnAnswer() {
    // Either name ends the change, whichever request was sent. Any other answer, a fault too, drops it: the change is
    // never asked twice.
    const xstring reply = GetReplyName();
    const bool done = std::ranges::find(KeyAnswers, std::string_view(reply)) != std::end(KeyAnswers);
    SetIdle(done ? TIdleReason::Finished : TIdleReason::Cleanup);
}

// Cards that a station handles.

TDeliverGuestcardsAutomate::TDeliverGuestcardsAutomate(TDispatcher& dispatcher)
    : TRequestAutomate(dispatcher, TAutomateNumber::DeliverGuestcards, {TMessageKind::GuestcardDelivery},
                       {NewTan, CardChange}) {}

void TDeliverGuestcardsAutomate::InitStates() {
    AddState(ResultPending);
}

void TDeliverGuestcardsAutomate::Begin() {
    const int station = Instance.GetConfig().GetText("Config", "ProcessingStation").ToNumber<int>();
    if (station == 0 || station == ToNumber<int>(Instance.GetVantor().GetStationNumber())) {
        ConcludeWithGuestcardChange();
    } else if (BufferedCommand.GetInt("TN") == 0) {
        Ask(NewTan, {});
    } else {
        Deliver(station);
    }
}

void TDeliverGuestcardsAutomate::Deliver(int station) {
    const xstring ownStation = Instance.GetVantor().GetStationNumber();
    const bool valid = UpdateAction() == TUpdateAction::CheckIn;
    Ask(CardChange, {{"Function", "ChangeGuestcard"},
                     {"RemoteID", station},
                     {"SendingStation", ownStation},
                     {"TargetHotel", Client()},
                     {"Parameters\\TAN", BufferedCommand.GetUInt("TN")},
                     {"Parameters\\StationID", ownStation},
                     {"Parameters\\LornHotel", Client()},
                     {"Parameters\\Room", Room().RoomName},
                     {"Parameters\\ResNo", static_cast<uint32_t>(ResNo())},
                     {"Parameters\\Guestcard", BufferedCommand.Get("GC")},
                     {"Parameters\\Check", valid},
                     TRequestField("Parameters\\InvalidateKeys", BufferedCommand.GetBool("IK")).If(valid)});
}

void TDeliverGuestcardsAutomate::OnAnswer() {
    if (IsInState(NewTan.State)) {
        StoreTan();
    } else if (IsInState(ResultPending)) {
        ConcludeWithGuestcardChange();
    } else if (GetReplyName() == "DispatchSOAPCallResult") {
        ChangeState(ResultPending, ResultPatience);
    } else {
        SetIdle(TIdleReason::Cleanup);
    }
}

void TDeliverGuestcardsAutomate::StoreTan() {
    BufferedCommand.Replace("TN", GetReplyField("TAN"));
    if (BufferedCommand.GetInt("TN") == 0) {
        BufferedCommand.Remove("TN");
        return RejectAnswer(Concat("the answer ", GetReplyName(), " gives no transaction number"));
    }
    if (StoreCommand())
        return Delay(0ms);
    BufferedCommand.Remove("TN");
    SetIdle(TIdleReason::Retry);
}

void TDeliverGuestcardsAutomate::OnTimeout() {
    if (!IsInState(ResultPending))
        return SetIdle(TIdleReason::Timeout);
    ConcludeWithGuestcardChange();
}

void TDeliverGuestcardsAutomate::ConcludeWithGuestcardChange() {
    Conclude([&] {
        return BufferedCommand.GetInt("FO") != 0 ||
               FollowUp(TMessageKind::GuestcardChange, TAutomateNumber::Dispatcher);
    });
}

}  // namespace orvan
