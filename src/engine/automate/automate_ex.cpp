#include "engine/automate/automate_ex.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "base/exception.h"
#include "base/text/encoding.h"
#include "base/text/xstream.h"
#include "db/sql_generic.h"
#include "engine/context.h"
#include "engine/dispatch/dispatcher.h"

namespace orvan {
namespace {

constexpr platform::TTimeout FirstRepeatPause = 1s;
constexpr platform::TTimeout LongestRepeatPause = 60s;
/// So many failures in a row are no accident any more.
constexpr int ReportedFailures = 3;

platform::TTimeout RepeatPause(int failures) {
    constexpr int Doublings = 6;
    return std::min(FirstRepeatPause * (1 << std::min(failures - 1, Doublings)), LongestRepeatPause);
}

}  // namespace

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
    if (!BufferedMessage || !LastRequest || GetState() == IdleState)
        return TAutomate::OnRequestFailed(failure, what);
    ++Retries;
    const int failures = ++FailedAnswers;
    const xstring function = LastRequest->Request.GetRootName();
    const xstring line = Concat("no usable answer to '", function, "' for ref: ", BufferedMessage->Ref, " (", what,
                                "), failure ", failures, " in a row");
    if (HandleUnanswered(what)) {
        Log(line, TLevel::Warning);
        return;
    }
    const platform::TTimeout pause = RepeatPause(failures);
    // One line for the first of a row, and the count in the routine ones after it.
    Log(Concat(line, ", asked again in ", pause.count(), " ms"), failures == 1 ? TLevel::Warning : TLevel::Routine);
    if (failures == ReportedFailures)
        ReportFailedAnswers(function, what);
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

// The interface error says that the queue waits, and it stays in the error list: so the list says too that it waits no
// more. Once, as the report: a PMS that fails and answers by turns must not fill the list.
void TAutomateEx::OnAnsweredAgain(int failures) {
    TAutomate::OnAnsweredAgain(failures);
    if (!BufferedMessage || !LastRequest || std::exchange(OpenReportRef, 0) != BufferedMessage->Ref)
        return;
    const xstring text = Concat("The PMS answers '", LastRequest->Request.GetRootName(),
                                "' (ref: ", BufferedMessage->Ref, ") again, after ", failures, " failures in a row.");
    if (!Instance.GetGeneric().InsertError("info", text))
        Log(text, TLevel::Warning);
}

// The error automate's own requests go unreported: its report would go the same way.
void TAutomateEx::ReportFailedAnswers(std::string_view function, const std::string& what) {
    if (AutomateNumber == TAutomateNumber::KivErrorMessage ||
        std::exchange(ReportedRef, BufferedMessage->Ref) == BufferedMessage->Ref)
        return;
    OpenReportRef = BufferedMessage->Ref;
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

xstring TAutomateEx::ToVantorEncoding(xstring text) const {
    text.ConvertEncoding(Dispatcher.GetVantorEncoding(), Utf8);
    return text;
}

}  // namespace orvan
