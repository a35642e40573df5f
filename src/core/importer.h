#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "sql/result.h"

namespace orvan {

class TInstanceContext;

/// Runs the SQL scripts that wait in the import directory. Thread-safe.
class TImporter {
public:
    explicit TImporter(TInstanceContext& context) : Context(context) {}

    /// Runs the ".import" files in name order, each wholly or not at all. One that succeeds is deleted; one whose
    /// script fails raises an alert and gets the ending ".failed". One that fails for a full disk, a lock or a fault of
    /// the disk waits for the next run, and so do the files after it, and its alert is stored as soon as there is room.
    /// Afterwards the queues and the in-house cache show what the tables hold. It waits for the automates that are at
    /// work, so hold no lock of the instance or below.
    ///
    /// `stopping` is asked before each file: once it says so, the files that are left wait for the next run. A stop of
    /// the program does the same, and interrupts the running file too, which is rolled back and waits with them. The
    /// number of files that were not imported, which the log explains.
    size_t Run(const std::function<bool()>& stopping = nullptr);

    /// Raises an alert for each file that was being run when the program was killed. Whether it took effect, only
    /// someone who looks can tell, so it is left as it is.
    void ReportInterrupted();

private:
    enum class TOutcome { Done, Failed, Waits };
    /// `Waits` when the file is left for the next run.
    TOutcome ImportFile(const std::string& path);
    SQLite::TSQLStatus Apply(std::string_view script);
    /// An alert that would be lost with the disk full is kept and stored later.
    void KeepAlert(std::string text);
    /// Takes the database lock, so hold none.
    void StoreAlerts();

    TInstanceContext& Context;
    std::mutex RunMutex;              // one run at a time; comes before the automates' locks
    std::mutex AlertMutex;            // a leaf
    std::vector<std::string> Alerts;  // guarded by AlertMutex: those not stored yet
};

}  // namespace orvan
