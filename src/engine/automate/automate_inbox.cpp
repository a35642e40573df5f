/*
 * Passes calls from other threads to the automate's own in posting order, while a phase that only
 * rises, from Open through Retired to Closed, decides which calls still enter.
 */
#include "engine/automate/automate_inbox.h"

#include <algorithm>

namespace orvan {

void TAutomateInbox::Post(TCall call) {
    PostBefore(TPhase::Closed, std::move(call));
}

bool TAutomateInbox::PostWork(TCall call) {
    return PostBefore(TPhase::Retired, std::move(call));
}

bool TAutomateInbox::PostBefore(TPhase limit, TCall call) {
    std::unique_lock lock(Mutex);
    // Once the phase is Retired, Post still gets through (Retired < Closed) but PostWork does not.
    if (Phase >= limit)
        return false;
    Calls.push_back(std::move(call));
    lock.unlock();  // the automate needs it as soon as it wakes
    Filled.Set();
    return true;
}

TAutomateInbox::TCall TAutomateInbox::Take() {
    std::lock_guard lock(Mutex);
    // May stay empty even after a wake-up: a sender sets the event after unlocking, when its call
    // may already be taken.
    TCall call;
    if (!Calls.empty()) {
        call = std::move(Calls.front());
        Calls.pop_front();
    }
    if (Calls.empty())
        Filled.Reset();
    return call;
}

void TAutomateInbox::Retire() {
    std::lock_guard lock(Mutex);
    // Keeps Closed from falling back to Retired.
    Phase = std::max(Phase, TPhase::Retired);
}

bool TAutomateInbox::RetireIfEmpty() {
    std::lock_guard lock(Mutex);
    if (!Calls.empty())
        return false;
    Phase = std::max(Phase, TPhase::Retired);
    return true;
}

bool TAutomateInbox::IsRetired() const {
    std::lock_guard lock(Mutex);
    return Phase != TPhase::Open;
}

void TAutomateInbox::Close() {
    NextRequest();
    std::lock_guard lock(Mutex);
    Phase = TPhase::Closed;
    Calls.clear();
    Filled.Reset();
}

}  // namespace orvan
