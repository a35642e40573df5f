/*
 * Runs the shared cycle of request and answer for a message. HandleBufferedMessage calls the
 * derived Begin, which sends a request through Ask or finishes at once. The reply reaches
 * HandleDeviceMessage, which chooses OnAnswer or OnUnexpectedAnswer by comparing its name with the
 * ExpectedAnswer that the last Ask left. Conclude ends a message whose results must be stored
 * together with its outcome.
 */
#include "guests/request_automate.h"

#include "base/text/xstream.h"
#include "engine/context.h"
#include "engine/dispatch/dispatcher.h"
#include "engine/store/messages.h"

namespace orvan {

TRequestAutomate::TRequestAutomate(TDispatcher& dispatcher, int number, std::initializer_list<int> kinds,
                                   std::initializer_list<TPmsQuestion> questions)
    : TAutomateEx(dispatcher, number), Inhouse(Instance.GetInhouseState()) {
    Accept(kinds);
    for (const TPmsQuestion& question : questions)
        AddState(question.State);
}

void TRequestAutomate::HandleBufferedMessage() {
    EnterBusy();
    Begin();
}

void TRequestAutomate::HandleDeviceMessage() {
    LogReceived();
    // The handlers below dereference BufferedMessage, so a reply that comes with no message in
    // hand must not get to them.
    if (!BufferedMessage)
        SetIdle(TIdleReason::Cleanup);
    else if (ExpectedAnswer.empty() || GetReplyName() == ExpectedAnswer)
        OnAnswer();
    else
        OnUnexpectedAnswer();
}

bool TRequestAutomate::Ask(const TPmsQuestion& question, const std::vector<TRequestField>& fields) {
    // A request without children holds one blank.
    BeginRequest(question.Function, " ");
    for (const TRequestField& field : fields) {
        if (!field.Present)
            continue;
        // The last backslash parts parent from child: under WakeupAdd, "ResNo" gets the parent
        // WakeupAdd, while "Parameters\TAN" gets the parent WakeupAdd\Parameters and the child
        // TAN.
        const xstring path = Concat(question.Function, '\\', field.Name);
        const size_t lastLevel = path.rfind('\\');
        DeviceMessage.Add(path.Mid(0, lastLevel), path.Mid(lastLevel + 1), field.Value);
    }
    // A view, not a copy, so the question's text must outlive the wait for the answer.
    ExpectedAnswer = question.Answer;
    return SendRequest(question.State, question.Timeout);
}

void TRequestAutomate::AskIf(bool condition, const TPmsQuestion& question, const std::vector<TRequestField>& fields) {
    if (condition)
        Ask(question, fields);
    else
        SetIdle();
}

// The outcome is committed last, and only if `work` gave true, so it cannot be stored without the
// results.
void TRequestAutomate::Conclude(const std::function<bool()>& work) {
    // The message goes in the same commit, which halves the synced writes of an enquiry chain.
    const bool stored = Dispatcher.GetGuestBook().Transact(
        [&] { return work() && MessageStore.CommitOutcome(BufferedMessage->Ref, [] {}); });
    if (!stored)
        ReportRefusal(Concat("ref: ", BufferedMessage->Ref, " could not be stored, ask again"));
    SetIdle(stored ? TIdleReason::Finished : TIdleReason::Retry);
}

void TRequestAutomate::PassOn(int kind, int automate) {
    Conclude([&] { return FollowUp(kind, automate); });
}

void TRequestAutomate::RefuseNumber(std::string_view field, std::string_view text) {
    RefuseValue("number", field, text);
}

void TRequestAutomate::RefuseValue(std::string_view kind, std::string_view field, std::string_view text) {
    Refused =
        Concat("the ", kind, ' ', field, " '", text, "' of the answer ", GetReplyName(), " cannot be read as a whole");
    ReportRefusal(Concat("ref: ", BufferedMessage->Ref, ": ", Refused, ", so the answer is not taken"));
    OnUnexpectedAnswer();
    // DescribeUnusable prefers this text, so if it stayed, a later answer with merely the wrong
    // name would be rejected for the old reason.
    Refused.clear();
}

xstring TRequestAutomate::DescribeUnusable() const {
    return Refused.empty() ? Concat("the unexpected answer <", GetReplyName(), ">") : Refused;
}

void TRequestAutomate::RetryAfterFailedRead(std::string_view what, const SQLite::TSQLStatus& failure) {
    ReportRefusal(Concat("ref: ", BufferedMessage->Ref, ": ", what, " could not be read (", failure.Error,
                         "), so the message is tried again"));
    SetIdle(TIdleReason::Retry);
}

std::vector<TXmlNode*> TRequestAutomate::GetReplyEntries(std::string_view name) const {
    return DeviceMessage.FindAll(GetReplyName(), name);
}

bool TRequestAutomate::IsSendableRoomName(std::string_view name) {
    constexpr size_t LongestRoomName = 1013;
    // Counts bytes, not characters: 1 to 1013 pass, 0 and 1014 do not.
    return !name.empty() && name.size() <= LongestRoomName;
}

}  // namespace orvan
