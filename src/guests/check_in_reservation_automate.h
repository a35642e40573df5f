#pragma once

#include "guests/request_automate.h"

namespace orvan {

/// Has the PMS check a reservation in, unless the guest is in house already.
class TCheckInReservationAutomate final : public TRequestAutomate {
public:
    explicit TCheckInReservationAutomate(TDispatcher& dispatcher);

private:
    void Begin() override;
    void OnUnexpectedAnswer() override { FinishOnFault(); }
};

}  // namespace orvan
