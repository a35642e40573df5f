#pragma once

#include <mutex>

#include "platform/clock.h"

namespace orvan::platform {

/// A lock that its holder may take again. It works with std::lock_guard and std::unique_lock.
class TRecursiveLock {
public:
    void lock() { Mutex.lock(); }
    void unlock() { Mutex.unlock(); }
    bool try_lock() { return Mutex.try_lock(); }

    /// Tries again and again for `limit`. It never blocks on the lock, so it may be used against the lock order.
    bool try_lock_for(TTimeout limit);

private:
    std::recursive_mutex Mutex;
};

}  // namespace orvan::platform
