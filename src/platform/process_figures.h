#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace orvan::platform {

/// Processor time, in ticks of 100 nanoseconds.
using TCpuTime = std::chrono::duration<int64_t, std::ratio<1, 10'000'000>>;

struct TCpuTimes {
    TCpuTime Kernel{};
    TCpuTime User{};

    TCpuTime Total() const { return Kernel + User; }
};

/// Summed over all processors since the machine started.
struct TSystemTimes {
    TCpuTime Total{};  ///< includes the idle time
    TCpuTime Idle{};
};

/// In bytes.
struct TProcessMemory {
    uint64_t WorkingSetSize = 0;
    uint64_t PeakWorkingSetSize = 0;
};

struct TThreadFigures {
    std::chrono::system_clock::time_point Creation;
    TCpuTimes Times;
    int Priority = 0;  ///< 0 is normal, more is more urgent
};

uint32_t CurrentProcessId();
int ProcessorCount();

// Each of these gives nothing when the system does not tell.

std::optional<TSystemTimes> ReadSystemTimes();
std::optional<TCpuTimes> ReadProcessTimes();
std::optional<TProcessMemory> ReadProcessMemory();

/// Of a thread of this process that has not ended.
std::optional<TThreadFigures> ReadThreadFigures(uint32_t threadId);

}  // namespace orvan::platform
