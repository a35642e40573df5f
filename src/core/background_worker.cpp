#include "core/background_worker.h"

#include <algorithm>

#include "base/log/log.h"
#include "base/text/xstream.h"
#include "base/thread/xthread.h"
#include "base/time/system_usage.h"
#include "core/backups.h"
#include "db/sql_config.h"
#include "engine/context.h"

namespace orvan {
namespace {

constexpr int DefaultProbeInterval = 60;
constexpr int DefaultMaxCpuLoad = 20;

}  // namespace

class TBackgroundWorker::TThread final : public XThread {
public:
    explicit TThread(TBackgroundWorker& owner) : XThread("TBackgroundWorker"), Owner(owner) {}
    ~TThread() override { Terminate(platform::Infinite); }

private:
    void Execute() override {
        while (platform::WaitAny({&GetTerminateEvent(), &Owner.WakeEvent}, GetProbeInterval()) != 0u) {
            const bool forced = Owner.BackupForced.exchange(false);
            const bool requested = Owner.BackupRequested.exchange(false);
            if (forced || requested || IsMachineQuiet())
                Owner.Backups.DailyBackup(forced, [this] { return IsTerminateRequested(); });
        }
    }

    void OnException(const std::string& text) override {
        Owner.Context.GetLog().Log(Concat("exception: background worker: ", text), TLevel::Error);
    }

    platform::TTimeout GetProbeInterval() const {
        const int seconds = Owner.Context.GetConfig().GetValue<int>("System", "ProbeInterval", DefaultProbeInterval);
        return platform::LongWait(std::chrono::seconds(std::max(seconds, 1)));
    }

    /// A load that cannot be measured holds no backup up.
    bool IsMachineQuiet() const {
        const int load = Owner.Usage.GetSystemCpuUsage();
        return load == TSystemUsage::Unknown ||
               load <= Owner.Context.GetConfig().GetValue<int>("System", "MaxCpuLoad", DefaultMaxCpuLoad);
    }

    TBackgroundWorker& Owner;
};

TBackgroundWorker::TBackgroundWorker(TInstanceContext& context, TBackups& backups, TSystemUsage& usage)
    : Context(context), Backups(backups), Usage(usage) {}

TBackgroundWorker::~TBackgroundWorker() {
    Stop();
}

void TBackgroundWorker::Start() {
    const std::lock_guard lock(Mutex);
    if (Stopped || (Thread && !Thread->GetTerminatedEvent().IsSet()))
        return;
    Thread = std::make_unique<TThread>(*this);
    if (!Thread->Create() && !Thread->IsLaunched()) {
        Thread.reset();
        Context.GetLog().Log("background worker: cannot be started", TLevel::Error);
    }
}

void TBackgroundWorker::Wake() {
    Start();
    WakeEvent.Set();
}

void TBackgroundWorker::RequestBackup(bool force) {
    (force ? BackupForced : BackupRequested) = true;
    Wake();
}

void TBackgroundWorker::Stop() {
    std::unique_lock lock(Mutex);
    Stopped = true;
    auto thread = std::move(Thread);
    lock.unlock();
    thread.reset();
}

}  // namespace orvan
