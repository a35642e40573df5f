#include "gui/pages.h"

#include <vector>

#include "console/admin_context.h"
#include "gui/event.h"
#include "gui/gui_handler.h"
#include "gui/gui_server.h"
#include "gui/web_consoles.h"

namespace orvan {
namespace {

Json::Value DescribePeer(const TGUISessionInfo& session) {
    Json::Value peer;
    peer["name"] = session.Account.GetDisplayName();
    peer["session"] = std::to_string(session.Peer);
    return peer;
}

Json::Value PeerEvent(TGUIEvent event, Json::Value peer) {
    Json::Value message = AsEvent(event);
    message["peer"] = std::move(peer);
    return message;
}

}  // namespace

void TGUIPages::Announce(const TGUICall& call) {
    Json::Value peer = DescribePeer(call.Session);
    peer["admin"] = call.Session.Account.IsAdmin();
    Gui.Broadcast(PeerEvent(TGUIEvent::PeerAnnounced, std::move(peer)), call.Socket);
}

void TGUIPages::AddPeers(Json::Value& object, const TGUISessionInfo& own) {
    object.removeMember("peers");
    for (const auto& [id, session] : Gui.Sessions.GetSessions()) {
        if (id == own.Id)
            continue;
        Json::Value& peer = object["peers"].append(DescribePeer(session));
        peer["online"] = session.WebSocket != nullptr;
        if (session.Account.IsAdmin())
            peer["admin"] = true;
    }
}

void TGUIPages::SetLiveLog(TGUISessionInfo& session, bool on) {
    const bool wasForwarded = Gui.Sessions.HasLiveLogSession();
    session.LiveLog = on;
    if (on && !wasForwarded)
        Gui.Instance.TriggerFunction(TTrigger::StartLogForwarding);
    StopUnwantedLiveLog();
}

void TGUIPages::EndSession(TGUICall& call) {
    call.Json["peer"] = std::to_string(call.Session.Peer);
    Gui.Reply(call);
    // The other pages hear only of a session that exists: a message from a page without one goes no further.
    if (call.Session.Id != TSessionId::None)
        Gui.Broadcast(call.Json, call.Socket);
    Remove(call.Session, "remove session");
    StopUnwantedLiveLog();
}

void TGUIPages::RemoveInvalidSessions() {
    UnbindClosedWebSockets();
    std::vector<const TGUISessionInfo*> abandoned;
    for (const auto& [id, session] : Gui.Sessions.GetSessions()) {
        if (Gui.Sessions.IsAbandoned(session))
            abandoned.push_back(&session);
    }
    for (const TGUISessionInfo* session : abandoned) {
        if (session->Peer != 0)
            Gui.Broadcast(PeerEvent(TGUIEvent::EndSession, std::to_string(session->Peer)));
        Remove(*session, "remove invalid session");
    }
    StopUnwantedLiveLog();
}

void TGUIPages::OnPeerDisconnected(TSocket socket) {
    TGUISessionInfo* session = Gui.Sessions.FindByWebSocket(socket);
    if (!session)
        return;
    session->WebSocket.reset();
    if (session->Peer != 0)
        Gui.Broadcast(PeerEvent(TGUIEvent::PeerDisconnected, std::to_string(session->Peer)));
}

void TGUIPages::UnbindClosedWebSockets() {
    for (const auto& [id, session] : Gui.Sessions.GetSessions()) {
        if (session.WebSocket && !Gui.Server.GetWebServer().IsConnection(*session.WebSocket))
            OnPeerDisconnected(*session.WebSocket);
    }
}

void TGUIPages::Remove(const TGUISessionInfo& session, std::string_view reason) {
    Gui.Audit(reason, session);
    Consoles.UnbindConsole(session.Id);
    Gui.Sessions.RemoveSession(session.Id);
}

void TGUIPages::StopUnwantedLiveLog() {
    if (!Gui.Sessions.HasLiveLogSession())
        Gui.Instance.TriggerFunction(TTrigger::StopLogForwarding);
}

}  // namespace orvan
