#pragma once

#include "base/thread/xthread.h"

namespace orvan {

/// Ends the process when a stop does not finish in time, so that the service manager can start it again.
class TWatchdog final : public XThread {
public:
    TWatchdog(platform::TEvent& stopped, platform::TTimeout limit)
        : XThread("TWatchdog"), Stopped(stopped), Limit(limit) {}
    ~TWatchdog() override { Terminate(platform::Infinite); }

    /// The first call starts the clock. Thread-safe.
    void Arm();

private:
    void Execute() override;

    platform::TEvent& Stopped;
    const platform::TTimeout Limit;
    std::atomic<bool> Armed{false};
};

}  // namespace orvan
