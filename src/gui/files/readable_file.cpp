#include "gui/files/readable_file.h"

#include "base/files/files.h"
#include "console/access_file.h"

namespace orvan {

bool IsAccessFile(const std::string& path) {
    return platform::IsSameFile(path, TAccessFile::GetPath());
}

bool IsReadableFile(const std::string& path) {
    return !IsAccessFile(path) && FileExists(path);
}

}  // namespace orvan
