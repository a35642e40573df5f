#include "guests/remote_file_writer.h"

#include <algorithm>
#include <utility>

#include "base/text/xstream.h"

namespace orvan {

namespace {

constexpr int MaxCloseSends = 3;
constexpr size_t KnownFilesKept = 8;
/// Failed rounds in a row before the run is reported.
constexpr int ReportedFailures = 3;
constexpr auto FirstPause = 2s;
constexpr auto LongestPause = 60s;
constexpr auto MovePause = 1s;
/// Opens that looked at a file and are still to be answered, at most: answers that come later than that are closed as
/// any late answer to an open.
constexpr int ChecksAwaited = 3;

}  // namespace

void TUnansweredCloses::Close(const TFileExchangeGlobal& exchange, uint32_t fileNo) {
    const bool sent = exchange.SendRemoteCommand(exchange.Commands.Close(fileNo));
    std::erase_if(Files, [&](const TFile& file) { return file.FileNo == fileNo; });
    Files.push_back({fileNo, sent ? 1 : 0, platform::TClock::now()});
}

void TUnansweredCloses::Await(uint32_t fileNo) {
    if (std::ranges::find(Files, fileNo, &TFile::FileNo) == Files.end())
        Files.push_back({fileNo, 1, {}});
}

void TUnansweredCloses::SendAgain(const TFileExchangeGlobal& exchange) {
    std::erase_if(Files, [](const TFile& file) { return file.Sends >= MaxCloseSends; });
    const auto due = platform::TClock::now() - platform::LongWait(ReplyTimeout(true));
    for (TFile& file : Files) {
        if ((file.Sends == 0 || file.Sent < due) && exchange.SendRemoteCommand(exchange.Commands.Close(file.FileNo))) {
            ++file.Sends;
            file.Sent = platform::TClock::now();
        }
    }
}

bool TUnansweredCloses::OnReply(const TRemoteFileReply& reply) {
    return reply.Id == TFileCommand::Close && reply.FileNo &&
           std::erase_if(Files, [&](const TFile& file) { return file.FileNo == *reply.FileNo; }) > 0;
}

void TUnansweredCloses::CloseLateFile(const TFileExchangeGlobal& exchange, uint32_t fileNo) {
    if (std::ranges::find(KnownFiles, fileNo) != KnownFiles.end())
        return;
    Remember(fileNo);
    Close(exchange, fileNo);
}

void TUnansweredCloses::CloseLookedAt(const TFileExchangeGlobal& exchange, uint32_t fileNo) {
    Remember(fileNo);
    Close(exchange, fileNo);
}

void TUnansweredCloses::Clear() {
    Files.clear();
    KnownFiles.clear();
}

void TUnansweredCloses::Remember(uint32_t fileNo) {
    if (std::ranges::find(KnownFiles, fileNo) != KnownFiles.end())
        return;
    if (KnownFiles.size() == KnownFilesKept)
        KnownFiles.erase(KnownFiles.begin());
    KnownFiles.push_back(fileNo);
}

std::string_view TRemoteFileWriter::TStateNames::Of(TStep step) const {
    const std::string_view byStep[] = {Open, Open, Write, Close, Check, Rename};
    return byStep[static_cast<size_t>(step)];
}

TRemoteFileWriter::TRemoteFileWriter(const TFileExchangeGlobal& exchange, std::string_view temporaryName,
                                     std::string_view targetName, TReports reports)
    : Exchange(exchange), Reports(std::move(reports)), TemporaryName(temporaryName), TargetName(targetName) {}

bool TRemoteFileWriter::SendStep(const std::function<bool()>& write) {
    if (Step == TStep::Start) {
        // Before the open, which may get one of their numbers.
        Closes.SendAgain(Exchange);
        MoveTo(TStep::Open);
    }
    CommandPending = Send(write);
    if (CommandPending && Step == TStep::Check)
        UnansweredChecks = std::min(UnansweredChecks + 1, ChecksAwaited);
    return CommandPending;
}

bool TRemoteFileWriter::Send(const std::function<bool()>& write) {
    switch (Step) {
    case TStep::Start:
    case TStep::Open:
        return Exchange.SendRemoteCommand(Exchange.Commands.OpenForWriting(TemporaryPath()));
    case TStep::Write:
        return write();
    case TStep::Close:
        return Exchange.SendRemoteCommand(Exchange.Commands.Close(FileNo.value()));
    case TStep::Check:
        return Exchange.SendRemoteCommand(Exchange.Commands.OpenToMeasure(TemporaryPath()));
    case TStep::Rename:
        return Exchange.SendRemoteCommand(Exchange.Commands.Publish(TemporaryPath(), TargetPath()));
    }
    return false;
}

bool TRemoteFileWriter::SendContent(std::string content, std::chrono::seconds timeout) {
    PendingBytes = WrittenBytes = content.size();
    if (content.empty()) {
        MoveTo(TStep::Close);
        return false;
    }
    return Exchange.SendFileData(FileNo.value(), std::move(content), timeout);
}

TRemoteFileWriter::TOutcome TRemoteFileWriter::OnReply(const TRemoteFileReply& reply) {
    Closes.OnReply(reply);
    const bool opened = reply.Id == TFileCommand::Open && reply.File == TemporaryPath();
    // The answers come in the order of the commands, and only the open that looks at a file asks for its size: such an
    // answer while none is awaited is a late one to an earlier look, and never the handle of a new file to write.
    if (opened && reply.SizeGiven && UnansweredChecks > 0 && Step != TStep::Check) {
        --UnansweredChecks;
        if (reply.FileNo)
            Closes.CloseLateFile(Exchange, *reply.FileNo);
        return TOutcome::Unrelated;
    }
    if (Step == TStep::Open && opened)
        return OnOpened(reply);
    if (Step == TStep::Close && reply.Id == TFileCommand::Close && reply.FileNo == FileNo)
        return OnClosed(reply);
    if (Step == TStep::Check && opened)
        return OnMeasured(reply);
    if (Step == TStep::Rename && reply.Id == TFileCommand::Move && reply.Source == TemporaryPath())
        return OnRenamed(reply);
    // A late answer to an open that was sent again, or to one that was given up: nothing else would close its file.
    if (opened && reply.FileNo && reply.FileNo != FileNo)
        Closes.CloseLateFile(Exchange, *reply.FileNo);
    return TOutcome::Unrelated;
}

TRemoteFileWriter::TOutcome TRemoteFileWriter::OnOpened(const TRemoteFileReply& reply) {
    if (reply.FileNo)
        Closes.OnOpened(*reply.FileNo);
    FileNo = reply.FileNo;
    MoveTo(FileNo ? TStep::Write : TStep::Start);
    return FileNo ? TOutcome::Advanced : TOutcome::OpenFailed;
}

TRemoteFileWriter::TOutcome TRemoteFileWriter::OnClosed(const TRemoteFileReply& reply) {
    // An unknown number answers a close that was repeated. After any other error the file may be incomplete.
    const bool closed = reply.Error == TRemoteError::None || reply.Error == TRemoteError::InvalidHandle;
    FileNo.reset();
    MoveTo(closed ? TStep::Check : TStep::Start);
    return closed ? TOutcome::Advanced : TOutcome::CloseFailed;
}

// A write that the connector confirmed may still be lost on its way to the disk, and a till must never read a file
// that was cut short.
TRemoteFileWriter::TOutcome TRemoteFileWriter::OnMeasured(const TRemoteFileReply& reply) {
    // An answer without the size may be a late one to an open for writing, which leaves the check's own still to come.
    if (reply.SizeGiven || reply.Error != TRemoteError::None)
        UnansweredChecks = std::max(UnansweredChecks - 1, 0);
    // The file is closed and written; the scanner that holds it lets it go in a moment.
    if (!reply.FileNo && reply.Error == TRemoteError::SharingViolation)
        return TOutcome::CheckHeld;
    MoveTo(TStep::Start);
    if (reply.FileNo)
        Closes.CloseLookedAt(Exchange, *reply.FileNo);
    if (!reply.FileNo || reply.Error != TRemoteError::None)
        CheckFailure = Concat("its size could not be learnt, error: ", reply.ErrorText);
    else if (!reply.SizeGiven)
        CheckFailure = "the connector did not tell its size";
    else if (reply.Size != WrittenBytes)
        CheckFailure = Concat("it holds ", reply.Size, " bytes of the ", WrittenBytes, " written");
    else {
        MoveTo(TStep::Rename);
        return TOutcome::Advanced;
    }
    RestartSoon();
    return TOutcome::CheckFailed;
}

TRemoteFileWriter::TOutcome TRemoteFileWriter::OnRenamed(const TRemoteFileReply& reply) {
    if (reply.Error != TRemoteError::None)
        return TOutcome::RenameFailed;
    Reset();
    return TOutcome::Published;
}

bool TRemoteFileWriter::OnBytesTransmitted(uint32_t subDevice, size_t length) {
    if (Step != TStep::Write || subDevice != FileNo)
        return false;
    PendingBytes -= std::min<uint64_t>(length, PendingBytes);
    if (PendingBytes != 0)
        return false;
    MoveTo(TStep::Close);
    return true;
}

std::optional<std::string> TRemoteFileWriter::OnWriteRefused(uint32_t subDevice) {
    if (!IsWriting(subDevice))
        return std::nullopt;
    RestartSoon();
    if (++RefusedWrites != 1)
        return std::nullopt;
    return Concat("write remote file '", TemporaryPath(),
                  "' refused, it is tried again, less often while this goes on");
}

std::optional<std::string> TRemoteFileWriter::EndRefusals() {
    if (const int refused = std::exchange(RefusedWrites, 0))
        return Concat("write remote file '", TemporaryPath(), "' accepted after ", refused, " refused");
    return std::nullopt;
}

void TRemoteFileWriter::ReportFailure(std::string_view failure) {
    if (++FailedRounds < ReportedFailures || std::exchange(FailureReported, true))
        return;
    const std::string report =
        Concat("The remote file '", TargetPath(), "' cannot be written, ", FailedRounds,
               " tries in a row have failed, the last: ", failure,
               ". The tills read the file that was written last until it is; the tries go on, less often.");
    Reports.Log(report, TLevel::Error);
    Reports.RaiseInterfaceError(report);
}

void TRemoteFileWriter::ReportPublished() {
    const int failed = std::exchange(FailedRounds, 0);
    Restarts = 0;
    Paused = true;
    if (!std::exchange(FailureReported, false))
        return;
    const std::string note =
        Concat("The remote file '", TargetPath(), "' is written again, after ", failed, " failed tries.");
    if (!Reports.StoreNote(note))
        Reports.Log(note, TLevel::Warning);
}

std::chrono::milliseconds TRemoteFileWriter::TakePause() {
    if (std::exchange(Paused, true) || Restarts < 2)
        return 0ms;
    const int doublings = std::min(Restarts - 2, 5);
    return std::min<std::chrono::milliseconds>(FirstPause * (1 << doublings), LongestPause);
}

std::chrono::milliseconds TRemoteFileWriter::TakeMovePause() {
    RestartSoon();
    return std::max<std::chrono::milliseconds>(TakePause(), MovePause);
}

void TRemoteFileWriter::RestartSoon() {
    ++Restarts;
    Paused = false;
}

void TRemoteFileWriter::Reset() {
    FileNo.reset();
    MoveTo(TStep::Start);
}

void TRemoteFileWriter::Abandon() {
    if (Step == TStep::Close && CommandPending)
        Closes.Await(FileNo.value());
    else if (Step == TStep::Write || Step == TStep::Close)
        Closes.Close(Exchange, FileNo.value());
    Reset();
}

void TRemoteFileWriter::OnConnectorLost() {
    Closes.Clear();
    UnansweredChecks = 0;
    Reset();
}

void TRemoteFileWriter::MoveTo(TStep step) {
    Step = step;
    CommandPending = false;
}

}  // namespace orvan
