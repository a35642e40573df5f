/*
 * Archives the log in two steps tied by the file status that the first one notes: the second cuts
 * off just the bytes which that status covers.
 */
#include "core/log_archive.h"

#include "base/files/files.h"
#include "base/log/log.h"
#include "platform/zip.h"

namespace orvan {

TLogArchive::TLogArchive(TLog& log) : Log(log), LogPath(log.GetLogFileName()) {}

bool TLogArchive::Write(const std::string& path, std::function<bool()> cancelled) {
    platform::TZipWriter archive(path);
    {
        const TLogPause pause(Log);
        // Read under the same pause as the copy, so the size noted is the size archived.
        Archived = platform::GetFileStatus(LogPath);
        if (!Archived)
            return true;
        if (!archive.AddFile(GetFileName(LogPath), LogPath))
            return false;
    }
    return archive.Close(std::move(cancelled));
}

bool TLogArchive::DropArchivedLines() {
    if (!Archived)
        return true;

    const TLogPause pause(Log);
    const platform::TFile file(LogPath, platform::TOpenMode::Read);
    const auto status = file.GetStatus();
    if (!status || status->Identity != Archived->Identity || status->Size < Archived->Size)
        return false;  // someone else has rotated it
    // With 1000 bytes archived and 1200 there now, the 200 from offset 1000 become the whole file.
    const auto since = file.ReadAt(Archived->Size, status->Size - Archived->Size);
    return since && WriteFile(LogPath, *since, status->Permissions);
}

}  // namespace orvan
