#pragma once

#include <cstddef>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "platform/clock.h"

namespace orvan::platform {

/// A flag that threads can wait for. Thread-safe; it must outlive its waiters.
class TEvent {
public:
    enum class TReset {
        Manual,  ///< Stays set until `Reset`, and releases every waiter.
        Auto,    ///< Releases one waiter, and is reset by that.
    };

    explicit TEvent(TReset reset = TReset::Manual, bool set = false) : Mode(reset), Signalled(set) {}

    /// Threads that wait at this moment are released even when a `Reset` follows at once.
    void Set();
    void Reset();

    /// Looks without waiting, and without resetting an auto-reset event.
    bool IsSet() const;

    /// False when the timeout expired first.
    bool Wait(TTimeout timeout = Infinite);

private:
    class TWaiter;
    struct TSubscription {
        TWaiter* Waiter;
        size_t Index;
    };

    friend std::optional<size_t> WaitAny(std::span<TEvent* const> events, TTimeout timeout);

    bool TryTake();
    void Subscribe(TWaiter& waiter, size_t index);
    void Unsubscribe(const TWaiter& waiter);

    const TReset Mode;
    mutable std::mutex Mutex;
    bool Signalled;                            // guarded by Mutex
    std::vector<TSubscription> Subscriptions;  // guarded by Mutex
};

/// The index of an event that is set, the lowest when there are several; nothing when the timeout expired first.
std::optional<size_t> WaitAny(std::span<TEvent* const> events, TTimeout timeout = Infinite);
std::optional<size_t> WaitAny(std::initializer_list<TEvent*> events, TTimeout timeout = Infinite);

/// Waits until all of these manual-reset events are found set in one pass. False when the timeout expired first.
bool WaitAll(std::span<TEvent* const> events, TTimeout timeout = Infinite);
bool WaitAll(std::initializer_list<TEvent*> events, TTimeout timeout = Infinite);

}  // namespace orvan::platform
