#pragma once

#include "postings/call_calculation.h"
#include "postings/posting_automate.h"

namespace orvan {

/// Charges a telephone call. One that belongs to no guest goes out on reservation 0.
class TPbxPostingAutomate final : public TPostingAutomate {
public:
    TPbxPostingAutomate(TDispatcher& dispatcher, int automateClass);

private:
    void InitStates() override;
    void StartPosting() override;
    void SendCharge(bool wrongGuest) override;
    void HandleNoReservation(bool wrongGuest) override { SendCharge(wrongGuest); }
    bool HandleRefusal(TPostingResult result) override;

    /// Sets `Source` and `Price` from the first source that has a charge; false when none has. A tariff that cannot be
    /// read ends the search too: the later sources would give another price.
    bool FindCharge(const TCallCalculation& calculation);
    /// The call waits until its tariff can be read, and every later one of its queue behind it.
    void WaitForTariff();
    void AddCallTime();
    /// False when the caller's extension cannot be read: the posting waits.
    bool AddCaller();
    void AddCharge();
    TPostingTexts ExpandTexts() const;
    xstring GetShownNumber() const;

    // As found when the message last started.
    TCallSettings Settings;
    TChargeSource Source = TChargeSource::None;
    TCallCharge Price;  ///< Without zones unless it was calculated.
    int Taa = 0;
    /// The message whose unreadable tariff has been reported, once and not at every try.
    uint32_t TariffReportedRef = 0;
};

}  // namespace orvan
