#pragma once

#include <atomic>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "base/log/log_entry.h"
#include "base/thread/xthread.h"
#include "platform/file.h"

namespace orvan {

class TLog;

/// The writer thread of a TLog. It opens each file once a batch, so others may move the files in between.
class TLogHandler final : public XThread {
public:
    explicit TLogHandler(TLog& owner);
    ~TLogHandler() override;

    void Suspend();
    void Resume();

    /// A path stays until it has been removed as often as it was added: a device may be built while the one that it
    /// replaces still exists.
    TLogMask AddFile(const std::string& path);
    void RemoveFile(TLogMask mask);
    std::string GetMainFileName() const;
    void SetMainFileName(const std::string& path);

    std::atomic<bool> FileLogging{true};
    std::atomic<bool> Forwarding{false};

private:
    struct TLogFile {
        TLogMask Mask;
        std::string Path;
        int Users = 1;  ///< without any, the file stays for one more batch, which may hold its last lines
    };

    void Execute() override;
    void Drain(bool last);
    void WriteBatch(const std::deque<TLogEntry>& batch, const std::vector<TLogFile>& files);
    platform::TFile OpenMainFile(const std::string& path);
    bool Write(platform::TFile& file, const std::string& path, std::string_view lines, std::string_view lineEnd);
    void ReportOutcome(const std::string& path, bool written);

    TLog& Owner;
    std::mutex WriterMutex;  // held while a batch is written; comes before FilesMutex
    int Suspensions = 0;     // guarded by WriterMutex
    mutable std::mutex FilesMutex;
    std::vector<TLogFile> Files;  // guarded by FilesMutex; the main file is the first

    // Only the writer's thread uses these.
    std::set<std::string> Failing;      // paths whose last batch did not reach them
    std::set<std::string> BrokenLines;  // paths that a failed write may have left with half a line
};

}  // namespace orvan
