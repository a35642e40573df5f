#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

#include "platform/event.h"

namespace orvan {

class TAutomate;

/// All that other threads hand to an automate, in order, as calls for its own thread. Senders share the inbox and not
/// the automate, so none of them waits for a handler or finds the automate gone. Thread-safe; its lock is a leaf.
class TAutomateInbox {
public:
    using TCall = std::function<void(TAutomate&)>;

    /// Queues something that belongs to the work in hand. Dropped once the automate has ended.
    void Post(TCall call);
    /// Queues new work. False once the automate was asked to end.
    bool PostWork(TCall call);

    /// The oldest call; an empty function when there is none.
    TCall Take();
    /// Set while a call waits.
    platform::TEvent& GetEvent() { return Filled; }

    /// Refuses new work from now on.
    void Retire();
    /// The same, but only if no call waits.
    bool RetireIfEmpty();
    bool IsRetired() const;
    /// Drops the waiting calls and all later ones, and lets the last ticket lapse.
    void Close();

    /// Lets the present ticket lapse, and returns the number of the next.
    uint64_t NextRequest() { return ++Request; }
    uint64_t GetRequest() const { return Request; }
    void NoteLeaving(uint64_t request) { Leaving = request; }
    /// A request under the present ticket may have reached the PMS, and its reply has not been taken.
    bool IsRequestOut() const {
        const uint64_t leaving = Leaving;
        return leaving != 0 && leaving == Request;
    }

private:
    enum class TPhase { Open, Retired, Closed };

    bool PostBefore(TPhase limit, TCall call);

    std::atomic<uint64_t> Request{0};
    std::atomic<uint64_t> Leaving{0};  // the ticket of the last request that may have left
    mutable std::mutex Mutex;
    platform::TEvent Filled;      // reset under Mutex, and set after each push
    std::deque<TCall> Calls;      // guarded by Mutex
    TPhase Phase = TPhase::Open;  // guarded by Mutex
};

}  // namespace orvan
