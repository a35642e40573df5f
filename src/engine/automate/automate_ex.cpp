#include "engine/automate/automate_ex.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "base/exception.h"
#include "base/text/encoding.h"
#include "base/text/xstream.h"
#include "db/sql_generic.h"
#include "engine/automate/repeat_rule.h"
#include "engine/context.h"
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
    LastRequest = TSentRequest{DeviceMessage, std::string(state), timeout};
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

void TAutomateEx::OnRequestFailed(TRequestFailure failure, const std::string& what) {
    if (!CanAskAgain())
        return TAutomate::OnRequestFailed(failure, what);
    // A request that the PMS says it has not carried out is only asked again.
    if (failure != TRequestFailure::NotCarriedOut && HandleUnanswered(what)) {
        ++Retries;
        const int tries = ++FailedAnswers;
        NoteFailure(what, tries);
        Log(Concat("no usable answer to '", LastRequest->Request.GetRootName(), "' for ref: ", BufferedMessage->Ref,
                   " (", what, "), failure ", tries, " in a row"),
            TLevel::Warning);
        return;
    }
    AskAgainLater(failure == TRequestFailure::NotCarriedOut ? TRequestOutcome::NotCarriedOut : TRequestOutcome::Failed,
                  what);
}

void TAutomateEx::OnBusy(int faultCode, std::string_view faultText) {
    if (!CanAskAgain())
        return TAutomate::OnBusy(faultCode, faultText);
    LogBusy(faultText);
    AskAgainLater(TRequestOutcome::Busy, Concat("busy, fault code ", faultCode), faultCode);
}

void TAutomateEx::RejectAnswer(const std::string& what) {
    ContinueRow();
    OnRequestFailed(TRequestFailure::Unreadable, what);
}

bool TAutomateEx::CanAskAgain() const {
    return BufferedMessage && LastRequest && GetState() != IdleState;
}

void TAutomateEx::AskAgainLater(TRequestOutcome outcome, const std::string& what, int faultCode) {
    if (outcome == TRequestOutcome::Busy || outcome == TRequestOutcome::NotCarriedOut)
        OnNotCarriedOut();
    ++Retries;
    const int tries = ++FailedAnswers;
    const platform::TTimeout pause = RepeatPause(outcome, tries, faultCode);
    // One line for the first of a row, and the count in the routine ones after it.
    Log(Concat("no usable answer to '", LastRequest->Request.GetRootName(), "' for ref: ", BufferedMessage->Ref, " (",
               what, "), failure ", tries, " in a row, asked again in ", pause.count(), " ms"),
        tries == 1 ? TLevel::Warning : TLevel::Routine);
    NoteFailure(what, tries);
    DeviceMessage.Load({});
    SetTimeout(platform::Infinite);
    AskAgainAfter(pause);
}

void TAutomateEx::OnAskAgain() {
    if (!BufferedMessage || !LastRequest)
        return SetIdle(TIdleReason::Timeout);
    // A copy, because the send records it anew.
    const TSentRequest request = *LastRequest;
    DeviceMessage = request.Request;
    SendRequest(request.State, request.Timeout);
}

// Each request of a message that keeps failing is reported once, until the message is done: a PMS that fails and
// answers by turns must not fill the list, and one that answers one request and then fails the next for ever must not
// leave the list saying that all is well. The error automate's own requests go unreported: its report would go the
// same way.
void TAutomateEx::NoteFailure(const std::string& what, int tries) {
    if (Report.Ref != BufferedMessage->Ref)
        Report = {.Ref = BufferedMessage->Ref};
    ++Report.Failures;
    const xstring function = LastRequest->Request.GetRootName();
    if (tries < ReportedTries || AutomateNumber == TAutomateNumber::KivErrorMessage ||
        std::ranges::find(Report.Functions, function) != Report.Functions.end())
        return;
    Report.Functions.push_back(function);
    const xstring text =
        Concat("The PMS gives no usable answer to '", function, "' (ref: ", BufferedMessage->Ref, "): ", what,
               ". The request is sent again as it stands, under the same transaction number if it has one, with a ",
               "pause that grows to a minute; the later messages of its queue wait behind it.");
    try {
        if (!MessageStore.Transact([&] { RaiseInterfaceError(text); }))
            Log(text, TLevel::Error);
    } catch (const TMyException& failure) {
        Log(Concat(text, " (", failure.what(), ")"), TLevel::Error);
    }
}

// The report stays in the error list, so the list says too that the message waits no more: once it is done after an
// answer, not when one of its requests is answered, which may be followed by another that fails.
void TAutomateEx::OnMessageDone() {
    const TFailureReport report = std::exchange(Report, {});
    if (report.Ref != BufferedMessage->Ref || report.Functions.empty() || FailedAnswers > 0)
        return;
    std::vector<xstring> quoted;
    for (const xstring& function : report.Functions)
        quoted.push_back(Concat("'", function, "'"));
    const xstring text = Concat("The PMS answers ", Join(quoted, ", "), " (ref: ", report.Ref,
                                ") again, and the message is done, after ", report.Failures, " failures.");
    if (!Instance.GetGeneric().InsertError("info", text))
        Log(text, TLevel::Warning);
}

xstring TAutomateEx::ToVantorEncoding(xstring text) const {
    text.ConvertEncoding(Dispatcher.GetVantorEncoding(), Utf8);
    return text;
}

}  // namespace orvan
