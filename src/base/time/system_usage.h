#pragma once

#include <atomic>
#include <mutex>
#include <optional>

#include "platform/clock.h"
#include "platform/process_figures.h"

namespace orvan {

/// The processor load of this process and of the machine, each sampled at most every 250 ms. A percentage covers the
/// time since the sample before, and 100 means all processors. Thread-safe: one caller samples at a time, and those
/// that come in meanwhile get the last figures without waiting.
class TSystemUsage {
public:
    static constexpr int Unknown = -1;

    struct TProcessUsage {
        int Percent = Unknown;
        platform::TCpuTimes Times;  ///< of the latest sample
    };

    /// Takes the first samples. The machine's first percentage is its average since it started; the process has none
    /// until the next sample is due.
    TSystemUsage();

    TProcessUsage GetProcessCpuUsage();

    /// A percentage, or `Unknown`.
    int GetSystemCpuUsage();

    std::optional<platform::TProcessMemory> GetProcessMemory() const { return platform::ReadProcessMemory(); }
    int GetProcessorCount() const { return ProcessorCount; }

private:
    /// When a figure was last sampled, and the machine's times at that moment.
    struct TSample {
        std::optional<platform::TClock::time_point> Taken;
        platform::TSystemTimes System;

        bool IsDue() const;
    };

    TProcessUsage GetLastProcessUsage() const;

    const int ProcessorCount = platform::ProcessorCount();

    std::mutex SampleMutex;  // held by the one caller that samples; only tried
    TSample ProcessSample;   // guarded by SampleMutex
    TSample SystemSample;    // guarded by SampleMutex

    // The last figures, written only under SampleMutex.
    std::atomic<int> ProcessPercent{Unknown};
    std::atomic<platform::TCpuTime> ProcessKernelTime{};
    std::atomic<platform::TCpuTime> ProcessUserTime{};
    std::atomic<int> SystemPercent{Unknown};
};

}  // namespace orvan
