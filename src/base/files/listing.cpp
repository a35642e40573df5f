/*
 * Turns the contents of directories into a flat list or a JSON tree. Both go through ReadEntries,
 * which sorts the names and adds each one's status, and both put a "/" after an entry's path
 * before they descend, since directory and name are simply joined. A subdirectory that cannot be
 * opened does not fail the whole: the list goes on without its contents, the tree without its
 * node. Breaking the limit does give up the tree, and TTreeLimit::Exceeded carries that up through
 * the recursion.
 */
#include "base/files/listing.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "base/files/files.h"
#include "base/text/encoding.h"
#include "platform/pattern.h"

namespace orvan {

namespace {

/// The entries of one directory in their order; nothing when it cannot be opened. Each name read counts against the
/// limit, and one that breaks it leaves the whole directory unread.
std::optional<std::vector<TFileEntry>> ReadEntries(const xstring& directory, TTreeLimit* limit = nullptr) {
    const auto names = platform::ReadDirectory(directory);
    if (!names)
        return std::nullopt;
    // The limit is one budget for the whole tree, reduced by each directory read. With 10 entries
    // left, a directory of 7 leaves 3, and a following one of 4 sets Exceeded. Comparing first
    // keeps the subtraction from wrapping.
    if (limit && names->size() > limit->Entries) {
        limit->Exceeded = true;
        return std::nullopt;
    }
    if (limit)
        limit->Entries -= names->size();

    // The lower-case key decides the order and the real name breaks ties, so "A" and "a" always
    // come in the same order.
    std::vector<std::pair<std::string, std::string>> sorted;
    for (const std::string& name : *names)
        sorted.emplace_back(xstring(name).ToLower(), name);
    std::ranges::sort(sorted);

    std::vector<TFileEntry> entries;
    // An entry whose status cannot be read stays in the list with an empty status.
    for (const auto& [key, name] : sorted)
        entries.push_back(
            {name, directory, platform::GetFileStatus(directory + name).value_or(platform::TFileStatus())});
    return entries;
}

// Links are left out because one that points to a directory above it would lead the recursion in
// circles.
bool IsRealDirectory(const TFileEntry& entry) {
    return entry.Status.IsDirectory && !platform::IsSymbolicLink(entry.GetPath());
}

/// A name as the browser can show it: UTF-8 as it is, any other bytes read as single bytes.
xstring AsUtf8(const std::string& name) {
    xstring text(name);
    // JSON text has to be UTF-8, and Latin-1 gives every byte a character: a lone byte E9 becomes
    // C3 A9.
    return IsUtf8(text) ? text : text.Recode(TRecode::Latin1ToUtf8);
}

Json::Value TreeNode(const std::string& id, const std::string& name) {
    Json::Value node;
    node["id"] = AsUtf8(id);
    node["name"] = AsUtf8(name);
    return node;
}

Json::Value FileNode(const TFileEntry& entry) {
    Json::Value node = TreeNode(entry.GetPath(), entry.Name);
    node["st_size"] = std::to_string(entry.Status.Size);
    node["st_mtime"] = std::to_string(entry.Status.ModifiedTime);
    node["dl"] = true;
    return node;
}

bool AppendEntries(const xstring& directory, bool recursive, const platform::TPattern& pattern,
                   std::vector<TFileEntry>& list) {
    const auto entries = ReadEntries(directory);
    if (!entries)
        return false;
    for (const TFileEntry& entry : *entries) {
        if (pattern.Search(entry.Name))
            list.push_back(entry);
        // The result is ignored on purpose of the recursion: only the directory the caller named
        // can make the listing fail. The descent does not depend on the pattern, so matches below
        // a directory that does not match are found.
        if (recursive && IsRealDirectory(entry))
            AppendEntries(entry.GetPath() + FILE_PATH_SEPARATOR, recursive, pattern, list);
    }
    return true;
}

/// The "children" of a directory; nothing when it lies too deep, cannot be opened or breaks the limit. No pattern
/// means no files.
std::optional<Json::Value> TreeChildren(const xstring& directory, int depth, const platform::TPattern* filePattern,
                                        TTreeLimit& limit) {
    // Each level down passes depth - 1, and at 0 the directory is not even read. With depth 1 the
    // files of the root are listed, but its subdirectories give nothing and get no node.
    const auto entries = depth > 0 ? ReadEntries(directory, &limit) : std::nullopt;
    if (!entries)
        return std::nullopt;

    Json::Value children(Json::arrayValue);
    for (const TFileEntry& entry : *entries) {
        if (entry.Status.IsFile && filePattern && filePattern->Search(entry.Name)) {
            // Files whose names begin with "." are listed; the test for the dot below concerns
            // directories only.
            children.append(FileNode(entry));
        } else if (IsRealDirectory(entry) && !entry.Name.starts_with('.')) {
            auto below = TreeChildren(entry.GetPath() + FILE_PATH_SEPARATOR, depth - 1, filePattern, limit);
            // This must come before the test of below, which would take a broken limit for an
            // unreadable directory and return a tree with gaps.
            if (limit.Exceeded)
                return std::nullopt;
            if (!below)
                continue;
            Json::Value& node = children.append(TreeNode(entry.GetPath(), entry.Name));
            if (!below->empty())
                node["children"] = std::move(*below);
        }
    }
    return children;
}

}  // namespace

bool IsValidPattern(std::string_view pattern) {
    return platform::TPattern(pattern).IsValid();
}

std::optional<std::vector<TFileEntry>> ListDirectory(std::string_view path, bool recursive, std::string_view pattern,
                                                     TMatchCase matchCase) {
    const platform::TPattern compiled(pattern, matchCase == TMatchCase::Ignore);
    std::vector<TFileEntry> list;
    // A faulty pattern matches no name, so it ends here as an empty list and gives nothing.
    if (!AppendEntries(NormalizeDirectoryPath(path), recursive, compiled, list) || list.empty())
        return std::nullopt;
    return list;
}

std::optional<Json::Value> DirectoryTreeJson(std::string_view path, int depth, bool includeFiles,
                                             std::string_view pattern, TMatchCase matchCase, TTreeLimit* limit) {
    const platform::TPattern compiled(pattern, matchCase == TMatchCase::Ignore);
    TTreeLimit unlimited;
    // A depth of 0 or less becomes the largest int, which in effect lifts the bound. A limit from
    // the caller is used up in place, so passing the same object again continues with what is
    // left.
    auto children = TreeChildren(NormalizeDirectoryPath(path), depth > 0 ? depth : std::numeric_limits<int>::max(),
                                 includeFiles ? &compiled : nullptr, limit ? *limit : unlimited);
    if (!children)
        return std::nullopt;
    Json::Value root = TreeNode(std::string(path), GetFileName(path));
    root["children"] = std::move(*children);
    return root;
}

Json::Value ListDrivesJson() {
    Json::Value drives(Json::arrayValue);
    drives.append(TreeNode(FILE_PATH_SEPARATOR, FILE_PATH_SEPARATOR));
    return drives;
}

}  // namespace orvan
