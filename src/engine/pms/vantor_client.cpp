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
#include "engine/automate/repeat_rule.h"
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
constexpr std::string_view AliveAnswer = "Still Alive";
/// A PMS that sends part of an answer and then nothing, or a byte now and then, with the connection open, would hold
/// its posting and the queue behind it for ever; keep-alive probes find only a host that has vanished. So the whole
/// answer has a deadline, from its request.
constexpr platform::TTimeout AnswerLimit = 300s;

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

std::string ForAutomate(const std::optional<TRequestTicket>& ticket) {
    if (!ticket)
        return {};
    const TAutomateId id = ticket->GetAutomateId();
    return Concat(" for automate: ", id.Number, '.', id.Class);
}

}  // namespace

TVantorClient::TVantorClient(TVantorCommunication& communication, TInstanceContext& instance, int clientId)
    : TSocketClient(SoapChunkSize, SoapChunkSize),
      Communication(communication),
      Instance(instance),
      ClientId(clientId) {
    PacketDetector.EndResponsesAtClose();
}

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

void TVantorClient::Logout(const XXML& request, platform::TClock::time_point deadline) {
    const auto left = [&](platform::TTimeout most) { return std::min(most, platform::TimeUntil(deadline)); };
    // Automates may wait for the lock behind connects that hang, one after the other, and a stop must not wait for
    // them all. A logout that cannot leave in a few seconds is given up; the next login announces the station anew.
    const try_scope_lock lock{SendLock, left(LogoutLockLimit)};
    if (!lock) {
        Log("vantor: logout skipped, the link is busy", TLevel::Warning);
        return;
    }
    // The connect's limit is in whole seconds, and none at all would leave it to the system.
    const auto connectLimit = std::chrono::floor<std::chrono::seconds>(left(LogoutPatience));
    if (connectLimit < 1s) {
        Log("vantor: logout skipped, the stop has no time left for it", TLevel::Warning);
        return;
    }
    TVantorEndpoint endpoint = Communication.GetEndpoint(ClientId, request.GetRootName());
    if (endpoint.Timeout == 0s || endpoint.Timeout > connectLimit)
        endpoint.Timeout = connectLimit;
    if (SendSoapTo(endpoint, request, std::nullopt))
        ReceivedEvent.Wait(left(LogoutPatience));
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

    const xstring line = Concat("vantor: send packet '", name, "'", ForAutomate(ticket), " over socket ", socket);
    if (ticket)
        SetLinger(socket, RequestLinger);
    if (!RegisterRequest(socket, ticket)) {
        CloseSocket(socket);
        OnLinkFailed(endpoint, line + ", failed (socket still registered)", TLevel::Warning);
        return false;
    }
    if (ticket) {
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

bool TVantorClient::RegisterRequest(TSocket socket, const std::optional<TRequestTicket>& ticket) {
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
        const auto& ticket = entry.second.Ticket;
        return ticket && ticket->GetAutomateId() == automate && !ticket->IsCurrent();
    });
}

bool TVantorClient::HasPendingRequests() const {
    const std::lock_guard lock(RequestLock);
    return std::ranges::any_of(
        PendingRequests, [](const auto& entry) { return entry.second.Ticket && entry.second.Ticket->IsCurrent(); });
}

bool TVantorClient::HasRequestOf(TAutomateId automate) const {
    const std::lock_guard lock(RequestLock);
    return std::ranges::any_of(PendingRequests, [&](const auto& entry) {
        return entry.second.Ticket && entry.second.Ticket->GetAutomateId() == automate;
    });
}

bool TVantorClient::CloseSilentConnections() {
    const platform::TTimeout limit = platform::LongWait(AnswerLimit);
    std::vector<std::pair<TSocket, std::string>> overdue;
    std::vector<TSocket> lapsed;
    {
        const std::lock_guard lock(RequestLock);
        const auto now = platform::TClock::now();
        for (auto& [socket, request] : PendingRequests) {
            if (request.Lost)
                continue;
            if (request.Ticket && !request.Ticket->IsCurrent()) {
                request.Lost = true;
                lapsed.push_back(socket);
            } else if (now - request.Sent >= limit) {
                request.Lost = true;
                overdue.emplace_back(socket, ForAutomate(request.Ticket));
            }
        }
    }
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(AnswerLimit).count();
    for (const auto& [socket, waiter] : overdue) {
        Log(Concat("vantor: connection lost over socket ", socket, waiter, ", no whole answer within ", seconds, " s"),
            TLevel::Warning);
        // Now, and not by the end of the connection, whose words would hide the deadline.
        FailRequest(socket, TRequestFailure::Lost, Concat("no whole answer within ", seconds, " s"));
        CloseSocket(socket);
    }
    // Nobody waits for what may still come on these.
    for (const TSocket socket : lapsed) {
        Log(Concat("vantor: socket ", socket, " closed, its request has lapsed"), TLevel::Routine);
        if (!CloseSocket(socket))
            TakeRequest(socket);
    }
    const std::lock_guard lock(RequestLock);
    return !PendingRequests.empty();
}

void TVantorClient::FailRequest(TSocket socket, TRequestFailure failure, std::string what) {
    if (const auto request = TakeRequest(socket); request && request->Ticket)
        request->Ticket->Fail(failure, std::move(what));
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
    FailRequest(socket, TRequestFailure::Lost, "the request could not be sent whole");
}

void TVantorClient::OnDisconnect(TSocket socket) {
    if (UnansweredLogins != 0)
        Log(Concat("vantor: socket ", socket, " disconnected"), TLevel::Routine);
    // An answer without a length ends here.
    if (const TDetectedPacket packet = PacketDetector.Close(socket); packet.State == TPacketState::Complete)
        ProcessPacket(packet.Message, socket);
    FailRequest(socket, TRequestFailure::Lost, "the connection ended before the answer was whole");
}

void TVantorClient::OnWorkerEnd() {
    PacketDetector.Clear();
    std::map<TSocket, TPendingRequest> pending;
    {
        const std::lock_guard lock(RequestLock);
        pending.swap(PendingRequests);
    }
    // The link may be restarted under running automates, and most of them wait without a timeout.
    for (const auto& [socket, request] : pending) {
        if (request.Ticket)
            request.Ticket->Trigger();
    }
}

void TVantorClient::OnEvent(int, const std::string& text) {
    Instance.FatalError("exception vantor client: " + text);
}

void TVantorClient::OnReceive(TSocket socket, std::string_view bytes) {
    if (ClientId == FunctionServerClient && bytes == AliveAnswer) {
        TakeRequest(socket);
        CloseSocket(socket);
        Communication.SetServerState(true, ClientId);
        return;
    }

    const auto note = [&](std::string_view what, std::string_view remark = {}) {
        Log(Concat("vantor: ", what, " for socket: ", socket, remark, " (+", bytes.size(), " bytes)"), TLevel::Routine);
    };
    const TDetectedPacket packet = PacketDetector.Process(socket, bytes);
    switch (packet.State) {
    case TPacketState::Incomplete:
        note("incompleted packet", " detected (pending data)");
        break;
    case TPacketState::Complete:
        ProcessPacket(packet.Message, socket);
        // Whatever the peer asks for, one request has one connection: one kept open would hold a descriptor for ever.
        CloseSocket(socket);
        break;
    case TPacketState::Dropped:
        note("drop packet");
        break;
    case TPacketState::Refused:
        CloseSocket(socket);
        note("ignore packets");
        OnRefused(socket, packet.Message.GetDecodeState());
        break;
    }
}

void TVantorClient::OnRefused(TSocket socket, TDecodeState state) {
    std::string_view what;
    if (state == TDecodeState::BadStatus)
        what = "status does not read whole";
    else if (state == TDecodeState::BadLength)
        what = "Content-Length does not read whole";
    else if (state == TDecodeState::BadChunk)
        what = "chunks do not read whole";
    else if (state == TDecodeState::BadCoding)
        what = "transfer coding cannot be undone";
    else
        what = "size is beyond bounds";
    Log(Concat("vantor: refused a reply whose ", what, " for socket: ", socket), TLevel::Warning);
    FailRequest(socket, TRequestFailure::Unreadable, Concat("a reply whose ", what));
}

void TVantorClient::ProcessPacket(const THttpIncoming& response, TSocket socket) {
    response.ReportLength();
    const int status = response.GetStatusCode();
    if (const TRequestOutcome outcome = ClassifyStatus(status); outcome != TRequestOutcome::Reply) {
        Log(Concat("vantor: received response status code: ", status, " for socket ", socket), TLevel::Warning);
        Communication.NoteFailure(ClientId, Concat("it answered with the HTTP status ", status));
        DumpDebug(socket, response);
        FailRequest(
            socket,
            outcome == TRequestOutcome::NotCarriedOut ? TRequestFailure::NotCarriedOut : TRequestFailure::Unreadable,
            Concat("status ", status));
        return;
    }

    XSOAP reply(xstring(response.GetBody()).DecodeNumericEntities(Utf8, Instance.GetDispatcher().GetVantorEncoding()));
    // The operator looks there for what the PMS said.
    if (!reply.IsValid())
        DumpDebug(socket, response);
    const auto request = TakeRequest(socket);
    if (!request || !request->Ticket) {
        HandleOwnReply(reply, socket);
        return;
    }
    Log(Concat("vantor: received packet", ForAutomate(request->Ticket), " over socket ", socket, " after ",
               request->Registered.DurationText(), ClientId == FunctionServerClient ? " (function server)" : ""),
        TLevel::Info);
    request->Ticket->AssignResponse(reply);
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

    TSQLConfig& config = Instance.GetConfig();
    if (const xstring release = reply.GetCursorValue("Release"); release != config.GetVantorVersion())
        config.SetValue("System", "VantorVersion", release);
    Communication.SetServerState(true, ClientId);
}

// A PMS that fails every request with a large answer would otherwise fill the disk.
void TVantorClient::DumpDebug(TSocket socket, const THttpIncoming& response) const {
    const std::string path = Concat(Instance.GetLogsPath(), "id", ClientId, "_debug.log");
    if (const auto status = platform::GetFileStatus(path); status && status->Size >= DebugFileLimit)
        platform::MoveFile(path, path + ".old", true);
    const std::string& data = response.GetData();
    const bool cut = data.size() > DebugDumpLimit;
    platform::TFile file(path, platform::TOpenMode::Append);
    file.Write(Concat(xtime::Now().Format(TimeStampFormat), " socket: ", socket, " length: ", data.size(),
                      cut ? Concat(" (the first ", DebugDumpLimit, " bytes)") : "", '\n',
                      std::string_view(data).substr(0, DebugDumpLimit), "\n\r\n"));
}

void TVantorClient::Log(std::string_view text, TLevel level) const {
    Instance.GetLog().Log(text, level);
}

}  // namespace orvan
