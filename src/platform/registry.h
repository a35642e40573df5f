#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvan::platform {

/// A key of the machine's settings store: a private directory whose files are its values. The store lies in
/// /var/lib/orvan, or in $ORVAN_REGISTRY_DIRECTORY. Every operation fails on a key that could not be created.
class TRegistryKey {
public:
    /// Creates the key when it is missing. The levels of `path` are separated by backslashes.
    explicit TRegistryKey(std::string_view path);

    std::optional<std::string> ReadValue(const std::string& name) const;
    /// Even after a power cut the value is the old or the new one.
    bool WriteValue(const std::string& name, std::string_view text);
    bool DeleteValue(const std::string& name);

    /// Deletes the key with its values and subkeys.
    bool DeleteTree();

private:
    std::string Directory;
};

}  // namespace orvan::platform
