#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/text/xstring.h"
#include "engine/automate/automate.h"

namespace orvan {

/// An automate that puts questions to the PMS, with the steps that all of those share. All but the reply readers need
/// a message.
///
/// Every request ends in one of these: a reply (a fault included) for `HandleDeviceMessage`, a busy PMS that has it
/// sent again later (TAutomate), or a failure (TRequestFailure). After a failure the same request is sent again as it
/// went out, not the message's dialogue from its start, after a pause that doubles with each failure in a row up to a
/// minute; the third in a row raises one interface error for the message, and the usable answer that ends the row says
/// in the error list that it is over.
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

    /// A request that the PMS may have carried out got no usable answer. True when the derived class has dealt with
    /// that; by default the request is sent again after the pause.
    virtual bool HandleUnanswered(std::string_view /*what*/) { return false; }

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

private:
    /// What went out, so that the same can go again.
    struct TSentRequest {
        XXML Request;
        std::string State;
        platform::TTimeout Timeout;
    };

    void OnRequestFailed(TRequestFailure failure, const std::string& what) override;
    void OnAskAgain() override;
    void OnAnsweredAgain(int failures) override;
    void ReportFailedAnswers(std::string_view function, const std::string& what);

    std::optional<TSentRequest> LastRequest;
    /// The message whose failed answers have been reported, and the same until it is answered again.
    uint32_t ReportedRef = 0;
    uint32_t OpenReportRef = 0;
};

}  // namespace orvan
