// What the instance does for the console and the web GUI.
#include <future>

#include "base/exception.h"
#include "base/text/xstream.h"
#include "console/console_server.h"
#include "core/instance.h"
#include "core/interface_database.h"
#include "db/sql_messages.h"
#include "engine/dispatch/dispatcher.h"
#include "engine/pms/vantor_communication.h"
#include "gui/gui.h"

namespace orvan {
namespace {

/// How long a restore waits for the scheduler to take it up. The task before it may be waiting for the restore's own
/// thread, and must get free before it counts as hung.
constexpr auto RestoreStartLimit = 60s;
constexpr auto RestorePollInterval = 50ms;
constexpr auto WebServerRestartDelay = 5s;

}  // namespace

TConsolenHandler& TInstance::GetConsoleServer() {
    return *Console;
}

std::optional<std::string> TInstance::GetConsoleUser(int consoleId) {
    return Gui->GetConsoleUser(consoleId);
}

std::optional<std::string> TInstance::GetGuiUrl() {
    std::string url = Gui->GetURL(true);
    return url.empty() ? std::nullopt : std::optional(std::move(url));
}

void TInstance::ScheduleWebServerRestart() {
    ScheduleTransition("_webserver_restart", WebServerRestartDelay, [this] {
        // The restart waits for a running request, and a web console's command may be waiting for the scheduler.
        if (Gui->IsBusy())
            ScheduleWebServerRestart();
        else
            Gui->RestartWebServer();
    });
}

void TInstance::StartConsole() {
    const bool listening = Console->ListenFrom(GetConfig().GetValue<int>("Debug", "Port", -1));
    Log(Concat("service port: ", listening ? Concat(Console->GetListenPort()) : "passiv"), TLevel::Info);
}

size_t TInstance::RunImports(const std::function<bool()>& stopping) {
    return Assembled ? Importer.Run(stopping) : 0;
}

bool TInstance::RestoreDatabase(const std::string& file) {
    // The task claims the restore to run it, the caller to call it off: a restore reported as failed never runs later.
    const auto claimed = std::make_shared<std::atomic<bool>>(false);
    auto promise = std::make_shared<std::promise<bool>>();
    std::future<bool> outcome = promise->get_future();
    ScheduleTransition("_kiv_restore", 0s, [this, file, claimed, promise = std::move(promise)] {
        if (!claimed->exchange(true))
            promise->set_value(ReplaceDatabase(file));
    });

    const auto deadline = platform::TClock::now() + RestoreStartLimit;
    while (outcome.wait_for(RestorePollInterval) != std::future_status::ready) {
        if ((IsStopping() || platform::TClock::now() > deadline) && !claimed->exchange(true))
            return false;
    }
    try {
        return outcome.get();
    } catch (const std::future_error&) {
        return false;  // the task was removed, or has failed
    }
}

bool TInstance::ReplaceDatabase(const std::string& file) {
    TMessages& store = Dispatcher->GetMessageStore();
    const TDeliveryPause pause(store);
    // An automate would finish its message by a Ref that may name another row afterwards.
    store.RemoveHolders();
    {
        const auto lock = GetDatabase().Lock();
        if (!GetDatabase().GetConnection().RestoreFrom(file, TSQLConfig::Table))
            return false;
        // It adds the tables that an older backup lacks, and rebuilds the in-house cache. Those of the postings come
        // only with new table objects.
        MY_ASSERT_TEXT(ConnectDatabase(false), "the restored database cannot be used");
        ActivatePostings(false);
        if (store.IsOpen())
            TSQLMessages(GetDatabase(), false).CreateTables();  // missing from a backup older than the first activation
    }
    Log(Concat("database: restored from ", file), TLevel::Warning);
    store.ForgetLeftovers();
    if (store.Reload())
        Vantor->RestoreSyncRequests();
    return true;
}

}  // namespace orvan
