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
    /// SHA-256, that it unpacks to no more than 512 MiB with no two entries on one path, and that its program answers
    /// "--version". The package is taken under a name of its own first: one that comes meanwhile waits for the next
    /// round, and so does any once one has been installed, until the next start. The program that ran is kept as
    /// GetKeptProgramPath(). True when the new program is in place.
    bool InstallPackage();
    /// Whether a program package waits in the update directory.
    static bool IsPackageWaiting();

    /// The copy of the program that ran before the last update.
    static std::string GetKeptProgramPath();

    /// For a start that is ready: a new program's trial goes on until EndProbation, and an alert is raised when the
    /// service manager had to take a new one back.
    void ConfirmStart();
    /// For a program that has run for a while after its start: forgets its trial.
    static void EndProbation();
    /// For a program that ends in order because it was asked to: its trial starts anew at the next start.
    static void RecordOrderlyEnd();

    /// What the service manager runs, from the kept program, after every end of the service. The first end after an
    /// update is that of the program that installed it; at the next one, a new program that has not run for a while
    /// since its start, and did not end in order when asked to, is replaced by the kept one, which the next start
    /// runs. After an end with a code that the service manager does not restart after, it is asked to start the service
    /// again. `programPath` is the installed program. An exit code.
    static int AfterServiceEnd(const std::string& programPath);

private:
    /// Throws the reason for a refusal.
    void Install(const std::string& package, const std::string& name);

    TLog& Log;
    bool InstalledOne = false;
};

}  // namespace orvan
