#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "base/text/xstring.h"
#include "base/xml/xxml.h"
#include "model/automate_id.h"

// The documents by which the connector is asked to work on files, and by which it answers. File contents are never
// part of them: they travel as device data, with the file number as sub-device. Paths are the connector's own, and
// opaque here.

namespace orvan {

enum class TFileCommand : int32_t {
    Open = 200,
    Close = 202,
    Read = 205,
    Delete = 210,
    Move = 211,
    List = 223,
    Monitor = 230,
    Notification = 233,  ///< Comes unasked, from a monitor.
};

/// The connector's error numbers that are told apart. They are Windows numbers.
struct TRemoteError {
    enum : int32_t {
        None = 0,
        FileNotFound = 2,
        PathNotFound = 3,
        AccessDenied = 5,
        InvalidHandle = 6,
        /// Another handle holds the file, as a virus scanner holds one that has just been written.
        SharingViolation = 32,
        AlreadyExists = 183,
        /// An error number that does not read whole: an error all the same, though none that is told apart.
        Unreadable = -1,
    };
};

/// A file in a listing, by its bare name, or in a notification, by its full path.
struct TRemoteFileEntry {
    static constexpr int32_t Modified = 3;
    static constexpr int32_t Renamed = 5;

    xstring Name;
    int32_t Action = 0;  ///< Only in a notification.
};

/// A reply or a notification. What the document lacks is empty or 0.
struct TRemoteFileReply {
    static TRemoteFileReply Read(const XXML& document);

    TFileCommand Id{};
    int32_t Ref = 0;
    int32_t Error = TRemoteError::None;
    xstring ErrorText;               ///< The same, as it was sent.
    std::optional<uint32_t> FileNo;  ///< Nothing when no file was opened.
    xstring File;                    ///< Open and Delete.
    xstring Source;                  ///< Move.
    xstring Directory;               ///< Monitor and Notification.
    uint32_t ConnectorId = 0;
    uint32_t Size = 0;       ///< Open.
    bool SizeGiven = false;  ///< Open: "st_size" came, as a whole number.
    uint32_t Length = 0;     ///< Read: the bytes that it delivers,
    int64_t Remain = 0;      ///< those that are left after it,
    uint32_t Crc = 0;        ///< and with the last of them the CRC-32 of the whole file.
    std::vector<TRemoteFileEntry> Entries;
};

/// Builds the commands of one automate.
class TRemoteFileCommands {
public:
    explicit TRemoteFileCommands(TAutomateId sender) : Ref(sender.Number * 256 + sender.Class) {}

    /// Every automate sees every document. It takes the answers to its own commands, and what names no sender.
    bool IsForSender(const TRemoteFileReply& reply) const { return reply.Ref == 0 || reply.Ref == Ref; }

    /// Creates the file, or empties it.
    XXML OpenForWriting(std::string_view path) const;
    /// Asks for the size too, and for the CRC-32 with the last read.
    XXML OpenForReading(std::string_view path) const;
    /// Opens it to read, only to learn its size from the answer.
    XXML OpenToMeasure(std::string_view path) const;
    XXML Read(uint32_t fileNo, uint64_t length) const;
    XXML Close(uint32_t fileNo) const;
    /// Spends the file number: no close follows.
    XXML Delete(uint32_t fileNo) const;

    /// Puts a file that we have written in the place of `target`.
    XXML Publish(std::string_view source, std::string_view target) const;
    /// Takes a file that someone else has written out of their reach. Without `replace`, an existing target stays and
    /// the error is AlreadyExists.
    XXML Claim(std::string_view source, std::string_view target, bool replace) const;

    // The patterns are regular expressions for the bare names, without regard to case.

    XXML List(std::string_view directory, std::string_view pattern) const;
    XXML Monitor(std::string_view directory, std::string_view pattern) const;

private:
    int32_t Ref;
};

}  // namespace orvan
