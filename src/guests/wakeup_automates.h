#pragma once

#include <optional>

#include "guests/request_automate.h"

namespace orvan {

struct TGuestWakeup;

/// Adds, changes or replaces a wake-up call in the PMS. The command fields are TS (the time, a raw xtime), WN (the
/// PMS's number of the call), TR (tries), NT (note), CP (completed) and SC (success).
class TWakeupAutomate final : public TRequestAutomate {
public:
    explicit TWakeupAutomate(TDispatcher& dispatcher);

private:
    void Begin() override;
    void HandleDeviceMessage() override;
    void OnAnswer() override;

    void Add();
    void Change();
    void Replace();
    bool StoreWakeNumber(int number);
    bool AnnounceAgain();
    xtime GetWakeUpTime() const { return xtime(BufferedCommand.GetInt64("TS")); }
};

/// The last step of the enquiry chain: fetches and stores the guest's next wake-up call, and has the change of the
/// guest passed on to the tills.
class TGetGuestWakeupAutomate final : public TRequestAutomate {
public:
    explicit TGetGuestWakeupAutomate(TDispatcher& dispatcher);

private:
    void Begin() override;
    void OnAnswer() override;
    void OnUnexpectedAnswer() override;

    bool StoreReportedCall();
    /// Nothing when the guest's call cannot be read.
    std::optional<bool> IsStillDue(const xtime& time) const;
    [[nodiscard]] bool CloseCall(int number, std::string_view reason);
    /// Concludes the message with `store` and the follow-ups of the chain.
    void CompleteEnquiry(const std::function<bool()>& store = {});
    [[nodiscard]] bool QueueAuthorizationSwitch();
};

}  // namespace orvan
