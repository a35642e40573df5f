#pragma once

#include "postings/sales_posting_automate.h"

namespace orvan {

/// Charges one amount to a guest, on the PMS article that is mapped to the outlet.
class TSimplePostingAutomate final : public TSalesPostingAutomate {
public:
    TSimplePostingAutomate(TDispatcher& dispatcher, int automateClass);

private:
    void InitStates() override;
    void StartSale() override;
    void SendCharge(bool wrongGuest) override;
    bool HandleRefusal(TPostingResult result) override;

    int Taa = 0;
};

}  // namespace orvan
