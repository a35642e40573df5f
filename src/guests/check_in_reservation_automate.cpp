#include "guests/check_in_reservation_automate.h"

#include "base/text/xstream.h"
#include "db/sql_inhouse_state.h"
#include "engine/context.h"

namespace orvan {
namespace {

constexpr TPmsQuestion CheckIn{"ReservationCheckin", "Checkin reservation sent", "ReservationCheckin"};

}  // namespace

TCheckInReservationAutomate::TCheckInReservationAutomate(TDispatcher& dispatcher)
    : TRequestAutomate(dispatcher, TAutomateNumber::CheckInReservation, {TMessageKind::CheckInReservation}, {CheckIn}) {
}

void TCheckInReservationAutomate::Begin() {
    if (ResNo() == 0 || !Instance.VantorVersionAtLeast(19, 702))
        return SetIdle();

    const auto inHouse = Inhouse.IsGuestInHouse(Client(), ResNo());
    if (!inHouse)
        return RetryAfterFailedRead("the guest", inHouse.Status());
    if (*inHouse)
        Log(Concat("resno: ", static_cast<uint32_t>(ResNo()), " already checked in"), TLevel::Routine);
    AskIf(!*inHouse, CheckIn, {ResNoField()});
}

}  // namespace orvan
