#include "base/time/system_usage.h"

#include <algorithm>

namespace orvan {
namespace {

constexpr auto SampleInterval = 250ms;

/// The kernel counts the two in steps of different size, so the part can seem larger than the whole.
int Percentage(platform::TCpuTime part, platform::TCpuTime whole) {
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
    const std::lock_guard lock(Mutex);
    if (!ProcessSample.IsDue())
        return Process;
    const auto system = platform::ReadSystemTimes();
    const auto times = platform::ReadProcessTimes();
    if (!system || !times)
        return Process;

    const auto passed = system->Total - ProcessSample.System.Total;
    if (ProcessSample.Taken && passed > 0s)
        Process.Percent = Percentage(times->Total() - Process.Times.Total(), passed);
    Process.Times = *times;
    ProcessSample = {platform::TClock::now(), *system};
    return Process;
}

int TSystemUsage::GetSystemCpuUsage() {
    const std::lock_guard lock(Mutex);
    if (!SystemSample.IsDue())
        return SystemPercent;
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

}  // namespace orvan
