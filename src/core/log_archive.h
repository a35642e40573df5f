#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/file.h"

namespace orvan {

class TLog;

/// Moves the lines of the main log into a zip archive, in two steps, so that none goes before the archive is safe.
/// The log's writer is held up only while its file is copied, not while that is compressed.
class TLogArchive {
public:
    explicit TLogArchive(TLog& log);

    /// Archives the file as it is now, under its own name. Without a log file there is no archive, and no failure.
    bool Write(const std::string& path, std::function<bool()> cancelled);

    /// After `Write`: leaves in the log only what was written since.
    bool DropArchivedLines();

private:
    TLog& Log;
    const std::string LogPath;
    std::optional<platform::TFileStatus> Archived;
};

}  // namespace orvan
