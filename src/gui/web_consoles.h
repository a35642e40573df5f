#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "gui/call.h"
#include "gui/files/background_task.h"

namespace orvan {

class TGUIHandler;
struct TCommandsOnTheirWay;

/// The admin console in a page. A session has at most one, from its first use until the session ends.
class TWebConsoles {
public:
    /// How many commands of one console may wait or run at a time.
    static constexpr int CommandsOnTheirWay = 4;

    explicit TWebConsoles(TGUIHandler& gui);
    ~TWebConsoles();

    /// Has the line "cmd" of an admin run on a thread of the consoles, without the GUI lock, and true: its output is
    /// sent to the session as "buffer" when it comes. False when the call is answered at once: a refusal, an empty
    /// line, or a console that has too many commands on their way.
    bool RunCommand(TGUICall& call);
    /// Waits for a running command, and drops those that wait. Not under the GUI lock.
    void Stop();
    /// Closes the session's console, if it has one.
    void UnbindConsole(TSessionId session);
    /// The name of the account that uses the console; empty when there is none.
    std::string GetConsoleUser(int consoleId) const;

private:
    int GetWebConsole(const TGUICall& call);
    int NextConsoleId() const;

    TGUIHandler& Gui;
    std::map<TSessionId, int> Bindings;
    const std::shared_ptr<TCommandsOnTheirWay> Pending;
    std::optional<TBackgroundTask> Runner;
};

}  // namespace orvan
