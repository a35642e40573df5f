// The steps of a pick-up: what the automate does next.
#include "orvan/exchange/postings_automate.h"

#include <algorithm>
#include <utility>

#include "base/exception.h"
#include "base/files/files.h"
#include "base/text/xstream.h"
#include "db/sql_config.h"
#include "engine/context.h"
#include "engine/dispatch/dispatcher.h"
#include "engine/installation.h"

namespace orvan {
namespace {

constexpr std::string_view Monitoring = "register remote monitor";
constexpr std::string_view Renaming = "rename remote file";
constexpr std::string_view Opening = "open remote file";
constexpr std::string_view Deleting = "delete remote file";
constexpr std::string_view Closing = "close remote file";
constexpr std::string_view Reading = "read remote file";
constexpr std::string_view AwaitingBytes = "wait for pending bytes";
constexpr std::string_view ReadingLocalFile = "process local postings.pms";
constexpr std::string_view Listing = "check remote file";
constexpr std::string_view SettingAside = "set remote file aside";

constexpr std::string_view MonitorPattern = R"(^postings\.dat$)";
constexpr std::string_view ListPattern = R"(^(inhouse|postings)\.(dat|pms)$)";

constexpr platform::TTimeout PollPeriod = 30s;
constexpr platform::TTimeout ShortPause = 1s;
constexpr platform::TTimeout DatabaseRetryPause = 5s;
constexpr platform::TTimeout LongestDatabaseRetryPause = 60s;
constexpr platform::TTimeout SettingsPause = 30s;
constexpr int MaxReaderRuns = 10;
constexpr int MaxSilentPeriods = 2;
constexpr int MaxStrayPackets = 5;
constexpr int MaxFetches = 5;
constexpr int MaxFailedRounds = 3;
constexpr int MaxDeletesNotDone = 3;
constexpr int MaxOutcomeLooks = 3;

bool IsWritable(const std::string& directory) {
    const std::string probe = directory + "rwtest.kiv";
    const bool opened = platform::TFile(probe, platform::TOpenMode::Append).IsOpen();
    platform::RemoveFile(probe);
    return opened;
}

}  // namespace

TOrvanPostingsAutomate::TOrvanPostingsAutomate(TDispatcher& dispatcher)
    : TAutomate(dispatcher, TAutomateNumber::OrvanPostings),
      Exchange(dispatcher, GetId(), Bind(&TOrvanPostingsAutomate::OnRemoteReply),
               Bind(&TOrvanPostingsAutomate::OnRemoteDeviceState)),
      Ledger(Instance.GetConfig()),
      Reader(Instance, Ledger,
             {.LogPrefix = LogPrefix,
              .RaiseInterfaceError = [this](std::string_view text) { RaiseInterfaceError(text); },
              .IsEnding = [this] { return IsTerminateRequested(); }}),
      ForcePolling(Instance.GetConfig().GetBool("Config", "ForcePolling")),
      LocalDataPath(Exchange.LocalDataPath),
      // The device may have come up before this automate listened.
      Watch(ForcePolling ? TWatch::Poll : TWatch::Register),
      SilentPeriods(MaxSilentPeriods + 1),
      StrayPackets(MaxStrayPackets + 1),
      FailedFetches(MaxFetches),
      FailedRenames(MaxFetches),
      CorruptedCopies(MaxFetches),
      FailedRounds(MaxFailedRounds),
      SetAside(1),
      DeletesNotDone(MaxDeletesNotDone),
      DeletesRefused(MaxDeletesNotDone) {
    IdleTimeout = platform::Infinite;
}

void TOrvanPostingsAutomate::InitStates() {
    Accept({TMessageKind::Special});
    for (const std::string_view state : {Monitoring, Renaming, Opening, Deleting, Closing, Reading, AwaitingBytes,
                                         ReadingLocalFile, Listing, SettingAside})
        AddState(state);
}

void TOrvanPostingsAutomate::OnStart() {
    CheckLocalDataPath();
    platform::RemoveFile(Concat(LocalDataPath, CopyName));
    StartOver();
    ProcessRemoteFile();
}

void TOrvanPostingsAutomate::HandleBufferedMessage() {
    MY_THROW("0");
}

void TOrvanPostingsAutomate::OnSignal(int signal, const std::string& text) {
    Exchange.ReleaseCallbacks();
    TAutomate::OnSignal(signal, text);
}

void TOrvanPostingsAutomate::CheckLocalDataPath() {
    if (EqualsIgnoreCase(LocalDataPath, Exchange.RemoteDataPath) && FileExists(LocalDataPath + "data.kiv"))
        Log("data exchange path must be outside from kiv path, pleace correct the exchange path", TLevel::Error);
    if (IsWritable(LocalDataPath))
        return;
    LocalDataPath = GetSpoolPath();
    CreateDirectory(LocalDataPath, platform::PrivateDirectoryPermissions);
    Log(Concat("change local working directory to '", LocalDataPath, "', please correct the installation path"),
        TLevel::Error);
}

// An earlier run may have had to use the spool directory, and what it left there can be the only copy.
std::optional<std::string> TOrvanPostingsAutomate::FindLocalFile() const {
    for (const std::string& directory : {GetSpoolPath(), LocalDataPath}) {
        if (std::string path = Concat(directory, ClaimedName); platform::GetFileStatus(path))
            return path;
    }
    return std::nullopt;
}

/// Gives up the present step: a late reply to it is ignored, and an unfinished copy is dropped.
void TOrvanPostingsAutomate::GoTo(TStep step) {
    Step = step;
    RequestPending = false;
    if (step != TStep::Read)
        Transfer.reset();
}

void TOrvanPostingsAutomate::ProceedTo(TStep step) {
    GoTo(step);
    ProcessRemoteFile();
}

/// Forgets all that depends on the connector's session. A complete copy needs no connector, and goes first.
void TOrvanPostingsAutomate::StartOver() {
    FileNo.reset();
    if (Refused)
        Refused->SetAsideAs.reset();
    GoTo(FindLocalFile() ? TStep::ReadLocal : TStep::Decide);
}

void TOrvanPostingsAutomate::OnTimeout() {
    if (Step == TStep::Delete) {
        ProceedTo(TStep::Close);
    } else if (Step == TStep::Close) {
        Log(Concat("close remote file failed, fileno: ", FileNo.value(), ", no response"), TLevel::Warning);
        Closes.Await(FileNo.value());
        OnClosed();
    } else {
        ProcessRemoteFile();
    }
}

void TOrvanPostingsAutomate::ProcessRemoteFile() {
    if (IsTerminateRequested()) {
        GoTo(TStep::Decide);
        return SetIdle(TIdleReason::Timeout);
    }

    const bool connected = Exchange.ConnectorActive() && Exchange.IsFileHandler();
    if (!connected)
        StartOver();
    if (Step == TStep::ReadLocal && !ProcessLocalFile())
        return;

    if (!connected) {
        if (GetState() != IdleState)
            SetIdle(TIdleReason::Cleanup);
    } else if (RequestPending) {
        OnNoResponse();
    } else {
        RunStep();
    }
}

void TOrvanPostingsAutomate::RunStep() {
    switch (Step) {
    case TStep::Decide:
    case TStep::ReadLocal:
        return Decide();
    case TStep::Monitor:
        return RegisterRemoteMonitor();
    case TStep::List:
        return Send(Exchange.Commands.List(Exchange.RemoteDataPath, ListPattern), Listing);
    case TStep::Rename:
        return RenameRemoteFile();
    case TStep::Open:
        return OpenRemoteFile();
    case TStep::Read:
        return ReadRemoteFile();
    case TStep::Delete:
        return Send(Exchange.Commands.Delete(FileNo.value()), Deleting);
    case TStep::Close:
        return Send(Exchange.Commands.Close(FileNo.value()), Closing);
    case TStep::SetAside:
        return Send(Exchange.Commands.Claim(Exchange.RemotePath(ClaimedName),
                                            Exchange.RemotePath(Refused.value().SetAsideAs.value()), false),
                    SettingAside);
    }
}

void TOrvanPostingsAutomate::Decide() {
    if (PutOffForLocalFile())
        return;
    if (Watch == TWatch::Register)
        return ProceedTo(TStep::Monitor);
    if (std::holds_alternative<look::TNothing>(Look))
        return WaitForNextCheck();
    // A rename whose outcome is known to nobody is tried again: whatever it did, its reply tells.
    const bool renameDue =
        std::holds_alternative<look::TDelivered>(Look) || std::holds_alternative<look::TRenaming>(Look);
    ProceedTo(renameDue ? TStep::Rename : TStep::List);
}

/// The ledger knows one file only, so nothing is renamed or fetched while the one before is still here.
bool TOrvanPostingsAutomate::PutOffForLocalFile() {
    if (!FindLocalFile())
        return false;
    if (Step != TStep::Decide)
        ListOnceLocalFileGone();
    GoTo(TStep::ReadLocal);
    Delay(ShortPause);
    return true;
}

/// A look that lists the directory anyway stays, for it has more to find out.
void TOrvanPostingsAutomate::ListOnceLocalFileGone() {
    if (std::holds_alternative<look::TNothing>(Look) || std::holds_alternative<look::TDelivered>(Look))
        Look = look::TPutOff{.NoticedSince = KnowsDelivered(Look)};
}

/// True when no local file is left. Otherwise the state that follows has been entered.
bool TOrvanPostingsAutomate::ProcessLocalFile() {
    const auto path = FindLocalFile();
    if (path)
        ChangeState(ReadingLocalFile, platform::Infinite);
    using enum TPostingsReader::TResult;
    const auto result = path ? Reader.ReadPostings(*path, Retries + 1) : Done;
    if (result == Done || result == Kept) {
        Retries = 0;
        if (path)
            OnPickedUp();
        Dispatcher.GetReceiptTroubles().Clear(TReceiptTroubles::TSubject::Unstored);
    }
    // The remote file may go once its receipts are stored, and not before. Until then it stays open.
    if (result == Done || (result == Kept && FileNo)) {
        GoTo(FileNo ? TStep::Delete : Watch == TWatch::Poll ? TStep::List : TStep::Decide);
        return true;
    }

    if (IsTerminateRequested()) {
        SetIdle(TIdleReason::Timeout);
    } else if (result == Waiting || result == Kept) {
        // Until an operator mends the settings or the disk. That is no failure of the database, and must not stop the
        // interface.
        Delay(SettingsPause);
    } else {
        OnFailedReaderRun(*path);
    }
    return false;
}

void TOrvanPostingsAutomate::OnFailedReaderRun(const std::string& path) {
    if (++Retries < MaxReaderRuns)
        Delay(DatabaseRetryPause);
    else
        OnReaderKeepsFailing(path);
}

/// A database that refuses the receipts, as on a full disk, ends nothing: the file stays, and its receipts with it,
/// until they can be stored. Said once, until a file is booked again.
void TOrvanPostingsAutomate::OnReaderKeepsFailing(const std::string& path) {
    const int tries = Retries;
    if (tries == MaxReaderRuns) {
        const xstring text = Concat(
            "The fetched postings file '", path, "' of device '", Exchange.GetDeviceName(),
            "' cannot be read or its receipts stored (is the disk full?). It is kept and tried again until it is.");
        Dispatcher.GetReceiptTroubles().Set(TReceiptTroubles::TSubject::Unstored, text);
        Log(Concat("local postings.pms keeps failing, after ", tries, " tries"), TLevel::Error);
        RaiseInterfaceError(text);
    }
    // The pause grows to a minute, and the count stays above the one that raised the error.
    const int doublings = std::min(tries - MaxReaderRuns + 1, 4);
    Retries = std::min(tries, MaxReaderRuns + 4);
    Delay(std::min(DatabaseRetryPause * (1 << doublings), LongestDatabaseRetryPause));
}

void TOrvanPostingsAutomate::RenameRemoteFile() {
    if (PutOffForLocalFile())
        return;
    // From the moment the rename leaves, "postings.pms" may be a new file, which neither the marker nor the posted
    // record may cover.
    const bool replacing = Ledger.IsDeletePending();
    if (!Ledger.ClearMarker() || !Ledger.ForgetRemoteCopy()) {
        Log("can not reset 'DeleteRemotePostings', rename remote file postponed", TLevel::Warning);
        return Delay(DatabaseRetryPause);
    }
    Refused.reset();
    Look = look::TRenaming{.Replacing = replacing};
    // A handle on the last "postings.pms" would keep the connector from putting the next in its place.
    Closes.SendAgain(Exchange);
    Send(Exchange.Commands.Claim(Exchange.RemotePath(DeliveredName), Exchange.RemotePath(ClaimedName), replacing),
         Renaming);
}

void TOrvanPostingsAutomate::OpenRemoteFile() {
    if (PutOffForLocalFile())
        return;
    // Before the open, which may get one of their numbers.
    Closes.SendAgain(Exchange);
    TransferStart = xtime::Now();
    Send(Exchange.Commands.OpenForReading(Exchange.RemotePath(ClaimedName)), Opening);
}

void TOrvanPostingsAutomate::ReadRemoteFile() {
    Log(Concat("request remote file, ", Transfer->GetBytesPending(), " bytes pending"), TLevel::Routine);
    Send(Exchange.Commands.Read(FileNo.value(), Transfer->GetBytesPending()), Reading);
}

void TOrvanPostingsAutomate::RegisterRemoteMonitor() {
    Send(Exchange.Commands.Monitor(Exchange.RemoteDataPath, MonitorPattern), Monitoring);
}

void TOrvanPostingsAutomate::Send(const XXML& command, std::string_view state) {
    RequestPending = Exchange.SendRemoteCommand(command);
    ChangeState(state, ReplyTimeout(RequestPending));
}

void TOrvanPostingsAutomate::OnNoResponse() {
    // A read is never repeated: its bytes may still come, and would come twice.
    if (Step == TStep::Read && !SilentPeriods.Add())
        return ChangeState(AwaitingBytes, ReplyTimeout(true));
    if (Step == TStep::Read) {
        Log(Concat("file transfer aborted, no data from nVia on state '", GetStateName(), "'"), TLevel::Warning);
        LastFailure = "the connector stopped answering a read";
        return AbortTransfer();
    }

    Log(Concat("no response from nVia on state '", GetStateName(), "'"), TLevel::Warning);
    // Only the directory can tell whether a rename has happened.
    if (Step == TStep::Rename) {
        Look = look::TRenameOutcome{.LooksLeft = MaxOutcomeLooks, .NoticedSince = KnowsDelivered(Look)};
        return ProceedTo(TStep::List);
    }
    RequestPending = false;
    ChangeStateById(GetState(), ReplyTimeout(true));
}

void TOrvanPostingsAutomate::WaitForNextCheck() {
    if (Watch == TWatch::Poll)
        ListLater();
    else if (GetState() != IdleState)
        SetIdle();
}

/// A notification ends the wait early.
void TOrvanPostingsAutomate::ListLater() {
    GoTo(TStep::List);
    ChangeStateById(IdleState, PollPeriod);
}

/// A transfer that is given up is a failed fetch, and its file is closed: the connector would keep it open for good.
void TOrvanPostingsAutomate::AbortTransfer() {
    Packets.clear();
    if (FileNo)
        return ProceedTo(TStep::Close);
    OnClosed();
}

}  // namespace orvan
