#pragma once

#include <string>

namespace orvan {

class TLog;

/// Installs the program package that waits in the update directory. A refusal raises an alert, sets the package aside
/// with the ending ".refused" and changes nothing of the installation. One thread at a time.
class TUpdater {
public:
    static constexpr const char* RefusedEnding = ".refused";

    explicit TUpdater(TLog& log) : Log(log) {}

    /// Unpacks the program package over the installation and deletes it, provided that "access.json" trusts its
    /// SHA-256, that it unpacks to no more than 512 MiB and that its program answers "--version". The program that
    /// ran is kept as GetKeptProgramPath(). True when the new program is in place.
    bool InstallPackage();

    /// The copy of the program that ran before the last update.
    static std::string GetKeptProgramPath();

private:
    /// Throws the reason for a refusal.
    void Install(const std::string& package);

    TLog& Log;
};

}  // namespace orvan
