/*
 * Takes a lock within a time limit by trying, then sleeping for growing pauses.
 */
#include "platform/lock.h"

#include <algorithm>
#include <thread>

namespace orvan::platform {

bool TRecursiveLock::try_lock_for(TTimeout limit) {
    constexpr std::chrono::microseconds LongestPause = 5ms;
    const auto deadline = TClock::now() + limit;
    // The pauses run 50, 100, 200 and so on to 3200 µs, then stay at 5000. Even a zero limit gets
    // one try.
    for (auto pause = 50us; !try_lock(); pause = std::min(pause * 2, LongestPause)) {
        if (TClock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(pause);
    }
    return true;
}

}  // namespace orvan::platform
