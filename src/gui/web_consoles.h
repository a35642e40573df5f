#pragma once

#include <map>
#include <string>

#include "gui/call.h"

namespace orvan {

class TGUIHandler;

/// The admin console in a page. A session has at most one, from its first use until the session ends.
class TWebConsoles {
public:
    explicit TWebConsoles(TGUIHandler& gui) : Gui(gui) {}

    /// Runs the line "cmd" for an admin, and adds its output to the message as "buffer".
    void RunCommand(TGUICall& call);
    /// Closes the session's console, if it has one.
    void UnbindConsole(TSessionId session);
    /// The name of the account that uses the console; empty when there is none.
    std::string GetConsoleUser(int consoleId) const;

private:
    int GetWebConsole(const TGUICall& call);
    int NextConsoleId() const;

    TGUIHandler& Gui;
    std::map<TSessionId, int> Bindings;
};

}  // namespace orvan
