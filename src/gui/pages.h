#pragma once

#include <json/value.h>

#include "gui/call.h"

namespace orvan {

class TGUIHandler;
class TWebConsoles;

/// The open pages as they see one another: who comes, who is there and who goes.
class TGUIPages {
public:
    TGUIPages(TGUIHandler& gui, TWebConsoles& consoles) : Gui(gui), Consoles(consoles) {}

    /// Introduces the caller to the other pages.
    void Announce(const TGUICall& call);
    /// Sets "peers" to the other sessions, if there are any.
    void AddPeers(Json::Value& object, const TGUISessionInfo& own);
    /// The log is forwarded while at least one page asks for it.
    void SetLiveLog(TGUISessionInfo& session, bool on);

    /// The logout. The call's session is gone afterwards. An unknown session (id 0) is answered and audited all the
    /// same, but not announced to the other pages.
    void EndSession(TGUICall& call);
    void RemoveInvalidSessions();

    /// The session stays; it only loses its websocket.
    void OnPeerDisconnected(TSocket socket);
    void UnbindClosedWebSockets();

private:
    void Remove(const TGUISessionInfo& session, std::string_view reason);
    void StopUnwantedLiveLog();

    TGUIHandler& Gui;
    TWebConsoles& Consoles;
};

}  // namespace orvan
