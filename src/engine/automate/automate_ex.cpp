#include "engine/automate/automate_ex.h"

#include "base/text/encoding.h"
#include "engine/dispatch/dispatcher.h"

namespace orvan {

void TAutomateEx::BeginRequest(std::string_view function, std::string_view text) {
    DeviceMessage.Load({});
    DeviceMessage.AddText("", function, text);
}

void TAutomateEx::AddField(std::string_view name, std::string_view value) {
    DeviceMessage.Add("\\", name, value);
}

bool TAutomateEx::SendRequest(std::string_view state, platform::TTimeout timeout) {
    const bool sent = Dispatcher.SendPacket(BufferedMessage.value().Client, DeviceMessage, this);
    ChangeState(state, timeout);
    return sent;
}

bool TAutomateEx::StoreCommand() {
    return MessageStore.ChangeCommand(BufferedMessage.value().Ref, BufferedCommand);
}

bool TAutomateEx::FollowUp(int kind, int automate) {
    return FollowUpWithCommand(kind, automate, BufferedCommand);
}

bool TAutomateEx::FollowUp(int kind, int automate, const XXML& flags) {
    return MessageStore.AppendFollowUpWithFlags(kind, automate, FirstAutomateClass, BufferedMessage.value(),
                                                BufferedCommand, flags) != 0;
}

bool TAutomateEx::FollowUpWithCommand(int kind, int automate, const XXML& command) {
    return MessageStore.AppendFollowUp(kind, automate, FirstAutomateClass, BufferedMessage.value(), command) != 0;
}

xstring TAutomateEx::ToVantorEncoding(xstring text) const {
    text.ConvertEncoding(Dispatcher.GetVantorEncoding(), Utf8);
    return text;
}

}  // namespace orvan
