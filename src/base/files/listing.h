#pragma once

#include <json/value.h>

#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/text/xstring.h"
#include "platform/file.h"

// Listings are sorted by name, ignoring case, and never descend into a symbolic link. A pattern is a regular expression
// that may match anywhere in a name, and the empty one takes every name.

namespace orvan {

struct TFileEntry {
    xstring Name;
    xstring Directory;             ///< ends with "/"
    platform::TFileStatus Status;  ///< all zero when it could not be read
    std::string Text;              ///< free for the caller

    xstring GetPath() const { return Directory + Name; }
};

/// False for a faulty pattern, which would match no name.
bool IsValidPattern(std::string_view pattern);

/// The matching files and directories; nothing when `path` cannot be opened or holds no match. A caller that must tell
/// an empty directory from a missing one asks `DirectoryExists`. With `recursive`, the entries of each subdirectory
/// follow its place in the list, whether or not its own name matches.
std::optional<std::vector<TFileEntry>> ListDirectory(std::string_view path, bool recursive = false,
                                                     std::string_view pattern = {},
                                                     TMatchCase matchCase = TMatchCase::Exact);

/// How many names a tree may read, listed or not. `Exceeded` tells that a tree was given up for its size.
struct TTreeLimit {
    size_t Entries = std::numeric_limits<size_t>::max();
    bool Exceeded = false;
};

/// The tree below `path` as {"id", "name", "children"}, without hidden directories; nothing when it cannot be opened,
/// or holds more than the limit. The root always has "children", an array that may be empty; a directory below it
/// without entries has none.
/// `depth` counts the levels whose contents are listed (0: all). The pattern applies to files only.
std::optional<Json::Value> DirectoryTreeJson(std::string_view path, int depth, bool includeFiles = false,
                                             std::string_view pattern = {}, TMatchCase matchCase = TMatchCase::Exact,
                                             TTreeLimit* limit = nullptr);

/// The array of roots for a file browser: the one entry "/".
Json::Value ListDrivesJson();

}  // namespace orvan
