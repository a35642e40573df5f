#include "engine/pms/vantor_client.h"

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

#include "base/log/log.h"
#include "base/text/encoding.h"
#include "base/text/xstream.h"
#include "base/xml/xsoap.h"
#include "db/sql_config.h"
#include "engine/context.h"
#include "engine/dispatch/dispatcher.h"
#include "engine/pms/vantor_communication.h"
#include "net/http/http_outgoing.h"
#include "platform/file.h"

namespace orvan {
namespace {

constexpr auto ResolverPause = 100ms;
constexpr auto RequestLinger = 5s;
constexpr auto KeepAliveIdle = 60s;
constexpr auto LogoutPatience = 5s;
constexpr auto LogoutLockLimit = 3s;
constexpr auto BackoffStep = 100ms;
constexpr int MaxBackoffSteps = 10;
constexpr std::string_view AliveAnswer = "Still Alive";
/// A PMS that sends part of an answer and then nothing, with the connection open, would hold its posting and the queue
/// behind it for ever; keep-alive probes find only a host that has vanished.
constexpr platform::TTimeout AnswerSilenceLimit = 300s;

bool IsExpectedNetworkError(int error) {
    return error == SocketError::TimedOut || error == SocketError::ConnectionRefused ||
           error == SocketError::HostNotFound;
}

/// For the GUI, which shows it beside the server's address.
std::string DescribeConnectFailure(int error) {
    switch (error) {
    case SocketError::ConnectionRefused:
        return "nothing accepts connections on that port";
    case SocketError::TimedOut:
        return "the connect was not answered in time";
    case SocketError::HostNotFound:
        return "the host name is not known";
    default:
        return Concat("network error ", error);
    }
}

std::string ForAutomate(const TRequestTicket& ticket) {
    const TAutomateId id = ticket.GetAutomateId();
    return Concat(" for automate: ", id.Number, '.', id.Class);
}

}  // namespace

TVantorClient::TVantorClient(TVantorCommunication& communication, TInstanceContext& instance, int clientId)
    : TSocketClient(SoapChunkSize, SoapChunkSize),
      Communication(communication),
      Instance(instance),
      ClientId(clientId) {}

TVantorClient::~TVantorClient() {
    EndThreads();
}

void TVantorClient::Shutdown() {
    IsShutDown = true;
    EndThreads();
}

// Sending.

bool TVantorClient::SendSoap(const XXML& request, const std::optional<TRequestTicket>& ticket, TSocket socket) {
    return SendSoapTo(Communication.GetEndpoint(ClientId, request.GetRootName()), request, ticket, socket);
}

bool TVantorClient::SendSoapTo(const TVantorEndpoint& endpoint, const XXML& request,
                               const std::optional<TRequestTicket>& ticket, TSocket socket) {
    const auto post = THttpOutgoingRequest::Soap(request.Str(TXmlStyle::Soap), endpoint.Path, endpoint.Host,
                                                 static_cast<uint16_t>(endpoint.Port));
    return SendRequest(post.Get(), request.GetRootName(), ticket, endpoint, socket);
}

bool TVantorClient::SendLogin(const XXML& request, TSocket socket) {
    if (socket == InvalidSocket)
        socket = ConnectTo(Communication.GetEndpoint(ClientId, request.GetRootName()));
    if (socket == InvalidSocket)
        return false;

    // Counted first, because the result may be here before the send returns, and taken back when the login never
    // left: only a login that the PMS could have answered counts towards the forced restart.
    ++UnansweredLogins;
    if (SendSoap(request, std::nullopt, socket))
        return true;
    int count = UnansweredLogins;
    while (count > 0 && !UnansweredLogins.compare_exchange_weak(count, count - 1)) {
    }
    return false;
}

bool TVantorClient::SendAliveProbe() {
    const THttpOutgoingRequest probe(THttpMethod::Get, "/pp_alive", "localhost", 0);
    return SendRequest(probe.Get(), "function server alive", std::nullopt, Communication.GetFunctionServer(),
                       InvalidSocket);
}

void TVantorClient::Logout(const XXML& request) {
    // Automates may wait for the lock behind connects that hang, one after the other, and a stop must not wait for
    // them all. A logout that cannot leave in a few seconds is given up; the next login announces the station anew.
    const try_scope_lock lock{SendLock, LogoutLockLimit};
    if (!lock) {
        Log("vantor: logout skipped, the link is busy", TLevel::Warning);
        return;
    }
    TVantorEndpoint endpoint = Communication.GetEndpoint(ClientId, request.GetRootName());
    if (endpoint.Timeout == 0s || endpoint.Timeout > LogoutPatience)
        endpoint.Timeout = LogoutPatience;
    if (SendSoapTo(endpoint, request, std::nullopt))
        ReceivedEvent.Wait(LogoutPatience);
}

TSocket TVantorClient::ConnectTo(const TVantorEndpoint& endpoint) {
    const auto connect = [&] { return Connect(endpoint.Host, static_cast<uint16_t>(endpoint.Port), endpoint.Timeout); };

    TSocket socket = connect();
    const int error = platform::GetLastSocketError();
    if (socket == InvalidSocket && error == SocketError::TryAgain) {
        platform::Sleep(ResolverPause);
        socket = connect();
    }
    if (socket == InvalidSocket) {
        const char* kind = IsExpectedNetworkError(error) ? "" : "unexpected ";
        Communication.NoteFailure(endpoint.Client, DescribeConnectFailure(error));
        OnLinkFailed(endpoint, Concat("vantor: ", kind, "network error ", error), TLevel::Routine);
    }
    return socket;
}

bool TVantorClient::SendRequest(std::string text, std::string_view name, const std::optional<TRequestTicket>& ticket,
                                const TVantorEndpoint& endpoint, TSocket socket) {
    const scope_lock lock(SendLock);
    // Requests that queued behind a connect to a host that does not answer would each wait as long again.
    if (IsShutDown)
        return false;
    if (socket == InvalidSocket)
        socket = ConnectTo(endpoint);
    if (socket == InvalidSocket)
        return false;
    // A host that loses power closes nothing. Without probes the request would wait for ever, and its queue with it.
    SetKeepAlive(socket, KeepAliveIdle);

    const xstring line =
        Concat("vantor: send packet '", name, "'", ticket ? ForAutomate(*ticket) : "", " over socket ", socket);
    if (ticket) {
        SetLinger(socket, RequestLinger);
        if (!RegisterAutomate(socket, *ticket)) {
            CloseSocket(socket);
            OnLinkFailed(endpoint, line + ", failed (socket still registered)", TLevel::Warning);
            return false;
        }
        // The connect may have taken long, and the message been deleted meanwhile. Asked after the registration, so
        // that whoever deleted it sees the request if it leaves.
        ticket->NoteLeaving();
        if (!ticket->IsCurrent()) {
            TakeRequest(socket);
            CloseSocket(socket);
            Log(line + ", dropped: its automate no longer waits for it", TLevel::Info);
            return false;
        }
    }

    Log(line, TLevel::Info);
    if (Write(socket, std::move(text)))
        return true;

    const int error = platform::GetLastSocketError();
    TakeRequest(socket);
    CloseSocket(socket);
    OnLinkFailed(endpoint, Concat("vantor: send request over socket ", socket, " failed, error ", error),
                 TLevel::Warning);
    return false;
}

void TVantorClient::OnLinkFailed(const TVantorEndpoint& endpoint, std::string_view reason, TLevel level) {
    // A late sender's failure says nothing about the server, whose state may belong to the next activation by now.
    if (IsShutDown)
        return;
    Log(reason, level);
    Communication.OnLinkFailed(endpoint.Client);
}

// The requests that wait for a reply.

bool TVantorClient::RegisterAutomate(TSocket socket, const TRequestTicket& ticket) {
    {
        const std::lock_guard lock(RequestLock);
        if (!PendingRequests.emplace(socket, TPendingRequest{ticket, xtime::Now()}).second)
            return false;
    }
    Communication.WatchSilence();
    return true;
}

std::optional<TVantorClient::TPendingRequest> TVantorClient::TakeRequest(TSocket socket) {
    const std::lock_guard lock(RequestLock);
    auto node = PendingRequests.extract(socket);
    return node ? std::optional(std::move(node.mapped())) : std::nullopt;
}

std::string TVantorClient::DescribeWaiter(TSocket socket) const {
    const std::lock_guard lock(RequestLock);
    const auto found = PendingRequests.find(socket);
    return found == PendingRequests.end() ? "" : ForAutomate(found->second.Ticket);
}

void TVantorClient::DropRequests(TAutomateId automate) {
    const std::lock_guard lock(RequestLock);
    std::erase_if(PendingRequests, [&](const auto& entry) {
        return entry.second.Ticket.GetAutomateId() == automate && !entry.second.Ticket.IsCurrent();
    });
}

bool TVantorClient::HasPendingRequests() const {
    const std::lock_guard lock(RequestLock);
    return std::ranges::any_of(PendingRequests, [](const auto& entry) { return entry.second.Ticket.IsCurrent(); });
}

bool TVantorClient::HasRequestOf(TAutomateId automate) const {
    const std::lock_guard lock(RequestLock);
    return std::ranges::any_of(PendingRequests,
                               [&](const auto& entry) { return entry.second.Ticket.GetAutomateId() == automate; });
}

bool TVantorClient::CloseSilentConnections() {
    const platform::TTimeout limit = platform::LongWait(AnswerSilenceLimit);
    std::vector<std::pair<TSocket, std::string>> silent;
    {
        const std::lock_guard lock(RequestLock);
        const auto now = platform::TClock::now();
        for (auto& [socket, request] : PendingRequests) {
            if (!request.Lost && now - request.LastHeard >= limit) {
                request.Lost = true;
                silent.emplace_back(socket, ForAutomate(request.Ticket));
            }
        }
    }
    for (const auto& [socket, waiter] : silent) {
        Log(Concat("vantor: connection lost over socket ", socket, waiter, ", nothing received for ",
                   std::chrono::duration_cast<std::chrono::seconds>(AnswerSilenceLimit).count(), " s"),
            TLevel::Warning);
        // Its automate is woken by the end of the connection, as after any answer that was lost.
        if (!CloseSocket(socket))
            WakeUnanswered(socket);
    }
    const std::lock_guard lock(RequestLock);
    return !PendingRequests.empty();
}

void TVantorClient::NoteHeard(TSocket socket) {
    const std::lock_guard lock(RequestLock);
    if (const auto found = PendingRequests.find(socket); found != PendingRequests.end())
        found->second.LastHeard = platform::TClock::now();
}

void TVantorClient::WakeUnanswered(TSocket socket) {
    if (const auto request = TakeRequest(socket)) {
        SendBackoff = std::min(SendBackoff + 1, MaxBackoffSteps);
        request->Ticket.Trigger(SendBackoff * BackoffStep);
    }
}

// Events of the worker thread.

void TVantorClient::OnSent(TSocket socket, size_t bytes, TSendContext) {
    Log(Concat("vantor: send ", bytes, " bytes", DescribeWaiter(socket), " successful over socket ", socket),
        TLevel::Routine);
}

void TVantorClient::OnSendFailed(TSocket socket, size_t length, size_t sent, TSendContext) {
    Log(Concat("vantor: send ", length, " bytes", DescribeWaiter(socket), " over socket ", socket, " failed, only ",
               sent, " bytes written"),
        TLevel::Warning);
    WakeUnanswered(socket);
}

void TVantorClient::OnDisconnect(TSocket socket) {
    if (UnansweredLogins != 0)
        Log(Concat("vantor: socket ", socket, " disconnected"), TLevel::Routine);
    PacketDetector.DeletePacket(socket);
    WakeUnanswered(socket);
}

void TVantorClient::OnWorkerEnd() {
    PacketDetector.Clear();
    // The link may be restarted under running automates, and most of them wait without a timeout.
    const std::lock_guard lock(RequestLock);
    for (const auto& [socket, request] : PendingRequests)
        request.Ticket.Trigger();
    PendingRequests.clear();
}

void TVantorClient::OnEvent(int, const std::string& text) {
    Instance.FatalError("exception vantor client: " + text);
}

void TVantorClient::OnReceive(TSocket socket, std::string_view bytes) {
    if (ClientId == FunctionServerClient && bytes == AliveAnswer) {
        Communication.SetServerState(true, ClientId);
        return;
    }

    const auto note = [&](std::string_view what, std::string_view remark = {}) {
        Log(Concat("vantor: ", what, " for socket: ", socket, remark, " (+", bytes.size(), " bytes)"), TLevel::Routine);
    };
    NoteHeard(socket);
    const TDetectedPacket packet = PacketDetector.Process(socket, bytes);
    switch (packet.State) {
    case TPacketState::Incomplete:
        note("incompleted packet", " detected (pending data)");
        break;
    case TPacketState::Complete:
        ProcessPacket(packet.Message, socket);
        break;
    case TPacketState::Dropped:
        note("drop packet");
        break;
    case TPacketState::Refused:
        CloseSocket(socket);
        note("ignore packets");
        if (const TDecodeState state = packet.Message.GetDecodeState();
            state == TDecodeState::BadStatus || state == TDecodeState::BadLength) {
            Log(Concat("vantor: refused a reply whose ", state == TDecodeState::BadStatus ? "status" : "Content-Length",
                       " does not read whole for socket: ", socket),
                TLevel::Warning);
        }
        break;
    }
}

void TVantorClient::ProcessPacket(const THttpIncoming& response, TSocket socket) {
    response.ReportLength();
    if (response.GetStatusCode() != static_cast<int>(THttpStatus::Ok)) {
        // The request stays registered: its automate is woken when the connection closes.
        Log(Concat("vantor: received response status code: ", response.GetStatusCode(), " for socket ", socket),
            TLevel::Warning);
        Communication.NoteFailure(ClientId, Concat("it answered with the HTTP status ", response.GetStatusCode()));
        DumpDebug(socket, response);
        return;
    }

    XSOAP reply(xstring(response.GetBody()).DecodeNumericEntities(Utf8, Instance.GetDispatcher().GetVantorEncoding()));
    const auto request = TakeRequest(socket);
    if (!request) {
        HandleOwnReply(reply, socket);
        return;
    }
    Log(Concat("vantor: received packet", ForAutomate(request->Ticket), " over socket ", socket, " after ",
               request->Registered.DurationText(), ClientId == FunctionServerClient ? " (function server)" : ""),
        TLevel::Info);
    request->Ticket.AssignResponse(reply);
}

void TVantorClient::HandleOwnReply(XSOAP& reply, TSocket socket) {
    const xstring prefix = Concat("client: ", ClientId, ' ');
    if (!reply.SelectEntryPoint()) {
        Log(prefix + "received unknown action, or invalid data", TLevel::Warning);
        return;
    }

    const xstring action = reply.GetCursorName();
    Log(Concat(prefix, "handle action '", action, "' for socket ", socket), TLevel::Info);
    if (action == "KIVLoginResult") {
        OnLoginResult(reply);
    } else if (action == "KIVLogoutResult") {
        ReceivedEvent.Set();
    } else if (action != "DispatchSOAPCallResult" && reply.IsFault()) {
        Log(Concat(prefix, "received soap fault code: ", reply.GetFaultCode(), " info: ", reply.GetFaultString()),
            TLevel::Warning);
    }
}

void TVantorClient::OnLoginResult(const XSOAP& reply) {
    UnansweredLogins = 0;
    SendBackoff = 0;

    TSQLConfig& config = Instance.GetConfig();
    if (const xstring release = reply.GetCursorValue("Release"); release != config.GetVantorVersion())
        config.SetValue("System", "VantorVersion", release);
    Communication.SetServerState(true, ClientId);
}

void TVantorClient::DumpDebug(TSocket socket, const THttpIncoming& response) const {
    platform::TFile file(Concat(Instance.GetLogsPath(), "id", ClientId, "_debug.log"), platform::TOpenMode::Append);
    file.Write(Concat(xtime::Now().Format(TimeStampFormat), " socket: ", socket, " length: ", response.GetData().size(),
                      '\n', response.GetData(), "\n\r\n"));
}

void TVantorClient::Log(std::string_view text, TLevel level) const {
    Instance.GetLog().Log(text, level);
}

}  // namespace orvan
