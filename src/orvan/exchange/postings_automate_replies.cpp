// What the pick-up makes of the connector's replies, notifications and data.
#include <algorithm>
#include <utility>

#include "base/archive/compression.h"
#include "base/files/files.h"
#include "base/text/xstream.h"
#include "db/sql_generic.h"
#include "engine/connector/rat_client.h"
#include "engine/context.h"
#include "engine/dispatch/dispatcher.h"
#include "orvan/exchange/postings_automate.h"
#include "platform/terminal.h"

namespace orvan {
namespace {

constexpr platform::TTimeout FirstListingDelay = 2s;
constexpr platform::TTimeout RenameRetryPause = 5s;
constexpr platform::TTimeout MonitorRetryPause = 30s;
constexpr platform::TTimeout FirstFetchPause = 100ms;
constexpr auto ConnectorRestartInterval = 1h;

xstring CrcText(uint32_t crc) {
    return xstring(crc).ToHexText();
}

bool IsListed(const TRemoteFileReply& listing, std::string_view name) {
    return std::ranges::any_of(listing.Entries,
                               [name](const TRemoteFileEntry& entry) { return EqualsIgnoreCase(entry.Name, name); });
}

}  // namespace

void TOrvanPostingsAutomate::OnRemoteDeviceState(TDeviceReport state) {
    if (state == TDeviceReport::Failed)
        return;
    Closes.Clear();
    if (state == TDeviceReport::Activated)
        Watch = ForcePolling ? TWatch::Poll : TWatch::Register;
    StartOver();
    ProcessRemoteFile();
}

void TOrvanPostingsAutomate::OnRemoteReply(const TRemoteFileReply& reply) {
    Closes.OnReply(reply);
    if (!IsAwaited(reply))
        return OnLateReply(reply);
    if (OnFailedReply(reply))
        return;
    switch (reply.Id) {
    case TFileCommand::Monitor:
        return OnMonitorReply(reply);
    case TFileCommand::Notification:
        return reply.Error ? OnMonitorBroken(reply) : OnNotification(reply);
    case TFileCommand::List:
        return OnListReply(reply);
    case TFileCommand::Move:
        return Step == TStep::SetAside ? OnSetAsideReply(reply) : OnRenameReply(reply);
    case TFileCommand::Open:
        return OnOpenReply(reply);
    case TFileCommand::Read:
        return OnReadReply(reply);
    case TFileCommand::Delete:
        return OnDeleteReply(reply);
    case TFileCommand::Close:
        return OnClosed();
    }
}

/// A reply with an error is the failure of its step, whatever else it holds, and the step's failure follows at once.
/// The rename, the delete and the monitor tell their errors apart, and have them in their own replies.
bool TOrvanPostingsAutomate::OnFailedReply(const TRemoteFileReply& reply) {
    if (!reply.Error)
        return false;
    switch (reply.Id) {
    case TFileCommand::Open:
        Log(Concat("open remote file failed, error: ", reply.ErrorText), TLevel::Warning);
        // A failed open names no size, and must not pass for an empty file, which is deleted.
        FileNo.reset();
        // Its number may still hold a file open, which would keep the connector from putting the next in its place.
        if (reply.FileNo) {
            Closes.OnOpened(*reply.FileNo);
            Closes.Close(Exchange, *reply.FileNo);
        }
        LastFailure = Concat("the connector refuses to open postings.pms, error ", reply.ErrorText);
        ListLater();
        return true;
    case TFileCommand::Read:
        Log(Concat("read remote file failed, fileno: ", FileNo.value(), ", error: ", reply.ErrorText), TLevel::Warning);
        LastFailure = Concat("the connector refuses to read postings.pms, error ", reply.ErrorText);
        AbortTransfer();
        return true;
    case TFileCommand::Close:
        Log(Concat("close remote file failed, fileno: ", FileNo.value(), ", error: ", reply.ErrorText),
            TLevel::Warning);
        OnClosed();
        return true;
    default:
        return false;
    }
}

bool TOrvanPostingsAutomate::IsAwaited(const TRemoteFileReply& reply) const {
    switch (reply.Id) {
    case TFileCommand::Monitor:
        return Step == TStep::Monitor;
    case TFileCommand::Notification:
        return true;
    case TFileCommand::List:
        return Step == TStep::List;
    case TFileCommand::Move:
        return (Step == TStep::Rename && reply.Source == Exchange.RemotePath(DeliveredName)) ||
               (Step == TStep::SetAside && reply.Source == Exchange.RemotePath(ClaimedName));
    case TFileCommand::Open:
        return Step == TStep::Open && reply.File == Exchange.RemotePath(ClaimedName);
    case TFileCommand::Read:
        return Step == TStep::Read && reply.FileNo == FileNo;
    case TFileCommand::Delete:
        return Step == TStep::Delete && reply.FileNo == FileNo;
    case TFileCommand::Close:
        return Step == TStep::Close && reply.FileNo == FileNo;
    }
    return false;
}

void TOrvanPostingsAutomate::OnLateReply(const TRemoteFileReply& reply) {
    // A late answer to an open that was sent again: nothing else would close its file.
    if (reply.Id == TFileCommand::Open && reply.File == Exchange.RemotePath(ClaimedName) && reply.FileNo &&
        reply.FileNo != FileNo)
        Closes.CloseLateFile(Exchange, *reply.FileNo);
}

// Watching the directory.

void TOrvanPostingsAutomate::OnMonitorReply(const TRemoteFileReply& reply) {
    Watch = TWatch::Monitor;
    if (reply.Error) {
        Log(Concat("remote monitor failed, error: ", reply.ErrorText, ", path: '", reply.Directory, "'"),
            TLevel::Error);
        ReportUnwatched(reply);
        OnRemoteFileError(reply);
    } else {
        Log(Concat("remote monitor activated, path: '", reply.Directory, "'"), TLevel::Routine);
        Dispatcher.GetReceiptTroubles().Clear(TReceiptTroubles::TSubject::Watch);
    }
    if (reply.Error == TRemoteError::PathNotFound)
        return GoTo(TStep::Decide);
    GoTo(TStep::List);
    Delay(FirstListingDelay);
}

void TOrvanPostingsAutomate::OnNotification(const TRemoteFileReply& reply) {
    const bool delivered = std::ranges::any_of(reply.Entries, [this](const TRemoteFileEntry& entry) {
        return (entry.Action == TRemoteFileEntry::Modified || entry.Action == TRemoteFileEntry::Renamed) &&
               EqualsIgnoreCase(entry.Name.After(Exchange.RemoteDataPath), DeliveredName);
    });
    if (!delivered)
        return;
    NoticeDelivered(Look);
    Log("received trigger for remote file changed (postings.dat)", TLevel::Routine);
    if (GetState() == IdleState)
        ProcessRemoteFile();
}

void TOrvanPostingsAutomate::OnMonitorBroken(const TRemoteFileReply& reply) {
    Log(Concat("remote monitor failed, error: ", reply.ErrorText, " - '", reply.Directory, "'"),
        WasRestartedRecently() ? TLevel::Error : TLevel::Warning);
    ReportUnwatched(reply);
    OnRemoteFileError(reply);
    if (Watch != TWatch::Poll)
        Watch = TWatch::Register;
    StartOver();
    Delay(MonitorRetryPause);
}

void TOrvanPostingsAutomate::ReportUnwatched(const TRemoteFileReply& reply) {
    Dispatcher.GetReceiptTroubles().Set(
        TReceiptTroubles::TSubject::Watch,
        Concat("The connector cannot watch the exchange folder '", reply.Directory, "' of device '",
               Exchange.GetDeviceName(), "' (", reply.ErrorText, "): receipts written there are not taken."));
}

/// A monitor that has lost its directory comes back only with a restart of the connector. Polling is the last resort.
void TOrvanPostingsAutomate::OnRemoteFileError(const TRemoteFileReply& reply) {
    if (reply.Error != TRemoteError::InvalidHandle)
        return;
    if (reply.Id == TFileCommand::Notification && !WasRestartedRecently()) {
        LastConnectorRestart = platform::TClock::now();
        const auto link = Instance.GetConnectorLink();
        if (link && link->SendTrigger(TConnectorTrigger::Restart, reply.ConnectorId)) {
            Log("restart communicator (monitor failed)", TLevel::Info);
            // The restarted connector's monitor is followed by a listing.
            if (std::holds_alternative<look::TDelivered>(Look))
                Look = look::TNothing{};
            return;
        }
    }
    Watch = TWatch::Poll;
}

bool TOrvanPostingsAutomate::WasRestartedRecently() const {
    return LastConnectorRestart && platform::TClock::now() - *LastConnectorRestart < ConnectorRestartInterval;
}

void TOrvanPostingsAutomate::OnListReply(const TRemoteFileReply& reply) {
    if (!IsListed(reply, "inhouse.dat") && !Dispatcher.GetAutomate({TAutomateNumber::Dispatcher, FirstAutomateClass}))
        Instance.TriggerFunction(TTrigger::WriteInhouseFile);

    const bool claimed = IsListed(reply, ClaimedName);
    const bool delivered = IsListed(reply, DeliveredName);
    // What the listing was for is over with it.
    const TLook looked = std::exchange(Look, look::TNothing{});
    if (const auto* answered = std::get_if<look::TDeleteAnswered>(&looked); answered && !reply.Error)
        CheckDelete(*answered, claimed);
    if (const auto* outcome = std::get_if<look::TRenameOutcome>(&looked);
        outcome && ListAgainForLostRename(*outcome, claimed || delivered || reply.Error))
        return;
    // Seen gone: what the ledger says of it is over.
    if (!claimed && !reply.Error) {
        if (Ledger.IsDeletePending() && !Ledger.ClearMarker())
            Log("can not reset 'DeleteRemotePostings'", TLevel::Warning);
        if (!Ledger.ForgetRemoteCopy())
            Log("can not reset the record of posted postings files", TLevel::Warning);
        Refused.reset();
    }
    // A notification may have come while the listing was on its way.
    if (delivered || KnowsDelivered(looked))
        Look = look::TDelivered{};
    if (claimed && !Ledger.IsDeletePending())
        ProceedTo(TStep::Open);
    else if (delivered)
        ProceedTo(TStep::Rename);
    else if (reply.Error && !std::holds_alternative<look::TDelivered>(Look))
        ListLater();  // a file that is there already causes no notification
    else
        ProceedTo(TStep::Decide);
}

/// Nothing is booked twice when a delete is not done, since the file is overwritten as one whose receipts are stored.
/// But a file that stays, one after the other, is held by something on the connector's side, which the operator should
/// know of. A delete answered with an error and one answered OK are told apart, for they have different causes.
void TOrvanPostingsAutomate::CheckDelete(look::TDeleteAnswered answered, bool stays) {
    if (!stays)
        return ReportDeletesAgain();
    const xstring file = Exchange.RemotePath(ClaimedName);
    const xstring device = Exchange.GetDeviceName();
    xstring text;
    if (answered.Error == TRemoteError::None) {
        Log(Concat("remote file '", file, "' is still there after its delete was answered OK"), TLevel::Warning);
        if (!DeletesNotDone.Add())
            return;
        text = Concat("The connector of device '", device, "' answers the delete of '", file,
                      "' with OK, but the file stays. Nothing is booked twice; please find out what holds the file on ",
                      "the connector's computer.");
    } else {
        Log(Concat("remote file '", file, "' is still there after its delete failed, error: ", answered.Error),
            TLevel::Warning);
        if (!DeletesRefused.Add())
            return;
        text = Concat("The connector of device '", device, "' cannot delete '", file, "' (error ", answered.Error,
                      "), file after file. Nothing is booked twice; please find out what keeps the connector from ",
                      "deleting it on its computer.");
    }
    Log(text, TLevel::Error);
    RaiseInterfaceError(text);
}

/// The report of deletes that were not done stays in the error list, so the list says too that it is over.
void TOrvanPostingsAutomate::ReportDeletesAgain() {
    const bool notDoneRaised = DeletesNotDone.End();
    if (!DeletesRefused.End() && !notDoneRaised)
        return;
    const xstring text = Concat("The connector of device '", Exchange.GetDeviceName(), "' deletes '",
                                Exchange.RemotePath(ClaimedName), "' again.");
    Log(text, TLevel::Info);
    if (!Instance.GetGeneric().InsertError("info", text))
        Log(text, TLevel::Warning);
}

/// After a rename whose reply was lost, a listing may not show the file yet, wherever it is; nothing else would tell of
/// it, so the directory is looked at again a few times. True when another listing is due.
bool TOrvanPostingsAutomate::ListAgainForLostRename(look::TRenameOutcome outcome, bool seen) {
    if (seen)
        return false;
    if (--outcome.LooksLeft == 0) {
        Log("rename remote file unanswered, and still neither postings.dat nor postings.pms is listed: listing again "
            "later",
            TLevel::Warning);
        ListLater();
        return true;
    }
    Log("rename remote file unanswered, and neither postings.dat nor postings.pms is listed: looking again",
        TLevel::Warning);
    Look = outcome;
    GoTo(TStep::List);
    Delay(RenameRetryPause);
    return true;
}

// Fetching a file.

void TOrvanPostingsAutomate::OnRenameReply(const TRemoteFileReply& reply) {
    const auto* renaming = std::get_if<look::TRenaming>(&Look);
    const look::TRenaming rename = renaming ? *renaming : look::TRenaming{};
    Look = rename.NoticedSince ? TLook(look::TDelivered{}) : TLook(look::TNothing{});
    switch (reply.Error) {
    case TRemoteError::None:
        FailedRenames.End();
        CorruptedCopies.End();
        return ProceedTo(TStep::Open);
    case TRemoteError::FileNotFound:
        FailedRenames.End();
        return ProceedTo(TStep::Decide);
    case TRemoteError::AlreadyExists:
        // Nothing was renamed, so "postings.pms" is what it was: the word of a delete was wrong, or never came.
        FailedRenames.End();
        Ledger.RestoreRemoteCopy();
        Look = look::TDelivered{};
        return ProceedTo(TStep::Open);
    default:
        Log(Concat(
                "rename remote file failed, error: ", reply.Error,
                reply.Error == TRemoteError::AccessDenied && rename.Replacing ? " (sik pms file access denied)" : ""),
            TLevel::Warning);
        Ledger.RestoreRemoteCopy();
        LastFailure = Concat("the connector refuses to rename POSTINGS.DAT, error ", reply.Error);
        OnFailedRename();
        Look = look::TDelivered{};
        GoTo(TStep::Rename);
        Delay(RenameRetryPause);
    }
}

void TOrvanPostingsAutomate::OnFailedRename() {
    if (FailedRenames.Add()) {
        FailedRenames.End();
        OnFailedRound();
    }
}

/// The refused file stays where the operator finds it, under a name that no listing of the pick-up matches.
void TOrvanPostingsAutomate::OnSetAsideReply(const TRemoteFileReply& reply) {
    switch (reply.Error) {
    case TRemoteError::None: {
        const TRefusal refusal = std::exchange(Refused, std::nullopt).value();
        const TFingerprint copy = refusal.Copy;
        const xstring text =
            Concat("The postings file of device '", Exchange.GetDeviceName(), "' is set aside as '",
                   Exchange.RemotePath(*refusal.SetAsideAs), "' and not booked: its bytes (", copy.Size,
                   " bytes, CRC-32 ", CrcText(copy.Crc), ") are those of a file booked before. ",
                   "If the till did send the same receipts twice, book them by hand.");
        Log(text, TLevel::Error);
        if (SetAside.Add())
            RaiseInterfaceError(text);
        return ProceedTo(TStep::List);
    }
    case TRemoteError::AlreadyExists:
        Refused.value().SetAsideAs = NameSetAside();
        return ProceedTo(TStep::SetAside);
    case TRemoteError::FileNotFound:
        Refused.reset();
        return ProceedTo(TStep::List);
    default:
        Log(Concat("set remote file aside failed, error: ", reply.ErrorText), TLevel::Warning);
        LastFailure = Concat("the connector refuses to rename postings.pms, error ", reply.ErrorText);
        OnFailedRename();
        GoTo(TStep::SetAside);
        Delay(RenameRetryPause);
    }
}

void TOrvanPostingsAutomate::OnOpenReply(const TRemoteFileReply& reply) {
    FileNo = reply.FileNo;
    if (reply.FileNo)
        Closes.OnOpened(*reply.FileNo);
    if (!FileNo)
        return ListLater();
    if (reply.Size == 0) {
        Log("detected zero size file", TLevel::Info);
        // Nothing is picked up, so no run of failed fetches ends, as with the file posted last.
        CorruptedCopies.End();
        return DeleteRemoteFile();
    }
    Packets.clear();
    SilentPeriods.End();
    StrayPackets.End();
    const xstring copy = Concat(LocalDataPath, CopyName);
    if (Transfer.emplace(copy, reply.Size).GetError()) {
        Log(Concat("local file access '", copy, "' failed"), TLevel::Error);
        return ProceedTo(TStep::Close);
    }
    ProceedTo(TStep::Read);
}

void TOrvanPostingsAutomate::OnReadReply(const TRemoteFileReply& reply) {
    // Two answers to the read that completed the file, with different checksums: at most one of them is this file's.
    if (Transfer->IsContradicted(reply)) {
        LastFailure = "the connector answered a read twice, with different bytes";
        Log(Concat("file transfer aborted, the last read answered again with crc ", CrcText(reply.Crc)),
            TLevel::Warning);
        return AbortTransfer();
    }
    // A connector that sends a reply twice would otherwise have it taken for the answer to the next read.
    if (Transfer->IsAnswered(reply)) {
        Log(Concat("repeated reply ignored, read of ", reply.Length, " bytes with ", reply.Remain, " remaining"),
            TLevel::Warning);
        return UpdateTimeout();
    }
    if (!Transfer->TakeReply(reply))
        return OnInconsistency(Concat("read of ", reply.Length, " bytes with ", reply.Remain, " remaining"));
    if (Transfer->IsComplete())
        return FinishTransfer();
    if (Transfer->GetBytesPending() == 0)
        return;
    // With nothing delivered or nothing left to deliver, asking again at once would only spin.
    RequestPending = reply.Length == 0 || reply.Remain == 0;
    ProcessRemoteFile();
}

void TOrvanPostingsAutomate::HandlePackets() {
    if (Packets.empty())
        return UpdateTimeout();
    if (Step != TStep::Read)
        return DropStrayPackets();

    for (const TPacketData& packet : std::exchange(Packets, {})) {
        if (packet.Parameters.Size() > 0 && !Transfer->TakeData(packet.Parameters.Get(0)))
            return OnInconsistency(Concat("block of ", packet.Parameters.Get(0).size(), " bytes"));
    }
    SilentPeriods.End();
    if (Transfer->IsComplete())
        FinishTransfer();
}

void TOrvanPostingsAutomate::DropStrayPackets() {
    if (StrayPackets.Add()) {
        StrayPackets.End();
        return AbortTransfer();
    }
    Log(Concat("handle incoming packets without read state, current state: ", Step), TLevel::Routine);
    Packets.clear();
    UpdateTimeout();
}

void TOrvanPostingsAutomate::OnInconsistency(std::string_view what) {
    LastFailure = Concat("the connector delivered a ", what, " that does not fit the file size");
    Log(Concat("file transfer aborted, ", what, " does not fit the file size"), TLevel::Warning);
    AbortTransfer();
}

void TOrvanPostingsAutomate::FinishTransfer() {
    const bool corrupted = Transfer->IsCorrupted();
    const xstring crc = CrcText(Transfer->GetCrc());
    Log(Concat("file transfer completed after ", TransferStart.DurationText(), " (crc: ", crc,
               corrupted ? " expected: " + CrcText(Transfer->GetExpectedCrc()) : "", ")"),
        corrupted ? TLevel::Warning : TLevel::Info);

    if (corrupted) {
        LastFailure = "the copies arrive corrupted";
        CorruptedCopies.Add();
        Log(Concat("transfered file corrupted (try #", CorruptedCopies.GetCount(), " - ", crc, ")"), TLevel::Error);
        if (CorruptedCopies.IsLong() && BackUpCorruptedCopy()) {
            FailedFetches.End();
            CorruptedCopies.End();
            return DeleteRemoteFile();
        }
        return ProceedTo(TStep::Close);
    }

    const TFingerprint copy{Transfer->GetSize(), Transfer->GetCrc()};
    switch (const auto kind = Ledger.Classify(copy); kind.value_or(TPickUpLedger::TCopy::New)) {
    case TPickUpLedger::TCopy::New:
        if (kind)
            return StoreCopy();
        LastFailure = "the record of the posted files cannot be read";
        Log("file transfer completed, but the record of the posted files cannot be read", TLevel::Warning);
        break;
    case TPickUpLedger::TCopy::PostedHere:
        // No file has been renamed into its place since, so it is that file again, and its receipts are stored. The
        // fetch picked up nothing, so it ends no run of failed fetches: a delete that keeps failing must not bring the
        // file back again and again without a pause.
        Log("remote file was posted before", TLevel::Info);
        CorruptedCopies.End();
        return DeleteRemoteFile();
    case TPickUpLedger::TCopy::Posted:
        return RefuseCopy(copy);
    }
    ProceedTo(TStep::Close);
}

/// The remote file stays open, and is deleted once the copy's receipts are stored.
void TOrvanPostingsAutomate::StoreCopy() {
    if (Transfer->StoreAs(Concat(LocalDataPath, ClaimedName))) {
        Refused.reset();
        FailedFetches.End();
        CorruptedCopies.End();
        return ProceedTo(TStep::ReadLocal);
    }
    const platform::TFileError& error = *Transfer->GetError();
    LastFailure = Concat("the local copy cannot be stored: ", error.Text);
    Log(Concat("can not process local file copy, err: ", error.RuntimeCode, " (try #", FailedFetches.GetCount() + 1,
               " - ", CrcText(Transfer->GetCrc()), ")"),
        error.Code == platform::TFileError::AlreadyExists ? TLevel::Warning : TLevel::Error);
    ProceedTo(TStep::Close);
}

/// Unique, and matched by no listing of the pick-up.
xstring TOrvanPostingsAutomate::NameSetAside() {
    return Concat("postings.refused.", xtime::Now().Format("%Y%m%d_%H%M%S"), '_', ++SetAsideNumber, ".pms");
}

/// A connector may answer a read with an older one, whose bytes are whole and match their checksum, so the file is
/// fetched once more. When it comes the same again, it is no more booked than deleted unread: it is set aside.
void TOrvanPostingsAutomate::RefuseCopy(TFingerprint copy) {
    if (Refused && Refused->Copy == copy) {
        Refused->SetAsideAs = NameSetAside();
    } else {
        Refused = {copy, std::nullopt};
        LastFailure = "the connector answered with the bytes of a file fetched before";
        Log(Concat("file transfer refused, its bytes are those of a file fetched before (crc: ", CrcText(copy.Crc),
                   ")"),
            TLevel::Warning);
    }
    ProceedTo(TStep::Close);
}

bool TOrvanPostingsAutomate::BackUpCorruptedCopy() {
    const std::string directory = Reader.GetBackupPath();
    if (!CreateDirectory(directory))
        return false;
    // A second copy within the same second, as after a step of the clock, gets a number rather than no place.
    const std::string stamp = Concat(directory, "corrupted.", xtime::Now().Format("%Y%m%d_%H%M%S"));
    std::string backup = stamp + ".txt";
    for (int number = 2; FileExists(backup) || FileExists(backup + ".gz"); ++number)
        backup = Concat(stamp, '_', number, ".txt");
    if (!Transfer->StoreAs(backup))
        return false;
    GzipFile(backup, true);
    return true;
}

/// For a remote file whose content is safe on this side.
void TOrvanPostingsAutomate::DeleteRemoteFile() {
    ProceedTo(TStep::Delete);
}

/// A delete's word says nothing of whether the file is gone: Windows keeps a file that another handle holds until it is
/// let go, and answers OK. Only a listing or a rename shows it gone. But the reply names the file that was read, and
/// so confirms that the copy's receipts are that file's: from then on it may be overwritten. A reply that names another
/// file, or none, confirms nothing of the sort, and its round has failed.
void TOrvanPostingsAutomate::OnDeleteReply(const TRemoteFileReply& reply) {
    if (reply.File.empty()) {
        Log(Concat("delete remote file answered without the file's name, error: ", reply.Error), TLevel::Warning);
        LastFailure = "the connector answers the delete of postings.pms without naming the file";
        return OnClosed();
    }
    if (reply.File != Exchange.RemotePath(ClaimedName)) {
        Log(Concat("delete remote file answered for another file: '", reply.File, "'"), TLevel::Warning);
        LastFailure = "the connector opened postings.pms under the number of another file";
        return OnClosed();
    }
    if (reply.Error) {
        platform::PrintErrorLine("delete error: " + reply.ErrorText);
        Log(Concat("delete remote file failed, error: ", reply.ErrorText), TLevel::Warning);
    }
    // Only a listing shows whether the word holds.
    Look = look::TDeleteAnswered{.Error = reply.Error, .NoticedSince = KnowsDelivered(Look)};
    if (!Ledger.SetMarker())
        Log("can not store 'DeleteRemotePostings'", TLevel::Warning);
    FileNo.reset();
    ProceedTo(TStep::ReadLocal);
}

/// The remote file was not deleted, for all we know. After a few tries in a row it gets a rest.
void TOrvanPostingsAutomate::OnClosed() {
    FileNo.reset();
    if (Refused && Refused->SetAsideAs)
        return ProceedTo(TStep::SetAside);
    if (FindLocalFile()) {
        ListOnceLocalFileGone();
        ProceedTo(TStep::ReadLocal);
    } else {
        OnFailedFetch();
    }
}

void TOrvanPostingsAutomate::OnFailedFetch() {
    if (!FailedFetches.Add()) {
        // A full disk or a file that is busy for a moment has time to clear: 100 ms, then twice as long each time.
        GoTo(TStep::List);
        Delay(FirstFetchPause * (1 << (FailedFetches.GetCount() - 1)));
    } else {
        FailedFetches.End();
        OnFailedRound();
        ListLater();
    }
}

/// Wherever the refused write was, its round has failed, and is counted as any other. Only what was committed stays,
/// and the ledger keeps that from counting twice; the rest is done again, from a step that asks the store nothing at
/// once: a copy in hand is read again after the reader's pause, a file that is open is closed, a copy that waits is
/// read first, and otherwise the directory is listed after the pause of a failed fetch.
void TOrvanPostingsAutomate::OnStoreRefused(const std::string& text) {
    LastFailure = Concat("the database refuses to store (", text, ")");
    Packets.clear();
    const bool reading = Step == TStep::ReadLocal;
    const auto path = FindLocalFile();
    if (path && reading)
        return OnFailedReaderRun(*path);
    if (FileNo) {
        GoTo(TStep::Close);
        return RunStep();
    }
    if (path) {
        ListOnceLocalFileGone();
        GoTo(TStep::ReadLocal);
        return Delay(FirstFetchPause);
    }
    OnFailedFetch();
}

/// Receipts wait unbooked meanwhile, so a pick-up that keeps failing is raised, once, with what went wrong last.
void TOrvanPostingsAutomate::OnFailedRound() {
    if (!FailedRounds.Add())
        return;
    const std::string failure = LastFailure.empty() ? "the connector does not answer as it should" : LastFailure;
    const xstring text = Concat("The postings file of device '", Exchange.GetDeviceName(), "' cannot be fetched, ",
                                failure, ". Its receipts are not booked until it is.");
    Dispatcher.GetReceiptTroubles().Set(TReceiptTroubles::TSubject::PickUp, text);
    Log(Concat("file transfer keeps failing, last: ", failure), TLevel::Error);
    RaiseInterfaceError(text);
}

void TOrvanPostingsAutomate::OnPickedUp() {
    LastFailure.clear();
    Dispatcher.GetReceiptTroubles().Clear(TReceiptTroubles::TSubject::PickUp);
    SetAside.End();
    if (!FailedRounds.End())
        return;
    // The report stays in the error list, so the list says too that it is over.
    Log("file transfer works again", TLevel::Info);
    const xstring text =
        Concat("The postings file of device '", Exchange.GetDeviceName(), "' is fetched and booked again.");
    if (!Instance.GetGeneric().InsertError("info", text))
        Log(text, TLevel::Warning);
}

}  // namespace orvan
