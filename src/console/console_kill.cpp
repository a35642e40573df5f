#include "base/scheduler/scheduler.h"
#include "base/text/xstream.h"
#include "base/text/xstringlist.h"
#include "console/admin_context.h"
#include "console/console.h"
#include "engine/connector/rat_client.h"
#include "engine/device/communication_handler.h"
#include "engine/dispatch/dispatcher.h"
#include "platform/socket.h"

namespace orvan {

void TConsole::CmdKill(const xstring& line) {
    struct TTarget {
        std::string_view Prefix;
        void (TConsole::*Kill)(const xstring& argument);  ///< Null for one that is accepted and has no effect.
    };
    static constexpr TTarget Targets[] = {
        {"user", nullptr},
        {"task", &TConsole::KillTask},
        {"automate", &TConsole::KillAutomate},
        {"socket", &TConsole::KillSocket},
        {"sid", &TConsole::KillSession},
        {"dev", &TConsole::KillDevice},
        {"ref", &TConsole::KillMessage},
    };

    const xstring lower = xstring(line).ToLower();
    const xstringlist words(lower, " ");
    for (const auto& [prefix, kill] : Targets) {
        if (!words.Contains(prefix, false))
            continue;
        if (kill)
            (this->*kill)(lower.After(prefix).Trim());
        return;
    }
    ParameterError(lower.After("kill"));
}

void TConsole::KillTask(const xstring& argument) {
    if (Instance)
        Instance->GetScheduler().RemoveTaskById(argument.ToNumber<uint32_t>(), true);
}

void TConsole::KillAutomate(const xstring& argument) {
    if (!Instance || IsInterfaceBusy())
        return;
    TDispatcher& dispatcher = Instance->GetDispatcher();
    const auto automate = dispatcher.GetAutomate({argument.ToNumber<int>(), argument.After(".").ToNumber<int>()});
    if (!automate)
        return WriteLine(Concat("automate '", argument, "' not found"), TColor::Notice);
    dispatcher.RemoveAutomate(automate);
    WriteLine(Concat("shutdown automate '", argument, '\''), TColor::Unchanged);
}

void TConsole::KillSocket(const xstring& argument) {
    platform::ShutdownSocket(argument.ToNumber<TSocket>());
}

void TConsole::KillSession(const xstring& argument) {
    if (!Instance || IsInterfaceBusy())
        return;
    if (const auto link = Instance->GetConnectorLink())
        link->ResetRemoteDevice(argument.ToNumber<uint32_t>());
}

void TConsole::KillDevice(const xstring& argument) {
    if (!Instance || IsInterfaceBusy())
        return;
    THandlerList& handlers = Instance->GetDispatcher().GetHandlers();
    const auto handler = handlers.GetHandler(argument.ToNumber<uint32_t>());
    if (!handler)
        return;
    if (handler->HasCallbacks())
        return WriteLine(Concat("can not remove device '", argument, "', because callbacks registered"),
                         TColor::Failure);
    handlers.DropHandler(handler, false);
    WriteLine(Concat("shutdown device '", argument, '\''), TColor::Unchanged);
}

void TConsole::KillMessage(const xstring& argument) {
    if (!Instance || IsInterfaceBusy())
        return;
    TDispatcher& dispatcher = Instance->GetDispatcher();
    if (!dispatcher.GetMessageStore().IsOpen())
        return WriteLine("messages not activated", TColor::Failure);
    const uint32_t ref = argument.ToNumber<uint32_t>();
    if (dispatcher.KillMessage(ref).RequestOnItsWay) {
        WriteLine(Concat("ref: ", ref,
                         " deleted, but a request for it was on its way to the PMS already: look there "
                         "whether it took effect"),
                  TColor::Notice);
    }
}

}  // namespace orvan
