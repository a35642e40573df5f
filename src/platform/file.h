#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvan::platform {

/// Why a file operation failed.
struct TFileError {
    // Values of Code, which is a Windows error number.
    static constexpr uint32_t FileNotFound = 2;
    static constexpr uint32_t PathNotFound = 3;
    static constexpr uint32_t AccessDenied = 5;
    static constexpr uint32_t DiskFull = 112;
    static constexpr uint32_t AlreadyExists = 183;

    uint32_t Code = 0;
    int RuntimeCode = 0;  ///< the C library's number, for log lines that quote it: 17 for AlreadyExists
    std::string Text;
};

/// The reason for this thread's last failure of a call in this header.
const TFileError& LastFileError();

/// Equal for all names and links of one file.
struct TFileIdentity {
    uint64_t Device = 0;
    uint64_t Number = 0;

    bool operator==(const TFileIdentity&) const = default;
};

struct TFileStatus {
    bool IsFile = false;  ///< a regular file
    bool IsDirectory = false;
    uint64_t Size = 0;
    int64_t ModifiedTime = 0;  ///< seconds since 1970, UTC
    uint32_t Permissions = 0;
    TFileIdentity Identity;
};

enum class TOpenMode {
    Read,       ///< regular files only, so that a pipe or a device cannot block the caller
    Write,      ///< creates or empties the file
    Append,     ///< creates the file when it is missing
    CreateNew,  ///< fails with AlreadyExists
};

// Permissions of what is created, before the process's mask is applied.
inline constexpr uint32_t DefaultFilePermissions = 0666;
inline constexpr uint32_t PrivateFilePermissions = 0600;
inline constexpr uint32_t DefaultDirectoryPermissions = 0777;
inline constexpr uint32_t PrivateDirectoryPermissions = 0700;

/// Takes the next piece of a content, never empty and at most PieceSize long; false stops the reading.
using TPieceSink = std::function<bool(std::string_view)>;
inline constexpr size_t PieceSize = 65536;

/// An open file, unbuffered. Every operation fails on one that is not open.
class TFile {
public:
    TFile() = default;
    /// IsOpen tells whether it worked.
    TFile(const std::string& path, TOpenMode mode, uint32_t permissions = DefaultFilePermissions);
    TFile(TFile&& other) noexcept;
    TFile& operator=(TFile&& other) noexcept;
    ~TFile();

    bool IsOpen() const { return Descriptor >= 0; }
    std::optional<TFileStatus> GetStatus() const;

    /// Reads on, and gives the part of `buffer` that was filled: all of it unless the file ends. Nothing on an error.
    std::optional<std::string_view> Read(std::span<char> buffer);
    /// `size` bytes from `offset`, fewer only where the file ends. Leaves the position of Read alone.
    std::optional<std::string> ReadAt(uint64_t offset, size_t size) const;
    /// Hands the rest of the file to `take`. False on an error, and when `take` stops it.
    bool ReadPieces(const TPieceSink& take);

    /// True only when every byte was written.
    bool Write(std::string_view bytes);
    /// True once the content is on the disk. The name of a new file also needs SyncDirectoryOf.
    bool Sync();
    /// Unlike the destructor, reports a late write error.
    bool Close();

private:
    int Descriptor = -1;
};

/// A hidden place beside a target, where its new content is written so that it appears whole or not at all.
/// What is there is removed with the object unless it was committed.
class TStagedFile {
public:
    explicit TStagedFile(std::string target);
    TStagedFile(const TStagedFile&) = delete;
    TStagedFile& operator=(const TStagedFile&) = delete;
    ~TStagedFile();

    /// Where to create the file.
    const std::string& GetPath() const { return Path; }
    /// Syncs the file, renames it to the target and syncs the directory.
    bool Commit(bool replace);

    /// Whether a file name is that of such a place, and no other process that is still running can have made it.
    static bool IsAbandoned(std::string_view name);

private:
    std::string Target;
    std::string Path;
};

/// The path up to and including its last "/".
std::string DirectoryOf(const std::string& path);

/// Writes a file through a TStagedFile. Without `replace`, an existing one stays and the error is AlreadyExists.
bool WriteWholeFile(const std::string& path, std::string_view bytes, uint32_t permissions, bool replace);

/// Follows symbolic links.
std::optional<TFileStatus> GetFileStatus(const std::string& path);
bool IsSymbolicLink(const std::string& path);
/// The absolute path with every symbolic link, "." and ".." resolved as far as the path exists, and taken as written
/// beyond. Empty when it cannot be made.
std::string ResolvePath(const std::string& path);
/// True when both paths exist and lead to the same file.
bool IsSameFile(const std::string& first, const std::string& second);
bool SetPermissions(const std::string& path, uint32_t permissions);

/// Removes a file or a symbolic link.
bool RemoveFile(const std::string& path);
/// Without `replace`, an existing target stays and the error is AlreadyExists. Between file systems the file is copied
/// and synced, and the target still appears whole or not at all.
bool MoveFile(const std::string& source, const std::string& target, bool replace);
/// Copies content and permissions. The target appears whole and synced, or not at all.
bool CopyFile(const std::string& source, const std::string& target, bool replace);
/// Makes the creation, renaming or removal of `path` survive a power cut.
bool SyncDirectoryOf(const std::string& path);

/// Creates one level.
bool MakeDirectory(const std::string& path, uint32_t permissions = DefaultDirectoryPermissions);
bool RemoveEmptyDirectory(const std::string& path);
/// The names in a directory, without "." and "..", in no order.
std::optional<std::vector<std::string>> ReadDirectory(const std::string& path);

/// Where the executable was when the process started; an update may have replaced it since.
const std::string& ExecutablePath();

}  // namespace orvan::platform
