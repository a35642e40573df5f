// "check", and "dir" in the root directory.
#include <algorithm>

#include "base/scheduler/scheduler.h"
#include "base/text/xstream.h"
#include "console/admin_context.h"
#include "console/console.h"
#include "db/sql_config.h"
#include "db/sql_inhouse_state.h"
#include "engine/connector/rat_client.h"
#include "engine/dispatch/dispatcher.h"
#include "engine/installation.h"
#include "engine/pms/vantor_communication.h"

namespace orvan {
namespace {

constexpr auto ProbeInterval = 50ms;
constexpr auto DefaultLinkPatience = 30s;
constexpr float BytesPerKilobyte = 1024;

std::string_view LockText(bool free) {
    return free ? "ok" : "locked";
}

bool IsDispatcherFree(const TDispatcher& dispatcher, bool allLocks, platform::TTimeout patience) {
    const auto deadline = platform::TClock::now() + patience;
    while (dispatcher.IsLocked(allLocks)) {
        if (platform::TClock::now() >= deadline)
            return false;
        platform::Sleep(ProbeInterval);
    }
    return true;
}

TVantorEndpoint ComServerOf(const TVantorCommunication& vantor) {
    return vantor.GetEndpoint(AllClients, "KIVLogin");
}

xstring EndpointText(const TVantorEndpoint& endpoint) {
    return endpoint.Host.empty() ? "n/a" : Concat(endpoint.Host, ':', endpoint.Port);
}

xstring StationAddress(const TVantorCommunication& vantor) {
    const std::string address = vantor.GetOwnAddress();
    const int port = vantor.GetServerPort();
    return Concat(address.empty() ? "127.0.0.1" : address, port == -1 ? "" : Concat(':', port));
}

TColor GoodIf(bool good) {
    return good ? TColor::Good : TColor::Weak;
}

std::string_view ActivationText(bool activated) {
    return activated ? "activated" : "deactivated";
}

}  // namespace

void TConsole::CheckStatus(const xstring&) {
    if (IsInterfaceBusy())
        return;
    TDispatcher& dispatcher = Instance->GetDispatcher();
    TTextTable table({{"function", 25, 1}, {"state", 20}});
    // Each probe of a held lock takes seconds: the header says at once that the report is under way.
    WriteTableHeader(table);
    Screen->Flush();

    table.AddCells({"dispatcher main:", LockText(IsDispatcherFree(dispatcher, false, LockPatience))});
    table.AddCells({"dispatcher sub:", LockText(IsDispatcherFree(dispatcher, true, LockPatience))});
    table.AddCells({"vantor communication:", LockText(IsVantorLockFree())});
    const bool databaseFree = IsLockFree(Instance->GetDatabase().GetConnection().GetLock());
    table.AddCells({"database:", LockText(databaseFree)});
    AddThreadRows(table);

    table.EndRow();
    table.AddCells({"call calculation:", Instance->GetCallCalculation() ? "init" : "null"});
    table.AddCells({"pos postings:", Instance->GetPosPosting() ? "init" : "null"});
    // The figures need the lock, and a report about a stuck lock must not get stuck on it.
    if (databaseFree && Instance->GetDatabase().IsOpen())
        AddDatabaseFigures(table);

    table.EndRow();
    table.AddCells({"kiv version:", Concat(ProgramVersion, '.', GetBuildNumber())});
    WriteTableBody(table);
}

bool TConsole::IsVantorLockFree() const {
    const TVantorCommunication& vantor = Instance->GetVantor();
    const std::chrono::seconds timeout = ComServerOf(vantor).Timeout;
    return IsLockFree(vantor, timeout > 0s ? timeout : DefaultLinkPatience);
}

void TConsole::AddThreadRows(TTextTable& table) const {
    if (const TMessages& store = Instance->GetDispatcher().GetMessageStore(); store.IsOpen()) {
        table.AddCells({"messages:", LockText(IsLockFree(store)), "ksh:"});
        if (store.GetDeliveryThreadState() == TThreadState::Failed)
            AddColoredCell(table, "crashed", TColor::Failure);
        else
            table.AddCell("ok");
    }
    const bool crashed = Instance->GetScheduler().GetTaskThread().GetThreadState() == TThreadState::Failed;
    table.AddCells({"scheduler:", crashed ? "crashed" : "ok"});
}

void TConsole::AddDatabaseFigures(TTextTable& table) const {
    const float kilobytes = static_cast<float>(SQLite::GetMemoryUsed()) / BytesPerKilobyte;
    table.EndRow();
    table.AddCells({"sql version:", SQLite::GetLibraryVersion()});
    table.AddCells({"sql changes:", Concat(Instance->GetDatabase().GetConnection().GetTotalChanges())});
    table.AddCells({"sql allocated memory:", xstring::FormatFloat("%.3f kb", kilobytes)});

    if (const TSQLInhouseState& inhouse = Instance->GetInhouseState(); inhouse.IsCacheEnabled()) {
        table.EndRow();
        table.AddCells({"cached rooms:", Concat(inhouse.GetRoomCacheSize())});
        table.AddCells({"cached reservations:", Concat(inhouse.GetGuestCacheSize())});
    }
}

void TConsole::ListStatus(const xstring& line) {
    if (IsInterfaceBusy())
        return;
    if (!IsVantorLockFree())
        return CheckStatus(line);
    for (const TTextTable& table : {DescribeLinks(), DescribeRunState()})
        Write(Concat("\r\n", table.GetBody(), "\r\n"), TColor::Plain);
}

TTextTable TConsole::DescribeLinks() const {
    const TVantorCommunication& vantor = Instance->GetVantor();
    TTextTable table({{"", 15, 1}, {"", 16}, {"", 40}});

    table.AddCells({"station:", vantor.GetStationNumber(), StationAddress(vantor)});

    table.AddCell("mode:");
    if (Instance->IsStopping())
        AddColoredCell(table, "shutdown", TColor::Failure);
    else
        AddColoredCell(table, "com-server", GoodIf(vantor.IsConnected(AllClients)));
    table.AddCell(EndpointText(ComServerOf(vantor)));

    table.AddCell("split:");
    if (const TVantorEndpoint functionServer = vantor.GetFunctionServer(); functionServer.IsConfigured()) {
        AddColoredCell(table, "func-server", GoodIf(vantor.IsConnected(FunctionServerClient)));
        table.AddCell(EndpointText(functionServer));
    } else {
        table.AddCells({"func-server", "n/a"});
    }

    if (const auto link = Instance->GetConnectorLink()) {
        const TRATClient::TSettings settings = link->GetSettings();
        table.AddCells({"nvia:", "client", Concat(settings.Address, ':', settings.Port)});
    } else {
        table.AddCells({"nvia:", "n/a"});
        table.EndRow();
    }

    if (const TSQLConfig& config = Instance->GetConfig(); config.IsOpen()) {
        const xstring version = config.GetVantorVersion();
        const bool known = !version.empty() && version != "0";
        table.AddCells({"pms:", known ? version : "n/a", config.GetVantorDate().Format("%Y.%m.%d")});
    }

    table.EndRow();
    table.AddCells({"uptime:", Instance->GetStartTime().DurationText()});
    table.EndRow();
    return table;
}

TTextTable TConsole::DescribeRunState() const {
    TDispatcher& dispatcher = Instance->GetDispatcher();
    TTextTable table({{"", 15, 1}, {"", 16}, {"", 12}, {"", 20}});

    const bool active = Instance->IsActive();
    table.AddCell("status:");
    AddColoredCell(table, ActivationText(active), GoodIf(active));
    if (active || Instance->GetDatabase().IsOpen())
        table.AddCells({"warnings:", Concat(Instance->GetErrorCount())});
    else
        table.EndRow();

    const bool initialized = dispatcher.IsInitialized();
    table.AddCell("dispatcher:");
    AddColoredCell(table, ActivationText(initialized), GoodIf(initialized));
    table.EndRow();

    AddMessagesRow(table);
    AddDatabaseRow(table);

    table.AddCells({"automates:", Concat(std::max(dispatcher.GetAutomateCount(), 0))});
    table.EndRow();
    table.AddCells({"comhandlers:", Concat(dispatcher.GetHandlers().GetHandlers().size())});
    return table;
}

void TConsole::AddMessagesRow(TTextTable& table) const {
    const TMessages& store = Instance->GetDispatcher().GetMessageStore();
    table.AddCell("messages:");
    if (!store.IsOpen()) {
        AddColoredCell(table, "deactivated", TColor::Weak);
        table.EndRow();
    } else if (store.GetDeliveryThreadState() == TThreadState::Failed) {
        AddColoredCell(table, "crashed", TColor::Failure);
        table.EndRow();
    } else {
        const bool delivering = store.IsGateOpen();
        AddColoredCell(table, delivering ? "activated" : "deactivated !", GoodIf(delivering));
        const auto orders = store.CountActiveOrders();
        table.AddCells({"orders:", orders ? Concat(*orders) : xstring("unknown")});
    }
}

void TConsole::AddDatabaseRow(TTextTable& table) const {
    const TSQLBase& database = Instance->GetDatabase();
    // Closed between the two questions, it would look damaged.
    const auto lock = database.Lock();
    table.AddCell("database:");
    if (!database.IsOpen()) {
        AddColoredCell(table, "disconnected", TColor::Weak);
        return table.EndRow();
    }
    const SQLite::TSQLStatus check = database.GetConnection().IntegrityCheck();
    AddColoredCell(table, "connected", TColor::Good);
    table.AddCell("integrity:");
    // SQLite's codes for a damaged file: corrupt, not a database. A check that could not run says nothing of the file.
    constexpr int DamageCodes[] = {11, 26};
    const bool damaged = std::ranges::count(DamageCodes, check.Code & 0xff) > 0;
    const std::string verdict = check ? "ok" : damaged ? "failed" : "not checked";
    AddColoredCell(table, verdict, check ? TColor::Good : TColor::Failure);
}

}  // namespace orvan
