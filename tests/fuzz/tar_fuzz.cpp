// A tar archive, as an update brings it.

#include <filesystem>
#include <tuple>

#include "base/archive/tar.h"
#include "fuzz/fuzz.h"
#include "support/temp_dir.h"

namespace orvan::fuzz {
namespace {

namespace fs = std::filesystem;
using TEvent = TTarStream::TEvent;

/// Small enough for an input to pass it.
constexpr uint64_t SizeLimit = 600;

// What the stream reported about one entry, with its data joined, so that two walks compare equal
// even if the data came in different portions.
struct TEntry {
    std::string Name;
    uint64_t Size = 0;
    std::string Data;
    bool Ended = false;

    bool operator==(const TEntry&) const = default;
};

std::vector<TEntry> Walk(const TPieces& pieces) {
    TTarStream stream;
    std::vector<TEntry> entries;
    for (std::string_view piece : pieces) {
        // One piece may hold several events, so steps are taken until the stream asks for input.
        // TarStep shortens the piece by what it has used.
        for (auto step = stream.TarStep(piece); step.Event != TEvent::NeedInput; step = stream.TarStep(piece)) {
            if (step.Event == TEvent::Header)
                entries.push_back({stream.GetHeader().Name, stream.GetHeader().Size});
            // Needs a Header before any other event, since that is what adds the entry.
            entries.back().Data += step.Data;
            // Stays false for an entry that the input cuts short, and Examine then does not
            // compare its size.
            entries.back().Ended = step.Event == TEvent::EntryEnd;
        }
        Require(piece.empty(), "more input is asked for only when all is taken");
    }
    return entries;
}

void CheckUnpacking(std::string_view archive) {
    const test::TTempDir root;
    fs::create_directories(root.Path("target/web"));
    // The result is ignored because a refused archive must keep the same promises as an unpacked
    // one.
    std::ignore = UntarFile(root.Write("archive", std::string(archive)), root.Path("target"), SizeLimit);

    Require(root.Names() == std::set<std::string>{"archive", "target"}, "nothing is written beside the target");
    uint64_t size = 0;
    for (const auto& entry : fs::recursive_directory_iterator(root.Path("target"))) {
        Require(!entry.is_symlink(), "no link is made");
        // The limit applies to the sum of all files: two of 400 bytes each would break it, though
        // either alone would fit into 600.
        size += entry.is_regular_file() ? entry.file_size() : 0;
    }
    Require(size <= SizeLimit, "the files stay within the limit");
}

}  // namespace

void Examine(std::string_view input) {
    const std::vector<TEntry> entries = Walk({input});
    Require(Walk(Cut(input)) == entries, "cuts do not change the entries");
    for (const TEntry& entry : entries) {
        Require(!entry.Ended || entry.Data.size() == entry.Size, "an entry has the size that its header gives");
        // Before anything is unpacked, so that a fault cannot reach the files of this computer.
        if (IsSafeEntryName(entry.Name)) {
            // Works on the text alone, without touching the disk. "a/../b" becomes "/target/b" and
            // passes, while "../x" becomes "/x", and an absolute name replaces "/target"
            // altogether. The closing slash in the prefix also rules out a neighbour such as
            // "/target2".
            const fs::path path = (fs::path("/target") / entry.Name).lexically_normal();
            Require(path.string().starts_with("/target/"), "a safe name stays inside the target");
        }
    }
    CheckUnpacking(input);
}

}  // namespace orvan::fuzz
