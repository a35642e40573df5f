#include "guests/inhouse_file_automate.h"

#include <algorithm>
#include <utility>

#include "base/text/xstream.h"
#include "db/sql_generic.h"
#include "engine/context.h"
#include "engine/store/messages.h"
#include "platform/terminal.h"

namespace orvan {
namespace {

using TStep = TRemoteFileWriter::TStep;
using TOutcome = TRemoteFileWriter::TOutcome;

constexpr std::string_view WaitForHandler = "wait for comhandler";
constexpr std::string_view WaitForConnector = "wait for communicator";
constexpr TRemoteFileWriter::TStateNames FileStates{.Open = "open remote file inhouse.pms",
                                                    .Close = "close remote file inhouse.pms",
                                                    .Write = "write remote file inhouse.pms",
                                                    .Check = "check remote file",
                                                    .Rename = "finalize remote file"};

constexpr auto DeviceWait = 30s;
constexpr auto SendTimeout = 30s;
constexpr auto RetryPause = 5s;
constexpr int MostUnreadableRuns = 12;

// Changes come in bursts, and only the last of a burst needs a file.
constexpr int MaxDebounceLooks = 9;
constexpr auto DebouncePause = 100ms;

}  // namespace

TInhouseFileAutomate::TInhouseFileAutomate(TDispatcher& dispatcher, std::string_view targetName)
    : TDispatcherAutomate(dispatcher),
      // The tills book on guests that have left, and miss those who came, while the file stays old.
      File(Exchange, "INHOUSE.PMS", targetName,
           {.Log = [this](std::string_view text, TLevel level) { Log(text, level); },
            .RaiseInterfaceError = [this](std::string_view text) { RaiseInterfaceError(text); },
            .StoreNote = [this](std::string_view text) { return Instance.GetGeneric().InsertError("info", text); }}) {}

void TInhouseFileAutomate::InitStates() {
    TDispatcherAutomate::InitStates();
    for (const auto state : {WaitForHandler, WaitForConnector, FileStates.Open, FileStates.Close, FileStates.Write,
                             FileStates.Rename, FileStates.Check})
        AddState(state);
}

void TInhouseFileAutomate::OnSignal(int signal, const std::string& text) {
    Exchange.ReleaseCallbacks();
    TDispatcherAutomate::OnSignal(signal, text);
}

void TInhouseFileAutomate::HandleBufferedMessage() {
    EnterBusy();
    DebounceLooks = 0;
    Debounce();
}

void TInhouseFileAutomate::Debounce() {
    if (IsSuperseded())
        SetIdle(TIdleReason::Cleanup);
    else if (DebounceLooks++ < MaxDebounceLooks)
        SetTimeout(DebouncePause);
    else
        NextStep();
}

/// A later message will have the file written in any case.
bool TInhouseFileAutomate::IsSuperseded() const {
    return MessageStore.GetMessageOrders(TMessageKind::AuthorizationSwitch) > 1;
}

void TInhouseFileAutomate::NextStep() {
    if (!Exchange.AttachCommunicationHandler()) {
        ChangeState(WaitForHandler, DeviceWait);
    } else if (!Exchange.ConnectorActive()) {
        File.Reset();
        ChangeState(WaitForConnector, DeviceWait);
    } else if (!Exchange.IsFileHandler()) {
        EndAttempt(TIdleReason::Cleanup);
    } else if (File.IsCommandPending()) {
        Log(Concat("no response from nVia on state '", GetStateName(), "'"), TLevel::Warning);
        File.ReportFailure(Concat("no answer in state '", GetStateName(), "'"));
        File.StopWaiting();
        ChangeStateById(GetState(), ReplyTimeout(true));
    } else {
        SendStep();
    }
}

void TInhouseFileAutomate::SendStep() {
    // Each file lists the clients that are enabled when it is begun, none too, and goes where the settings say then.
    // Clients that cannot be read are not none, nor is a path its default: the file that the tills have stays until
    // they can be read.
    if (File.GetStep() == TStep::Start && !Exchange.ReadSettings()) {
        ReportRefusal(Concat("the enabled clients or the exchange's settings could not be read, so '",
                             File.TargetPath(), "' stays as it is"));
        return EndAttempt(TIdleReason::Retry);
    }
    const std::string_view state = FileStates.Of(File.GetStep());
    if (state == FileStates.Open)
        StartTime = xtime::Now();
    const bool sent = File.SendStep([this] { return WriteInhouseFile(); });
    if (std::exchange(ContentUnreadable, false)) {
        // The temporary file is closed and left as it is.
        File.Abandon();
        UnreadableRuns = std::min(UnreadableRuns + 1, MostUnreadableRuns);
        return ChangeState(state, UnreadableRuns * RetryPause);
    }
    ChangeState(state, ReplyTimeout(sent));
}

bool TInhouseFileAutomate::SendRawPacket(std::string content) {
    return File.SendContent(std::move(content), SendTimeout);
}

void TInhouseFileAutomate::OnBytesTransmitted(uint32_t subDevice, size_t length) {
    if (!File.OnBytesTransmitted(subDevice, length))
        return;
    if (const auto note = File.EndRefusals())
        Log(*note, TLevel::Info);
    NextStep();
}

void TInhouseFileAutomate::OnTransmitFailed(uint32_t subDevice, size_t /*bytesSent*/) {
    if (!File.IsWriting(subDevice))
        return;
    if (const auto note = File.OnWriteRefused(subDevice))
        Log(*note, TLevel::Warning);
    File.ReportFailure("the connector refused the write");
}

void TInhouseFileAutomate::OnPublished() {
    Log(Concat("written new remote file '", File.TargetPath(), "' successful after ", StartTime.DurationText()),
        TLevel::Info);
    File.ReportPublished();
    UnreadableRuns = 0;
    SetIdle();
}

void TInhouseFileAutomate::OnConnectorAnswer(const TRemoteFileReply& reply) {
    switch (File.OnReply(reply)) {
    case TOutcome::Unrelated:
        return;
    case TOutcome::Advanced:
        return NextStep();
    case TOutcome::OpenFailed:
        Log("open remote file failed, error: " + reply.ErrorText, TLevel::Warning);
        return File.ReportFailure("open failed, error: " + reply.ErrorText);
    case TOutcome::CloseFailed:
        Log("close remote file failed, error: " + reply.ErrorText, TLevel::Warning);
        return File.ReportFailure("close failed, error: " + reply.ErrorText);
    case TOutcome::CheckFailed:
        Log(Concat("remote file '", File.TemporaryPath(), "' is not moved on, ", File.GetCheckFailure()),
            TLevel::Warning);
        File.ReportFailure(File.GetCheckFailure());
        return OnAbort();
    case TOutcome::CheckHeld:
        // The file is written: only the check is sent again, once the scan of the new file is over.
        Log(Concat("check remote file '", File.TemporaryPath(), "' failed, the file is held"), TLevel::Info);
        File.ReportFailure("check failed, error: " + reply.ErrorText);
        File.StopWaiting();
        return ChangeStateById(GetState(), File.TakeMovePause(), true);
    case TOutcome::RenameFailed:
        return OnRenameFailed(reply);
    case TOutcome::Published:
        return OnPublished();
    }
}

void TInhouseFileAutomate::OnRenameFailed(const TRemoteFileReply& reply) {
    File.ReportFailure("move failed, error: " + reply.ErrorText);
    if (reply.Error == TRemoteError::FileNotFound) {
        Log(Concat("access remote file '", File.TemporaryPath(), "' failed"), TLevel::Warning);
        EndAttempt(TIdleReason::Timeout);
    } else if (reply.Error == TRemoteError::AccessDenied) {
        Log(Concat("create new remote file '", File.TargetPath(), "' failed, file is locked"), TLevel::Info);
        File.StopWaiting();
        ChangeStateById(GetState(), RetryPause, true);
    } else if (reply.Error == TRemoteError::SharingViolation) {
        // The file is written: only the move is sent again, once the scan of the new file is over.
        Log(Concat("create new remote file '", File.TargetPath(), "' failed, the file is held"), TLevel::Info);
        File.StopWaiting();
        ChangeStateById(GetState(), File.TakeMovePause(), true);
    } else {
        platform::PrintErrorLine(Concat("FH_COPY err:", reply.Error));
    }
}

void TInhouseFileAutomate::OnConnectorState(TDeviceReport state) {
    if (state == TDeviceReport::Lost) {
        File.OnConnectorLost();
        Trigger();
    } else if (state == TDeviceReport::Activated && IsInState(WaitForConnector)) {
        EndAttempt(TIdleReason::Timeout);
    }
}

void TInhouseFileAutomate::OnTimeout() {
    if (IsTerminateRequested())
        return EndAttempt(TIdleReason::Timeout);
    if (GetState() == BusyState)
        return Debounce();
    if (BufferedMessage->MessageID != TMessageKind::AuthorizationSwitch)
        return EndAttempt(TIdleReason::Timeout);
    if (IsInState(WaitForConnector) && !Exchange.ConnectorActive())
        return;

    // Some of the content may have arrived, so it is never sent into the same file again.
    if (File.GetStep() == TStep::Write && !File.IsCommandPending())
        File.Abandon();
    const TStep step = File.GetStep();
    if ((step == TStep::Start || step == TStep::Check || step == TStep::Rename) && IsSuperseded())
        EndAttempt(TIdleReason::Cleanup);
    else
        NextStep();
}

/// A refused write, or a lost connector: the sequence begins again, at once unless refusals go on. A file that is
/// still open is closed first, or the connector would hold it open for good.
void TInhouseFileAutomate::OnAbort() {
    const auto pause = File.TakePause();
    File.Abandon();
    if (pause > 0ms)
        return SetTimeout(pause);
    NextStep();
}

/// Ends the transaction. Whatever comes next begins with a new file, and no late reply finds this one.
void TInhouseFileAutomate::EndAttempt(TIdleReason reason) {
    File.Abandon();
    SetIdle(reason);
}

}  // namespace orvan
