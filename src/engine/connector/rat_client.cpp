#include "engine/connector/rat_client.h"

#include <algorithm>

#include "base/json/json.h"
#include "base/log/log.h"
#include "base/text/xstream.h"
#include "db/sql_config.h"
#include "engine/context.h"
#include "net/http/http_outgoing.h"
#include "net/socket/socket_tools.h"

namespace orvan {

namespace {

constexpr size_t ChunkSize = 1024;
constexpr auto FirstConnectDelay = 5s;
constexpr auto KeepAliveIdle = 60s;
/// The bound of a connect, which the announcement gets too. A timeout of 0 means the longest.
constexpr std::chrono::seconds LongestWait = 30s;
constexpr auto GoingDownLimit = 9500ms;

Json::Value Acceptance(uint32_t cid, uint32_t gid) {
    Json::Value answer;
    answer["kiv"]["cid"] = cid;
    answer["kiv"]["gid"] = gid;
    answer["kiv"]["success"] = true;
    return answer;
}

Json::Value Rejection() {
    Json::Value answer;
    answer["err"] = 200;
    answer["msg"] = "syntax error";
    answer["success"] = false;
    return answer;
}

}  // namespace

TRATClient::TRATClient(TInstanceContext& context, uint32_t gid)
    : TSocketClient(ChunkSize, ChunkSize), TRAT(context, gid) {
    ReadConfig();
    Log("handler initialized (plain)", TLevel::Info);
}

TRATClient::~TRATClient() {
    EndThreads();
}

void TRATClient::ReadConfig() {
    constexpr std::string_view section = "Communicator";
    const TSQLConfig& config = Context.GetConfig();
    TSettings settings{
        .Address = config.GetText(section, "IP", "127.0.0.1"),
        .Port = config.GetValue<uint16_t>(section, "Port", 6654),
        .Timeout = std::chrono::seconds(config.GetValue<uint16_t>(section, "Timeout", 5)),
        .Retry = std::chrono::seconds(config.GetValue<uint16_t>(section, "Retry", 15)),
    };
    if (settings.Address.empty())
        settings.Address = GetLocalHostAddress(TAddressFamily::IPv4);

    std::lock_guard lock(SettingsMutex);
    Settings = std::move(settings);
}

TRATClient::TSettings TRATClient::GetSettings() const {
    std::lock_guard lock(SettingsMutex);
    return Settings;
}

TSocket TRATClient::GetSocket() const {
    const auto connections = GetConnections();
    return connections.empty() ? InvalidSocket : connections.front();
}

// Connecting and stopping.

bool TRATClient::StartConnect() {
    ReadConfig();
    const TSettings settings = GetSettings();
    if (settings.Address.empty() || settings.Port == 0)
        return false;
    Wanted = true;
    ScheduleConnect(FirstConnectDelay, TTaskFlags::UnlessPending);
    return true;
}

void TRATClient::ScheduleConnect(platform::TTimeout delay, TTaskFlags flags) {
    const auto job = [link = weak_from_this()] {
        if (const auto living = link.lock())
            living->ConnectJob();
    };
    Context.GetScheduler().AddTask(job, delay, "_nvia_connect", flags);
}

void TRATClient::ConnectJob() {
    std::lock_guard lock(ConnectMutex);
    if (!Wanted || Connected)
        return;
    const TSettings settings = GetSettings();
    if (!Connect(settings))
        ScheduleConnect(settings.Retry, TTaskFlags::Quiet | TTaskFlags::Replace);
}

bool TRATClient::Connect(const TSettings& settings) {
    const TSocket socket = TSocketClient::Connect(settings.Address, settings.Port, settings.Timeout);
    const int error = socket == InvalidSocket ? platform::GetLastSocketError() : 0;

    const std::string attempt = Concat("connecting server ", settings.Address, ":", settings.Port, " ");
    if (socket != InvalidSocket) {
        Log(Concat(attempt, "successful, socket ", socket), TLevel::Notice);
    } else if (error != LastConnectError) {
        Log(Concat(attempt, "failed, error: ", error, " (retry interval ", settings.Retry.count(), " sec)"),
            TLevel::Warning);
    }
    LastConnectError = error;
    return socket != InvalidSocket;
}

void TRATClient::Stop() {
    Wanted = false;
    std::lock_guard lock(ConnectMutex);
    // The socket thread ends first: while it runs, it can attach connectors and add tasks.
    TSocketClient::Stop();
    TRAT::Stop();
    Connected = false;
    LastConnectError = 0;
}

void TRATClient::Shutdown(TAfterShutdown after) {
    if (!IsIdle()) {
        Context.GetLog().Log("shutdown rathandler ... wait for pending operations ...", TLevel::Routine);
        WaitUntilIdle(GoingDownLimit);
    }
    if (after == TAfterShutdown::KeepWhenCleared && IsCleared())
        return Log("keep the connection for the devices to come", TLevel::Routine);
    Stop();
}

// The handshake.

void TRATClient::OnConnect(TSocket socket) {
    Connected = true;
    Unannounced = socket;  // before the request, which the answer may overtake
    if (!WriteHttp(socket, THttpOutgoingRequest(THttpMethod::Connect, "/kiv", "", 0))) {
        CloseSocket(socket);
        return;
    }
    // Keep-alive comes only with the announcement, and a peer that accepts and never speaks would hold the link for
    // ever. So the announcement gets as long as the connect had.
    const std::chrono::seconds timeout = GetSettings().Timeout;
    const std::chrono::seconds patience = timeout == 0s ? LongestWait : std::min(timeout, LongestWait);
    const auto check = [link = weak_from_this(), socket, patience] {
        if (const auto living = link.lock())
            living->EndSilentHandshake(socket, patience);
    };
    Context.GetScheduler().AddTask(check, patience, "_nvia_handshake", TTaskFlags::Quiet | TTaskFlags::Replace);
}

void TRATClient::EndSilentHandshake(TSocket socket, std::chrono::seconds patience) {
    TSocket awaited = socket;
    if (!Unannounced.compare_exchange_strong(awaited, InvalidSocket) || !IsConnection(socket))
        return;
    Log(Concat("socket: ", socket, " sent no announcement within ", patience.count(), " sec"), TLevel::Warning);
    CloseSocket(socket);
}

void TRATClient::OnReceive(TSocket socket, std::string_view bytes) {
    if (!ReceiveFrames(socket, bytes))
        ReceiveHandshake(socket, bytes);
}

void TRATClient::ReceiveHandshake(TSocket socket, std::string_view bytes) {
    TLog& log = Context.GetLog();
    const TDetectedPacket packet = Detector.Process(socket, bytes);
    switch (packet.State) {
    case TPacketState::Incomplete:
        log.Log(Concat("incompleted packet for socket: ", socket, " detected"), TLevel::Routine);
        break;
    case TPacketState::Complete: {
        // The connector has answered in time: how long we take over its answer is no fault of its own.
        TSocket awaited = socket;
        Unannounced.compare_exchange_strong(awaited, InvalidSocket);
        HandleHttp(packet.Message, socket);
        break;
    }
    case TPacketState::Dropped:
        log.Log(Concat("drop packet for socket: ", socket), TLevel::Routine);
        break;
    case TPacketState::Refused:
        CloseSocket(socket);
        log.Log(Concat("ignore packets for socket: ", socket), TLevel::Routine);
        break;
    }
}

void TRATClient::HandleHttp(const THttpIncoming& message, TSocket socket) {
    message.ReportLength();
    const Json::Value announcement = ParseJson(xstring(message.GetBody()).DecodeHtmlEntities()).value_or(Json::Value());
    const auto cid = JsonUInt(JsonMember(announcement, "nvia"), "cid");
    if (!cid) {
        if (!WriteHttp(socket, THttpOutgoingResponse(Rejection()), TAfterSend::Close))
            CloseSocket(socket);
        return;
    }
    Context.OnNViaConnected(*cid, socket, announcement);
    OnConnectorConnected(socket, *cid);
    Context.TriggerFunction(TTrigger::ConnectorAttached);
}

void TRATClient::OnConnectorConnected(TSocket socket, uint32_t cid) {
    SetKeepAlive(socket, KeepAliveIdle);
    WriteHttp(socket, THttpOutgoingResponse(Acceptance(cid, GetGroupId())));
    AttachConnector(socket, cid);
}

// Traffic and losses.

bool TRATClient::Transmit(int socket, std::string_view frame, uint64_t reference) {
    const TSendContext context{static_cast<uint32_t>(reference), static_cast<uint32_t>(reference >> 32)};
    return Write(socket, std::string(frame), TAfterSend::KeepOpen, context);
}

void TRATClient::OnSendFailed(TSocket /*socket*/, size_t length, size_t sent, TSendContext context) {
    TRAT::OnSendFailed(length, sent, uint64_t{context.Second} << 32 | context.First);
}

void TRATClient::OnDisconnect(TSocket socket) {
    Log(Concat("socket: ", socket, " disconnected"), TLevel::Notice);
    Detector.DeletePacket(socket);
    DetachConnector(socket);
    Context.OnNViaDisconnected(socket);
    Context.TriggerFunction(TTrigger::ConnectorLost);

    Connected = false;
    if (Wanted && !Context.IsStopping())
        ScheduleConnect(GetSettings().Retry, TTaskFlags::UnlessPending);
}

void TRATClient::OnWorkerEnd() {
    Detector.Clear();
}

void TRATClient::OnEvent(int /*code*/, const std::string& text) {
    Context.FatalError("exception: rat " + text);
}

}  // namespace orvan
