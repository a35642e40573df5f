/*
 * Wraps the system's file calls so that a failure comes back as false or an empty optional, while
 * its reason goes through Fail into a record that each thread has for itself. New content takes
 * one path: a TStagedFile names a hidden place beside the target, a TFile creates and fills it,
 * and Commit syncs it and renames it into place. WriteWholeFile and CopyFile both go that way, and
 * MoveFile falls back on CopyFile when a rename cannot cross file systems. The file must be closed
 * before the commit, so that a late write error still stops it.
 */
#include "platform/file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <utility>

#include "platform/system_path.h"

namespace orvan::platform {

namespace {

// Used for an errno that the table lacks, so a recorded failure never carries the code 0 of a
// fresh TFileError.
constexpr uint32_t GeneralFailure = 31;

// Several errno values share a code: EACCES and EPERM both give 5, and only RuntimeCode tells them
// apart.
constexpr std::pair<int, uint32_t> WindowsCodes[] = {
    {ENOENT, TFileError::FileNotFound},
    {ENOTDIR, TFileError::PathNotFound},
    {EMFILE, 4},  // too many open files
    {ENFILE, 4},
    {EACCES, TFileError::AccessDenied},
    {EPERM, TFileError::AccessDenied},
    {EISDIR, TFileError::AccessDenied},
    {EBADF, 6},   // invalid handle
    {ENOMEM, 8},  // not enough memory
    {EXDEV, 17},  // not the same device
    {EROFS, 19},  // write protected
    {EBUSY, 32},  // sharing violation
    {ETXTBSY, 32},
    {EINVAL, 87},  // invalid parameter
    {ENOSPC, TFileError::DiskFull},
    {EDQUOT, TFileError::DiskFull},
    {ENOTEMPTY, 145},  // directory not empty
    {EEXIST, TFileError::AlreadyExists},
    {ENAMETOOLONG, 206},  // name too long
    {EFBIG, 223},         // file too large
    {EIO, 1117},          // device error
};

// A success does not clear this, so it has a meaning only after a call has reported failure.
thread_local TFileError LastError;

/// Records the error; always false.
bool Fail(int error = errno) {
    // ENOENT gives Code 2, while ELOOP, which is not listed, gives 31 and keeps its own number in
    // RuntimeCode.
    const auto* known = std::ranges::find(WindowsCodes, error, &std::pair<int, uint32_t>::first);
    LastError = {known == std::end(WindowsCodes) ? GeneralFailure : known->second, error,
                 std::generic_category().message(error)};
    return false;
}

bool Succeeded(ssize_t result) {
    // Fail takes errno as its default argument, so nothing that may change errno can come between
    // the system call and this test.
    return result >= 0 || Fail();
}

/// Repeats a system call that a signal interrupted.
auto Uninterrupted(auto call) {
    auto result = call();
    while (result < 0 && errno == EINTR)
        result = call();
    return result;
}

/// Calls `read`(count so far, rest of the buffer) until the buffer is full or the file ends, and gives the count.
std::optional<size_t> Fill(std::span<char> buffer, auto read) {
    size_t filled = 0;
    while (filled < buffer.size()) {
        // One call may deliver less than was asked. With a buffer of 100 bytes, counts of 60, 30
        // and 0 give a result of 90.
        const ssize_t count = Uninterrupted([&] { return read(filled, buffer.subspan(filled)); });
        if (!Succeeded(count))
            return std::nullopt;
        if (count == 0)
            break;
        filled += static_cast<size_t>(count);
    }
    return filled;
}

int OpenFlags(TOpenMode mode) {
    switch (mode) {
    case TOpenMode::Write:
        return O_WRONLY | O_CREAT | O_TRUNC;
    case TOpenMode::Append:
        return O_WRONLY | O_CREAT | O_APPEND;
    case TOpenMode::CreateNew:
        // With O_EXCL the call fails with EEXIST when the name is taken, even by a symbolic link,
        // which is not followed.
        return O_WRONLY | O_CREAT | O_EXCL;
    case TOpenMode::Read:
        break;
    }
    return O_RDONLY;
}

// The mask keeps the nine access bits and drops the file type and the set-id bits: a mode of
// 0104755 becomes 0755.
TFileStatus ToStatus(const struct stat& status) {
    return {.IsFile = S_ISREG(status.st_mode),
            .IsDirectory = S_ISDIR(status.st_mode),
            .Size = static_cast<uint64_t>(status.st_size),
            .ModifiedTime = status.st_mtime,
            .Permissions = status.st_mode & ACCESSPERMS,
            .Identity = {status.st_dev, status.st_ino}};
}

bool Rename(const std::string& source, const std::string& target, bool replace) {
    if (replace)
        return Succeeded(rename(SystemPath(source), SystemPath(target)));
    // The check for an existing target and the rename are one step here, so no other process can
    // create the target in between.
    if (renameat2(AT_FDCWD, SystemPath(source), AT_FDCWD, SystemPath(target), RENAME_NOREPLACE) == 0)
        return true;
    // Other errors, such as EEXIST and EXDEV, are final; MoveFile looks for EXDEV in the record.
    if (errno != EINVAL && errno != ENOSYS)
        return Fail();
    // Network file systems do not know the flag, but a link never replaces its target either.
    return Succeeded(link(SystemPath(source), SystemPath(target))) && RemoveFile(source);
}

std::string ReadExecutablePath() {
    std::error_code ignored;
    return std::filesystem::read_symlink("/proc/self/exe", ignored).string();
}

// Read before main: once an update has replaced the file, the link no longer names it.
[[maybe_unused]] const std::string& ExecutablePathAtStart = ExecutablePath();

}  // namespace

std::string DirectoryOf(const std::string& path) {
    // Without a slash, rfind gives npos, and adding 1 wraps to 0, so "name" gives an empty string
    // and "/a/b" gives "/a/".
    return path.substr(0, path.rfind('/') + 1);
}

const TFileError& LastFileError() {
    // The reference is to the live record, which this thread's next failure overwrites.
    return LastError;
}

TFile::TFile(const std::string& path, TOpenMode mode, uint32_t permissions) {
    // O_NONBLOCK means nothing to a regular file, and keeps the call from waiting for the other end of a pipe.
    const int flags = OpenFlags(mode) | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    Descriptor = Uninterrupted([&] { return open(SystemPath(path), flags, permissions); });
    // The check asks the open descriptor and not the path, so it concerns the very file that was
    // opened. A failed status query counts as not a regular file.
    if (Succeeded(Descriptor) && mode == TOpenMode::Read && !GetStatus().value_or(TFileStatus()).IsFile) {
        // Closing comes first, so that the recorded reason is EACCES whatever the close reports.
        Close();
        Fail(EACCES);
    }
}

TFile::TFile(TFile&& other) noexcept : Descriptor(std::exchange(other.Descriptor, -1)) {}

TFile& TFile::operator=(TFile&& other) noexcept {
    // The old descriptor ends up in the temporary, which closes it. Assigning an object to itself
    // moves the descriptor out and back again.
    TFile taken(std::move(other));
    std::swap(Descriptor, taken.Descriptor);
    return *this;
}

TFile::~TFile() {
    if (IsOpen())
        close(Descriptor);
}

// On a file that is not open, the operations leave the error of the failed opening in place.

std::optional<TFileStatus> TFile::GetStatus() const {
    struct stat status {};
    return IsOpen() && Succeeded(fstat(Descriptor, &status)) ? std::optional(ToStatus(status)) : std::nullopt;
}

std::optional<std::string_view> TFile::Read(std::span<char> buffer) {
    if (!IsOpen())
        return std::nullopt;
    const auto count =
        Fill(buffer, [&](size_t, std::span<char> rest) { return read(Descriptor, rest.data(), rest.size()); });
    return count ? std::optional(std::string_view(buffer.data(), *count)) : std::nullopt;
}

std::optional<std::string> TFile::ReadAt(uint64_t offset, size_t size) const {
    const auto status = GetStatus();
    if (!status)
        return std::nullopt;
    // The size is cut to what the file holds before memory is taken: 100 bytes from offset 10 of a
    // 50-byte file make 40, and an offset past the end makes 0.
    std::string bytes(std::min<uint64_t>(size, status->Size - std::min(offset, status->Size)), '\0');
    const auto count = Fill(bytes, [&](size_t filled, std::span<char> rest) {
        return pread(Descriptor, rest.data(), rest.size(), static_cast<off_t>(offset + filled));
    });
    if (!count)
        return std::nullopt;
    // The file may have become shorter since its size was read.
    bytes.resize(*count);
    return bytes;
}

bool TFile::ReadPieces(const TPieceSink& take) {
    // One buffer serves all pieces, so a piece is valid only until `take` returns.
    std::vector<char> buffer(PieceSize);
    while (const auto piece = Read(buffer)) {
        // An empty piece is the end of the file, whereas a failed Read ends the loop and leads to
        // false.
        if (piece->empty())
            return true;
        if (!take(*piece))
            break;
    }
    return false;
}

bool TFile::Write(std::string_view bytes) {
    while (IsOpen() && !bytes.empty()) {
        const ssize_t count = Uninterrupted([&] { return write(Descriptor, bytes.data(), bytes.size()); });
        if (!Succeeded(count))
            return false;
        // A write may accept only a part; the next round goes on with the rest.
        bytes.remove_prefix(static_cast<size_t>(count));
    }
    return IsOpen();
}

bool TFile::Sync() {
    return IsOpen() && Succeeded(fsync(Descriptor));
}

bool TFile::Close() {
    // The descriptor is given up before the result is known, so neither a second Close nor the
    // destructor can close a number that has since gone to another file.
    return IsOpen() && Succeeded(close(std::exchange(Descriptor, -1)));
}

TStagedFile::TStagedFile(std::string target) : Target(std::move(target)) {
    static std::atomic<uint64_t> count = 0;
    // The place lies in the target's directory because a rename works only within one file system.
    // In process 120, the first object for "/a/b" gets "/a/.~120-1.tmp".
    Path = DirectoryOf(Target) + ".~" + std::to_string(getpid()) + "-" + std::to_string(++count) + ".tmp";
    // A killed process that had the same id may have left this name behind.
    unlink(SystemPath(Path));
}

TStagedFile::~TStagedFile() {
    // After a commit the name is gone and this finds nothing. The result is not recorded, so the
    // reason of an earlier failure survives.
    unlink(SystemPath(Path));
}

bool TStagedFile::Commit(bool replace) {
    // The order matters: were the rename to reach the disk before the content, a power cut could
    // leave the target incomplete. Syncing through a new descriptor works because fsync concerns
    // the file, not the descriptor that wrote it.
    return TFile(Path, TOpenMode::Read).Sync() && Rename(Path, Target, replace) && SyncDirectoryOf(Target);
}

bool TStagedFile::IsAbandoned(std::string_view name) {
    // libzip adds an ending of its own to the name that it is given.
    if (!name.starts_with(".~") || name.find(".tmp") == name.npos)
        return false;
    pid_t owner = 0;
    // The ".tmp" found above stops the digits, so `end` points into the name. Without digits the
    // owner stays 0 and the name is refused.
    const char* const end = std::from_chars(name.data() + 2, name.data() + name.size(), owner).ptr;
    // Signal 0 only asks whether the process exists. EPERM means that it does, under another user,
    // so only ESRCH counts as gone.
    return owner > 0 && *end == '-' && (owner == getpid() || (kill(owner, 0) != 0 && errno == ESRCH));
}

bool WriteWholeFile(const std::string& path, std::string_view bytes, uint32_t permissions, bool replace) {
    TStagedFile staged(path);
    TFile file(staged.GetPath(), TOpenMode::CreateNew, permissions);
    // The chain stops at the first failure, whose reason stays in the record; the staged file is
    // then removed by its destructor.
    return file.IsOpen() && file.Write(bytes) && file.Close() && staged.Commit(replace);
}

std::optional<TFileStatus> GetFileStatus(const std::string& path) {
    struct stat status {};
    return Succeeded(stat(SystemPath(path), &status)) ? std::optional(ToStatus(status)) : std::nullopt;
}

bool IsSymbolicLink(const std::string& path) {
    struct stat status {};
    // Any failure counts as "no link" and leaves the error record alone.
    return lstat(SystemPath(path), &status) == 0 && S_ISLNK(status.st_mode);
}

std::string ResolvePath(const std::string& path) {
    if (*SystemPath(path) == '\0')
        return {};
    std::error_code error;
    // Made absolute first, since weakly_canonical can return a relative path when no part of it
    // exists.
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (error)
        return {};
    // If "/a" links to "/b" and "/b/x" does not exist, "/a/x/y" becomes "/b/x/y".
    std::filesystem::path resolved = std::filesystem::weakly_canonical(absolute, error);
    return error ? std::string() : resolved.string();
}

bool IsSameFile(const std::string& first, const std::string& second) {
    const auto one = GetFileStatus(first);
    const auto other = GetFileStatus(second);
    return one && other && one->Identity == other->Identity;
}

bool SetPermissions(const std::string& path, uint32_t permissions) {
    return Succeeded(chmod(SystemPath(path), permissions));
}

bool RemoveFile(const std::string& path) {
    return Succeeded(unlink(SystemPath(path)));
}

bool MoveFile(const std::string& source, const std::string& target, bool replace) {
    if (Rename(source, target, replace))
        return true;
    // The record is fresh from the failed Rename. The source goes last, so a failed copy leaves it
    // in place.
    return LastError.RuntimeCode == EXDEV && CopyFile(source, target, replace) && RemoveFile(source);
}

bool CopyFile(const std::string& source, const std::string& target, bool replace) {
    TFile from(source, TOpenMode::Read);
    // Taken from the open file, so that the permissions belong to the content being copied.
    const auto status = from.GetStatus();
    if (!status)
        return false;
    TStagedFile staged(target);
    TFile to(staged.GetPath(), TOpenMode::CreateNew, status->Permissions);
    return from.ReadPieces([&](std::string_view piece) { return to.Write(piece); }) && to.Close() &&
           staged.Commit(replace);
}

bool SyncDirectoryOf(const std::string& path) {
    // The added "." makes a bare name lead to the current directory, as DirectoryOf gives an empty
    // string for it.
    const int directory = open(SystemPath(DirectoryOf(path) + "."), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (!Succeeded(directory))
        return false;
    // EINVAL comes from file systems that have no such thing as syncing a directory.
    const bool synced = fsync(directory) == 0 || errno == EINVAL || Fail();
    // Fail has already read errno, which this call may change.
    close(directory);
    return synced;
}

bool MakeDirectory(const std::string& path, uint32_t permissions) {
    return Succeeded(mkdir(SystemPath(path), permissions));
}

bool RemoveEmptyDirectory(const std::string& path) {
    return Succeeded(rmdir(SystemPath(path)));
}

std::optional<std::vector<std::string>> ReadDirectory(const std::string& path) {
    std::vector<std::string> names;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(SystemPath(path), error), end; !error && entry != end;
         entry.increment(error))
        names.push_back(entry->path().filename().string());
    if (!error)
        return names;
    // The number is passed on explicitly because errno itself need not hold it any more.
    Fail(error.value());
    return std::nullopt;
}

const std::string& ExecutablePath() {
    // Being local, this is set on the first call, even if that comes from another file's static
    // initialiser.
    static const std::string path = ReadExecutablePath();
    return path;
}

}  // namespace orvan::platform
