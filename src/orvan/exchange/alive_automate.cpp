/*
 * Writes the current time to a temporary remote file and has it moved to its final name, again and
 * again. Each step sends one command through File and waits in the state named after that step. A
 * remote reply, or the report of sent bytes for the write, moves File on and leads back to
 * ProcessRemoteFile for the next command. OnTimeout deals with silence and with planned pauses,
 * and OnAbort begins the cycle anew.
 */
#include "orvan/exchange/alive_automate.h"

#include "base/text/xstream.h"
#include "db/sql_generic.h"
#include "engine/context.h"

namespace orvan {
namespace {

using TStep = TRemoteFileWriter::TStep;
using TOutcome = TRemoteFileWriter::TOutcome;

constexpr std::string_view WaitForHandler = "wait for comhandler";
constexpr TRemoteFileWriter::TStateNames FileStates{.Open = "open remote file alive.pms",
                                                    .Close = "close remote file alive.pms",
                                                    .Write = "write remote file alive.pms",
                                                    .Check = "check remote file alive.pms",
                                                    .Rename = "finalize remote file alive.txt"};

constexpr auto DeviceWait = 30s;
constexpr auto SendTimeout = 5s;

// The tills get no sign of life through a device that has only just come up.
constexpr auto SettlingTime = 14s;
// One second more than SettlingTime, so that one wait is enough: begun right at the activation, it
// ends at 15 s, past the limit of 14 s.
constexpr auto SettlingWait = 15s;

}  // namespace

TOrvanAliveAutomate::TOrvanAliveAutomate(TDispatcher& dispatcher, platform::TTimeout period)
    : TAutomate(dispatcher, TAutomateNumber::OrvanAlive),
      Period(period),
      // The tills take the interface for dead while the file stays old.
      File(Exchange, "ALIVE.PMS", "ALIVE.TXT",
           {.Log = [this](std::string_view text, TLevel level) { Log(text, level); },
            .RaiseInterfaceError = [this](std::string_view text) { RaiseInterfaceError(text); },
            .StoreNote = [this](std::string_view text) { return Instance.GetGeneric().InsertError("info", text); }}) {
    // The pause between cycles does not come from here: OnPublished and OnRenameFailed give the
    // idle state its timeout themselves.
    IdleTimeout = platform::Infinite;
}

void TOrvanAliveAutomate::InitStates() {
    Accept({TMessageKind::Special});
    for (const auto state :
         {WaitForHandler, FileStates.Open, FileStates.Close, FileStates.Write, FileStates.Rename, FileStates.Check})
        AddState(state);
}

// A device that came up before the listeners were in place will not say so again.
void TOrvanAliveAutomate::OnStart() {
    if (Exchange.ConnectorActive())
        Process();
}

// Goes on with the step at hand when the connector is active, so it serves both to begin a cycle
// and to continue one after a reply.
void TOrvanAliveAutomate::Process() {
    if (!Exchange.AttachCommunicationHandler()) {
        ChangeState(WaitForHandler, DeviceWait);
    } else if (Exchange.ConnectorActive()) {
        ProcessRemoteFile();
    } else {
        // Progress on a connector that is gone is worth nothing, so the next cycle starts from the
        // beginning.
        File.Reset();
        SetIdle(TIdleReason::Cleanup);
    }
}

void TOrvanAliveAutomate::ProcessRemoteFile() {
    // Only the start of a cycle is held back, never one under way. Activated 5 s ago, the device
    // is below 14 s, so the state is kept and the question comes up again later.
    if (File.GetStep() == TStep::Start && platform::TClock::now() - ActiveSince < platform::LongWait(SettlingTime))
        return ChangeStateById(GetState(), SettlingWait);

    // No second command goes out while one is unanswered.
    if (File.IsCommandPending())
        return OnNoResponse();

    // The name is taken before SendStep runs, so that it belongs to the step being sent.
    const std::string_view state = FileStates.Of(File.GetStep());
    ChangeState(state, ReplyTimeout(File.SendStep([this] { return WriteRemoteFile(); })));
}

/// The step is not sent again: its answer may still come.
void TOrvanAliveAutomate::OnNoResponse() {
    Log(Concat("no response from nVia on state '", GetStateName(), "'"), TLevel::Warning);
    // From here on the command no longer counts as pending, and the same state gets one more reply
    // timeout for a late answer.
    File.StopWaiting();
    ChangeStateById(GetState(), ReplyTimeout(true));
}

bool TOrvanAliveAutomate::WriteRemoteFile() {
    // 14 digits without separators, in local order from year to second: 07:05:09 ends the text
    // with 070509.
    return File.SendContent(xtime::Now().Format("%Y%m%d%H%M%S"), SendTimeout);
}

// The write is the step that ends by its bytes being sent and not by a remote reply. Reports that
// File does not accept as the end of its write change nothing.
void TOrvanAliveAutomate::OnBytesTransmitted(uint32_t subDevice, size_t length) {
    if (!File.OnBytesTransmitted(subDevice, length))
        return;
    if (const auto note = File.EndRefusals())
        Log(*note, TLevel::Info);
    ProcessRemoteFile();
}

void TOrvanAliveAutomate::OnTransmitFailed(uint32_t subDevice, size_t /*bytesSent*/) {
    // Failures of other transmissions on the device are not this file's concern.
    if (!File.IsWriting(subDevice))
        return;
    if (const auto note = File.OnWriteRefused(subDevice))
        Log(*note, TLevel::Warning);
    File.ReportFailure("the connector refused the write");
}

void TOrvanAliveAutomate::OnPublished() {
    Log(Concat("written new remote file '", File.TargetPath(), "' successful"), TLevel::Info);
    File.ReportPublished();
    ChangeStateById(IdleState, Period);
}

// Turns each outcome into the next move. A failed open or close is only reported and changes no
// state here, so the timeout that is running ends the cycle in OnTimeout.
void TOrvanAliveAutomate::OnRemoteReply(const TRemoteFileReply& reply) {
    switch (File.OnReply(reply)) {
    case TOutcome::Unrelated:
        return;
    case TOutcome::Advanced:
        return Process();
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
        // The temporary file is not fit to be moved, so it is written anew. When the check itself
        // could not be made, the file is kept and only the check is repeated.
        return OnAbort();
    case TOutcome::CheckHeld:
        Log(Concat("check remote file '", File.TemporaryPath(), "' failed, error: ", reply.ErrorText), TLevel::Warning);
        File.ReportFailure("check failed, error: " + reply.ErrorText);
        return SendAgainAfterScan();
    case TOutcome::RenameFailed:
        return OnRenameFailed(reply);
    case TOutcome::Published:
        return OnPublished();
    }
}

void TOrvanAliveAutomate::OnRenameFailed(const TRemoteFileReply& reply) {
    Log(Concat("create new remote file '", File.TargetPath(), "' failed, error: ", reply.ErrorText), TLevel::Warning);
    File.ReportFailure("move failed, error: " + reply.ErrorText);
    // A sharing violation means that something else has the file open, which passes; the written
    // file is kept for another move. After other errors progress is dropped.
    if (reply.Error == TRemoteError::SharingViolation)
        return SendAgainAfterScan();
    File.Reset();
    // The tills still see the old file, so the next try comes sooner: a Period of 60 s gives 30 s.
    ChangeStateById(IdleState, Period / 2);
}

// The file is written: only the step is sent again, once the scan of the new file is over.
void TOrvanAliveAutomate::SendAgainAfterScan() {
    // Without this the command would still be pending, and OnTimeout would abandon the cycle where
    // it should send the held step again.
    File.StopWaiting();
    ChangeStateById(GetState(), File.TakeMovePause(), true);
}

void TOrvanAliveAutomate::OnRemoteDeviceState(TDeviceReport state) {
    if (state == TDeviceReport::Lost) {
        File.OnConnectorLost();
        Trigger();
    } else if (state == TDeviceReport::Activated) {
        // Set before the signal, because the settling time in ProcessRemoteFile is measured from
        // it.
        ActiveSince = platform::TClock::now();
        SignalMessage();
    }
}

void TOrvanAliveAutomate::OnTimeout() {
    if (IsTerminateRequested())
        return SetIdle(TIdleReason::Timeout);
    // In these two steps the content is already written, so a timeout with no command pending is
    // the end of a pause and the step is sent again.
    const bool held = File.GetStep() == TStep::Check || File.GetStep() == TStep::Rename;
    if (held && !File.IsCommandPending() && Exchange.ConnectorActive())
        return ProcessRemoteFile();

    // At Start no cycle is under way, so there is no failure to report. The report comes before
    // Abandon, as it tells the pending command and the state.
    if (File.GetStep() != TStep::Start) {
        File.ReportFailure(Concat(File.IsCommandPending() ? "no answer in state '" : "nothing could be sent in state '",
                                  GetStateName(), "'"));
    }
    File.Abandon();
    if (!Exchange.ConnectorActive())
        return SetIdle(TIdleReason::Cleanup);
    SetIdle(TIdleReason::Timeout);
    // With an active connector the next cycle is asked for at once; without one, the report of its
    // activation does that.
    SignalMessage();
}

void TOrvanAliveAutomate::OnSignal(int signal, const std::string& text) {
    Exchange.ReleaseCallbacks();
    TAutomate::OnSignal(signal, text);
}

/// A refused write, or a lost connector: the cycle begins again, at once unless refusals go on. A file that is still
/// open is closed first, or the connector would hold it open for good.
void TOrvanAliveAutomate::OnAbort() {
    const auto pause = File.TakePause();
    File.Abandon();
    // After a pause OnTimeout takes over and signals the restart.
    if (pause > 0ms)
        return SetTimeout(pause);
    Process();
}

}  // namespace orvan
