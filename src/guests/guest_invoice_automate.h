#pragma once

#include "guests/request_automate.h"

namespace orvan {

/// Fetches a guest's bill and stores its lines in place of the former ones.
class TGetGuestInvoiceAutomate final : public TRequestAutomate {
public:
    explicit TGetGuestInvoiceAutomate(TDispatcher& dispatcher);

private:
    void Begin() override;
    void OnAnswer() override;
    void OnUnexpectedAnswer() override { FinishOnFault(); }

    bool StoreLine(const TXmlNode* entry);

    /// Which of the guest's bills is asked for, from 1. Any other number leaves the choice to the PMS.
    const uint32_t InvoiceSelector;
};

}  // namespace orvan
