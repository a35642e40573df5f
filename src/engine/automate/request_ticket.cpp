/*
 * Brings the outcome of a request back to its automate as a posted call, which compares the
 * ticket's number with the inbox's present one and does nothing if they differ.
 */
#include "engine/automate/request_ticket.h"

#include "base/xml/xsoap.h"
#include "engine/automate/automate.h"

namespace orvan {

bool TRequestTicket::IsCurrent() const {
    return Inbox->GetRequest() == Request;
}

void TRequestTicket::NoteLeaving() const {
    // Needs no clearing, since IsRequestOut ignores this number once the present one has moved on.
    Inbox->NoteLeaving(Request);
}

// Tickets lapse on the automate's thread, so only there is the test final.

void TRequestTicket::AssignResponse(const XSOAP& reply) const {
    Inbox->Post([request = Request, reply](TAutomate& automate) {
        if (automate.Inbox->GetRequest() == request)
            automate.TakeResponse(reply);
    });
}

void TRequestTicket::Trigger(platform::TTimeout pause) const {
    Inbox->Post([request = Request, pause](TAutomate& automate) {
        // Defer only sets a deadline, which AbandonRequest clears if another ticket is issued
        // during the pause.
        if (automate.Inbox->GetRequest() == request)
            automate.Defer(TAutomate::TWakeUp::Trigger, pause);
    });
}

void TRequestTicket::Fail(TRequestFailure failure, std::string what) const {
    Inbox->Post([request = Request, failure, what = std::move(what)](TAutomate& automate) {
        if (automate.Inbox->GetRequest() == request)
            automate.TakeFailure(failure, what);
    });
}

}  // namespace orvan
