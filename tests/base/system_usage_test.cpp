#include "base/time/system_usage.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/thread.h"
#include "support/eventually.h"

namespace orvan {
namespace {

TEST(SystemUsage, SeesABusyProcessHoweverOftenTheMachineIsAskedFor) {
    TSystemUsage usage;
    const auto before = usage.GetProcessCpuUsage().Times;
    const std::jthread load([](const std::stop_token& stop) {
        while (!stop.stop_requested()) {
        }
    });

    EXPECT_TRUE(test::Eventually([&] {
        EXPECT_NE(usage.GetSystemCpuUsage(), TSystemUsage::Unknown);
        const auto process = usage.GetProcessCpuUsage();
        return process.Percent != TSystemUsage::Unknown && process.Times.Total() > before.Total() + 50ms;
    }));
    EXPECT_GE(usage.GetProcessorCount(), 1);

    const auto memory = usage.GetProcessMemory();
    ASSERT_TRUE(memory);
    EXPECT_GT(memory->WorkingSetSize, 1'000'000U);
    EXPECT_GE(memory->PeakWorkingSetSize, memory->WorkingSetSize);
}

TEST(SystemUsage, ReadsTheFiguresOfAThreadWhateverItsName) {
    std::jthread([] {
        platform::SetCurrentThreadName("a) 1 (b");
        const auto read = [] { return platform::ReadThreadFigures(platform::CurrentThreadId()).value(); };
        EXPECT_LT(std::chrono::abs(std::chrono::system_clock::now() - read().Creation), 1min);
        for (const auto deadline = platform::TClock::now() + 1min; read().Times.Total() == 0s;)
            ASSERT_LT(platform::TClock::now(), deadline);
    }).join();
    EXPECT_FALSE(platform::ReadThreadFigures(0));
}

}  // namespace
}  // namespace orvan
