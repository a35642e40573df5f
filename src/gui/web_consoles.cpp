#include "gui/web_consoles.h"

#include <algorithm>

#include "base/json/json.h"
#include "console/admin_context.h"
#include "console/console_server.h"
#include "gui/gui_handler.h"
#include "gui/gui_server.h"

namespace orvan {

void TWebConsoles::RunCommand(TGUICall& call) {
    call.Json["success"] = false;
    if (!call.Session.Account.IsAdmin()) {
        call.Json["note"] = "unauthorized use";
        return;
    }

    const int console = GetWebConsole(call);
    const xstring command = xstring(JsonString(call.Json, "cmd").value_or("")).TrimRight();
    if (command.empty())
        return;
    call.Json["buffer"] = Gui.Instance.GetConsoleServer().WebConsoleCommand(console, command);
    call.Json["success"] = true;
}

void TWebConsoles::UnbindConsole(TSessionId session) {
    if (const auto binding = Bindings.extract(session))
        Gui.Instance.GetConsoleServer().CloseConsole(binding.mapped());
}

std::string TWebConsoles::GetConsoleUser(int consoleId) const {
    const auto binding = std::ranges::find_if(Bindings, [&](const auto& entry) { return entry.second == consoleId; });
    const TGUISessionInfo* session = binding == Bindings.end() ? nullptr : Gui.Sessions.Find(binding->first);
    return session ? session->Account.Name : std::string();
}

int TWebConsoles::GetWebConsole(const TGUICall& call) {
    const auto [binding, isNew] = Bindings.try_emplace(call.Session.Id, NextConsoleId());
    if (isNew) {
        Gui.Instance.GetConsoleServer().CreateConsole(
            binding->second, Gui.Server.GetWebServer().GetPeerAddress(call.Socket), call.Session.Account.IsAdmin());
    }
    return binding->second;
}

int TWebConsoles::NextConsoleId() const {
    int next = FirstWebConsoleId;
    for (const auto& [session, console] : Bindings)
        next = std::max(next, console + 1);
    return next;
}

}  // namespace orvan
