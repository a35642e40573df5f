#pragma once

#include <map>

#include "engine/automate/automate_ex.h"
#include "model/reservation.h"

namespace orvan {

/// Fetches a hotel's list of guests in house from the PMS and brings the interface's copy into line with it.
class TInhouseCheckAutomate final : public TAutomateEx {
public:
    explicit TInhouseCheckAutomate(TDispatcher& dispatcher);

private:
    void InitStates() override;
    void HandleBufferedMessage() override;
    void HandleDeviceMessage() override;

    bool IsWorthAsking(int client) const;
    void ApplyList();
    xstring FindUnreadableNumber(int client) const;
    bool StoreGuests(int client);
    bool StoreGuest(int station, const TReservation& guest, const TXmlNode* entry, bool withFlags);
    void Finish(TIdleReason reason);

    /// Lets the PMS leave the guests' flags out of a list.
    const bool AllowFlagSuppression;
    std::map<int, platform::TClock::time_point> LastInhouseResponse;  // by client
};

}  // namespace orvan
