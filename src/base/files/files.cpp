/*
 * Builds path handling, the creation and removal of directories, and the reading of whole files on
 * the calls of the platform layer. NormalizeDirectoryPath gives directory paths their closing "/",
 * and RemoveDirectoryTree takes it off again, because RemoveEntry must not see it.
 */
#include "base/files/files.h"

#include <algorithm>

namespace orvan {

using platform::TFile;
using platform::TOpenMode;

namespace {

/// `path` must not end with "/", which would make the system follow a link.
void RemoveEntry(const std::string& path) {
    // The link test comes first, so that a link to a directory is removed itself and the contents
    // behind it stay.
    if (platform::IsSymbolicLink(path) || !DirectoryExists(path)) {
        platform::RemoveFile(path);
        return;
    }
    // The contents go first, because only an empty directory can be removed. An unreadable one
    // counts as having no entries.
    for (const std::string& name : platform::ReadDirectory(path).value_or(std::vector<std::string>()))
        RemoveEntry(path + FILE_PATH_SEPARATOR + name);
    platform::RemoveEmptyDirectory(path);
}

}  // namespace

xstring NormalizeDirectoryPath(std::string_view path) {
    xstring normalized = path;
    std::ranges::replace(normalized, '\\', '/');
    if (!normalized.empty() && !normalized.ends_with(FILE_PATH_SEPARATOR))
        normalized += FILE_PATH_SEPARATOR;
    return normalized;
}

xstring GetFileName(std::string_view path) {
    // Without a "/" rfind gives npos, and adding 1 wraps it to 0, so the whole path is the name. A
    // path that ends with "/" gives an empty one.
    return path.substr(path.rfind(FILE_PATH_SEPARATOR) + 1);
}

xstring GetProgramPath(bool nameOnly) {
    const xstring path = platform::ExecutablePath();
    return nameOnly ? GetFileName(path) : path;
}

xstring GetProgramDirectory() {
    const std::string& path = platform::ExecutablePath();
    return path.substr(0, path.rfind(FILE_PATH_SEPARATOR) + 1);
}

bool FileExists(const std::string& path) {
    return TFile(path, TOpenMode::Read).IsOpen();
}

bool DirectoryExists(const std::string& path) {
    const auto status = platform::GetFileStatus(path);
    return status && status->IsDirectory;
}

bool CreateDirectory(const std::string& path, uint32_t permissions) {
    for (size_t end = 0; end < path.size();) {
        // Searching from end + 1 steps over a leading "/", so "/a/b" is made as "/a" and then
        // "/a/b". The last search gives npos, which takes the whole path and ends the loop.
        end = path.find(FILE_PATH_SEPARATOR, end + 1);
        const std::string level = path.substr(0, end);
        // The second look covers another thread that has just made the same level.
        if (!DirectoryExists(level) && !platform::MakeDirectory(level, permissions) && !DirectoryExists(level))
            return false;
    }
    return !path.empty();
}

void RemoveDirectoryTree(const std::string& path) {
    const xstring directory = NormalizeDirectoryPath(path).TrimRight('/');
    if (DirectoryExists(directory))
        RemoveEntry(directory);
}

bool RenameFile(const std::string& source, const std::string& target, bool replace) {
    // For equal names without replace, the source itself would stand in the way as an existing
    // target.
    return source == target || platform::MoveFile(source, target, replace);
}

std::optional<xstring> ReadFile(const std::string& path) {
    xstring content;
    const auto append = [&](std::string_view piece) {
        content += piece;
        return true;
    };
    // What was gathered before a failed read is dropped, so a caller never gets part of a file.
    if (!TFile(path, TOpenMode::Read).ReadPieces(append))
        return std::nullopt;
    return content;
}

std::optional<xstring> ReadFileToBuffer(const std::string& path) {
    auto content = ReadFile(path);
    if (content && content->empty())
        content.reset();
    return content;
}

bool WriteFile(const std::string& path, std::string_view bytes, uint32_t permissions) {
    return platform::WriteWholeFile(path, bytes, permissions, true);
}

}  // namespace orvan
