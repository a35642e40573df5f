// How messages, replies and packets enter an automate, and how its transactions end.
#include <algorithm>
#include <array>
#include <utility>

#include "base/text/printable.h"
#include "base/text/xstream.h"
#include "base/xml/xsoap.h"
#include "db/sql_generic.h"
#include "engine/automate/automate.h"
#include "engine/automate/repeat_rule.h"
#include "engine/context.h"
#include "engine/store/messages.h"
#include "platform/terminal.h"

namespace orvan {
namespace {

/// By TIdleReason.
constexpr std::array<std::string_view, 5> IdleSuffixes = {"", " (timeout)", " (cleanup)", " (socket data error)",
                                                          " (retry)"};

size_t MemoryOf(const TPacketData& packet) {
    constexpr size_t Overhead = 256;
    size_t size = Overhead;
    for (size_t index = 0; index < packet.Parameters.Size(); ++index)
        size += sizeof(std::string) + packet.Parameters.Get(index).size();
    return size;
}

XXML FaultDocument(std::string_view code, std::string_view text) {
    XXML fault;
    fault.Add("Fault", "faultcode", code);
    fault.Add("Fault", "faultstring", text);
    return fault;
}

}  // namespace

bool TAutomate::AssignMessage(const TMessage& message) {
    uint32_t inWork = 0;
    if (!MessageRef.compare_exchange_strong(inWork, message.Ref)) {
        platform::PrintErrorLine(Concat("refuse: ", message.Ref, " still: ", inWork, " in process ..."));
        return false;
    }
    if (Inbox->PostWork([message](TAutomate& self) { self.OfferedMessage = message; }))
        return true;
    MessageRef = 0;
    return false;
}

void TAutomate::AssignResponse(const XSOAP& reply) {
    TRequestTicket(Inbox, GetId(), Inbox->GetRequest()).AssignResponse(reply);
}

bool TAutomate::PushPacket(TPacketData packet) {
    const size_t size = MemoryOf(packet);
    const bool fits = (*PacketMemory += size) <= MaxPacketMemory;
    TQueuedPacket queued{std::move(packet), {nullptr, [memory = PacketMemory, size](void*) { *memory -= size; }}};
    if (!fits) {
        Log(Concat("packet queue full, drop packet '", queued.Name, "'"), TLevel::Warning);
        return true;
    }
    return Inbox->PostWork([queued = std::move(queued)](TAutomate& self) mutable {
        self.Packets.push_back(std::move(queued));
        self.SignalPackets();
    });
}

void TAutomate::NotifyTransmitted(uint32_t subDevice, size_t length) {
    Inbox->Post([=](TAutomate& self) {
        self.OnBytesTransmitted(subDevice, length);
        self.TransmittedEvent.Set();
    });
}

void TAutomate::NotifyTransmitFailed(uint32_t subDevice, size_t bytesSent) {
    Inbox->Post([=](TAutomate& self) {
        self.OnTransmitFailed(subDevice, bytesSent);
        self.Trigger();
    });
}

TRequestTicket TAutomate::IssueTicket() {
    AbandonRequest();
    return {Inbox, GetId(), Inbox->GetRequest()};
}

void TAutomate::AskAgainAfter(platform::TTimeout pause) {
    Defer(TWakeUp::AskAgain, pause);
}

void TAutomate::AbandonRequest() {
    Inbox->NextRequest();
    DeferredUntil = Never;
}

void TAutomate::AdoptMessage() {
    BufferedMessage = std::exchange(OfferedMessage, std::nullopt);
    BufferedCommand = TXmlFlags(BufferedMessage->Command);
    FailedAnswers = 0;
}

void TAutomate::ParkMessage() {
    EnterBusy();
    // The copy and the end of the original share one commit: a failed write or a kill neither loses nor doubles it.
    const bool parked = MessageStore.CommitOutcome(BufferedMessage->Ref, [&] {
        MessageStore.AppendFollowUp(BufferedMessage->MessageID, TAutomateNumber::Parked, FirstAutomateClass,
                                    *BufferedMessage, BufferedCommand);
    });
    SetIdle(parked ? TIdleReason::Finished : TIdleReason::Retry);
}

void TAutomate::SetIdle(TIdleReason reason) {
    AbandonRequest();
    SetTimeout(IdleTimeout);
    State = IdleState;

    switch (reason) {
    case TIdleReason::Finished:
    case TIdleReason::Cleanup:
        DeviceMessage.Load({});
        Retries = 0;
        if (BufferedMessage) {
            OnMessageDone();
            FinishMessage();
        }
        break;
    case TIdleReason::Timeout:
        if (BufferedMessage)
            SignalMessage();
        break;
    case TIdleReason::SocketDataError:
    case TIdleReason::Retry:
        ++Retries;
        // Without a pause, a lasting fault would flood the PMS and the log.
        if (BufferedMessage)
            Defer(TWakeUp::Message, LocalRetryPause(Retries));
        break;
    }
    Log(Concat("change to 'idle state'", IdleSuffixes.at(static_cast<size_t>(reason))), TLevel::Info);
}

void TAutomate::ReportRefusal(std::string_view text) {
    const uint32_t ref = BufferedMessage ? BufferedMessage->Ref : 0;
    Log(Printable(text), std::exchange(RefusedRef, ref) != ref ? TLevel::Error : TLevel::Warning);
}

void TAutomate::FinishMessage() {
    const uint32_t ref = BufferedMessage->Ref;
    BufferedMessage.reset();
    BufferedCommand = {};
    MessageEvent.Reset();

    // One step for the delivery thread, or the balancer would build a further automate for the queue's next message.
    const scope_lock lock(MessageStore);
    MessageStore.DeleteMessage(ref, AutomateClass);
    MessageRef = 0;
}

// Only once no handler can run any more, so that two automates never work on one message.
void TAutomate::ReturnMessage() {
    if (const uint32_t ref = MessageRef.exchange(0))
        MessageStore.ReturnMessage(ref, *this);
}

void TAutomate::TakeResponse(const XSOAP& reply) {
    AbandonRequest();
    if (!reply.IsValid()) {
        Log(Concat("received invalid data (err:", Retries + 1, ")"), TLevel::Warning);
        DeviceMessage.Load({});
        OnRequestFailed(TRequestFailure::Unreadable, "a reply that does not parse");
        return;
    }
    const xstring codeText = reply.GetFaultCode();
    FaultText = reply.GetFaultString();
    // A busy PMS has given no answer yet, so it does not end a row of tries without one.
    if (ClassifyFaultCode(codeText) == TRequestOutcome::Busy)
        return OnBusy(ReadWholeNumber<int>(codeText).value_or(0), FaultText);
    // The row ends once the handler takes the reply, and goes on if it cannot (ContinueRow).
    ReplyEndsRow = std::exchange(FailedAnswers, 0);

    // A code with digits that do not read whole is a fault, kept with its text. One without a digit, such as
    // "Client", reads as no code at all, as an empty one does: the reply is read as an answer, and the automate sees
    // no fault code in it.
    if (ReadNumberIfAny<int>(codeText).value_or(-1) != 0)
        ReceiveDeviceMessage(FaultDocument(codeText, FaultText));
    else
        ReceiveDeviceMessage(ReadEntryPoint(reply));
    if (const int row = std::exchange(ReplyEndsRow, 0); row > 0)
        OnAnsweredAgain(row);
}

void TAutomate::ContinueRow() {
    FailedAnswers += std::exchange(ReplyEndsRow, 0);
}

void TAutomate::TakeFailure(TRequestFailure failure, const std::string& what) {
    AbandonRequest();
    OnRequestFailed(failure, what);
}

void TAutomate::OnRequestFailed(TRequestFailure, const std::string&) {
    SetIdle(TIdleReason::SocketDataError);
}

void TAutomate::OnAnsweredAgain(int failures) {
    Log(Concat("answered again after ", failures, " failures in a row"), TLevel::Info);
}

void TAutomate::LogBusy(std::string_view faultText) const {
    Log(Concat("vantor reported busy state", faultText.empty() ? "" : Concat(" (", faultText, ")")), TLevel::Warning);
}

// The state stays, and its timeout has the request sent again.
void TAutomate::OnBusy(int faultCode, std::string_view faultText) {
    LogBusy(faultText);
    const platform::TTimeout pause = RepeatPause(TRequestOutcome::Busy, 1, faultCode);
    EnterState(State, pause);
    LogStateChange(pause, false);
    DeviceMessage.Load({});
}

XXML TAutomate::ReadEntryPoint(const XSOAP& reply) const {
    xstring text = reply.Str(TXmlStyle::Plain);
    XXML document(text);
    if (document.IsValid())
        return document;

    const bool repaired = document.Load(text.ReplaceAll("&#", "?"));
    if (!repaired)
        document.Load("<xml_error>illegal characters</xml_error>");
    Log(Concat("detected illegal characters", repaired ? "" : ", ignore packet"), TLevel::Warning);
    return document;
}

void TAutomate::ReceiveDeviceMessage(XXML document) {
    if (!document.IsValid())
        return;
    RestartWait();
    DeviceMessage = std::move(document);
    DeviceMessage.Select("\\");
    HandleDeviceMessage();
}

void TAutomate::RaiseInterfaceError(std::string_view text) {
    TXmlFlags command;
    command.Add("EM", Printable(text));
    // A report that cannot be stored waits in the store, and never cuts short the work that raised it.
    if (BufferedMessage) {
        MessageStore.ReportFollowUp(TMessageKind::KivError, TAutomateNumber::KivErrorMessage, FirstAutomateClass,
                                    *BufferedMessage, command);
    } else {
        // The report is recorded whatever its client; one of client 0 is recorded and not sent.
        const auto client = Instance.GetGeneric().GetFirstClient();
        MessageStore.Report({.Kind = TMessageKind::KivError,
                             .Automate = TAutomateNumber::KivErrorMessage,
                             .Client = client ? *client : 0,
                             .Command = command.Str()});
    }
}

}  // namespace orvan
