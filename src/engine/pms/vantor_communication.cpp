#include "engine/pms/vantor_communication.h"

#include <algorithm>
#include <array>
#include <limits>
#include <utility>

#include "base/log/log.h"
#include "base/scheduler/scheduler.h"
#include "base/text/xstream.h"
#include "db/sql_config.h"
#include "db/sql_generic.h"
#include "engine/context.h"
#include "engine/dispatch/dispatcher.h"
#include "engine/pms/vantor_client.h"
#include "engine/pms/vantor_socket_server.h"
#include "sql/read_watch.h"

namespace orvan {
namespace {

constexpr int DefaultComServerPort = 90;
constexpr int DefaultConnectSeconds = 5;
constexpr int MaxConnectSeconds = 30;

/// How often the connections that wait for a reply are looked at.
constexpr platform::TTimeout SilenceCheckInterval = 10s;

constexpr std::array<std::string_view, 3> ComServerFunctions = {"KIVLogin", "KIVLogout", "DispatchSOAPCall"};

TVantorEndpoint ReadComServer(const TSQLConfig& config) {
    const int seconds = config.GetValue<int>("ComServer", "Timeout", DefaultConnectSeconds);
    return {.Host = config.GetValue<xstring>("ComServer", "IP", "127.0.0.1"),
            .Path = std::string(SoapPath),
            .Port = config.GetValue<int>("ComServer", "Port", DefaultComServerPort),
            .Timeout = std::chrono::seconds(seconds < 0 || seconds > MaxConnectSeconds ? 0 : seconds)};
}

TVantorEndpoint ReadFunctionServer(TInstanceContext& instance, const TVantorEndpoint& comServer) {
    const TVantorEndpoint none{.Host = "", .Path = "", .Port = 0};
    TSQLConfig& config = instance.GetConfig();
    const SQLite::TReadWatch reads;
    if (!instance.IsFunctionServerDebug() || !config.GetBool("FunctionServer", "Enabled"))
        return none;

    TVantorEndpoint server = comServer;
    server.Host = config.GetText("FunctionServer", "IP");
    server.Port = config.GetValue<int>("FunctionServer", "Port");
    server.Client = FunctionServerClient;
    // Settings that could not be read are no wrong settings, and stay as they are stored.
    if (reads.Failed())
        return none;
    if (server.IsConfigured() && (server.Host != comServer.Host || server.Port != comServer.Port))
        return server;

    config.SetValue("FunctionServer", "IP", "");
    config.SetValue("FunctionServer", "Port", "");
    config.SetValue("FunctionServer", "Enabled", "0");
    return none;
}

/// The lowest and the highest port of "8200" or "8200-8210". A text without a number gives port 0.
std::pair<uint16_t, uint16_t> ParsePortRange(xstring text) {
    text.ReplaceAll(" ", "");
    const auto last = StringToNumber<uint16_t>(text.After("-"));
    const auto first = StringToNumber<uint16_t>(text.TruncateAt("-"));
    if (last == 0)
        return {first, first};
    return std::minmax(first, last);
}

bool ListenOnStationPort(TVantorSocketServer& server, TInstanceContext& instance) {
    const auto [first, last] = ParsePortRange(instance.GetConfig().GetText("System", "StationPort"));
    for (int port = first; port <= last; ++port) {
        if (server.Listen(static_cast<uint16_t>(port)) != InvalidSocket) {
            instance.GetLog().Log(Concat("kiv server port: ", server.GetListenPort()), TLevel::Info);
            return true;
        }
    }
    instance.GetLog().Log(
        Concat("kiv server failed, socket error: ", platform::GetLastSocketError(), " (port: ", last, ")"),
        TLevel::Setup);
    return false;
}

}  // namespace

TVantorCommunication::TVantorCommunication(TInstanceContext& instance) : Instance(instance) {}

TVantorCommunication::~TVantorCommunication() {
    Deactivate();
}

void TVantorCommunication::ReadConfig() {
    const scope_lock lock(*this);
    const TSQLConfig& config = Instance.GetConfig();
    TVantorEndpoint comServer = ReadComServer(config);
    TVantorEndpoint functionServer = ReadFunctionServer(Instance, comServer);
    xstring station = config.GetValue<xstring>("System", "StationNumber", xstring(Instance.GetDefaultStationNumber()));
    auto fakeAddress = config.ReadValue("System", "StationFakeIP");

    const std::lock_guard state(StateMutex);
    ComServer = std::move(comServer);
    FunctionServer = std::move(functionServer);
    StationNumber = std::move(station);
    if (fakeAddress && *fakeAddress)
        OwnAddress = **std::move(fakeAddress);
}

bool TVantorCommunication::Activate() {
    Deactivate();
    ReadConfig();
    if (ToNumber<int>(GetStationNumber()) < 1)
        return false;

    auto server = std::make_unique<TVantorSocketServer>(*this, Instance);
    if (!ListenOnStationPort(*server, Instance))
        return false;

    const scope_lock lock(*this);
    RequestServer = std::move(server);
    CreateClients();
    {
        const int port = RequestServer->GetListenPort();
        const std::lock_guard state(StateMutex);
        ServerPort = port;
        Trouble = {.Since = platform::TClock::now()};
    }
    Active = true;
    return true;
}

void TVantorCommunication::CreateClients() {
    auto listed = Instance.GetGeneric().ListClients();
    if (!listed)
        Instance.GetLog().Log("vantor: the clients could not be read, so none logs in", TLevel::Error);
    std::vector<int> numbers = listed ? *std::move(listed) : std::vector<int>();
    if (!numbers.empty() && GetFunctionServer().IsConfigured())
        numbers.push_back(FunctionServerClient);

    for (const int number : numbers) {
        Clients.push_back(std::make_shared<TVantorClient>(*this, Instance, number));
        const std::lock_guard state(StateMutex);
        LoggedIn[number] = false;
    }
}

void TVantorCommunication::Deactivate(platform::TClock::time_point deadline) {
    TClients clients;
    std::unique_ptr<TVantorSocketServer> server;
    {
        const scope_lock lock(*this);
        if (!Active.exchange(false))
            return;
        clients.swap(Clients);
        server.swap(RequestServer);
    }

    // Their threads may be waiting for the link lock, so they are stopped outside it.
    for (const auto& client : clients)
        client->ResumeConnects();
    LogoutClients(clients, deadline);
    for (const auto& client : clients)
        client->Shutdown();
    server.reset();

    const std::lock_guard state(StateMutex);
    ServerPort = -1;
    OwnAddress.clear();
    LoggedIn.clear();
    SyncPending.clear();
}

void TVantorCommunication::EndConnects() {
    for (const auto& client : GetClients())
        client->CancelConnects();
}

TVantorEndpoint TVantorCommunication::GetEndpoint(int client, std::string_view function) const {
    const bool comServerOnly = function == "InhouseInquiry" ? !Instance.GetOptions().InhouseInquiry
                                                            : std::ranges::count(ComServerFunctions, function) != 0;
    const std::lock_guard state(StateMutex);
    if (FunctionServer.IsConfigured() && !comServerOnly)
        return FunctionServer;

    TVantorEndpoint endpoint = ComServer;
    endpoint.Client = client;
    return endpoint;
}

bool TVantorCommunication::IsConnected(int client) const {
    if (!Active)
        return false;

    const std::lock_guard state(StateMutex);
    if (client == AllClients) {
        return std::ranges::all_of(
            LoggedIn, [](const auto& entry) { return entry.second || entry.first == FunctionServerClient; });
    }
    const auto found = LoggedIn.find(client);
    return found != LoggedIn.end() && found->second;
}

void TVantorCommunication::NoteFailure(int client, std::string reason) {
    if (client == FunctionServerClient)
        return;
    const std::lock_guard state(StateMutex);
    Trouble.Failure = std::move(reason);
}

std::optional<TPmsTrouble> TVantorCommunication::GetTrouble() const {
    if (IsConnected(AllClients))
        return std::nullopt;
    const std::lock_guard state(StateMutex);
    return Active ? std::optional(Trouble) : std::nullopt;
}

TVantorEndpoint TVantorCommunication::GetComServer() const {
    const std::lock_guard state(StateMutex);
    return ComServer;
}

// The clients.

TVantorCommunication::TClients TVantorCommunication::GetClients() const {
    const scope_lock lock(*this);
    return Clients;
}

std::shared_ptr<TVantorClient> TVantorCommunication::FindClient(int client) const {
    const scope_lock lock(*this);
    const auto found = std::ranges::find(Clients, client, &TVantorClient::GetClientId);
    return found == Clients.end() ? nullptr : *found;
}

std::optional<std::shared_ptr<TVantorClient>> TVantorCommunication::TryFindClient(int client,
                                                                                  platform::TTimeout limit) const {
    if (const try_scope_lock lock{*this, limit})
        return FindClient(client);
    return std::nullopt;
}

std::vector<int> TVantorCommunication::GetClientIds() const {
    std::vector<int> numbers;
    for (const auto& client : GetClients())
        numbers.push_back(client->GetClientId());
    return numbers;
}

void TVantorCommunication::DropAutomateRequests(int automateNumber, int automateClass) {
    for (const auto& client : GetClients())
        client->DropRequests({automateNumber, automateClass});
}

bool TVantorCommunication::HasPendingRequests() const {
    return std::ranges::any_of(GetClients(), &TVantorClient::HasPendingRequests);
}

bool TVantorCommunication::HasRequestOf(TAutomateId automate) const {
    return std::ranges::any_of(GetClients(), [&](const auto& client) { return client->HasRequestOf(automate); });
}

void TVantorCommunication::WatchSilence() {
    Instance.GetScheduler().AddTask([this] { CloseSilentConnections(); }, SilenceCheckInterval, SilenceTask,
                                    TTaskFlags::UnlessPending | TTaskFlags::Quiet);
}

void TVantorCommunication::CloseSilentConnections() {
    bool waiting = false;
    for (const auto& client : GetClients())
        waiting |= client->CloseSilentConnections();
    if (waiting)
        WatchSilence();
}

// Pending synchronisations.

bool TVantorCommunication::IsSyncPending(int client) const {
    const std::lock_guard state(StateMutex);
    return client == AllClients ? !SyncPending.empty() : SyncPending.contains(client);
}

void TVantorCommunication::SetSyncPending(int client, bool pending) {
    const std::lock_guard state(StateMutex);
    if (pending)
        SyncPending.insert(client);
    else
        SyncPending.erase(client);
}

void TVantorCommunication::RestoreSyncRequests() {
    const TMessages& store = Instance.GetDispatcher().GetMessageStore();
    TMessage queueStart{.Automate = TAutomateNumber::InhouseCheck,
                        .AutomateClass = FirstAutomateClass,
                        .MessageID = TMessageKind::InhouseCheck};
    for (const int client : GetClientIds()) {
        // Only an unfinished check counts, for no other would ever clear the mark. The lock keeps it unfinished.
        const scope_lock lock(store);
        queueStart.Client = client;
        // One that cannot be read counts as none, for a mark with no check would never be cleared.
        const auto check = store.GetNextMessage(queueStart);
        SetSyncPending(client, check && check->has_value());
    }
}

// What the link knows of itself.

std::string TVantorCommunication::GetStationNumber() const {
    const std::lock_guard state(StateMutex);
    return StationNumber;
}

std::string TVantorCommunication::GetOwnAddress() const {
    const std::lock_guard state(StateMutex);
    return OwnAddress;
}

void TVantorCommunication::SetOwnAddress(const std::string& address) {
    Instance.GetLog().Log("vantor: detect own ip: " + address, TLevel::Info);
    if (address.empty())
        return;

    Instance.GetConfig().SetValue("System", "StationIP", address);
    const std::lock_guard state(StateMutex);
    OwnAddress = address;
}

int TVantorCommunication::GetServerPort() const {
    const std::lock_guard state(StateMutex);
    return ServerPort;
}

TVantorEndpoint TVantorCommunication::GetFunctionServer() const {
    const std::lock_guard state(StateMutex);
    return FunctionServer;
}

}  // namespace orvan
