/*
 * Settles a message in one pass without waiting for a reply: it goes busy, logs what was performed
 * and goes idle, and a key-card change also triggers a function of the instance.
 */
#include "engine/automate/dispatcher_automate.h"

#include "base/text/xstream.h"
#include "engine/context.h"
#include "engine/dispatch/dispatcher.h"

namespace orvan {
namespace {

// The values of the command field "UA".
constexpr int CheckIn = 0;
constexpr int CheckOut = 1;

}  // namespace

void TDispatcherAutomate::InitStates() {
    Accept({TMessageKind::AuthorizationSwitch, TMessageKind::GuestcardChange});
}

void TDispatcherAutomate::HandleBufferedMessage() {
    EnterBusy();
    if (BufferedMessage && Dispatcher.IsMessageTypeEnabled(BufferedMessage->MessageID)) {
        const int change = BufferedCommand.GetInt("UA");
        if (BufferedMessage->MessageID == TMessageKind::GuestcardChange) {
            Instance.TriggerFunction(TTrigger::GuestcardChanged);
            // Any value but 0 is an invalidation here, so 2 is one, whereas below it is a data
            // change.
            LogPerformed(change == CheckIn ? "key validation" : "key invalidation");
        } else {
            LogPerformed(change == CheckIn ? "check-in" : change == CheckOut ? "check-out" : "data change");
        }
    }
    // Comes last because it can reset BufferedMessage, which LogPerformed dereferences. A disabled
    // kind gets here too.
    SetIdle();
}

void TDispatcherAutomate::HandleDeviceMessage() {
    SetIdle(TIdleReason::Cleanup);
}

void TDispatcherAutomate::LogPerformed(std::string_view action) const {
    const std::string_view kind = GetMessageName(BufferedMessage->MessageID);
    Log(Concat(action, " performed: ", BufferedCommand.Str(), ' ', kind, " successful"), TLevel::Info);
}

}  // namespace orvan
