#pragma once

#include "gui/commands.h"
#include "gui/connector_requests.h"
#include "gui/dashboard.h"
#include "gui/event_audit.h"
#include "gui/files/file_proxy.h"
#include "gui/files/log_search.h"
#include "gui/gui_handler.h"
#include "gui/login.h"
#include "gui/pages.h"
#include "gui/settings/settings.h"
#include "gui/tables/table_editor.h"
#include "gui/web_accounts.h"
#include "gui/web_consoles.h"

namespace orvan {

/// The subjects of the GUI, one class each. The tables of routes and of websocket events lead to them.
struct TGUISubjects {
    explicit TGUISubjects(TGUIHandler& gui) : Gui(gui) {}

    TGUIHandler& Gui;

    // Sessions and their pages.
    TWebAccounts Accounts{Gui};
    TGUILogin Login{Gui, Accounts};
    TWebConsoles Consoles{Gui};
    TGUIPages Pages{Gui, Consoles};
    TDashboard Dashboard{Gui, Accounts, Pages};
    TEventAudit EventAudit{Gui};

    // Settings and tables.
    TGUISettings Settings{Gui};
    TTableEditor Tables{Gui};
    TGUICommands Commands{Gui};

    // Files.
    TFileProxy Files{Gui};
    TLogSearch Search{Gui};
    TConnectorRequests Connector{Gui};
};

}  // namespace orvan
