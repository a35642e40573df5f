#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/text/xstring.h"
#include "platform/file.h"

// Paths are UTF-8 and use "/"; directory paths end with it. Nothing here throws or logs: platform::LastFileError tells
// why a call failed.

namespace orvan {

inline constexpr char FILE_PATH_SEPARATOR[] = "/";

/// The path with "/" for every backslash and, unless it is empty, at its end.
[[nodiscard]] xstring NormalizeDirectoryPath(std::string_view path);
/// The part after the last "/".
xstring GetFileName(std::string_view path);

xstring GetProgramPath(bool nameOnly = false);
/// Ends with "/".
xstring GetProgramDirectory();

/// True for a regular file that can be read.
bool FileExists(const std::string& path);
bool DirectoryExists(const std::string& path);

/// Creates every missing level; true when the directory exists afterwards.
bool CreateDirectory(const std::string& path, uint32_t permissions = platform::DefaultDirectoryPermissions);
/// Removes what it can. Symbolic links are removed, never followed.
void RemoveDirectoryTree(const std::string& path);

/// Moves a file, also between file systems; true at once for equal names. Without `replace`, an existing target stays
/// and the error is TFileError::AlreadyExists.
bool RenameFile(const std::string& source, const std::string& target, bool replace);

/// The whole content, or nothing when any of it cannot be read.
std::optional<xstring> ReadFile(const std::string& path);
/// ReadFile, but an empty file gives nothing too.
std::optional<xstring> ReadFileToBuffer(const std::string& path);

/// Creates or replaces a file by renaming a synced copy over it: even after a power cut it is the old or the new one.
bool WriteFile(const std::string& path, std::string_view bytes,
               uint32_t permissions = platform::DefaultFilePermissions);

}  // namespace orvan
