#include "core/updater.h"

#include <algorithm>
#include <cstdlib>
#include <map>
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
#include "core/exit_code.h"
#include "engine/installation.h"
#include "platform/process.h"
#include "platform/service_manager.h"
#include "platform/terminal.h"
#include "platform/zip.h"

namespace orvan {
namespace {

/// What a package may put on the disk, which is the database's.
constexpr uint64_t MaxUnpackedSize = uint64_t{512} << 20;
/// How long the new program has to answer "--version" before it takes the place of this one.
constexpr auto TrialTime = 20s;
/// The ending of a package while it is installed: one confirmed meanwhile comes under the package's own name.
constexpr std::string_view TakenEnding = ".installing";

/// The stages of a new program's trial, the first word of its file; the package's name follows.
constexpr std::string_view Installed = "installed";
constexpr std::string_view Started = "started";
constexpr std::string_view Ready = "ready";           ///< and not yet run for the probation
constexpr std::string_view EndedInOrder = "stopped";  ///< when asked to, while ready; the next start tries again
constexpr std::string_view TakenBack = "taken-back";

/// The files of an installation that a trial of a new program concerns.
struct TTrialFiles {
    std::string Program;
    std::string Kept;   ///< the program that ran before
    std::string Trial;  ///< the stage and the package, while the new program has not confirmed its start
};

TTrialFiles TrialFilesOf(const std::string& programPath) {
    const std::string update = platform::DirectoryOf(programPath) + "update/";
    const std::string name = GetFileName(programPath);
    return {.Program = programPath, .Kept = update + name + ".previous", .Trial = update + name + ".trial"};
}

/// The stage and the package's name; empty without a trial.
std::pair<std::string, std::string> ReadTrial(const std::string& path) {
    const xstring text = ReadFile(path).value_or("");
    const std::string line = text.substr(0, text.find('\n'));
    const size_t blank = line.find(' ');
    if (blank == line.npos)
        return {};
    return {line.substr(0, blank), line.substr(blank + 1)};
}

bool WriteTrial(const std::string& path, std::string_view stage, std::string_view package) {
    return WriteFile(path, Concat(stage, ' ', package, '\n'));
}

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
    const TTrialFiles trial = TrialFilesOf(GetProgramPath());
    if (target.starts_with(GetDatabasePath()) || target == TAccessFile::GetPath() || target == trial.Kept ||
        target == trial.Trial)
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
    std::map<std::string, std::string> entryOf;  // by target: the trial of one would not be that of the other
    for (const platform::TZipEntry& entry : entries) {
        TReplacement file{.Target = TargetOf(entry.Name), .Fresh = Concat(work, entry.Index, ".new")};
        if (entry.IsDirectory())
            continue;
        if (const auto [other, fresh] = entryOf.emplace(file.Target, entry.Name); !fresh)
            Refuse(other->second, " and ", entry.Name, " are one file");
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
void TryNewProgram(const TReplacement& program) {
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
    // The program on the disk is no longer the one that runs, which the next package would keep.
    if (InstalledOne)
        return false;
    const std::string name = GetPackageName();
    const std::string waiting = GetUpdatePath() + name;
    // Taken under a name of its own, so that one confirmed meanwhile stays for the next round. One that a kill left
    // taken is tried again.
    const std::string taken = waiting + std::string(TakenEnding);
    if (!FileExists(taken) && (!FileExists(waiting) || !RenameFile(waiting, taken, true)))
        return false;
    try {
        Install(taken, name);
    } catch (const std::exception& refusal) {
        Log.Log(Concat("update: ", name, " refused, ", refusal.what()), TLevel::Error);
        // Left in place, it would be tried at every start and shown as pending for ever.
        if (!RenameFile(taken, waiting + RefusedEnding, true))
            Log.Log(Concat("update: ", name, " cannot be set aside: ", platform::LastFileError().Text),
                    TLevel::Warning);
        return false;
    }
    InstalledOne = true;
    platform::RemoveFile(taken);
    Log.Log(Concat("update: ", name, " installed"), TLevel::Info);
    return true;
}

bool TUpdater::IsPackageWaiting() {
    const std::string waiting = GetUpdatePath() + GetPackageName();
    return FileExists(waiting) || FileExists(waiting + std::string(TakenEnding));
}

void TUpdater::Install(const std::string& package, const std::string& name) {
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
    TryNewProgram(program.front());
    // The program that ran stays at hand, for the service manager to go back to when the new one never gets ready.
    const TTrialFiles trial = TrialFilesOf(GetProgramPath());
    if (!platform::CopyFile(trial.Program, trial.Kept, true) || !WriteTrial(trial.Trial, Installed, name))
        Refuse("the program that runs cannot be kept: ", platform::LastFileError().Text);
    try {
        PutInPlace(files);
    } catch (...) {
        platform::RemoveFile(trial.Trial);
        throw;
    }
}

std::string TUpdater::GetKeptProgramPath() {
    return TrialFilesOf(GetProgramPath()).Kept;
}

void TUpdater::ConfirmStart() {
    const TTrialFiles trial = TrialFilesOf(GetProgramPath());
    const auto [stage, package] = ReadTrial(trial.Trial);
    if (stage.empty())
        return;
    if (stage != TakenBack) {
        if (!WriteTrial(trial.Trial, Ready, package))
            Log.Log(Concat("update: the start of ", package, " cannot be recorded: ", platform::LastFileError().Text),
                    TLevel::Warning);
        return;
    }
    Log.Log(Concat("update: ", package,
                   " taken back, its program ended before it had run for a while; the program that ran before runs "
                   "again"),
            TLevel::Error);
    platform::RemoveFile(trial.Trial);
}

void TUpdater::EndProbation() {
    const TTrialFiles trial = TrialFilesOf(GetProgramPath());
    if (ReadTrial(trial.Trial).first == Ready)
        platform::RemoveFile(trial.Trial);
}

void TUpdater::RecordOrderlyEnd() {
    const TTrialFiles trial = TrialFilesOf(GetProgramPath());
    if (const auto [stage, package] = ReadTrial(trial.Trial); stage == Ready)
        WriteTrial(trial.Trial, EndedInOrder, package);
}

int TUpdater::AfterServiceEnd(const std::string& programPath) {
    const TTrialFiles trial = TrialFilesOf(programPath);
    const auto [stage, package] = ReadTrial(trial.Trial);
    // systemd says "success" only for a service that got ready and then ended in order.
    const bool success = platform::GetEnvironment("SERVICE_RESULT") == "success";
    if (stage == Installed || (stage == EndedInOrder && success))
        return WriteTrial(trial.Trial, Started, package) ? EXIT_SUCCESS : EXIT_FAILURE;
    // One that never confirmed its start, or ended before it had run for a while without being asked to, is taken
    // back whatever it says. An older program confirms its start by removing the trial.
    if (stage != Started && stage != Ready && stage != EndedInOrder)
        return EXIT_SUCCESS;
    if (!platform::CopyFile(trial.Kept, trial.Program, true) || !WriteTrial(trial.Trial, TakenBack, package)) {
        platform::PrintErrorLine(Concat("update: cannot put ", trial.Kept, " back in place of ", trial.Program, ": ",
                                        platform::LastFileError().Text));
        return EXIT_FAILURE;
    }
    platform::PrintErrorLine(
        Concat("update: ", package, " taken back, its program ended before it had run for a while"));
    // After an end with a code that it does not restart after, the service manager would leave the hotel without the
    // program that ran before.
    if (platform::GetEnvironment("EXIT_STATUS") == std::to_string(TExitCode::DatabaseUnusable) &&
        !platform::StartServiceAfterItsEnd())
        platform::PrintErrorLine("update: the service cannot be started again");
    return EXIT_SUCCESS;
}

}  // namespace orvan
