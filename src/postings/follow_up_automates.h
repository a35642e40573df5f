#pragma once

#include "engine/automate/automate_ex.h"

namespace orvan {

class TPosPosting;

// The requests that follow the last posting of a group. Any answer ends the message, a fault too.

/// Checks out the reservation that was created for a debitor's postings.
class TCheckoutReservationAutomate final : public TAutomateEx {
public:
    explicit TCheckoutReservationAutomate(TDispatcher& dispatcher);

private:
    void InitStates() override;
    void HandleBufferedMessage() override;
};

/// Has the PMS adjust the accounting amount of a receipt.
class TAccountingAmountAdjustingAutomate final : public TAutomateEx {
public:
    explicit TAccountingAmountAdjustingAutomate(TDispatcher& dispatcher);

private:
    void InitStates() override;
    void HandleBufferedMessage() override;

    const TPosPosting& Engine;
};

/// Has the PMS show the postings of a receipt as one line of the bill.
class TPackageCreationAutomate final : public TAutomateEx {
public:
    explicit TPackageCreationAutomate(TDispatcher& dispatcher);

private:
    void InitStates() override;
    void HandleBufferedMessage() override;
};

}  // namespace orvan
