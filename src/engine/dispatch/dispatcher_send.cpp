// The dispatcher and the PMS: requests on their way out, and the mark of a call that has come in.
#include "base/text/xstream.h"
#include "engine/automate/automate.h"
#include "engine/context.h"
#include "engine/dispatch/dispatcher.h"
#include "engine/pms/vantor_client.h"
#include "engine/pms/vantor_communication.h"

namespace orvan {
namespace {

constexpr platform::TTimeout BusyLinkLimit = 450ms;
constexpr platform::TTimeout StartMessagesDelay = 1s;

}  // namespace

bool TDispatcher::SendPacket(int client, const XXML& request, TAutomate* automate) {
    Log(Concat("dispatcher: outgoing packet ", request.Str(TXmlStyle::Document),
               automate ? Concat(" for automate: ", ToText(automate->GetId())) : ""),
        TLevel::Routine);

    TVantorCommunication& link = Instance.GetVantor();
    const int serverId = link.GetEndpoint(client, request.GetRootName()).Client;
    const auto ticket = automate ? std::optional(automate->IssueTicket()) : std::nullopt;
    // Asked after the ticket, which lapses if the message is deleted later.
    if (automate && automate->IsWithdrawn()) {
        Log(Concat("dispatcher: automate: ", ToText(automate->GetId()), " sends nothing, its message was deleted"),
            TLevel::Info);
        return false;
    }
    const uint64_t detections = WaitingAutomates.GetDetections();

    if (link.IsConnected(serverId)) {
        const auto soapClient = ClientLocking ? link.TryFindClient(serverId, BusyLinkLimit) : link.FindClient(serverId);
        if (!soapClient) {
            Log("dispatcher: detected busy vantor communication, delayed action", TLevel::Routine);
            if (ticket) {
                RegisterWaitingAutomate(*ticket, serverId, detections);
                link.RequestStateNotification(serverId);
            }
            return false;
        }
        if (*soapClient && (*soapClient)->SendSoap(request, ticket))
            return true;
    }
    if (ticket)
        RegisterWaitingAutomate(*ticket, serverId, detections);
    return false;
}

void TDispatcher::RegisterWaitingAutomate(const TRequestTicket& ticket, int serverId, uint64_t detections) {
    Log(Concat("dispatcher: register automate: ", ToText(ticket.GetAutomateId()), " for server id: ", serverId,
               " detection"),
        TLevel::Routine);
    WaitingAutomates.Park(ticket, serverId, detections);
}

void TDispatcher::OnServerIdDetected(int serverId) {
    Log(Concat("dispatcher: server id: ", serverId, " detected"), TLevel::Routine);
    for (const TRequestTicket& ticket : WaitingAutomates.Release(serverId)) {
        Log(Concat("dispatcher: notify automate: ", ToText(ticket.GetAutomateId())), TLevel::Routine);
        ticket.Trigger();
    }
    if (MessageStore.IsOpen() && !MessageStore.IsGateOpen() && !IsDeactivationNear())
        ScheduleStartMessages(StartMessagesDelay);
}

TDispatcher::TRequestScope::TRequestScope(TDispatcher& dispatcher) : Owner(dispatcher) {
    std::lock_guard lock(Owner.StateMutex);
    ++Owner.RequestCount;
    Owner.NoRequestEvent.Reset();
}

TDispatcher::TRequestScope::~TRequestScope() {
    std::lock_guard lock(Owner.StateMutex);
    if (--Owner.RequestCount == 0)
        Owner.NoRequestEvent.Set();
}

void TDispatcher::WaitForRequestEnd(platform::TEvent& abort) {
    platform::WaitAny({&NoRequestEvent, &abort});
}

void TDispatcher::LogReceived(const XXML& document) const {
    if (document.IsValid())
        Log(Concat("dispatcher: received ", document.Str(TXmlStyle::Document)), TLevel::Routine);
}

}  // namespace orvan
