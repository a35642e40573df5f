#pragma once

#include <string>

namespace orvan {

class TLog;

/// The option under which the kept program runs after an end of the service, followed by the installed program's path.
inline constexpr const char* AfterStopOption = "--after-stop";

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

    /// For a start that is ready: forgets the trial of the program that runs, and raises an alert when the service
    /// manager had to take a new one back.
    void ConfirmStart();

    /// What the service manager runs, from the kept program, after every end of the service. The first end after an
    /// update is that of the program that installed it; at the next one, a new program that never confirmed its start
    /// and did not end in order is replaced by the kept one, which the next start runs. `programPath` is the installed
    /// program. An exit code.
    static int AfterServiceEnd(const std::string& programPath);

private:
    /// Throws the reason for a refusal.
    void Install(const std::string& package);

    TLog& Log;
};

}  // namespace orvan
