#include "guests/wakeup_automates.h"

#include <tuple>

#include "base/text/xstream.h"
#include "db/sql_inhouse_state.h"
#include "db/sql_wakeup_calls.h"
#include "engine/context.h"
#include "engine/dispatch/dispatcher.h"

namespace orvan {
namespace {

constexpr TPmsQuestion WakeupAdd{"WakeupAdd", "Wakeup add sent", "WakeupAdd"};
constexpr TPmsQuestion WakeupChange{"WakeupChange", "Wakeup change sent", {}};
constexpr TPmsQuestion WakeupCall{"WakeupCall", "Next wakeup enquiry sent", "WakeupCall"};

constexpr std::string_view DateFormat = "%Y%m%d";
constexpr std::string_view TimeFormat = "%H:%M";

/// The PMS's number of a call: unsigned, and 0 when the element is missing or empty. Read as far as it goes, "abc"
/// would be no call, and "-5" would close call 4294967291.
std::optional<int> ReadWakeNumber(std::string_view text) {
    const auto number = ReadNumberIfGiven<uint32_t>(text);
    return number ? std::optional(static_cast<int>(*number)) : std::nullopt;
}

/// The command field that marks the old call of a replacement as closed.
constexpr std::string_view OldCallClosed = "WD";

/// How late a new call may be and still be made.
constexpr int64_t GraceSeconds = 300;

}  // namespace

// Calls on their way to the PMS.

TWakeupAutomate::TWakeupAutomate(TDispatcher& dispatcher)
    : TRequestAutomate(dispatcher, TAutomateNumber::Wakeup,
                       {TMessageKind::WakeupAdd, TMessageKind::WakeupChange, TMessageKind::WakeupDeleteAndAdd},
                       {WakeupAdd, WakeupChange}) {}

void TWakeupAutomate::Begin() {
    switch (BufferedMessage->MessageID) {
    case TMessageKind::WakeupAdd:
        return Add();
    case TMessageKind::WakeupChange:
        return Change();
    default:
        return Replace();
    }
}

void TWakeupAutomate::Add() {
    const xtime time = GetWakeUpTime();
    AskIf(ResNo() != 0 && time.IsValid(), WakeupAdd,
          {ResNoField(),
           {"Date", time.Format(DateFormat)},
           {"Time", time.Format(TimeFormat)},
           {"Tries", BufferedCommand.GetUInt("TR")},
           {"Note", BufferedCommand.Get("NT")},
           {"Completed", BufferedCommand.GetBool("CP")},
           {"Success", BufferedCommand.GetBool("SC")}});
}

void TWakeupAutomate::Change() {
    const uint32_t number = BufferedCommand.GetUInt("WN");
    AskIf(number != 0, WakeupChange,
          {{"WakeupNo", number},
           {"Completed", BufferedCommand.GetBool("CP")},
           {"Note", BufferedCommand.Get("NT")},
           {"Tries", BufferedCommand.Get("TR")},
           {"Success", BufferedCommand.GetBool("SC")}});
}

void TWakeupAutomate::Replace() {
    const uint32_t number = BufferedCommand.GetUInt("WN");
    const xtime time = GetWakeUpTime();
    if (number == 0 || ResNo() == 0 || !time.IsValid()) {
        SetIdle();
    } else if (!BufferedCommand.GetBool(OldCallClosed)) {
        Ask(WakeupChange, {{"WakeupNo", number},
                           {"Completed", true},
                           {"Note", BufferedCommand.Get("NT")},
                           {"Tries", BufferedCommand.GetUInt("TR")},
                           {"Success", true}});
    } else {
        Ask(WakeupAdd, {ResNoField(),
                        {"Date", time.Format(DateFormat)},
                        {"Time", time.Format(TimeFormat)},
                        {"Completed", false},
                        {"Note", BufferedCommand.Get("NT")},
                        {"Tries", 0},
                        {"Success", false}});
    }
}

void TWakeupAutomate::HandleDeviceMessage() {
    if (BufferedMessage && BufferedMessage->MessageID == TMessageKind::WakeupChange)
        Conclude([&] { return AnnounceAgain(); });
    else
        TRequestAutomate::HandleDeviceMessage();
}

void TWakeupAutomate::OnAnswer() {
    if (IsInState(WakeupAdd.State)) {
        // The call stands at the PMS all the same, so asking again would add it twice.
        const xstring text = GetReplyField("WakeupNo");
        const auto number = ReadWakeNumber(text);
        if (!number) {
            ReportRefusal(Concat("ref: ", BufferedMessage->Ref, ": the number WakeupNo '", text,
                                 "' of the answer WakeupAdd cannot be read as a whole, so the call keeps no number"));
        }
        return Conclude([&] { return StoreWakeNumber(number.value_or(0)) && AnnounceAgain(); });
    }

    BufferedCommand.Replace(OldCallClosed, "1");
    // Without the stored mark, a restart merely closes the old call once more.
    std::ignore = StoreCommand();
    Delay(0ms);
}

/// Gives the number to the room's call and to the guest's, if they are the ones that were just added.
bool TWakeupAutomate::StoreWakeNumber(int number) {
    const auto takesNumber = [&](TGuestWakeup& wakeup) {
        if (number == 0 || wakeup.WakeNumber != 0 || wakeup.WakeUpTime != GetWakeUpTime())
            return false;
        wakeup.WakeNumber = number;
        return true;
    };

    const auto room = Inhouse.GetGuestRoom(Client(), ResNo());
    auto wish = Inhouse.GetGuestWakeup(Client(), ResNo());
    if (!room || !wish)
        return false;
    if (*room) {
        TSQLWakeupCalls& calls = Instance.GetWakeupCalls();
        const TClientRoom& found = **room;
        auto read = calls.GetWakeupCall(found.Client, found.RoomName);
        if (!read)
            return false;
        if (std::optional<TWakeupCall> call = *std::move(read); call && takesNumber(call->Wakeup)) {
            if (!calls.WriteWakeupCall(found.Client, found.RoomName, call->Wakeup) ||
                (call->Performed && !calls.SetWakeupPerformed(found.Client, found.RoomName)))
                return false;
        }
    }
    std::optional<TGuestWakeup> wakeup = *std::move(wish);
    return !wakeup || !takesNumber(*wakeup) || Inhouse.SetGuestWakeup(*wakeup);
}

/// Starts the enquiry chain, which fetches what is now the guest's next call.
bool TWakeupAutomate::AnnounceAgain() {
    const auto room = Inhouse.GetGuestRoom(Client(), ResNo());
    const auto inHouse = Inhouse.IsGuestInHouse(Client(), ResNo());
    if (!room || !inHouse)
        return false;
    if (!*room || !*inHouse)
        return true;
    const auto roomType = Inhouse.GetRoomType(Client(), (*room)->RoomName);
    return roomType && Dispatcher.GetGuestBook().AnnounceGuest(false, 0, Reservation(), **room, *roomType);
}

// The end of the enquiry chain.

TGetGuestWakeupAutomate::TGetGuestWakeupAutomate(TDispatcher& dispatcher)
    : TRequestAutomate(dispatcher, TAutomateNumber::GetGuestWakeup, {TMessageKind::RetrieveGuestWakeup}, {WakeupCall}) {
}

void TGetGuestWakeupAutomate::Begin() {
    if (ResNo() == 0)
        CompleteEnquiry();
    else if (!Instance.GetFeatures().WakeupCalls)
        CompleteEnquiry([&] { return Inhouse.ClearGuestWakeup(Client(), ResNo()); });
    else
        Ask(WakeupCall, {ResNoField()});
}

void TGetGuestWakeupAutomate::OnAnswer() {
    // Read as 0, a number with a rest would clear the guest's call, and the guest would not be woken.
    if (const xstring number = GetReplyField("WakeupNo"); !ReadWakeNumber(number))
        return RefuseNumber("WakeupNo", number);
    CompleteEnquiry([&] { return StoreReportedCall(); });
}

void TGetGuestWakeupAutomate::OnUnexpectedAnswer() {
    CompleteEnquiry();
}

bool TGetGuestWakeupAutomate::StoreReportedCall() {
    if (const int number = ReadWakeNumber(GetReplyField("WakeupNo")).value_or(0)) {
        // Each field within its range: read leniently, the 32nd of December would be the 1st of January.
        const xstring text = GetReplyField("Date").Trim() + GetReplyField("Time").Trim();
        xtime time;
        if (!time.ParseWhole(text, "YYYYMMDDhh:mm")) {
            ReportRefusal(Concat("ref: ", BufferedMessage->Ref, ": the wakeup call ", number, " at '", text,
                                 "' of the answer WakeupCall is no date and time, so it is closed"));
        }
        const auto due = time.IsValid() ? IsStillDue(time) : std::optional(false);
        if (!due)
            return false;
        if (*due) {
            return Inhouse.SetGuestWakeup({.Client = Client(),
                                           .WakeTries = ReadInt32(GetReplyField("Tries")).value_or(0),
                                           .ResNo = ResNo(),
                                           .WakeNumber = number,
                                           .WakeUpTime = time});
        }
        if (!CloseCall(number,
                       time.IsValid() ? "Wakeup call entered in the past" : "Wakeup call with invalid timestamp"))
            return false;
    }
    return Inhouse.ClearGuestWakeup(Client(), ResNo());
}

/// A call that is known already stays, however late it is.
std::optional<bool> TGetGuestWakeupAutomate::IsStillDue(const xtime& time) const {
    const auto known = Inhouse.GetGuestWakeup(Client(), ResNo());
    if (!known)
        return std::nullopt;
    return (*known && (*known)->WakeUpTime.IsWithinMinute(time)) || time >= xtime::Now().AddSeconds(-GraceSeconds);
}

bool TGetGuestWakeupAutomate::CloseCall(int number, std::string_view reason) {
    TXmlFlags command;
    command.Add("RM", Room().RoomName);
    command.AddUInt("WN", static_cast<uint32_t>(number));
    command.Add("CP", "1");
    command.Add("SC", "1");
    command.Add("TR", "0");
    command.Add("NT", Concat(reason, xtime::Now().Format(" (at %Y.%m.%d %H:%M)")));
    return FollowUpWithCommand(TMessageKind::WakeupChange, TAutomateNumber::Wakeup, command);
}

void TGetGuestWakeupAutomate::CompleteEnquiry(const std::function<bool()>& store) {
    const TFeatureSet features = Instance.GetFeatures();
    // With the flag UM the PMS reports the guest's messages unasked.
    const bool fetchMessages = features.GuestMessages && ResNo() != 0 && UpdateAction() != TUpdateAction::CheckOut &&
                               !Dispatcher.GetCommandFlags().IsFlagRegistered("UM");
    Conclude([&] {
        if ((store && !store()) || (features.AuthorizationSwitch && !QueueAuthorizationSwitch()))
            return false;
        Dispatcher.GetGuestBook().CheckWakeupCall({Client(), BufferedCommand.Get("-RM")});
        Dispatcher.GetGuestBook().CheckWakeupCall(Room());
        return !fetchMessages || FollowUp(TMessageKind::RetrieveGuestMessage, TAutomateNumber::GetGuestMessage);
    });
}

bool TGetGuestWakeupAutomate::QueueAuthorizationSwitch() {
    if (UpdateAction() == TUpdateAction::DataChange && BufferedCommand.Get("CG").empty())
        return true;

    // A copy, because a second try has to see the changed fields again.
    TXmlFlags command = BufferedCommand;
    if (UpdateAction() == TUpdateAction::CheckIn || !Instance.GetOptions().ReportChanges)
        command.Remove("CG");
    return FollowUpWithCommand(TMessageKind::AuthorizationSwitch, TAutomateNumber::Dispatcher, command);
}

}  // namespace orvan
