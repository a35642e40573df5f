#include "core/updater.h"

#include <algorithm>
#include <ranges>
#include <span>
#include <stdexcept>

#include "base/archive/tar.h"
#include "base/files/files.h"
#include "base/files/staging.h"
#include "base/hash/digest.h"
#include "base/log/log.h"
#include "base/text/xstream.h"
#include "console/access_file.h"
#include "engine/installation.h"
#include "platform/process.h"
#include "platform/zip.h"

namespace orvan {
namespace {

/// What a package may put on the disk, which is the database's.
constexpr uint64_t MaxUnpackedSize = uint64_t{512} << 20;
/// How long the new program has to answer "--version" before it takes the place of this one.
constexpr auto TrialTime = 20s;

/// One file of a package on its way into the installation.
struct TReplacement {
    std::string Target;
    std::string Fresh;
    std::string Former;  ///< a copy of what it replaces; empty for a new file
};

[[noreturn]] void Refuse(const auto&... reason) {
    throw std::runtime_error(Concat(reason...));
}

/// Where an entry goes. It stays inside the directory, and keeps off the data and the accounts.
std::string TargetOf(const xstring& entryName) {
    if (!IsSafeEntryName(entryName))
        Refuse(entryName, " leaves the program directory");
    std::vector<xstring> levels = NormalizeDirectoryPath(entryName).Split("/");
    std::erase(levels, ".");

    std::string target = GetProgramDirectory();
    for (const xstring& level : levels) {
        if (!target.ends_with('/')) {
            if (platform::IsSymbolicLink(target))
                Refuse(entryName, " leaves the program directory");
            target += '/';
        }
        target += level;
    }
    if (target.starts_with(GetDatabasePath()) || target == TAccessFile::GetPath() ||
        target == TUpdater::GetKeptProgramPath())
        Refuse(entryName, " would replace the installation's own data");
    return target;
}

/// Unpacks every file into `work`, and changes nothing else.
std::vector<TReplacement> Prepare(const std::string& package, const std::string& work) {
    platform::TZipReader archive(package);
    if (!archive.IsOpen())
        Refuse("it is no zip archive");

    const std::vector<platform::TZipEntry> entries = archive.GetEntries();
    uint64_t size = 0;
    for (const platform::TZipEntry& entry : entries) {
        if (entry.Size > MaxUnpackedSize - size)
            Refuse("it unpacks to more than ", MaxUnpackedSize >> 20, " MiB");
        size += entry.Size;
    }

    std::vector<TReplacement> files;
    for (const platform::TZipEntry& entry : entries) {
        TReplacement file{.Target = TargetOf(entry.Name), .Fresh = Concat(work, entry.Index, ".new")};
        if (entry.IsDirectory())
            continue;
        if (!archive.Unpack(entry, file.Fresh))
            Refuse(entry.Name, " cannot be unpacked");
        if (const auto present = platform::GetFileStatus(file.Target)) {
            file.Former = Concat(work, entry.Index, ".old");
            if (!platform::CopyFile(file.Target, file.Former, false) ||
                !platform::SetPermissions(file.Fresh, present->Permissions))
                Refuse(entry.Name, " cannot be replaced: ", platform::LastFileError().Text);
        }
        files.push_back(std::move(file));
    }
    return files;
}

/// A program that does not even answer "--version" would take the place of one that runs, and the service manager would
/// start it again and again.
void TryProgram(const TReplacement& program) {
    const platform::TTrialRun run = platform::TryProgram({program.Fresh, "--version"}, TrialTime);
    if (!run.Started)
        Refuse("its program cannot be run");
    if (!run.Finished)
        Refuse("its program did not answer \"--version\" within ", TrialTime.count(), " seconds");
    if (run.Signal != 0)
        Refuse("its program does not start: signal ", run.Signal, " ended it");
    if (run.ExitCode != 0)
        Refuse("its program does not start: it ended with ", run.ExitCode);
}

void Undo(std::span<const TReplacement> files) {
    for (const TReplacement& file : files | std::views::reverse) {
        if (file.Former.empty())
            platform::RemoveFile(file.Target);
        else
            RenameFile(file.Former, file.Target, true);
    }
}

void PutInPlace(std::span<const TReplacement> files) {
    for (size_t done = 0; done < files.size(); ++done) {
        const TReplacement& file = files[done];
        if (!CreateDirectory(platform::DirectoryOf(file.Target)) || !RenameFile(file.Fresh, file.Target, true)) {
            const std::string reason = platform::LastFileError().Text;
            Undo(files.first(done));
            Refuse(file.Target, " cannot be written: ", reason);
        }
        platform::SyncDirectoryOf(file.Target);
    }
}

}  // namespace

bool TUpdater::InstallPackage() {
    const std::string name = GetPackageName();
    if (!FileExists(GetUpdatePath() + name))
        return false;
    try {
        Install(GetUpdatePath() + name);
    } catch (const std::runtime_error& refusal) {
        Log.Log(Concat("update: ", name, " refused, ", refusal.what()), TLevel::Error);
        // Left in place, it would be tried at every start and shown as pending for ever.
        if (!RenameFile(GetUpdatePath() + name, GetUpdatePath() + name + RefusedEnding, true))
            Log.Log(Concat("update: ", name, " cannot be set aside: ", platform::LastFileError().Text),
                    TLevel::Warning);
        return false;
    }
    platform::RemoveFile(GetUpdatePath() + name);
    Log.Log(Concat("update: ", name, " installed"), TLevel::Info);
    return true;
}

void TUpdater::Install(const std::string& package) {
    // What is checked and what is unpacked is one private copy, which no further upload can exchange in between.
    const TStagedDirectory work(GetProgramDirectory());
    const std::string copy = work.GetPath() + "package";
    if (!platform::CopyFile(package, copy, false))
        Refuse("it cannot be copied: ", platform::LastFileError().Text);

    const std::optional<xstring> digest = Sha256OfFile(copy);
    if (!digest)
        Refuse("it cannot be read");
    if (!TAccessFile::Read(&Log).TrustsUpdate(*digest))
        Refuse("its SHA-256 is not among the trusted updates: ", *digest);

    std::vector<TReplacement> files = Prepare(copy, work.GetPath());
    // The program comes last: after a power cut in between, the old one starts and can be updated again.
    const auto program =
        std::ranges::stable_partition(files, [](const TReplacement& file) { return file.Target != GetProgramPath(); });
    if (program.empty())
        Refuse("it holds no ", GetProgramPath(true));
    TryProgram(program.front());
    // The program that ran stays at hand, for whoever has to go back to it.
    if (!platform::CopyFile(GetProgramPath(), GetKeptProgramPath(), true))
        Refuse("the program that runs cannot be kept: ", platform::LastFileError().Text);
    PutInPlace(files);
}

std::string TUpdater::GetKeptProgramPath() {
    return GetUpdatePath() + GetProgramPath(true) + ".previous";
}

}  // namespace orvan
