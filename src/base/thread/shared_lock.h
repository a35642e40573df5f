#pragma once

#include <mutex>

#include "platform/lock.h"

namespace orvan {

/// Gives an object its own recursive lock, as a base class or as a member. A const object can be locked too.
class TSharedLock {
private:
    friend class scope_lock;
    friend class try_scope_lock;

    mutable platform::TRecursiveLock Section;
};

/// Holds a lock until the end of the block.
class [[nodiscard]] scope_lock {
public:
    explicit scope_lock(const TSharedLock& lock) : Guard(lock.Section) {}

private:
    std::lock_guard<platform::TRecursiveLock> Guard;
};

/// Tries a lock, once or for a limited time, and holds it until the end of the block if it got it:
///
///     if (try_scope_lock lock{gui, 500ms})
class [[nodiscard]] try_scope_lock {
public:
    explicit try_scope_lock(const TSharedLock& lock, platform::TTimeout limit = 0ms) : Guard(lock.Section, limit) {}

    explicit operator bool() const { return Guard.owns_lock(); }

private:
    std::unique_lock<platform::TRecursiveLock> Guard;
};

}  // namespace orvan
