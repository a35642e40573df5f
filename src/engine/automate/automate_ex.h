#pragma once

#include <string_view>

#include "base/text/xstring.h"
#include "engine/automate/automate.h"

namespace orvan {

/// An automate that puts questions to the PMS, with the steps that all of those share. All but the reply readers need
/// a message.
///
///     void HandleBufferedMessage() override {
///         EnterBusy();
///         BeginRequest("ValidResNo");
///         AddField("ResNo", static_cast<uint32_t>(BufferedMessage->ResNo));
///         SendRequest("Reservation enquiry sent");
///     }
class TAutomateEx : public TAutomate {
protected:
    using TAutomate::TAutomate;

    /// Makes `DeviceMessage` a request with just its top element.
    void BeginRequest(std::string_view function, std::string_view text = {});
    /// Appends a child to the request's top element.
    void AddField(std::string_view name, std::string_view value);
    void AddField(std::string_view name, Integer auto value) { AddField(name, xstring(value)); }

    /// Sends the request for the message's client and enters the state. False when the PMS cannot be reached: the
    /// automate is then triggered, and so starts the message again, as soon as it can be.
    bool SendRequest(std::string_view state, platform::TTimeout timeout = platform::Infinite);

    /// The name of the reply's top element; "Fault" for a SOAP fault.
    xstring GetReplyName() const { return DeviceMessage.GetRootName(); }
    /// A child of the top element, without regard to case; empty when it is missing.
    xstring GetReplyField(std::string_view name) const { return DeviceMessage.GetTag(name); }
    /// The PMS's codes are unsigned. 0 when the reply is no fault, or the code is not wholly such a number: never a cut
    /// or wrapped code.
    uint32_t GetFaultCode() const { return ReadWholeNumber<uint32_t>(GetReplyField("faultcode")).value_or(0); }

    /// Writes `BufferedCommand` to the message's row, so that it holds after a restart. False when that failed.
    [[nodiscard]] bool StoreCommand();

    /// Queues a message with this one's client, reservation and flags, and with `BufferedCommand` as it now stands.
    /// False when it could not be stored: the step that queues it must then fail as a whole, or the rest of its chain
    /// would be lost.
    [[nodiscard]] bool FollowUp(int kind, int automate);
    /// The same with other flags.
    [[nodiscard]] bool FollowUp(int kind, int automate, const XXML& flags);
    /// The same with another command.
    [[nodiscard]] bool FollowUpWithCommand(int kind, int automate, const XXML& command);

    /// From UTF-8.
    xstring ToVantorEncoding(xstring text) const;
};

}  // namespace orvan
