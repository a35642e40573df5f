#include "gui/files/archive_cache.h"

#include "base/archive/compression.h"
#include "base/archive/tar.h"
#include "base/files/files.h"
#include "base/files/staging.h"
#include "base/hash/murmur.h"
#include "base/text/xstream.h"
#include "engine/installation.h"
#include "platform/zip.h"

namespace orvan {
namespace {

constexpr uint64_t MaxExpandedSize = SearchSizeLimit - 1;

bool ExpandZip(const std::string& path, const std::string& folder) {
    platform::TZipReader archive(path);
    const auto log = archive.Find(GetMainLogEntryName());
    if (!log || log->Size == 0)
        return true;
    return log->Size <= MaxExpandedSize && archive.Unpack(*log, folder + GetMainLogEntryName());
}

bool ExpandTar(const std::string& path, const std::string& folder) {
    const platform::TStagedFile tar(GetCachePath() + "log.tar");
    return GunzipFile(path, tar.GetPath(), false, MaxExpandedSize) && UntarFile(tar.GetPath(), folder, MaxExpandedSize);
}

bool Expand(const std::string& path, TArchiveKind kind, const std::string& folder) {
    switch (kind) {
    case TArchiveKind::Zip:
        return ExpandZip(path, folder);
    case TArchiveKind::GzipText:
        return GunzipFile(path, folder + GetGunzippedName(path), false, MaxExpandedSize);
    case TArchiveKind::GzipTar:
        return ExpandTar(path, folder);
    }
    return false;
}

}  // namespace

std::string GetMainLogEntryName() {
    return GetProgramPath(true).TruncateAt(".") + ".log";
}

std::string GetGunzippedName(const std::string& path) {
    return GetFileName(path).TruncateAt(".gz");
}

std::optional<std::string> ExpandArchive(const std::string& path, TArchiveKind kind) {
    const auto status = platform::GetFileStatus(path);
    if (!status)
        return std::nullopt;

    const xstring key = Concat(path, '|', status->Size, '|', status->ModifiedTime, '|', static_cast<int>(kind));
    const std::string folder = Concat(GetCachePath(), MurmurHash3_x86_32(key));
    if (!DirectoryExists(folder)) {
        // The commit also fails when another thread was faster, which is as good.
        if (TStagedDirectory staged(GetCachePath()); Expand(path, kind, staged.GetPath()))
            staged.Commit(folder);
    }
    return DirectoryExists(folder) ? std::optional(folder + '/') : std::nullopt;
}

}  // namespace orvan
