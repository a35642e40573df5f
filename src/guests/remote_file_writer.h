#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/log/log_entry.h"
#include "guests/file_exchange_global.h"

namespace orvan {

/// Files whose close has not been answered, and those that a late answer to an open names. An open handle may keep the
/// connector from moving or deleting the file, so each close that is not answered in time is sent again before the
/// owner opens its next file, a few times at most; an answer with any error ends it.
class TUnansweredCloses {
public:
    /// Sends the close now, and again later until it is answered.
    void Close(const TFileExchangeGlobal& exchange, uint32_t fileNo);
    /// For a close that is out already, and whose answer is overdue.
    void Await(uint32_t fileNo);
    void SendAgain(const TFileExchangeGlobal& exchange);
    /// True when the reply answers one of them.
    bool OnReply(const TRemoteFileReply& reply);

    /// The number that the open of the present file gave. A connector may give the numbers of closed files again.
    void OnOpened(uint32_t fileNo) { KnownFiles.assign(1, fileNo); }
    /// For a late answer to an open: closes its file, unless a repeated answer names it, one of the present file or of
    /// one that was closed as late already.
    void CloseLateFile(const TFileExchangeGlobal& exchange, uint32_t fileNo);
    /// Closes a file that was opened only to be looked at; a repeated answer to its open does not close it again.
    void CloseLookedAt(const TFileExchangeGlobal& exchange, uint32_t fileNo);

    /// After a lost connector the numbers may be other files'.
    void Clear();

private:
    struct TFile {
        uint32_t FileNo;
        int Sends;
        platform::TClock::time_point Sent;
    };

    void Remember(uint32_t fileNo);

    std::vector<TFile> Files;
    std::vector<uint32_t> KnownFiles;  // that of the present file, and those closed as late since
};

/// Replaces a file in the exchange directory so that no reader sees it half written: it opens a temporary file, writes
/// it, closes it, opens it again to see that it holds what was written, and moves it onto the target. This class knows
/// how far that has come and which replies belong to it, and counts the rounds that fail in a row. The automate that
/// owns it keeps the time, and calls `SendStep` whenever the next step is due.
class TRemoteFileWriter {
public:
    enum class TStep { Start, Open, Write, Close, Check, Rename };

    /// What a reply has done to the sequence.
    enum class TOutcome {
        Unrelated,
        Advanced,      ///< The next step is due.
        OpenFailed,    ///< Back at the start.
        CloseFailed,   ///< Back at the start.
        CheckFailed,   ///< Back at the start: the file does not hold what was written. See `GetCheckFailure`.
        CheckHeld,     ///< Nothing has changed: another handle holds the file, and the check can be sent again.
        RenameFailed,  ///< Nothing has changed.
        Published,     ///< Back at the start.
    };

    /// What an automate calls the states in which it waits for each step.
    struct TStateNames {
        std::string_view Open;
        std::string_view Close;
        std::string_view Write;
        std::string_view Check;
        std::string_view Rename;

        /// At the start, that of the step that comes first.
        std::string_view Of(TStep step) const;
    };

    /// How the owner tells the operator: a line of its log, an interface error that it raises, and a row of the error
    /// list, false when that could not be stored.
    struct TReports {
        std::function<void(std::string_view text, TLevel level)> Log;
        std::function<void(std::string_view text)> RaiseInterfaceError;
        std::function<bool(std::string_view text)> StoreNote;
    };

    TRemoteFileWriter(const TFileExchangeGlobal& exchange, std::string_view temporaryName, std::string_view targetName,
                      TReports reports);

    TStep GetStep() const { return Step; }
    /// The present step went out, and its answer is awaited.
    bool IsCommandPending() const { return CommandPending; }

    /// Hands the present step to the connector; false when that was not possible. For the content it calls `write`,
    /// which uses `SendContent`.
    bool SendStep(const std::function<bool()>& write);
    /// Without content, nothing is sent: the result is false and the close is due.
    bool SendContent(std::string content, std::chrono::seconds timeout);

    TOutcome OnReply(const TRemoteFileReply& reply);
    /// True when this report completes the content of the present file, so that the close is due.
    bool OnBytesTransmitted(uint32_t subDevice, size_t length);
    /// The content of the present file goes to that sub-device.
    bool IsWriting(uint32_t subDevice) const { return Step == TStep::Write && subDevice == FileNo; }
    /// The connector refused the present file's content. The line to log for the first refusal in a row; nothing for
    /// the others, which are counted.
    std::optional<std::string> OnWriteRefused(uint32_t subDevice);
    /// Ends a run of refusals, once content went through: the line to log that says how many there were, or nothing.
    std::optional<std::string> EndRefusals();
    /// What the check found wrong, after `TOutcome::CheckFailed`.
    const std::string& GetCheckFailure() const { return CheckFailure; }

    /// Counts a round that failed, and says what went wrong. The tills read an old file meanwhile, so when a few have
    /// failed in a row the run is logged as an error and raised as an interface error, once.
    void ReportFailure(std::string_view failure);
    /// The target was published: the run of failures is over. When it was reported, its end goes to the error list,
    /// or to the log should the list refuse it.
    void ReportPublished();
    /// How long to wait before the file is begun anew after a refused write or a failed check, which would begin it
    /// anew at once: not at all the first time, then twice as long with each one until a file is published, up to a
    /// minute. Nothing when none has come since the last call.
    std::chrono::milliseconds TakePause();
    /// How long to wait before a check or a move that was refused because another handle holds the file is sent again:
    /// a second, and longer while the refusals go on. The file is written: a virus scanner holds new files for a
    /// moment.
    std::chrono::milliseconds TakeMovePause();

    /// Stays at the step, so that it can be sent again.
    void StopWaiting() { CommandPending = false; }
    /// Goes back to the start, and forgets the file number.
    void Reset();
    /// The same, but closes a file that may still be open. Not after the connector was lost, for the number may then
    /// be another file's: see `OnConnectorLost`.
    void Abandon();
    void OnConnectorLost();

    /// In the exchange directory that the exchange names at this moment.
    xstring TemporaryPath() const { return Exchange.RemotePath(TemporaryName); }
    xstring TargetPath() const { return Exchange.RemotePath(TargetName); }

private:
    bool Send(const std::function<bool()>& write);
    TOutcome OnOpened(const TRemoteFileReply& reply);
    TOutcome OnClosed(const TRemoteFileReply& reply);
    TOutcome OnMeasured(const TRemoteFileReply& reply);
    TOutcome OnRenamed(const TRemoteFileReply& reply);
    void MoveTo(TStep step);
    void RestartSoon();

    const TFileExchangeGlobal& Exchange;
    const TReports Reports;
    const std::string TemporaryName;
    const std::string TargetName;
    TStep Step = TStep::Start;
    bool CommandPending = false;
    std::optional<uint32_t> FileNo;  // in the steps Write and Close
    uint64_t PendingBytes = 0;       // sent, and not yet reported as transmitted
    uint64_t WrittenBytes = 0;       // the size of the present file's content
    std::string CheckFailure;
    int RefusedWrites = 0;  // in a row
    TUnansweredCloses Closes;
    int FailedRounds = 0;  // in a row
    bool FailureReported = false;
    int Restarts = 0;          // after refused writes and failed checks, since a file was published
    int UnansweredChecks = 0;  // opens that looked at the file, sent and not yet answered
    bool Paused = true;        // the pause after the last of them has been taken
};

}  // namespace orvan
