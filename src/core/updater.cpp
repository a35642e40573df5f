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
#include "platform/zip.h"

namespace orvan {
namespace {

/// One file of a package on its way into the installation.
struct TReplacement {
    std::string Target;
    std::string Fresh;
    std::string Former;  ///< a copy of what it replaces; empty for a new file
};

[[noreturn]] void Refuse(const auto&... reason) {
    throw std::runtime_error(Concat(reason...));
}

xstring Sha256OfFile(const std::string& path) {
    TSha256 digest;
    const bool read = platform::TFile(path, platform::TOpenMode::Read).ReadPieces([&](std::string_view piece) {
        digest.Input(piece);
        return true;
    });
    if (!read)
        Refuse("it cannot be read");
    return digest.ResultHex().ToLower();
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
    if (target.starts_with(GetDatabasePath()) || target == TAccessFile::GetPath())
        Refuse(entryName, " would replace the installation's own data");
    return target;
}

/// Unpacks every file into `work`, and changes nothing else.
std::vector<TReplacement> Prepare(const std::string& package, const std::string& work) {
    platform::TZipReader archive(package);
    if (!archive.IsOpen())
        Refuse("it is no zip archive");

    std::vector<TReplacement> files;
    for (const platform::TZipEntry& entry : archive.GetEntries()) {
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

    const xstring digest = Sha256OfFile(copy);
    if (!TAccessFile::Read(&Log).TrustsUpdate(digest))
        Refuse("its SHA-256 is not among the trusted updates: ", digest);

    std::vector<TReplacement> files = Prepare(copy, work.GetPath());
    // The program comes last: after a power cut in between, the old one starts and can be updated again.
    const auto program =
        std::ranges::stable_partition(files, [](const TReplacement& file) { return file.Target != GetProgramPath(); });
    if (program.empty())
        Refuse("it holds no ", GetProgramPath(true));
    PutInPlace(files);
}

}  // namespace orvan
