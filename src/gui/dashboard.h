#pragma once

#include <json/value.h>

#include "gui/call.h"

namespace orvan {

class TAdminContext;
class TGUIHandler;
class TGUIPages;
class TWebAccounts;

/// Whether the interface is active and one of its devices reports an error.
bool HasDeviceError(TAdminContext& instance);

/// What a page needs to draw itself: who the interface and the user are, the menu, and how things stand.
class TDashboard {
public:
    TDashboard(TGUIHandler& gui, TWebAccounts& accounts, TGUIPages& pages)
        : Gui(gui), Accounts(accounts), Pages(pages) {}

    /// Answers the whole document. The session gets a new token and a new peer id.
    void cbSetupSession(TGUICall& call);

    /// Sets "state" and, when the connector's version is known, "nvia".
    void AddInterfaceState(Json::Value& answer) const;
    /// While the interface is active, sets "data" to the states of its devices.
    void AddHandlerStates(Json::Value& answer) const;

private:
    void AddMeta(Json::Value& answer) const;
    void AddAccount(Json::Value& answer, const TGUISessionInfo& session) const;
    void AddMenu(Json::Value& answer) const;
    void AddWarnings(Json::Value& answer) const;

    TGUIHandler& Gui;
    TWebAccounts& Accounts;
    TGUIPages& Pages;
};

}  // namespace orvan
