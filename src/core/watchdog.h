#pragma once

#include <functional>

#include "base/thread/xthread.h"

namespace orvan {

/// Ends the process when a stop does not finish in time, so that the service manager can start it again.
class TWatchdog final : public XThread {
public:
    /// `overdue` runs on the watchdog's thread when the engine has not ended by the stop's deadline, and a few seconds
    /// past it: see `Arm`.
    TWatchdog(platform::TEvent& stopped, platform::TTimeout limit, std::function<void()> overdue)
        : XThread("TWatchdog"), Stopped(stopped), Limit(limit), Overdue(std::move(overdue)) {}
    ~TWatchdog() override { Terminate(platform::Infinite); }

    /// The first call starts the clock, for a stop whose deadline is already set. Thread-safe.
    void Arm(platform::TClock::time_point stopDeadline);
    /// The engine's threads have ended: what is left of the stop has the whole limit.
    void OnEngineEnded() { EngineEnded.Set(); }

private:
    void Execute() override;

    platform::TEvent& Stopped;
    const platform::TTimeout Limit;
    const std::function<void()> Overdue;
    platform::TEvent EngineEnded{platform::TEvent::TReset::Manual};
    std::atomic<platform::TClock::time_point> StopDeadline{platform::TClock::time_point::max()};
    std::atomic<bool> Armed{false};
};

}  // namespace orvan
