#include "gui/late_answers.h"

#include "gui/call.h"
#include "net/http/http_incoming.h"
#include "net/http/http_outgoing.h"
#include "net/web/web_server.h"

namespace orvan {

TLateAnswers::TTicket TLateAnswers::Defer(TGUIRawCall& call) {
    // Written here, before anyone has the ticket, so that the answer cannot overtake it.
    Server.WriteHttp(call.Socket, THttpOutgoingResponse(THttpStatus::Continue));
    Server.HoldOpen(call.Socket);
    call.Response.Clear();
    TWaiting waiting{Server.Hold(call.Socket),
                     call.Request.IsConnectionClose() ? TAfterSend::Close : TAfterSend::KeepOpen};

    std::lock_guard lock(Mutex);
    do
        LastTicket = LastTicket % (FirstSessionSerial - 1) + 1;
    while (Waiting.contains(LastTicket));
    if (waiting.Socket)
        Waiting.emplace(LastTicket, std::move(waiting));
    return LastTicket;
}

void TLateAnswers::Answer(TTicket ticket, const THttpOutgoingResponse& response) {
    if (const auto waiting = Take(ticket)) {
        Server.WriteHttp(*waiting->Socket, response, waiting->After);
        Server.AwaitRequest(*waiting->Socket);
    }
}

void TLateAnswers::Abandon(TTicket ticket) {
    if (const auto waiting = Take(ticket))
        Server.CloseSocket(*waiting->Socket);
}

void TLateAnswers::Forget(TSocket socket) {
    std::lock_guard lock(Mutex);
    std::erase_if(Waiting, [socket](const auto& entry) { return *entry.second.Socket == socket; });
}

void TLateAnswers::Clear() {
    std::lock_guard lock(Mutex);
    Waiting.clear();
}

std::optional<TLateAnswers::TWaiting> TLateAnswers::Take(TTicket ticket) {
    std::lock_guard lock(Mutex);
    auto entry = Waiting.extract(ticket);
    return entry ? std::optional(std::move(entry.mapped())) : std::nullopt;
}

}  // namespace orvan
