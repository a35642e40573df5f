#pragma once

#include <string>

namespace orvan {

class TLog;

/// Installs the program package that waits in the update directory. A refusal raises an alert and changes nothing of
/// the installation. One thread at a time.
class TUpdater {
public:
    explicit TUpdater(TLog& log) : Log(log) {}

    /// Unpacks the program package over the installation and deletes it, provided that "access.json" trusts its
    /// SHA-256. True when the new program is in place.
    bool InstallPackage();

private:
    /// Throws the reason for a refusal.
    void Install(const std::string& package);

    TLog& Log;
};

}  // namespace orvan
