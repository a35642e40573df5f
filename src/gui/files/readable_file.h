#pragma once

#include <string>

#include "platform/file.h"

namespace orvan {

/// Whether the file, under whatever name or link, is "access.json" or the machine's memory, which holds every session's
/// id. The GUI hands out any file but those.
bool IsSecretFile(const platform::TFileStatus& status);

/// Whether the path leads to a regular file that is no secret and can be read.
bool IsReadableFile(const std::string& path);

}  // namespace orvan
