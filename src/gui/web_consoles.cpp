#include "gui/web_consoles.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "base/json/json.h"
#include "console/admin_context.h"
#include "console/console_server.h"
#include "gui/event.h"
#include "gui/gui_handler.h"
#include "gui/gui_server.h"

namespace orvan {

/// The commands of each console that wait or run.
struct TCommandsOnTheirWay {
    std::mutex Mutex;           // a leaf
    std::map<int, int> Counts;  // guarded by Mutex; by console
};

namespace {

/// A statement may run for many seconds, in which the GUI serves everyone else.
class TConsoleJob final : public TBackgroundJob {
public:
    TConsoleJob(TGUIHandler& gui, std::shared_ptr<TCommandsOnTheirWay> pending, int console, xstring command,
                const TGUICall& call)
        : Gui(gui),
          Pending(std::move(pending)),
          Console(console),
          Command(std::move(command)),
          Session(call.Session.Id),
          Answer(call.Json) {}

    ~TConsoleJob() override { Done(); }
    TConsoleJob(const TConsoleJob&) = delete;
    TConsoleJob& operator=(const TConsoleJob&) = delete;

    void Run(const std::function<bool()>& stopping) override {
        Answer["buffer"] = Gui.Instance.GetConsoleServer().WebConsoleCommand(Console, Command);
        Answer["success"] = true;
        Done();
        // The page waits for its answer, which a GUI lock that is busy for a while must not lose.
        const Json::Value event = AsEvent(TGUIEvent::Command, std::move(Answer));
        while (!Gui.SendToSession(event, Session) && Gui.Server.IsActive() && !stopping()) {
        }
    }
    void Drop() override { Done(); }

private:
    /// Once, before the answer is sent, or when the command ends in an exception and no answer comes.
    void Done() {
        if (std::exchange(Counted, false)) {
            const std::lock_guard lock(Pending->Mutex);
            if (--Pending->Counts[Console] <= 0)
                Pending->Counts.erase(Console);
        }
    }

    TGUIHandler& Gui;
    const std::shared_ptr<TCommandsOnTheirWay> Pending;
    const int Console;
    const xstring Command;
    const TSessionId Session;
    Json::Value Answer;
    bool Counted = true;
};

}  // namespace

TWebConsoles::TWebConsoles(TGUIHandler& gui) : Gui(gui), Pending(std::make_shared<TCommandsOnTheirWay>()) {}

TWebConsoles::~TWebConsoles() {
    Stop();
}

bool TWebConsoles::RunCommand(TGUICall& call) {
    call.Json["success"] = false;
    if (!call.Session.Account.IsAdmin()) {
        call.Json["note"] = "unauthorized use";
        return false;
    }

    const int console = GetWebConsole(call);
    xstring command = xstring(JsonString(call.Json, "cmd").value_or("")).TrimRight();
    if (command.empty())
        return false;
    if (!Runner && !Runner.emplace("TWebConsoles").Create() && !Runner->IsLaunched()) {
        Runner.reset();
        SetResult(call.Json, TGUIResult::Busy);
        return false;
    }
    {
        const std::lock_guard lock(Pending->Mutex);
        if (Pending->Counts[console] >= CommandsOnTheirWay) {
            SetResult(call.Json, TGUIResult::Busy, "the console has commands on their way");
            return false;
        }
        ++Pending->Counts[console];
    }
    Runner->AddJob(std::make_unique<TConsoleJob>(Gui, Pending, console, std::move(command), call));
    return true;
}

void TWebConsoles::Stop() {
    Runner.reset();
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
