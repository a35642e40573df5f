/*
 * Reads a tar archive as a stream and writes its plain files into an existing directory. UntarFile
 * hands each piece of the file to TUnpacker::Feed, which calls TTarStream::TarStep until it asks
 * for more input and passes the other events to Handle. The stream keeps its place in Block,
 * DataLeft and PaddingLeft, so a piece may end anywhere, even within a header. A header decides
 * whether Target is set, and only then do the data and end events after it touch File.
 */
#include "base/archive/tar.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include "base/files/files.h"

namespace orvan {

namespace {

constexpr size_t BlockSize = 512;

/// A place in the header block.
struct TField {
    size_t Offset;
    size_t Size;

    std::string_view In(std::string_view block) const { return block.substr(Offset, Size); }
};

constexpr TField NameField{0, 99};
constexpr TField SizeField{124, 12};
constexpr TField TimeField{136, 12};
constexpr size_t TypeOffset = 156;

constexpr char FileType = '0';
constexpr char OldFileType = '\0';
constexpr char DirectoryType = '5';

// Parsing stops at the first character that is no octal digit, so a closing space or NUL does no
// harm. A field without digits gives 0.
uint64_t ReadOctal(std::string_view field) {
    while (field.starts_with(' '))
        field.remove_prefix(1);
    uint64_t value = 0;
    std::from_chars(field.data(), field.data() + field.size(), value, 8);
    return value;
}

/// GNU tar writes sizes of 8 GiB and more as a big-endian number, marked by the first bit.
uint64_t ReadSize(std::string_view field) {
    constexpr unsigned char BinaryMark = 0x80;
    if (!(field.front() & BinaryMark))
        return ReadOctal(field.substr(0, field.size() - 1));
    uint64_t value = 0;
    // Only the last 8 of the 12 bytes are read, which leaves the mark in the first byte out of the
    // number. The cast keeps bytes from 0x80 up from being extended with sign bits.
    for (const char byte : field.substr(field.size() - sizeof value))
        value = value << 8 | static_cast<unsigned char>(byte);
    return value;
}

TTarHeader DecodeHeader(std::string_view block) {
    const std::string_view name = NameField.In(block);
    return {.Name = std::string(name.substr(0, name.find('\0'))),
            .Size = ReadSize(SizeField.In(block)),
            .ModifiedTime = ReadOctal(TimeField.In(block)),
            .Type = block[TypeOffset],
            .AllZero = block.find_first_not_of('\0') == block.npos};
}

/// Takes up to `count` bytes off the front of the input.
std::string_view Take(std::string_view& input, uint64_t count) {
    // substr cuts the count down to what is there; remove_prefix does not, so it must get the
    // length really taken.
    const std::string_view taken = input.substr(0, count);
    input.remove_prefix(taken.size());
    return taken;
}

/// Writes the entries of an archive into files. One that is unfinished when the object goes is removed.
class TUnpacker {
public:
    TUnpacker(std::string_view directory, uint64_t maxSize)
        : Directory(NormalizeDirectoryPath(directory)), Room(maxSize) {}

    ~TUnpacker() {
        if (Target)
            platform::RemoveFile(*Target);
    }

    // After the end block the rest of the input is ignored and still counts as success.
    bool Feed(std::string_view input) {
        while (!Ended) {
            const auto [event, data] = Stream.TarStep(input);
            if (event == TTarStream::TEvent::NeedInput)
                break;
            if (!Handle(event, data))
                return false;
        }
        return true;
    }

    // An archive without an end block is complete too, if it stops exactly where the next header
    // would begin.
    bool IsComplete() const { return Ended || Stream.IsBetweenEntries(); }

private:
    bool Handle(TTarStream::TEvent event, std::string_view data) {
        if (event == TTarStream::TEvent::Header)
            return BeginEntry(Stream.GetHeader());
        // No Target means that the entry is being skipped: its data and its end pass by without
        // effect.
        if (!Target)
            return true;
        if (event == TTarStream::TEvent::Data)
            return File.Write(data);
        if (!File.Close())
            return false;
        // Clearing Target marks the file as finished, so the destructor no longer removes it.
        Target.reset();
        return true;
    }

    // Returning true without setting Target skips the entry, while false ends the unpacking.
    bool BeginEntry(const TTarHeader& header) {
        Ended = TarIsEndBlock(header);
        if (!TarIsFile(header) || !IsSafeEntryName(header.Name))
            return true;
        const std::string path = Directory + header.Name;
        // The part up to the last "/" must exist: for "out/" and "a/b.txt" that is "out/a/".
        if (!DirectoryExists(path.substr(0, path.rfind('/') + 1)))
            return true;
        // The size in the header is charged before any data arrives. Comparing first keeps the
        // unsigned Room from wrapping below zero.
        if (header.Size > Room)
            return false;
        Room -= header.Size;
        File = platform::TFile(path, platform::TOpenMode::Write);
        // Target is set only for a file that was opened, so a failed open removes nothing.
        if (File.IsOpen())
            Target = path;
        return File.IsOpen();
    }

    std::string Directory;
    uint64_t Room;
    TTarStream Stream;
    std::optional<std::string> Target;  // the path of File while it is being written
    platform::TFile File;
    bool Ended = false;
};

}  // namespace

bool TarIsDirectory(const TTarHeader& header) {
    // Older archives mark a directory only by the closing "/" of its name, with the type of a
    // plain file.
    return header.Type == DirectoryType || header.Name.ends_with('/');
}

bool TarIsFile(const TTarHeader& header) {
    return (header.Type == FileType || header.Type == OldFileType) && !TarIsDirectory(header) && !header.AllZero;
}

bool TarIsEndBlock(const TTarHeader& header) {
    return header.AllZero;
}

TTarStream::TStep TTarStream::TarStep(std::string_view& input) {
    if (Block.size() < BlockSize) {
        Block += Take(input, BlockSize - Block.size());
        if (Block.size() < BlockSize)
            return {TEvent::NeedInput};
        Header = DecodeHeader(Block);
        DataLeft = Header.Size;
        // Data is filled up to whole blocks. A size of 1000 leaves 488 bytes in its last block and
        // so 24 of padding; the outer remainder turns 512 into 0 for a size of 1024.
        PaddingLeft = (BlockSize - Header.Size % BlockSize) % BlockSize;
        return {TEvent::Header};
    }
    if (DataLeft > 0) {
        const std::string_view data = Take(input, DataLeft);
        DataLeft -= data.size();
        // Empty data can only mean that the input is used up, since DataLeft is above 0 here.
        return {data.empty() ? TEvent::NeedInput : TEvent::Data, data};
    }
    PaddingLeft -= Take(input, PaddingLeft).size();
    if (PaddingLeft > 0)
        return {TEvent::NeedInput};
    // An empty Block makes the next call collect a new header. An entry with neither data nor
    // padding gets here without taking any input.
    Block.clear();
    return {TEvent::EntryEnd};
}

bool IsSafeEntryName(std::string_view name) {
    // Backslashes count as separators, because directory paths are normalized that way.
    const xstring levels = NormalizeDirectoryPath(name);
    // The "/" added at the end lets these tests catch a closing ".." as well: "a/.." becomes
    // "a/../".
    return !levels.empty() && !levels.starts_with('/') && !levels.starts_with("../") && !levels.Contains("/../");
}

bool UntarFile(const std::string& tarPath, std::string_view directory, uint64_t maxSize) {
    TUnpacker unpacker(directory, maxSize);
    const auto feed = [&](std::string_view piece) { return unpacker.Feed(piece); };
    return DirectoryExists(std::string(directory)) &&
           platform::TFile(tarPath, platform::TOpenMode::Read).ReadPieces(feed) && unpacker.IsComplete();
}

}  // namespace orvan
