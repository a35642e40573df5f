#include "platform/event.h"

#include <algorithm>
#include <condition_variable>
#include <memory>

#include "platform/thread.h"

namespace orvan::platform {

/// One call of WaitAny. It accepts exactly one event, so that an auto-reset signal is never swallowed.
class TEvent::TWaiter : public std::enable_shared_from_this<TWaiter> {
public:
    /// False when another event came first or the wait is over.
    bool Offer(size_t index) {
        std::lock_guard lock(Mutex);
        if (Closed)
            return false;
        Closed = true;
        Winner = index;
        return true;
    }

    /// Follows an accepted offer.
    void Wake() { Woken.notify_one(); }

    std::optional<size_t> Await(TTimeout timeout) {
        // Beyond this the deadline would overflow the clock.
        constexpr TTimeout Longest = std::chrono::years(100);
        std::unique_lock lock(Mutex);
        const auto closed = [this] { return Closed; };
        if (timeout < 0ms || timeout > Longest)
            Woken.wait(lock, closed);
        else if (timeout > 0ms)
            Woken.wait_for(lock, timeout, closed);
        Closed = true;
        return Winner;
    }

private:
    std::mutex Mutex;
    std::condition_variable Woken;
    bool Closed = false;           // guarded by Mutex
    std::optional<size_t> Winner;  // guarded by Mutex
};

void TEvent::Set() {
    std::vector<std::shared_ptr<TWaiter>> released;
    {
        std::lock_guard lock(Mutex);
        for (const auto& [waiter, index] : Subscriptions) {
            if (!waiter->Offer(index))
                continue;
            released.push_back(waiter->shared_from_this());
            if (Mode == TReset::Auto)
                break;
        }
        if (Mode == TReset::Manual || released.empty())
            Signalled = true;
    }
    // With no lock held, or each would wake only to sleep again on that lock. The event may be gone by now.
    for (const auto& waiter : released)
        waiter->Wake();
}

void TEvent::Reset() {
    std::lock_guard lock(Mutex);
    Signalled = false;
}

bool TEvent::IsSet() const {
    std::lock_guard lock(Mutex);
    return Signalled;
}

bool TEvent::Wait(TTimeout timeout) {
    return WaitAny({this}, timeout).has_value();
}

bool TEvent::TryTake() {
    std::lock_guard lock(Mutex);
    const bool taken = Signalled;
    if (Mode == TReset::Auto)
        Signalled = false;
    return taken;
}

void TEvent::Subscribe(TWaiter& waiter, size_t index) {
    std::lock_guard lock(Mutex);
    if (!Signalled)
        Subscriptions.push_back({&waiter, index});
    else if (waiter.Offer(index) && Mode == TReset::Auto)
        Signalled = false;
}

void TEvent::Unsubscribe(const TWaiter& waiter) {
    std::lock_guard lock(Mutex);
    std::erase_if(Subscriptions, [&](const TSubscription& entry) { return entry.Waiter == &waiter; });
}

std::optional<size_t> WaitAny(std::span<TEvent* const> events, TTimeout timeout) {
    const auto waiter = std::make_shared<TEvent::TWaiter>();
    for (size_t index = 0; index < events.size(); ++index)
        events[index]->Subscribe(*waiter, index);
    const auto winner = waiter->Await(timeout);
    for (TEvent* event : events)
        event->Unsubscribe(*waiter);

    ParkIfSuspended();

    // An event of higher rank may have been set while this thread was waking up. It goes first, unless that would
    // lose the winner's signal.
    if (winner && events[*winner]->IsSet() && events[*winner]->Mode == TEvent::TReset::Manual) {
        for (size_t index = 0; index < *winner; ++index) {
            if (events[index]->TryTake())
                return index;
        }
    }
    return winner;
}

std::optional<size_t> WaitAny(std::initializer_list<TEvent*> events, TTimeout timeout) {
    return WaitAny(std::span(events.begin(), events.size()), timeout);
}

bool WaitAll(std::span<TEvent* const> events, TTimeout timeout) {
    const auto deadline = TClock::now() + timeout;
    while (true) {
        const auto unset = std::ranges::find_if_not(events, &TEvent::IsSet);
        if (unset == events.end())
            return true;
        if (!(*unset)->Wait(timeout < 0ms ? Infinite : TimeUntil(deadline)))
            return false;
    }
}

bool WaitAll(std::initializer_list<TEvent*> events, TTimeout timeout) {
    return WaitAll(std::span(events.begin(), events.size()), timeout);
}

}  // namespace orvan::platform
