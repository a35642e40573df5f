#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

namespace orvan {

/// What the reader takes from a ustar header. The checksum is not verified.
struct TTarHeader {
    std::string Name;  ///< at most 99 characters; outside input, see IsSafeEntryName
    uint64_t Size = 0;
    uint64_t ModifiedTime = 0;  ///< seconds since 1970
    char Type = 0;
    bool AllZero = false;
};

bool TarIsDirectory(const TTarHeader& header);
/// A plain file: no directory, link, device or extension record.
bool TarIsFile(const TTarHeader& header);
bool TarIsEndBlock(const TTarHeader& header);

/// Walks a tar archive that arrives in pieces of any size, without copying entry data.
class TTarStream {
public:
    enum class TEvent { NeedInput, Header, Data, EntryEnd };

    struct TStep {
        TEvent Event;
        std::string_view Data;  ///< for TEvent::Data: the next bytes of the entry, inside the input
    };

    /// Consumes the front of `input`; call it until it says NeedInput. Every entry, an end block too, yields one
    /// Header, any number of Data and one EntryEnd.
    TStep TarStep(std::string_view& input);

    /// The current entry, from its Header on.
    const TTarHeader& GetHeader() const { return Header; }
    bool IsBetweenEntries() const { return Block.empty(); }

private:
    std::string Block;  // the header as far as it has arrived
    TTarHeader Header;
    uint64_t DataLeft = 0;
    uint64_t PaddingLeft = 0;
};

/// False for a name from an archive that could lead out of the target directory: empty, absolute or with a ".." level.
bool IsSafeEntryName(std::string_view name);

/// Writes the plain files of a tar file into `directory`. It creates no subdirectories, and skips entries with an
/// unsafe name or a missing directory. False, with the unfinished file removed, when the archive ends inside an entry,
/// a read or write fails, or the files outgrow `maxSize` together.
bool UntarFile(const std::string& tarPath, std::string_view directory,
               uint64_t maxSize = std::numeric_limits<uint64_t>::max());

}  // namespace orvan
