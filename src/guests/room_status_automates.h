#pragma once

#include "guests/request_automate.h"

namespace orvan {

/// Reports the status of a room (RM) or an extension (EX) to the PMS: housekeeping (ST), occupancy (OC) and maid (UN).
class TChangeRoomStatusAutomate final : public TRequestAutomate {
public:
    explicit TChangeRoomStatusAutomate(TDispatcher& dispatcher);

private:
    void Begin() override;
};

/// Fetches the status of all rooms of a hotel, and hands each to the dispatcher.
class TRoomStatusCheckAutomate final : public TRequestAutomate {
public:
    explicit TRoomStatusCheckAutomate(TDispatcher& dispatcher);

private:
    void Begin() override;
    void OnAnswer() override;
    void OnTrigger(bool periodic) override;
};

}  // namespace orvan
