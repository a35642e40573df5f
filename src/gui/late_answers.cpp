#include "gui/late_answers.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include "base/text/xstream.h"
#include "gui/call.h"
#include "net/http/http_incoming.h"
#include "net/web/web_server.h"

namespace orvan {

TLateAnswers::TLateAnswers(TWebServer& server, TLogger log) : Server(server), Log(std::move(log)) {
    Deadlines.Create();
}

TLateAnswers::~TLateAnswers() = default;

TLateAnswers::TTicket TLateAnswers::Defer(TGUIRawCall& call, platform::TTimeout limit, THttpOutgoingResponse overdue,
                                          TSocket peer) {
    // Written here, before anyone has the ticket, so that the answer cannot overtake it. The connection stays open for
    // the answer even when the request said "Connection: close": "100 Continue" is no answer, and a page that asked
    // would wait for nothing. It closes once the answer is out.
    Server.WriteHttp(call.Socket, THttpOutgoingResponse(THttpStatus::Continue));
    Server.HoldOpen(call.Socket);
    call.Response.Clear();
    TWaiting waiting{.Socket = Server.Hold(call.Socket),
                     .After = call.Request.IsConnectionClose() ? TAfterSend::Close : TAfterSend::KeepOpen,
                     .Deadline = platform::TClock::now() + platform::LongWait(limit),
                     .Overdue = std::move(overdue),
                     .Peer = peer,
                     .Url = call.Request.GetUrl()};

    TTicket ticket = 0;
    {
        std::lock_guard lock(Mutex);
        do
            LastTicket = LastTicket % (FirstSessionSerial - 1) + 1;
        while (Waiting.contains(LastTicket));
        ticket = LastTicket;
        if (waiting.Socket)
            Waiting.emplace(ticket, std::move(waiting));
    }
    Deadlines.Notify();
    return ticket;
}

bool TLateAnswers::IsWaiting(TTicket ticket) const {
    std::lock_guard lock(Mutex);
    return Waiting.contains(ticket);
}

void TLateAnswers::Answer(TTicket ticket, const THttpOutgoingResponse& response) {
    if (const auto waiting = Take(ticket))
        Send(*waiting, response);
}

void TLateAnswers::Abandon(TTicket ticket) {
    if (const auto waiting = Take(ticket))
        Server.CloseSocket(*waiting->Socket);
}

void TLateAnswers::GiveUp(TSocket peer) {
    if (peer == InvalidSocket)
        return;
    std::vector<TWaiting> given;
    {
        std::lock_guard lock(Mutex);
        for (auto entry = Waiting.begin(); entry != Waiting.end();) {
            if (entry->second.Peer == peer) {
                given.push_back(std::move(entry->second));
                entry = Waiting.erase(entry);
            } else {
                ++entry;
            }
        }
    }
    for (const TWaiting& waiting : given)
        SendOverdue(waiting, "the link that was to answer has dropped");
}

bool TLateAnswers::GiveEarly(TSocket socket) {
    std::optional<TWaiting> given;
    {
        std::lock_guard lock(Mutex);
        const auto entry =
            std::ranges::find_if(Waiting, [socket](const auto& each) { return *each.second.Socket == socket; });
        if (entry == Waiting.end())
            return false;
        given = std::move(entry->second);
        Waiting.erase(entry);
    }
    given->After = TAfterSend::Close;
    SendOverdue(*given, "given up early, to make room for other clients");
    return true;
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

std::optional<platform::TClock::time_point> TLateAnswers::AnswerOverdue() {
    std::vector<TWaiting> overdue;
    std::optional<platform::TClock::time_point> next;
    {
        const auto now = platform::TClock::now();
        std::lock_guard lock(Mutex);
        for (auto entry = Waiting.begin(); entry != Waiting.end();) {
            if (entry->second.Deadline <= now) {
                overdue.push_back(std::move(entry->second));
                entry = Waiting.erase(entry);
                continue;
            }
            if (!next || entry->second.Deadline < *next)
                next = entry->second.Deadline;
            ++entry;
        }
    }
    for (const TWaiting& waiting : overdue)
        SendOverdue(waiting, "no answer in time");
    return next;
}

void TLateAnswers::Send(const TWaiting& waiting, const THttpOutgoingResponse& response) {
    Server.WriteHttp(*waiting.Socket, response, waiting.After);
    Server.AwaitRequest(*waiting.Socket);
}

void TLateAnswers::SendOverdue(const TWaiting& waiting, std::string_view reason) {
    Log(Concat(waiting.Url, ": ", reason, ", answered ", static_cast<int>(waiting.Overdue.GetStatus())));
    Send(waiting, waiting.Overdue);
}

void TLateAnswers::TDeadlines::Execute() {
    platform::TTimeout wait = platform::Infinite;
    while (platform::WaitAny({&GetTerminateEvent(), &Changed}, wait) != 0u) {
        const auto next = Owner.AnswerOverdue();
        wait = next ? platform::TimeUntil(*next) : platform::Infinite;
    }
}

}  // namespace orvan
