#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "engine/automate/automate.h"
#include "guests/file_exchange_global.h"
#include "guests/remote_file_writer.h"
#include "orvan/exchange/file_transfer.h"
#include "orvan/exchange/pick_up_ledger.h"
#include "orvan/exchange/postings_automate_state.h"
#include "orvan/exchange/postings_reader.h"

namespace orvan {

/// Automate 100. It fetches the tills' POSTINGS.DAT through the connector and has its receipts stored:
///
///     remote POSTINGS.DAT -> remote postings.pms -> local postings.cpy -> local postings.pms -> "Messages"
///
/// A file leaves one place only when it is safe in the next, so a kill loses nothing, and TPickUpLedger keeps it from
/// counting twice. Only one file is on its way at a time. Whenever the automate loses track, it lists the directory.
class TOrvanPostingsAutomate final : public TAutomate {
public:
    /// Throws unless the instance has an active posting engine.
    explicit TOrvanPostingsAutomate(TDispatcher& dispatcher);

private:
    /// What is to be done next. The numbers appear in the log.
    enum class TStep { Decide, Open, Read, Delete, Close, Rename, ReadLocal, Monitor, List, SetAside };

    static constexpr std::string_view DeliveredName = "POSTINGS.DAT";
    static constexpr std::string_view ClaimedName = "postings.pms";
    static constexpr std::string_view CopyName = "postings.cpy";

    void InitStates() override;
    void OnStart() override;
    void HandleBufferedMessage() override;
    void HandlePackets() override;
    void OnTimeout() override;
    void OnAbort() override { ProcessRemoteFile(); }
    void Process() override { ProcessRemoteFile(); }
    void OnSignal(int signal, const std::string& text) override;
    void OnStoreRefused(const std::string& text) override;

    // The steps, in postings_automate.cpp.
    void CheckLocalDataPath();
    std::optional<std::string> FindLocalFile() const;
    void GoTo(TStep step);
    void ProceedTo(TStep step);
    void StartOver();
    void ProcessRemoteFile();
    void RunStep();
    void Decide();
    bool PutOffForLocalFile();
    void ListOnceLocalFileGone();
    bool ProcessLocalFile();
    void OnFailedReaderRun(const std::string& path);
    void OnReaderKeepsFailing(const std::string& path);
    void RenameRemoteFile();
    void OpenRemoteFile();
    void ReadRemoteFile();
    void RegisterRemoteMonitor();
    void Send(const XXML& command, std::string_view state);
    void OnNoResponse();
    void WaitForNextCheck();
    void ListLater();
    void AbortTransfer();

    // What comes from the connector, in postings_automate_replies.cpp.
    void OnRemoteDeviceState(TDeviceReport state);
    void OnRemoteReply(const TRemoteFileReply& reply);
    bool IsAwaited(const TRemoteFileReply& reply) const;
    bool OnFailedReply(const TRemoteFileReply& reply);
    void OnLateReply(const TRemoteFileReply& reply);
    void OnMonitorReply(const TRemoteFileReply& reply);
    void OnNotification(const TRemoteFileReply& reply);
    void OnMonitorBroken(const TRemoteFileReply& reply);
    void OnRemoteFileError(const TRemoteFileReply& reply);
    void ReportUnwatched(const TRemoteFileReply& reply);
    bool WasRestartedRecently() const;
    void OnListReply(const TRemoteFileReply& reply);
    bool ListAgainForLostRename(look::TRenameOutcome outcome, bool seen);
    void CheckDelete(look::TDeleteAnswered answered, bool stays);
    void ReportDeletesAgain();
    void OnRenameReply(const TRemoteFileReply& reply);
    void OnFailedRename();
    void OnSetAsideReply(const TRemoteFileReply& reply);
    void OnOpenReply(const TRemoteFileReply& reply);
    void OnReadReply(const TRemoteFileReply& reply);
    void OnDeleteReply(const TRemoteFileReply& reply);
    void OnClosed();
    void OnFailedFetch();
    void DropStrayPackets();
    void OnInconsistency(std::string_view what);
    void FinishTransfer();
    void StoreCopy();
    void RefuseCopy(TFingerprint copy);
    xstring NameSetAside();
    void OnFailedRound();
    void OnPickedUp();
    bool BackUpCorruptedCopy();
    void DeleteRemoteFile();

    TFileExchangeGlobal Exchange;
    TPickUpLedger Ledger;
    TPostingsReader Reader;
    const bool ForcePolling;
    std::string LocalDataPath;

    TStep Step = TStep::Decide;
    bool RequestPending = false;  // the step's command is out
    TWatch Watch;
    TLook Look;  // what is known of the directory beyond the ledger, and so what is looked at next
    std::optional<platform::TClock::time_point> LastConnectorRestart;

    // The file in hand, and those that may still be open.
    std::optional<uint32_t> FileNo;
    TUnansweredCloses Closes;
    std::optional<TFileTransfer> Transfer;  // exactly during TStep::Read
    xtime TransferStart;
    /// A copy whose receipts were stored from another file, refused once: its file is fetched once more, for the
    /// connector may have answered the read with an older one. If it comes the same, it is set aside: closed, and
    /// renamed to `SetAsideAs`.
    struct TRefusal {
        TFingerprint Copy;
        std::optional<xstring> SetAsideAs;
    };
    std::optional<TRefusal> Refused;
    int SetAsideNumber = 0;

    // Each kind of trouble has its own run, so that one cannot use up the patience for another. `Retries` counts the
    // failed runs of the reader.
    TTroubleRun SilentPeriods;  // of a read, until it is given up
    TTroubleRun StrayPackets;   // data outside a read, until the transfer is given up
    TTroubleRun FailedFetches;  // until a round has failed
    TTroubleRun FailedRenames;  // the same
    TTroubleRun CorruptedCopies;

    // Failures that go on are raised once, until a file is booked again or a delete is seen done.
    TTroubleRun FailedRounds;
    std::string LastFailure;  // what made the last fetch or rename fail
    TTroubleRun SetAside;
    TTroubleRun DeletesNotDone;  // answered OK, and the file seen still there
    TTroubleRun DeletesRefused;  // answered with an error, and the file seen still there
};

}  // namespace orvan
