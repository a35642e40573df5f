#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/log/log_entry.h"
#include "engine/automate/request_ticket.h"
#include "engine/pms/vantor_endpoint.h"
#include "net/http/http_packet_detector.h"
#include "net/socket/socket_base.h"
#include "platform/clock.h"

namespace orvan {

class TInstanceContext;
class TVantorCommunication;
class XSOAP;
class XXML;

/// Sends the SOAP requests of one client number, each on a connection of its own, and passes the replies on. A
/// connection is closed once its answer is whole, or when its request lapses or its answer's deadline passes. Answers
/// may come with a length, in chunks or ended by the close. Thread-safe; the send lock lets one request at a time
/// connect and leave.
class TVantorClient final : public TSocketClient {
public:
    TVantorClient(TVantorCommunication& communication, TInstanceContext& instance, int clientId);
    ~TVantorClient() override;

    int GetClientId() const { return ClientId; }

    /// Held by a request from its connect until it has left. It is not the socket object's lock, so that a stop
    /// never waits behind a connect to a host that does not answer.
    const TSharedLock& GetSendLock() const { return SendLock; }

    /// Sends the request on `socket`, or else on a new connection. After true, the ticket gets the reply or a trigger.
    /// After false it gets neither. A connect or a write that failed has reported the server lost; a client that is
    /// shut down, or a ticket whose automate no longer waits for it, reports nothing.
    bool SendSoap(const XXML& request, const std::optional<TRequestTicket>& ticket, TSocket socket = InvalidSocket);

    /// As `SendSoap`, and counts the login, once sent, as unanswered until its result arrives.
    bool SendLogin(const XXML& request, TSocket socket);
    int GetUnansweredLogins() const { return UnansweredLogins; }

    /// Asks the function server whether it is alive.
    bool SendAliveProbe();

    /// Sends the request and waits a few seconds for its result. Gives up, and logs it, when the client is busy for
    /// more than a few seconds; its connect waits a few seconds at most. All of it ends by `deadline`, and it is not
    /// begun when less than a second is left.
    void Logout(const XXML& request, platform::TClock::time_point deadline);

    /// Closes every connection, triggers the automates that wait on one, and waits for the worker. From then on
    /// nothing is sent, and no loss is reported.
    void Shutdown();

    /// Forgets the lapsed requests of this automate. Those of a successor with the same id stay.
    void DropRequests(TAutomateId automate);
    bool HasPendingRequests() const;
    bool HasRequestOf(TAutomateId automate) const;

    /// Closes each connection whose answer is not whole `AnswerLimit` after its request, as lost, so that its
    /// automate asks again, and each whose request has lapsed. True while any request is registered.
    bool CloseSilentConnections();

    /// The debug file keeps at most so much of each answer, and moves to ".old" when it has grown beyond its bound.
    static constexpr size_t DebugDumpLimit = 4096;
    static constexpr uint64_t DebugFileLimit = uint64_t{10} << 20;

private:
    /// A request on its way, or out. Logins, logouts and alive probes have no ticket.
    struct TPendingRequest {
        std::optional<TRequestTicket> Ticket;
        xtime Registered;
        platform::TClock::time_point Sent = platform::TClock::now();
        bool Lost = false;  ///< closed for its deadline, or for its lapse
    };

    bool SendSoapTo(const TVantorEndpoint& endpoint, const XXML& request, const std::optional<TRequestTicket>& ticket,
                    TSocket socket = InvalidSocket);
    TSocket ConnectTo(const TVantorEndpoint& endpoint);
    bool SendRequest(std::string text, std::string_view name, const std::optional<TRequestTicket>& ticket,
                     const TVantorEndpoint& endpoint, TSocket socket);
    void OnLinkFailed(const TVantorEndpoint& endpoint, std::string_view reason, TLevel level);

    bool RegisterRequest(TSocket socket, const std::optional<TRequestTicket>& ticket);
    std::optional<TPendingRequest> TakeRequest(TSocket socket);
    /// Tells the automate that waits on the socket, if any, that no usable answer comes.
    void FailRequest(TSocket socket, TRequestFailure failure, std::string what);
    /// " for automate: 5.1", or nothing when none waits on the socket.
    std::string DescribeWaiter(TSocket socket) const;

    void OnReceive(TSocket socket, std::string_view bytes) override;
    void OnSent(TSocket socket, size_t bytes, TSendContext) override;
    void OnSendFailed(TSocket socket, size_t length, size_t sent, TSendContext) override;
    void OnDisconnect(TSocket socket) override;
    void OnWorkerEnd() override;
    void OnEvent(int code, const std::string& text) override;

    void OnRefused(TSocket socket, TDecodeState state);
    void ProcessPacket(const THttpIncoming& response, TSocket socket);
    void HandleOwnReply(XSOAP& reply, TSocket socket);
    void OnLoginResult(const XSOAP& reply);
    void DumpDebug(TSocket socket, const THttpIncoming& response) const;
    void Log(std::string_view text, TLevel level) const;

    TVantorCommunication& Communication;
    TInstanceContext& Instance;
    const int ClientId;
    TSharedLock SendLock;

    mutable std::mutex RequestLock;
    std::map<TSocket, TPendingRequest> PendingRequests;  // guarded by RequestLock

    std::atomic<int> UnansweredLogins = 0;
    std::atomic<bool> IsShutDown = false;

    // The worker thread alone.
    THttpPacketDetector PacketDetector;
};

}  // namespace orvan
