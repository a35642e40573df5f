#pragma once

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/log/log_entry.h"
#include "platform/event.h"

namespace orvan {

class TLogHandler;

/// The program's log. Callers only append to a queue; a writer thread takes it to the files in batches.
/// Thread-safe. A class that overrides a hook calls `StopWriter` in its own destructor.
class TLog {
public:
    /// While on, lines for the main log alone are also written to standard output.
    static inline std::atomic<bool> ConsoleEcho{true};

    /// Beyond `capacity` waiting lines, the oldest tenth is dropped.
    explicit TLog(size_t capacity);
    virtual ~TLog();

    /// An empty text or mask queues nothing. May be called under any lock.
    void Log(std::string_view text, TLevel level, TLogMask mask = MainLog);

    /// Starts the writer unless it runs. Without `fileLogging` it discards what it takes.
    void StartWriter(bool fileLogging);
    /// Writes all lines queued so far, even when suspended, and ends the writer.
    void StopWriter();

    /// Once this has returned nothing is written until `ResumeWriter`; lines wait in the queue. Calls nest.
    void SuspendWriter();
    void ResumeWriter();

    /// Switches `OnEntry` and `OnBatch` on or off.
    void SetForwarding(bool on);

    /// Tries the lock once, and says false when it is busy.
    bool IsQueueEmpty() const;
    /// Waits up to 900 ms for the writer to take every line.
    bool WaitUntilWritten() const;

    /// The main log file; empty without a writer.
    std::string GetLogFileName() const;
    void SetLogFileName(const std::string& path);

    /// The mask of a further file, the same for the same path. 0 for an empty path, without a writer, and when all
    /// bits are taken.
    TLogMask AddLogFile(const std::string& path);
    /// Lines that are already queued for the file are still written.
    void RemoveLogFile(TLogMask mask);

protected:
    /// Gets every line of level Error, on the caller's thread and so under the caller's locks: it may take none.
    virtual void OnError(std::string_view /*text*/) {}

    // These run on the writer's thread, which `SuspendWriter` and `StopWriter` wait for.
    virtual void OnLogFileOpenFailed(const std::string& /*path*/) {}
    virtual void OnEntry(const TLogEntry& /*entry*/) {}
    virtual void OnBatch() {}

private:
    friend class TLogHandler;

    std::shared_ptr<TLogHandler> GetWriter() const;
    /// Without `wait`, the lock is tried once: when it is busy nothing is taken, and the queue event stays set.
    std::optional<std::deque<TLogEntry>> TakeQueue(bool wait);

    const size_t Capacity;
    platform::TEvent QueueEvent{platform::TEvent::TReset::Auto};
    mutable std::mutex LogMutex;
    std::deque<TLogEntry> Queue;          // guarded by LogMutex
    std::shared_ptr<TLogHandler> Writer;  // guarded by LogMutex
};

/// Keeps a log's files unchanged until the end of the block.
class [[nodiscard]] TLogPause {
public:
    explicit TLogPause(TLog& log) : Log(log) { Log.SuspendWriter(); }
    ~TLogPause() { Log.ResumeWriter(); }
    TLogPause(const TLogPause&) = delete;
    TLogPause& operator=(const TLogPause&) = delete;

private:
    TLog& Log;
};

}  // namespace orvan
