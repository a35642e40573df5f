#include <gmock/gmock.h>

#include <csignal>
#include <functional>
#include <set>
#include <thread>

#include "base/exception.h"
#include "base/thread/callbacks.h"
#include "base/thread/xthread.h"
#include "support/eventually.h"

namespace orvan {
namespace {

using test::Eventually;
using testing::ElementsAre;
using testing::MatchesRegex;

class TWorker final : public XThread {
public:
    explicit TWorker(std::function<void(TWorker&)> body) : XThread("TWorker"), Body(std::move(body)) {}
    ~TWorker() override { Terminate(platform::Infinite); }

    std::vector<std::string> Hooks;

private:
    void Execute() override { Body(*this); }
    void OnException(const std::string& text) override { Hooks.push_back(text); }
    void OnSignal(int, const std::string& text) override {
        // The watchdog is started from here, so that must work.
        if (TWorker([](TWorker&) {}).Create())
            Hooks.push_back(text);
    }

    std::function<void(TWorker&)> Body;
};

bool IsListed(const XThread& thread) {
    const auto list = XThread::GetThreadList();
    return std::ranges::find(list, thread.GetThreadId(), &TThreadInfo::Id) != list.end();
}

TEST(Thread, AnExceptionReachesTheHooksBeforeTheThreadCountsAsEnded) {
    TWorker worker([](TWorker&) { throw TMyException("abc", "src/f", 12, "Run"); });
    ASSERT_TRUE(worker.Create());
    ASSERT_TRUE(worker.GetTerminatedEvent().Wait(test::Patience));
    // Whoever reports the end of the thread must be able to say what ended it.
    EXPECT_THAT(worker.Hooks, ElementsAre("abc File: src/f Line: 12 Function: Run",
                                          MatchesRegex("thread 0x[0-9A-F]+ detected 'abnormal termination' "
                                                       "\\(abc File: src/f Line: 12 Function: Run\\)")));
    EXPECT_EQ(worker.GetThreadState(), TThreadState::Failed);
    EXPECT_FALSE(IsListed(worker));
    EXPECT_FALSE(worker.Create());
}

TEST(Thread, ASuspendedThreadParksUntilItIsResumedOrTerminated) {
    std::atomic<int> passes = 0;
    TWorker worker([&](TWorker& self) {
        while (!self.GetTerminateEvent().Wait(1ms))
            ++passes;
    });
    ASSERT_TRUE(worker.Create());
    XThread::SuspendById(worker.GetThreadId());
    const int parkedAt = passes;
    EXPECT_FALSE(worker.GetTerminatedEvent().Wait(50ms));
    EXPECT_LE(passes, parkedAt + 1);

    XThread::ResumeById(worker.GetThreadId());
    EXPECT_TRUE(Eventually([&] { return passes > parkedAt + 1; }));

    XThread::SuspendById(worker.GetThreadId());
    EXPECT_TRUE(worker.Terminate(test::Patience));
    EXPECT_EQ(worker.GetThreadState(), TThreadState::Ended);
    EXPECT_TRUE(IsListed(worker));
}

TEST(Thread, TerminateSaysWhenTheThreadIsStillRunning) {
    platform::TEvent release;
    TWorker worker([&](TWorker&) { release.Wait(); });
    EXPECT_TRUE(worker.Terminate(0ms));
    ASSERT_TRUE(worker.Create());
    EXPECT_FALSE(worker.Terminate(0ms));
    EXPECT_TRUE(worker.Terminate(test::Patience, &release));
}

void ExhaustStack(const volatile char* above) {
    volatile char frame[2048];
    frame[0] = *above;
    if (frame[0] != 0)
        ExhaustStack(frame);
}

TEST(ThreadDeathTest, AFaultNamesItsThreadAndEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto crash = [](void (*fault)(TWorker&)) {
        std::signal(SIGSEGV, SIG_DFL);  // a sanitizer would keep its own handler
        TWorker(fault).Create();
    };
    const char* const line = "thread 0x[0-9A-F]+ detected 'illegal storage access' TWorker";
    EXPECT_EXIT(crash([](TWorker&) { std::raise(SIGSEGV); }), testing::KilledBySignal(SIGSEGV), line);
    EXPECT_EXIT(crash([](TWorker&) { ExhaustStack("x"); }), testing::KilledBySignal(SIGSEGV), line);
}

TEST(Callbacks, TokensSkipZeroAndMinusOne) {
    TToken tokens(0xFFFFFFFD);
    EXPECT_EQ(tokens.Next(), 0xFFFFFFFEu);
    EXPECT_EQ(tokens.Next(), 1u);
}

TEST(Callbacks, ThreadsNeverShareAToken) {
    constexpr int Threads = 8, Draws = 20'000;
    // Starting close to the end, the threads also draw across the wrap.
    TToken tokens(0xFFFFFFFE - Threads * Draws / 2);
    std::vector<std::vector<uint32_t>> drawn(Threads);
    {
        std::vector<std::jthread> threads;
        for (auto& mine : drawn) {
            threads.emplace_back([&] {
                for (int draw = 0; draw < Draws; ++draw)
                    mine.push_back(tokens.Next());
            });
        }
    }
    std::set<uint32_t> unique;
    for (const auto& mine : drawn)
        unique.insert(mine.begin(), mine.end());
    EXPECT_EQ(unique.size(), size_t{Threads} * Draws);
    EXPECT_FALSE(unique.contains(0));
    EXPECT_FALSE(unique.contains(0xFFFFFFFF));
}

TEST(Callbacks, AFailingOrUnregisteringCallbackSparesTheOthers) {
    TMultiCallback<uint16_t, int> callbacks;
    std::vector<int> seen;
    const uint32_t token = callbacks.Register(1, [](int) { throw 1; });
    callbacks.Register(
        2, [&](int) { ADD_FAILURE(); }, token);
    callbacks.Register(
        1, [&](int) { callbacks.Unregister(token); }, token);
    callbacks.Register(1, [&](int value) { seen.push_back(value); });

    EXPECT_TRUE(callbacks.Invoke(1, 7));
    EXPECT_FALSE(callbacks.Invoke(2, 8));
    EXPECT_TRUE(callbacks.Invoke(1, 9));
    EXPECT_THAT(seen, ElementsAre(7, 9));
}

}  // namespace
}  // namespace orvan
