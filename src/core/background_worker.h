#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "platform/event.h"

namespace orvan {

class TBackups;
class TInstanceContext;
class TSystemUsage;

/// The thread that writes the backups: when asked to, and by itself whenever one is due and the machine is quiet.
/// Thread-safe. Only `Stop` waits, so the others may be called under any lock.
class TBackgroundWorker {
public:
    TBackgroundWorker(TInstanceContext& context, TBackups& backups, TSystemUsage& usage);
    ~TBackgroundWorker();

    /// Starts a thread unless one runs. An exception ends the thread, and is logged.
    void Start();
    /// Has it probe now, and go on by the settings as they are now.
    void Wake();
    /// Has it run the daily backup, whatever the load. Requests that wait together are served by one run.
    void RequestBackup(bool force);
    /// For good. A backup that is running is given up.
    void Stop();

private:
    class TThread;

    TInstanceContext& Context;
    TBackups& Backups;
    TSystemUsage& Usage;

    platform::TEvent WakeEvent{platform::TEvent::TReset::Auto};
    std::atomic<bool> BackupRequested{false};
    std::atomic<bool> BackupForced{false};

    std::mutex Mutex;
    bool Stopped = false;             // guarded by Mutex
    std::unique_ptr<TThread> Thread;  // guarded by Mutex
};

}  // namespace orvan
