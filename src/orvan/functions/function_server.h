#pragma once

#include "base/log/reported_once.h"
#include "engine/automate/dispatcher_automate.h"
#include "orvan/functions/reservation_search.h"

namespace orvan {

class TInterface;
struct TCaller;
struct TPosReceipt;

/// The function server: automate 1 of socket-server mode. It answers the tills' requests one at a time, in the order
/// of their arrival, and never waits for the PMS. It reads its settings when it is built.
class TProjectDispatcherAutomate final : public TDispatcherAutomate {
public:
    TProjectDispatcherAutomate(TDispatcher& dispatcher, TInterface& interface);

private:
    struct TRequest;
    enum class TBooking { Stored, Duplicate, Failed };

    void InitStates() override;
    void HandlePackets() override;
    void HandleDeviceMessage() override;
    void Process() override;
    void OnAbort() override;
    void OnTransmitted() override { OnAbort(); }

    void HandlePacket(const TPacketData& packet);

    // Each of these answers the request, passes it on, or throws a TRefusal.

    void RefuseAsNoFunction(const TRequest& request);
    void BookInvoice(const TRequest& request);
    template <TReservationSearch::TReservations (TReservationSearch::*Find)(const XXML&) const>
    void FindReservations(const TRequest& request);
    void SearchProfiles(const TRequest& request);

    /// The parsed and checked body; `syntaxError` is the text for one that is no XML.
    XXML ReadBody(const TRequest& request, std::string_view syntaxError) const;
    TBooking CheckAndBook(const TRequest& request);
    TBooking BookOnce(const TCaller& caller, const TPosReceipt& receipt);

    TInterface& Interface;
    const bool VoucherReopen;
    const TReservationSearch Search;
    /// Flags that do not read, and tables that cannot be read.
    TReportedOnce ReportedAmounts;
};

}  // namespace orvan
