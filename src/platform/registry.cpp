#include "platform/registry.h"

#include <filesystem>

#include "platform/file.h"
#include "platform/process.h"

namespace orvan::platform {

TRegistryKey::TRegistryKey(std::string_view path)
    : Directory(GetEnvironment("ORVAN_REGISTRY_DIRECTORY").value_or("/var/lib/orvan")) {
    for (const char ch : '\\' + std::string(path) + '\\') {
        if (ch == '\\')
            MakeDirectory(Directory, PrivateDirectoryPermissions);
        Directory += ch == '\\' ? '/' : ch;
    }
}

std::optional<std::string> TRegistryKey::ReadValue(const std::string& name) const {
    const TFile file(Directory + name, TOpenMode::Read);
    const auto status = file.GetStatus();
    return status ? file.ReadAt(0, status->Size) : std::nullopt;
}

bool TRegistryKey::WriteValue(const std::string& name, std::string_view text) {
    return WriteWholeFile(Directory + name, text, PrivateFilePermissions, true);
}

bool TRegistryKey::DeleteValue(const std::string& name) {
    return RemoveFile(Directory + name) && SyncDirectoryOf(Directory + name);
}

bool TRegistryKey::DeleteTree() {
    std::error_code error;
    std::filesystem::remove_all(Directory, error);
    return !error;
}

}  // namespace orvan::platform
