// What the pick-up makes of the connector's replies, notifications and data.
#include <algorithm>
#include <utility>

#include "base/archive/compression.h"
#include "base/files/files.h"
#include "base/text/xstream.h"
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
constexpr auto ConnectorRestartInterval = 1h;
constexpr int MaxFetches = 5;
constexpr int MaxStrayPackets = 5;
constexpr int MaxFailedRounds = 3;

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
    if (state == TDeviceReport::Activated) {
        MonitorDue = true;
        Polling = ForcePolling;
    }
    StartOver();
    ProcessRemoteFile();
}

void TOrvanPostingsAutomate::OnRemoteReply(const TRemoteFileReply& reply) {
    Closes.OnReply(reply);
    if (!IsAwaited(reply))
        return OnLateReply(reply);
    switch (reply.Id) {
    case TFileCommand::Monitor:
        return OnMonitorReply(reply);
    case TFileCommand::Notification:
        return reply.Error ? OnMonitorBroken(reply) : OnNotification(reply);
    case TFileCommand::List:
        return OnListReply(reply);
    case TFileCommand::Move:
        return OnRenameReply(reply);
    case TFileCommand::Open:
        return OnOpenReply(reply);
    case TFileCommand::Read:
        return OnReadReply(reply);
    case TFileCommand::Delete:
        return OnDeleteReply(reply);
    case TFileCommand::Close:
        if (reply.Error)
            Log(Concat("close remote file failed, fileno: ", FileNo.value(), ", error: ", reply.ErrorText),
                TLevel::Warning);
        return OnClosed();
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
        return Step == TStep::Rename && reply.Source == Exchange.RemotePath(DeliveredName);
    case TFileCommand::Open:
        return Step == TStep::Open && reply.File == Exchange.RemotePath(ClaimedName);
    case TFileCommand::Read:
        return Step == TStep::Read && reply.FileNo == FileNo;
    case TFileCommand::Delete:
        return Step == TStep::Delete && reply.FileNo == FileNo && reply.File == Exchange.RemotePath(ClaimedName);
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
    // The read of a copy that was refused as a replay, answered once more with other bytes: it was one, so the next
    // copy with the bytes stored last is refused too.
    if (reply.Id == TFileCommand::Read && RefusedCrc && reply.FileNo == FileNo && reply.Remain == 0 &&
        reply.Crc != *RefusedCrc)
        RepeatRefused = false;
}

// Watching the directory.

void TOrvanPostingsAutomate::OnMonitorReply(const TRemoteFileReply& reply) {
    MonitorDue = false;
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
    PostingsDatSeen |= std::ranges::any_of(reply.Entries, [this](const TRemoteFileEntry& entry) {
        return (entry.Action == TRemoteFileEntry::Modified || entry.Action == TRemoteFileEntry::Renamed) &&
               EqualsIgnoreCase(entry.Name.After(Exchange.RemoteDataPath), DeliveredName);
    });
    if (!PostingsDatSeen)
        return;
    Log("received trigger for remote file changed (postings.dat)", TLevel::Routine);
    if (GetState() == IdleState)
        ProcessRemoteFile();
}

void TOrvanPostingsAutomate::OnMonitorBroken(const TRemoteFileReply& reply) {
    Log(Concat("remote monitor failed, error: ", reply.ErrorText, " - '", reply.Directory, "'"),
        WasRestartedRecently() ? TLevel::Error : TLevel::Warning);
    ReportUnwatched(reply);
    OnRemoteFileError(reply);
    MonitorDue = true;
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
            PostingsDatSeen = false;
            return;
        }
    }
    Polling = true;
}

bool TOrvanPostingsAutomate::WasRestartedRecently() const {
    return LastConnectorRestart && platform::TClock::now() - *LastConnectorRestart < ConnectorRestartInterval;
}

void TOrvanPostingsAutomate::OnListReply(const TRemoteFileReply& reply) {
    if (!IsListed(reply, "inhouse.dat") && !Dispatcher.GetAutomate({TAutomateNumber::Dispatcher, FirstAutomateClass}))
        Instance.TriggerFunction(TTrigger::WriteInhouseFile);

    const bool claimed = IsListed(reply, ClaimedName);
    const bool delivered = IsListed(reply, DeliveredName);
    RemoteCopyGone = !claimed && !reply.Error;
    PostingsDatSeen |= delivered;
    if (claimed && !Ledger.IsDeletePending())
        ProceedTo(TStep::Open);
    else if (delivered)
        ProceedTo(TStep::Rename);
    else if (reply.Error && !PostingsDatSeen)
        ListLater();  // a file that is there already causes no notification
    else
        ProceedTo(TStep::Decide);
}

// Fetching a file.

void TOrvanPostingsAutomate::OnRenameReply(const TRemoteFileReply& reply) {
    const int failedRenames = std::exchange(FailedRenames, 0);
    switch (reply.Error) {
    case TRemoteError::None:
        Ledger.ForgetPosted();
        CorruptedCopies = 0;
        RepeatRefused = false;
        return ProceedTo(TStep::Open);
    case TRemoteError::FileNotFound:
        return ProceedTo(TStep::Decide);
    case TRemoteError::AlreadyExists:
        PostingsDatSeen = true;
        return ProceedTo(TStep::Open);
    default:
        Log(Concat("rename remote file failed, error: ", reply.Error,
                   reply.Error == TRemoteError::AccessDenied && Replacing ? " (sik pms file access denied)" : ""),
            TLevel::Warning);
        LastFailure = Concat("the connector refuses to rename POSTINGS.DAT, error ", reply.Error);
        if ((FailedRenames = failedRenames + 1) % MaxFetches == 0)
            OnFailedRound();
        GoTo(TStep::Rename);
        Delay(RenameRetryPause);
    }
}

void TOrvanPostingsAutomate::OnOpenReply(const TRemoteFileReply& reply) {
    // A failed open names no size, and must not pass for an empty file, which is deleted.
    FileNo = reply.Error ? std::nullopt : reply.FileNo;
    if (reply.FileNo)
        Closes.OnOpened(*reply.FileNo);
    if (!FileNo)
        return ListLater();
    if (reply.Size == 0) {
        Log("detected zero size file", TLevel::Info);
        return DeleteRemoteFile();
    }
    Packets.clear();
    SilentPeriods = StrayPackets = 0;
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
    SilentPeriods = 0;
    if (Transfer->IsComplete())
        FinishTransfer();
}

void TOrvanPostingsAutomate::DropStrayPackets() {
    if (++StrayPackets > MaxStrayPackets) {
        StrayPackets = 0;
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
        Log(Concat("transfered file corrupted (try #", ++CorruptedCopies, " - ", crc, ")"), TLevel::Error);
        if (CorruptedCopies >= MaxFetches && BackUpCorruptedCopy())
            return DeleteRemoteFile();
    } else if (IsPossibleReplay()) {
        RefusedCrc = Transfer->GetCrc();
        Log(Concat("file transfer refused, its bytes are those of the file fetched before (crc: ", crc, ")"),
            TLevel::Warning);
    } else if (Transfer->StoreAs(Concat(LocalDataPath, ClaimedName))) {
        LastStored.emplace(Transfer->GetSize(), Transfer->GetCrc());
        RepeatRefused = false;
        return DeleteRemoteFile();
    } else {
        const platform::TFileError& error = *Transfer->GetError();
        LastFailure = Concat("the local copy cannot be stored: ", error.Text);
        Log(Concat("can not process local file copy, err: ", error.RuntimeCode, " (try #", FailedFetches + 1, " - ",
                   crc, ")"),
            error.Code == platform::TFileError::AlreadyExists ? TLevel::Warning : TLevel::Error);
    }
    ProceedTo(TStep::Close);
}

/// The connector may have answered this read with the one before, from its last file. A till that sends the same bytes
/// again is rare, and its file comes again with the next fetch, which is taken unless the refused read was answered
/// once more with other bytes: then the connector replays, and may do so at every fetch.
bool TOrvanPostingsAutomate::IsPossibleReplay() {
    if (LastStored != std::pair(Transfer->GetSize(), Transfer->GetCrc()) || std::exchange(RepeatRefused, true))
        return false;
    LastFailure = "the connector answered with the bytes of the file fetched before";
    return true;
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
    if (!Ledger.SetMarker())
        Log("can not store 'DeleteRemotePostings'", TLevel::Warning);
    FailedFetches = CorruptedCopies = 0;
    ProceedTo(TStep::Delete);
}

void TOrvanPostingsAutomate::OnDeleteReply(const TRemoteFileReply& reply) {
    RemoteCopyGone = !reply.Error;
    if (reply.Error)
        platform::PrintErrorLine("delete error: " + reply.ErrorText);
    else if (!Ledger.ClearMarker())
        Log("can not reset 'DeleteRemotePostings'", TLevel::Warning);
    FileNo.reset();
    ProceedTo(TStep::ReadLocal);
}

/// The remote file was not deleted, for all we know. After a few tries in a row it gets a rest.
void TOrvanPostingsAutomate::OnClosed() {
    FileNo.reset();
    RefusedCrc.reset();
    if (FindLocalFile()) {
        LocalCopyWaiting = true;
        ProceedTo(TStep::ReadLocal);
    } else if (++FailedFetches < MaxFetches) {
        ProceedTo(TStep::List);
    } else {
        FailedFetches = 0;
        OnFailedRound();
        ListLater();
    }
}

/// Receipts wait unbooked meanwhile, so a pick-up that keeps failing is raised, once, with what went wrong last.
void TOrvanPostingsAutomate::OnFailedRound() {
    if (++FailedRounds < MaxFailedRounds || std::exchange(FailureRaised, true))
        return;
    const std::string failure = LastFailure.empty() ? "the connector does not answer as it should" : LastFailure;
    const xstring text = Concat("The postings file of device '", Exchange.GetDeviceName(), "' cannot be fetched, ",
                                failure, ". Its receipts are not booked until it is.");
    Dispatcher.GetReceiptTroubles().Set(TReceiptTroubles::TSubject::PickUp, text);
    Log(Concat("file transfer keeps failing, last: ", failure), TLevel::Error);
    RaiseInterfaceError(text);
}

void TOrvanPostingsAutomate::OnPickedUp() {
    FailedRounds = 0;
    LastFailure.clear();
    Dispatcher.GetReceiptTroubles().Clear(TReceiptTroubles::TSubject::PickUp);
    if (std::exchange(FailureRaised, false))
        Log("file transfer works again", TLevel::Info);
}

}  // namespace orvan
