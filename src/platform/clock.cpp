/*
 * Turns deadlines into timeouts, and shortens long delays by one divisor for the whole process,
 * which is 1 until it is set.
 */
#include "platform/clock.h"

#include <algorithm>
#include <atomic>
#include <thread>

#include "platform/thread.h"

namespace orvan::platform {
namespace {

std::atomic<int> LongWaitDivisor{1};

}  // namespace

TTimeout TimeUntil(TClock::time_point deadline) {
    const auto now = TClock::now();
    return deadline > now ? std::chrono::ceil<TTimeout>(deadline - now) : 0ms;
}

void Sleep(TTimeout duration) {
    std::this_thread::sleep_for(duration);
    ParkIfSuspended();
}

TTimeout LongWait(TTimeout duration) {
    // With a divisor of 10, 5 s become 500 ms, while 900 ms stay as they are.
    return duration < 1s ? duration : duration / LongWaitDivisor.load(std::memory_order_relaxed);
}

void SetLongWaitDivisor(int divisor) {
    // The lower bound also keeps LongWait from dividing by zero.
    LongWaitDivisor = std::clamp(divisor, 1, 1000);
}

}  // namespace orvan::platform
