// The login cycle of TVantorCommunication. There is no standing connection: the station announces itself again and
// again, and a server counts as detected from an answered login until a connection to it fails.

#include <algorithm>
#include <ranges>
#include <utility>

#include "base/files/files.h"
#include "base/log/log.h"
#include "base/scheduler/scheduler.h"
#include "base/text/xstream.h"
#include "base/xml/xxml.h"
#include "db/sql_config.h"
#include "engine/context.h"
#include "engine/dispatch/dispatcher.h"
#include "engine/pms/vantor_client.h"
#include "engine/pms/vantor_communication.h"
#include "net/socket/socket_tools.h"
#include "platform/process_figures.h"
#include "sql/read_watch.h"

namespace orvan {
namespace {

constexpr auto LoginInterval = 300s;
constexpr auto LoginRetryInterval = 30s;
constexpr auto FailingRunLimit = 10s;
constexpr auto AuditInterval = 2700s;

/// Others hold the link lock for a moment at a time, which must not cost a whole login run.
constexpr auto LinkLockGrace = 100ms;
constexpr auto LinkLockLastChance = 900ms;
constexpr int MaxBlockedLogins = 5;

constexpr int MaxUnansweredLogins = 5;
constexpr std::chrono::seconds ForcedRestartInterval = 2h;
constexpr auto ForcedRestartDelay = 3s;
constexpr std::string_view ForcedRestartKey = "ForceVantorRestart";

/// The GUI of an interface that has never met a PMS listens here. It makes room for the next such one afterwards.
constexpr int SetupWebPort = 7755;
constexpr uint32_t RegularWebPort = 7756;

constexpr std::string_view ProtocolVersion = "4.2409";

xstring DescribeProcess() {
    static const xstring head = Concat(GetLocalHostName(), " | ", GetProgramPath(true).TruncateAt("."));
    return Concat(head, " pid:", platform::CurrentProcessId(), " | ", GetProgramDirectory());
}

/// A connection to the server, whose local address the link has adopted; `InvalidSocket` when either failed.
TSocket ConnectAndLearnAddress(TVantorCommunication& link, TVantorClient& client, TLog& log) {
    const TVantorEndpoint server = link.GetEndpoint(client.GetClientId(), "KIVLogin");
    const TSocket socket = client.Connect(server.Host, static_cast<uint16_t>(server.Port), server.Timeout);
    if (socket == InvalidSocket)
        return InvalidSocket;

    const std::string address = client.GetLocalAddress(socket);
    if (address.empty() || address == "0.0.0.0") {
        log.Log("vantor: cant detect own ip", TLevel::Error);
        client.CloseSocket(socket);
        return InvalidSocket;
    }
    link.SetOwnAddress(address);
    return socket;
}

}  // namespace

bool TVantorCommunication::IsEnding() const {
    return Instance.IsStopping() || Instance.IsDeactivating();
}

void TVantorCommunication::ScheduleLogin(std::chrono::seconds delay) {
    Instance.GetScheduler().AddTask([this] { Login(); }, delay, LoginTask, TTaskFlags::ReplaceEarlier);
}

void TVantorCommunication::Login() {
    if (!Active || IsEnding())
        return;

    const bool sent = SendLogins();
    if (IsBlockedForGood()) {
        Instance.FatalError("vantor: communication blocked, initialize emergency shutdown");
        return;
    }
    if (IsEnding())
        return;

    ScheduleLogin(sent ? LoginInterval : LoginRetryInterval);
    Instance.RestartBackgroundWorker();
}

bool TVantorCommunication::SendLogins() {
    TClients clients;
    if (const try_scope_lock lock{*this, LinkLockGrace}) {
        clients = Clients;
        BlockedLogins = 0;
    } else {
        ++BlockedLogins;
        return false;
    }

    const auto deadline = platform::TClock::now() + platform::LongWait(FailingRunLimit);
    bool allSent = true;
    for (const auto& client : clients) {
        // The hotels share one server. Were each to wait for a silent one, the run would count as a hang.
        const bool givenUp = !allSent && platform::TClock::now() > deadline;
        if (!givenUp || client->GetClientId() == FunctionServerClient)
            allSent &= SendLogin(*client);
    }
    return allSent;
}

bool TVantorCommunication::IsBlockedForGood() {
    if (BlockedLogins > MaxBlockedLogins && try_scope_lock{*this, LinkLockLastChance})
        BlockedLogins = 0;
    return BlockedLogins > MaxBlockedLogins;
}

bool TVantorCommunication::SendLogin(TVantorClient& client) {
    // A login never waits for an automate that is connecting through the same client.
    const try_scope_lock lock{client.GetSendLock()};
    if (!lock)
        return false;
    if (client.GetClientId() == FunctionServerClient)
        return client.SendAliveProbe();

    TSocket socket = InvalidSocket;
    if (GetOwnAddress().empty()) {
        socket = ConnectAndLearnAddress(*this, client, Instance.GetLog());
        if (socket == InvalidSocket)
            return false;
    }
    if (!client.SendLogin(BuildLogin(client.GetClientId()), socket))
        return false;
    return client.GetUnansweredLogins() <= MaxUnansweredLogins || OnMissingResponse();
}

XXML TVantorCommunication::BuildLogin(int client) const {
    TDispatcher& dispatcher = Instance.GetDispatcher();
    const TMessages& store = dispatcher.GetMessageStore();

    XXML login;
    TXmlNode* const root = login.AddNode("", "KIVLogin");
    const auto add = [&](std::string_view name, const auto& value) { login.AddChild(root, name, Concat(value)); };
    add("IP", GetOwnAddress());
    add("Port", GetServerPort());
    add("LornHotel", client);
    add("StationID", GetStationNumber());
    add("ExeName", GetProgramPath(true));
    add("TrivialName", Instance.GetName());
    add("GuestAnnouncements", true);
    add("PreCheckIn", false);
    add("WakeupCalls", Instance.GetFeatures().WakeupCalls);
    add("Version", ProtocolVersion);
    add("Identifier", DescribeProcess());
    // This is no XML name, but it is the one that the PMS reads.
    const auto orders = store.IsOpen() ? store.CountActiveOrders(client) : -1;
    add("#Orders", orders ? *orders : -1);
    add("InhouseCheckActive", IsSyncPending(client));
    add("SupportsHTTP", true);
    add("GenericStatus", false);
    add("RoomStatus", dispatcher.SupportsRoomStatus());
    return login;
}

/// Has the interface restarted; false when the last such restart is too recent.
bool TVantorCommunication::OnMissingResponse() {
    TLog& log = Instance.GetLog();
    TSQLConfig& config = Instance.GetConfig();
    log.Log("vantor: detected missing comserver response", TLevel::Warning);

    // A restart stamped in the future was stamped by a clock that was ahead, and counts as long past. The stamp is
    // in UTC, which the autumn's hour does not repeat; an older one without the "Z" is local.
    const xstring stamp = config.GetText(TSQLConfig::StateSection, ForcedRestartKey);
    const bool utc = stamp.ends_with('Z');
    xtime lastRestart;
    if (lastRestart.ParseFormat(std::string_view(stamp).substr(0, stamp.size() - (utc ? 1 : 0)), "YYYYMMddhhmm")) {
        const int64_t ago = (utc ? xtime::UtcNow() : xtime::Now()).TotalSeconds() - lastRestart.TotalSeconds();
        if (ago >= 0 && ago < ForcedRestartInterval.count())
            return false;
    }

    config.SetValue(TSQLConfig::StateSection, ForcedRestartKey, xtime::UtcNow().Format("%Y%m%d%H%MZ"));
    log.Log("vantor: suspect comserver communication (restart interface)", TLevel::Error);
    Instance.GetScheduler().AddTask([this] { Instance.Restart(false); }, ForcedRestartDelay, RestartTask,
                                    TTaskFlags::Replace | TTaskFlags::UnlessRunning);
    return true;
}

void TVantorCommunication::LogoutClients(const TClients& clients, platform::TClock::time_point deadline) {
    // The station logs out once, however many hotels it serves.
    const auto backwards = std::views::reverse(clients);
    const auto last = std::ranges::find_if(
        backwards, [](const auto& client) { return client->GetClientId() != FunctionServerClient; });
    if (last == backwards.end() || GetOwnAddress().empty())
        return;

    XXML logout;
    logout.Add("KIVLogout", "StationID", GetStationNumber());
    (*last)->Logout(logout, deadline);
}

// What is known of the servers.

void TVantorCommunication::ResetLogins() {
    const std::lock_guard state(StateMutex);
    for (auto& [client, loggedIn] : LoggedIn)
        loggedIn = false;
}

void TVantorCommunication::OnLinkFailed(int client) {
    SetServerState(false, client);

    TScheduler& scheduler = Instance.GetScheduler();
    if (Active && !Instance.IsStopping() && !scheduler.IsTaskDueWithin(LoginTask, LoginRetryInterval))
        scheduler.AddTask([this] { Login(); }, LoginRetryInterval, LoginTask, TTaskFlags::ReplaceLater);
}

void TVantorCommunication::RequestStateNotification(int client) {
    const std::lock_guard state(StateMutex);
    NotifyOnNextState.insert(client);
}

void TVantorCommunication::SetServerState(bool detected, int client) {
    Instance.GetLog().Log(Concat("vantor: server id: ", client, " state: ", detected ? "detected" : "lost"),
                          TLevel::Routine);
    bool wasDetected = false;
    bool notify = false;
    {
        const std::lock_guard state(StateMutex);
        if (const auto found = LoggedIn.find(client); found != LoggedIn.end())
            wasDetected = std::exchange(found->second, detected);
        notify = NotifyOnNextState.erase(client) != 0;
        if (client != FunctionServerClient && detected) {
            Trouble.WasReached = true;
            Trouble.Failure.clear();
        } else if (client != FunctionServerClient && wasDetected) {
            Trouble.Since = platform::TClock::now();
        }
    }

    const bool isNew = detected && !wasDetected;
    if (isNew)
        OnNewDetection(client);
    else if (wasDetected && !detected)
        Instance.PostGuiEvent(TTrigger::PmsLost, client);
    else if (detected && IsAuditDue())
        Instance.TriggerFunction(TTrigger::Audit);

    if (notify || isNew)
        Instance.GetDispatcher().OnServerIdDetected(client);
}

void TVantorCommunication::OnNewDetection(int client) {
    TSQLConfig& config = Instance.GetConfig();
    if (FirstDetection.exchange(false)) {
        const SQLite::TReadWatch reads;
        const int port = config.GetValue<int>("WebAccess", "Port", SetupWebPort);
        // A port that could not be read is no setup port, and the next detection looks again.
        if (reads.Failed()) {
            FirstDetection = true;
        } else if (port == SetupWebPort) {
            config.SetNumber("WebAccess", "Port", RegularWebPort);
            Instance.PostGuiEvent(TTrigger::WebPortChanged);
            Instance.TriggerFunction(TTrigger::RestartWebServer);
            return;
        }
    }
    Instance.PostGuiEvent(TTrigger::PmsDetected, client);
}

/// True at most once in every audit interval.
bool TVantorCommunication::IsAuditDue() {
    const auto now = platform::TClock::now();
    const std::lock_guard state(StateMutex);
    if (now - LastAudit < platform::LongWait(AuditInterval))
        return false;
    LastAudit = now;
    return true;
}

}  // namespace orvan
