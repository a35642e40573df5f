#include "guests/kiv_error_message_automate.h"

#include "base/text/xstream.h"
#include "db/sql_config.h"
#include "db/sql_generic.h"
#include "engine/context.h"
#include "engine/pms/vantor_communication.h"
#include "engine/store/messages.h"

namespace orvan {
namespace {

constexpr std::string_view ErrorSent = "KIV error sent";
constexpr platform::TTimeout RecordRetryDelay = 30s;

/// The command field that marks an error as stored. It is kept with the message, so it holds across a restart.
constexpr std::string_view RecordedField = "RECORDED";

}  // namespace

TKivErrorMessageAutomate::TKivErrorMessageAutomate(TDispatcher& dispatcher)
    : TAutomateEx(dispatcher, TAutomateNumber::KivErrorMessage) {}

void TKivErrorMessageAutomate::InitStates() {
    Accept({TMessageKind::KivError});
    AddState(ErrorSent);
}

void TKivErrorMessageAutomate::HandleBufferedMessage() {
    EnterBusy();
    // An error that is neither stored nor reported must stay: it may be all that is left of a posting.
    const bool recorded = RecordOnce();
    if (Instance.GetConfig().GetBool("Debug", "SuppressErrMessage"))
        return recorded ? SetIdle() : Delay(RecordRetryDelay);

    // No server of such a hotel is ever detected, so the report would wait for ever, and every later error behind it.
    // The link is asked too, because a table that cannot be read knows no hotel.
    if (const auto served = Instance.GetGeneric().HasClient(BufferedMessage->Client);
        !Instance.GetVantor().HasClient(BufferedMessage->Client) && (!served || !*served)) {
        if (!recorded || !served)
            return Delay(RecordRetryDelay);
        Log(Concat("drop error report for unknown vantor client: ", BufferedMessage->Client), TLevel::Routine);
        SetIdle(TIdleReason::Cleanup);
        return;
    }

    BeginRequest("InterfaceError");
    AddField("LornHotel", BufferedMessage->Client);
    AddField("StationID", Instance.GetVantor().GetStationNumber());
    AddField("TrivialName", Instance.GetName());
    AddField("Message", BufferedCommand.Get("EM"));
    SendRequest(ErrorSent);
}

bool TKivErrorMessageAutomate::RecordOnce() {
    if (BufferedCommand.GetBool(RecordedField))
        return true;

    BufferedCommand.Add(RecordedField, "1");
    bool written = false;
    const bool committed = MessageStore.Transact(
        [&] { written = Instance.GetGeneric().InsertError("KivError", BufferedCommand.Get("EM")) && StoreCommand(); });
    if (!committed || !written) {
        BufferedCommand.Remove(RecordedField);
        Log("the error could not be stored: " + BufferedCommand.Get("EM"), TLevel::Warning);
    }
    Instance.PostGuiEvent(TTrigger::Alert);
    return committed && written;
}

}  // namespace orvan
