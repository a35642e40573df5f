#include "guests/automates.h"

#include "engine/dispatch/dispatcher.h"
#include "guests/inhouse_check_automate.h"
#include "guests/kiv_error_message_automate.h"

namespace orvan {

void RegisterGuestAutomates(TDispatcher& dispatcher) {
    dispatcher.RegisterFactory<TInhouseCheckAutomate>(TAutomateNumber::InhouseCheck);
    dispatcher.RegisterFactory<TKivErrorMessageAutomate>(TAutomateNumber::KivErrorMessage);
}

}  // namespace orvan
