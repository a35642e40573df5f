#include "platform/process_figures.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>

namespace orvan::platform {
namespace {

using std::chrono::seconds;

TCpuTime FromClockTicks(int64_t ticks) {
    return ticks * (TCpuTime(seconds(1)) / sysconf(_SC_CLK_TCK));
}

TCpuTime FromTimeValue(const timeval& time) {
    return seconds(time.tv_sec) + std::chrono::microseconds(time.tv_usec);
}

std::chrono::system_clock::time_point BootTime() {
    timespec uptime{};
    clock_gettime(CLOCK_BOOTTIME, &uptime);
    return std::chrono::system_clock::now() - seconds(uptime.tv_sec) - std::chrono::nanoseconds(uptime.tv_nsec);
}

/// Empty when the file cannot be read.
std::string ReadProcFile(const std::string& path) {
    std::ostringstream text;
    text << std::ifstream(path).rdbuf();
    return std::move(text).str();
}

/// The number behind the label of a status line, in bytes.
std::optional<uint64_t> ReadKibibytes(const std::string& status, const std::string& label) {
    const size_t found = status.find(label);
    uint64_t kibibytes = 0;
    if (found == status.npos || !(std::istringstream(status.substr(found + label.size())) >> kibibytes))
        return std::nullopt;
    return kibibytes * 1024;
}

}  // namespace

uint32_t CurrentProcessId() {
    return getpid();
}

int ProcessorCount() {
    return static_cast<int>(std::max(sysconf(_SC_NPROCESSORS_ONLN), 0L));
}

std::optional<TSystemTimes> ReadSystemTimes() {
    std::ifstream line("/proc/stat");
    std::string label;
    int64_t user = 0, nice = 0, system = 0, idle = 0, ioWait = 0, irq = 0, softIrq = 0, stolen = 0;
    if (!(line >> label >> user >> nice >> system >> idle >> ioWait >> irq >> softIrq >> stolen))
        return std::nullopt;
    return TSystemTimes{.Total = FromClockTicks(user + nice + system + idle + ioWait + irq + softIrq + stolen),
                        .Idle = FromClockTicks(idle + ioWait)};
}

std::optional<TCpuTimes> ReadProcessTimes() {
    rusage usage{};
    if (getrusage(RUSAGE_SELF, &usage) != 0)
        return std::nullopt;
    return TCpuTimes{.Kernel = FromTimeValue(usage.ru_stime), .User = FromTimeValue(usage.ru_utime)};
}

std::optional<TProcessMemory> ReadProcessMemory() {
    const std::string status = ReadProcFile("/proc/self/status");
    const auto present = ReadKibibytes(status, "\nVmRSS:");
    if (!present)
        return std::nullopt;
    return TProcessMemory{*present, ReadKibibytes(status, "\nVmHWM:").value_or(*present)};
}

std::optional<TThreadFigures> ReadThreadFigures(uint32_t threadId) {
    // Numbered as in proc(5).
    enum TField { State = 3, UserTime = 14, KernelTime = 15, Nice = 19, StartTime = 22 };

    const std::string status = ReadProcFile("/proc/self/task/" + std::to_string(threadId) + "/stat");
    // The thread's name stands in parentheses before the state, and may hold any character.
    const size_t nameEnd = status.rfind(')');
    if (nameEnd == status.npos)
        return std::nullopt;
    std::istringstream line(status.substr(nameEnd + 1));
    char state = 0;
    line >> state;
    std::array<int64_t, StartTime + 1> fields{};
    for (int field = State + 1; field <= StartTime; ++field)
        line >> fields[field];
    if (!line)
        return std::nullopt;
    return TThreadFigures{
        .Creation = BootTime() + FromClockTicks(fields[StartTime]),
        .Times = {.Kernel = FromClockTicks(fields[KernelTime]), .User = FromClockTicks(fields[UserTime])},
        .Priority = static_cast<int>(-fields[Nice])};
}

}  // namespace orvan::platform
