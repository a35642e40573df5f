/*
 * Turns the growing processor times of the process and the machine into percentages, by dividing
 * what was used between two samples by what passed. Whoever gets SampleMutex while a sample is due
 * takes it and stores the result in atomics; other callers just read those.
 */
#include "base/time/system_usage.h"

#include <algorithm>

namespace orvan {
namespace {

constexpr auto SampleInterval = 250ms;

/// The kernel counts the two in steps of different size, so the part can seem larger than the whole.
int Percentage(platform::TCpuTime part, platform::TCpuTime whole) {
    // 30 ms of 120 ms give 25, while 130 of 120 would give 108 and are held at 100. The whole must
    // not be zero, which both callers check.
    return static_cast<int>(std::clamp<int64_t>(100 * part / whole, 0, 100));
}

}  // namespace

bool TSystemUsage::TSample::IsDue() const {
    return !Taken || platform::TClock::now() - *Taken > SampleInterval;
}

TSystemUsage::TSystemUsage() {
    GetProcessCpuUsage();
    GetSystemCpuUsage();
}

TSystemUsage::TProcessUsage TSystemUsage::GetProcessCpuUsage() {
    const std::unique_lock lock(SampleMutex, std::try_to_lock);
    if (!lock.owns_lock() || !ProcessSample.IsDue())
        return GetLastProcessUsage();
    const auto system = platform::ReadSystemTimes();
    const auto times = platform::ReadProcessTimes();
    // Nothing is stored on a failed reading, so the sample stays due and the next call tries
    // again.
    if (!system || !times)
        return GetLastProcessUsage();

    const auto passed = system->Total - ProcessSample.System.Total;
    // The first sample only sets the base. The percentage needs the old times, so it is worked out
    // before they are replaced.
    if (ProcessSample.Taken && passed > 0s)
        ProcessPercent = Percentage(times->Total() - (ProcessKernelTime.load() + ProcessUserTime.load()), passed);
    ProcessKernelTime = times->Kernel;
    ProcessUserTime = times->User;
    ProcessSample = {platform::TClock::now(), *system};
    return GetLastProcessUsage();
}

int TSystemUsage::GetSystemCpuUsage() {
    const std::unique_lock lock(SampleMutex, std::try_to_lock);
    if (!lock.owns_lock() || !SystemSample.IsDue())
        return SystemPercent;
    // Set before reading, so after a failure the next try waits for the interval too.
    SystemSample.Taken = platform::TClock::now();
    if (const auto system = platform::ReadSystemTimes()) {
        const auto passed = system->Total - SystemSample.System.Total;
        const auto idle = system->Idle - SystemSample.System.Idle;
        if (passed > 0s)
            SystemPercent = Percentage(passed - idle, passed);
        SystemSample.System = *system;
    }
    return SystemPercent;
}

/// A caller that comes in while another samples may see a percentage and times of two samples.
TSystemUsage::TProcessUsage TSystemUsage::GetLastProcessUsage() const {
    return {ProcessPercent, {ProcessKernelTime, ProcessUserTime}};
}

}  // namespace orvan
