#include "guests/automates.h"

#include "engine/dispatch/dispatcher.h"
#include "guests/check_in_reservation_automate.h"
#include "guests/guest_details_automates.h"
#include "guests/guest_invoice_automate.h"
#include "guests/guest_key_automates.h"
#include "guests/guest_message_automates.h"
#include "guests/inhouse_check_automate.h"
#include "guests/kiv_error_message_automate.h"
#include "guests/room_status_automates.h"
#include "guests/search_profiles_automate.h"
#include "guests/wakeup_automates.h"

namespace orvan {

void RegisterGuestAutomates(TDispatcher& dispatcher) {
    dispatcher.RegisterFactory<TInhouseCheckAutomate>(TAutomateNumber::InhouseCheck);
    dispatcher.RegisterFactory<TKivErrorMessageAutomate>(TAutomateNumber::KivErrorMessage);
    dispatcher.RegisterFactory<TGetCheckInStatusAutomate>(TAutomateNumber::GetCheckInStatus);
    dispatcher.RegisterFactory<TGetGuestDetailsAutomate>(TAutomateNumber::GetGuestDetails);
    dispatcher.RegisterFactory<TGetExtensionsAutomate>(TAutomateNumber::GetExtensions);
    dispatcher.RegisterFactory<TGetGuestWakeupAutomate>(TAutomateNumber::GetGuestWakeup);
    dispatcher.RegisterFactory<TGetGuestMessageAutomate>(TAutomateNumber::GetGuestMessage);
    dispatcher.RegisterFactory<TDeliverGuestcardsAutomate>(TAutomateNumber::DeliverGuestcards);
    dispatcher.RegisterFactory<TCheckInReservationAutomate>(TAutomateNumber::CheckInReservation);
    dispatcher.RegisterFactory<TChangeGuestDetailsAutomate>(TAutomateNumber::ChangeGuestDetails);
    dispatcher.RegisterFactory<TGetGuestInvoiceAutomate>(TAutomateNumber::GetGuestInvoice);
    dispatcher.RegisterFactory<TGuestMessageMarkReadAutomate>(TAutomateNumber::GuestMessageMarkRead);
    dispatcher.RegisterFactory<TChangeVoiceMailBoxAutomate>(TAutomateNumber::ChangeVoiceMailBox);
    dispatcher.RegisterFactory<TChangeRoomStatusAutomate>(TAutomateNumber::ChangeRoomStatus);
    dispatcher.RegisterFactory<TWakeupAutomate>(TAutomateNumber::Wakeup);
    dispatcher.RegisterFactory<TRoomStatusCheckAutomate>(TAutomateNumber::RoomStatusCheck);
    dispatcher.RegisterFactory<TSearchProfilesAutomate>(TAutomateNumber::SearchProfiles);
    dispatcher.RegisterFactory<TChangeGuestKeyAutomate>(TAutomateNumber::ChangeGuestKey);
}

}  // namespace orvan
