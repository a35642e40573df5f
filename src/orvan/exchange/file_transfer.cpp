/*
 * Writes arriving data to a local copy and keeps a checksum over it. Replies and data are counted
 * down from the file's size separately, so neither has to wait for the other. The first local file
 * error is kept, and it stops further writes and StoreAs.
 */
#include "orvan/exchange/file_transfer.h"

#include <algorithm>
#include <utility>

#include "base/files/files.h"
#include "base/hash/crc32.h"
#include "guests/remote_file.h"

namespace orvan {

TFileTransfer::TFileTransfer(std::string path, uint32_t size)
    : Path(std::move(path)), Size(size), BytesPending(size), BytesLeft(size) {
    // What a kill has left may be a second name of the finished file, so it is not written over.
    platform::RemoveFile(Path);
    File = platform::TFile(Path, platform::TOpenMode::CreateNew);
    Check(File.IsOpen());
}

TFileTransfer::~TFileTransfer() {
    // After StoreAs the copy no longer has this name, so the stored file stays.
    platform::RemoveFile(Path);
}

namespace {

uint64_t StartFromEnd(const TRemoteFileReply& reply) {
    // Of 1000 bytes read by 400, the replies 400+600, 400+200 and 200+0 give 1000, 600 and 200,
    // one value for each read.
    return uint64_t{reply.Length} + static_cast<uint64_t>(reply.Remain);  // a hostile "remain" only wraps
}

}  // namespace

bool TFileTransfer::IsAnswered(const TRemoteFileReply& reply) const {
    return std::ranges::find(AnsweredReads, StartFromEnd(reply)) != AnsweredReads.end();
}

bool TFileTransfer::IsContradicted(const TRemoteFileReply& reply) const {
    return BytesPending == 0 && reply.Remain == 0 && reply.Crc != ExpectedCrc && IsAnswered(reply);
}

bool TFileTransfer::TakeReply(const TRemoteFileReply& reply) {
    AnsweredReads.push_back(StartFromEnd(reply));
    if (reply.Length > BytesPending)
        return false;
    BytesPending -= reply.Length;
    if (BytesPending > 0)
        return true;
    // Only the reply that completes the count names the checksum, and nothing may remain after it.
    ExpectedCrc = reply.Crc;
    return reply.Remain == 0;
}

bool TFileTransfer::TakeData(std::string_view bytes) {
    if (bytes.empty() || bytes.size() > BytesLeft)
        return false;
    BytesLeft -= bytes.size();
    Crc = TCrc32(Crc).Update(bytes);
    // After an error the bytes are still counted and true is returned; GetError tells of the
    // failure.
    if (!Error)
        Check(File.Write(bytes));
    return true;
}

bool TFileTransfer::StoreAs(const std::string& target) {
    // The order matters: the content is on disk before the new name points to it.
    return !Error &&
           Check(File.Sync() && File.Close() && RenameFile(Path, target, false) && platform::SyncDirectoryOf(target));
}

bool TFileTransfer::Check(bool succeeded) {
    if (!succeeded)
        Error = platform::LastFileError();
    return succeeded;
}

}  // namespace orvan
