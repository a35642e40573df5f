#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file.h"

namespace orvan {

struct TRemoteFileReply;

/// The copy of a remote file while it arrives. The replies to the reads and the data come in any order, so both are
/// counted. Unless it was stored, the copy goes with this object.
class TFileTransfer {
public:
    /// Starts an empty file at `path`.
    TFileTransfer(std::string path, uint32_t size);
    ~TFileTransfer();
    TFileTransfer(const TFileTransfer&) = delete;
    TFileTransfer& operator=(const TFileTransfer&) = delete;

    /// True for a reply to a read that has had its reply already. A reply tells where its read began: its bytes and
    /// those that remain after them are what was left of the file then, and each read begins further on.
    bool IsAnswered(const TRemoteFileReply& reply) const;
    /// True for such a reply to the read that completed the file, but with another checksum: at most one of the two
    /// answers is this file's.
    bool IsContradicted(const TRemoteFileReply& reply) const;

    // Both give false for what does not fit the file's size; the transfer is then worthless.
    [[nodiscard]] bool TakeReply(const TRemoteFileReply& reply);
    [[nodiscard]] bool TakeData(std::string_view bytes);

    /// What no read has been answered for yet.
    uint64_t GetBytesPending() const { return BytesPending; }
    bool IsComplete() const { return BytesPending == 0 && BytesLeft == 0; }

    uint32_t GetSize() const { return Size; }
    uint32_t GetCrc() const { return Crc; }
    /// 0 when the connector has named none, which accepts any content.
    uint32_t GetExpectedCrc() const { return ExpectedCrc; }
    bool IsCorrupted() const { return ExpectedCrc != 0 && ExpectedCrc != Crc; }

    /// Renames the copy, and replaces nothing. True only when every byte, and the new name, would survive a power cut.
    [[nodiscard]] bool StoreAs(const std::string& target);
    /// The first failure of the local file.
    const std::optional<platform::TFileError>& GetError() const { return Error; }

private:
    bool Check(bool succeeded);

    const std::string Path;
    platform::TFile File;
    std::optional<platform::TFileError> Error;
    const uint32_t Size;
    uint64_t BytesPending;
    uint64_t BytesLeft;  // not yet received as data
    uint32_t Crc = 0;
    uint32_t ExpectedCrc = 0;
    std::vector<uint64_t> AnsweredReads;  // where each read whose reply was taken began, counted from the end
};

}  // namespace orvan
