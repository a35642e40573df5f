#pragma once

#include "guests/request_automate.h"

namespace orvan {

/// Has the PMS issue a key for a room (RM) until a time (DP), or withdraw the guest's keys. It asks only once.
class TChangeGuestKeyAutomate final : public TRequestAutomate {
public:
    explicit TChangeGuestKeyAutomate(TDispatcher& dispatcher);

private:
    void Begin() override;
    void OnAnswer() override;
};

/// Carries the change of a key card (GC) through the PMS to the station that drives the locks, unless that is this
/// one, and then has it passed on to the tills.
class TDeliverGuestcardsAutomate final : public TRequestAutomate {
public:
    explicit TDeliverGuestcardsAutomate(TDispatcher& dispatcher);

private:
    void InitStates() override;
    void Begin() override;
    void OnAnswer() override;
    void OnTimeout() override;

    void Deliver(int station);
    void StoreTan();
    /// Queues the card's change, unless the message says otherwise, and finishes the message in the same commit.
    void ConcludeWithGuestcardChange();
};

}  // namespace orvan
