#include "gui/files/readable_file.h"

#include "base/files/files.h"
#include "console/access_file.h"

namespace orvan {
namespace {

/// It counts as a regular file, and a service that runs as root can read it.
constexpr const char* MemoryImage = "/proc/kcore";

}  // namespace

bool IsSecretFile(const platform::TFileStatus& status) {
    const auto is = [&](const std::string& path) {
        const auto secret = platform::GetFileStatus(path);
        return secret && secret->Identity == status.Identity;
    };
    return is(TAccessFile::GetPath()) || is(MemoryImage);
}

bool IsReadableFile(const std::string& path) {
    const auto status = platform::GetFileStatus(path);
    return status && !IsSecretFile(*status) && FileExists(path);
}

}  // namespace orvan
