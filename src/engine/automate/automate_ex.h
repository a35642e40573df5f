#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/text/xstring.h"
#include "engine/automate/automate.h"
#include "engine/automate/repeat_rule.h"

namespace orvan {

/// An automate that puts questions to the PMS, with the steps that all of those share. All but the reply readers need
/// a message.
///
/// Every request ends in one of four ways, as TRequestOutcome tells them apart: a reply for `HandleDeviceMessage` (a
/// fault too, when it came with status 200), a busy PMS, a failure (TRequestFailure), or a request that never left,
/// which has the message started again once the PMS can be reached. After a busy answer or a failure the same request
/// is sent again as it went out, not the message's dialogue from its start, after the pause of the rule; the third in a
/// row raises one interface error for each request of the message, and once the message is done after an answer, the
/// error list says that it is over. A reply that the handler cannot take (`RejectAnswer`) is a failure too.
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
    /// The PMS has said that it did not carry the request out (busy, or a 503), and it is asked again after the pause.
    virtual void OnNotCarriedOut() {}
    /// The pause of the rule is over: by default the same request is sent again as it went out.
    void OnAskAgain() override;
    /// From `HandleDeviceMessage`: the reply cannot be taken, so the request got no usable answer. It is asked again
    /// under the rule, and its row of failures goes on.
    void RejectAnswer(const std::string& what);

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
    /// What has been said of one message's failures.
    struct TFailureReport {
        uint32_t Ref = 0;
        int Failures = 0;                ///< of all its requests
        std::vector<xstring> Functions;  ///< whose failures have been reported, in that order
    };

    void OnRequestFailed(TRequestFailure failure, const std::string& what) override;
    void OnBusy(int faultCode, std::string_view faultText) override;
    void OnMessageDone() override;
    bool CanAskAgain() const;
    void AskAgainLater(TRequestOutcome outcome, const std::string& what, int faultCode = 0);
    void NoteFailure(const std::string& what, int tries);

    std::optional<TSentRequest> LastRequest;
    TFailureReport Report;
};

}  // namespace orvan
