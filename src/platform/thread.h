#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

namespace orvan::platform {

/// The kernel's id of the calling thread.
uint32_t CurrentThreadId();

/// Names the calling thread for debuggers and for the report of a fault.
void SetCurrentThreadName(std::string_view name);

/// A thread cannot be stopped from outside, so it stops itself: while its switch is on, it parks at the end of its
/// next wait or sleep.
class TSuspendSwitch {
public:
    /// Makes this the switch of the calling thread, for the rest of that thread's life.
    void Attach();
    void Suspend();
    void Resume();

private:
    friend void ParkIfSuspended();

    std::atomic<bool> Suspended{false};
};

/// Blocks while the calling thread's switch is on. Every wait of this layer ends with it.
void ParkIfSuspended();

/// From now on SIGSEGV, SIGILL, SIGFPE and SIGABRT write one line to standard error before they end the process.
/// A signal that already has a handler, such as a sanitizer's, keeps it.
void ReportFaults();

}  // namespace orvan::platform
