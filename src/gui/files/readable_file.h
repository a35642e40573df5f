#pragma once

#include <string>

namespace orvan {

/// Whether the path leads to "access.json", under whatever name or link. The GUI hands out any file but that one.
bool IsAccessFile(const std::string& path);

/// Whether it leads to a regular file, other than "access.json", that can be read.
bool IsReadableFile(const std::string& path);

}  // namespace orvan
