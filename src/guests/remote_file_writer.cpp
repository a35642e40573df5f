#include "guests/remote_file_writer.h"

#include <algorithm>
#include <utility>

namespace orvan {

std::string_view TRemoteFileWriter::TStateNames::Of(TStep step) const {
    const std::string_view byStep[] = {Open, Open, Write, Close, Rename};
    return byStep[static_cast<size_t>(step)];
}

TRemoteFileWriter::TRemoteFileWriter(const TFileExchangeGlobal& exchange, std::string_view temporaryName,
                                     std::string_view targetName)
    : Exchange(exchange), TemporaryName(temporaryName), TargetName(targetName) {}

bool TRemoteFileWriter::SendStep(const std::function<bool()>& write) {
    if (Step == TStep::Start)
        MoveTo(TStep::Open);
    CommandPending = Send(write);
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
    case TStep::Rename:
        return Exchange.SendRemoteCommand(Exchange.Commands.Publish(TemporaryPath(), TargetPath()));
    }
    return false;
}

bool TRemoteFileWriter::SendContent(std::string content, std::chrono::seconds timeout) {
    PendingBytes = content.size();
    if (content.empty()) {
        MoveTo(TStep::Close);
        return false;
    }
    return Exchange.SendFileData(FileNo.value(), std::move(content), timeout);
}

TRemoteFileWriter::TOutcome TRemoteFileWriter::OnReply(const TRemoteFileReply& reply) {
    if (Step == TStep::Open && reply.Id == TFileCommand::Open && reply.File == TemporaryPath())
        return OnOpened(reply);
    if (Step == TStep::Close && reply.Id == TFileCommand::Close && reply.FileNo == FileNo)
        return OnClosed(reply);
    if (Step == TStep::Rename && reply.Id == TFileCommand::Move && reply.Source == TemporaryPath())
        return OnRenamed(reply);
    return TOutcome::Unrelated;
}

TRemoteFileWriter::TOutcome TRemoteFileWriter::OnOpened(const TRemoteFileReply& reply) {
    FileNo = reply.FileNo;
    MoveTo(FileNo ? TStep::Write : TStep::Start);
    return FileNo ? TOutcome::Advanced : TOutcome::OpenFailed;
}

TRemoteFileWriter::TOutcome TRemoteFileWriter::OnClosed(const TRemoteFileReply& reply) {
    // An unknown number answers a close that was repeated. After any other error the file may be incomplete.
    const bool closed = reply.Error == TRemoteError::None || reply.Error == TRemoteError::InvalidHandle;
    FileNo.reset();
    MoveTo(closed ? TStep::Rename : TStep::Start);
    return closed ? TOutcome::Advanced : TOutcome::CloseFailed;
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

bool TRemoteFileWriter::OnWriteRefused(uint32_t subDevice) {
    if (Step != TStep::Write || subDevice != FileNo)
        return false;
    RefusalPaused = false;
    return ++RefusedWrites == 1;
}

std::chrono::milliseconds TRemoteFileWriter::TakeRefusalPause() {
    using namespace std::chrono_literals;
    constexpr auto FirstPause = 2s;
    constexpr auto LongestPause = std::chrono::milliseconds(60s);
    if (std::exchange(RefusalPaused, true) || RefusedWrites < 2)
        return 0ms;
    const int doublings = std::min(RefusedWrites - 2, 5);
    return std::min<std::chrono::milliseconds>(FirstPause * (1 << doublings), LongestPause);
}

void TRemoteFileWriter::Reset() {
    FileNo.reset();
    MoveTo(TStep::Start);
}

void TRemoteFileWriter::Abandon() {
    if (Step == TStep::Write)
        Exchange.SendRemoteCommand(Exchange.Commands.Close(FileNo.value()));
    Reset();
}

void TRemoteFileWriter::MoveTo(TStep step) {
    Step = step;
    CommandPending = false;
}

}  // namespace orvan
