#pragma once

#include <optional>
#include <set>
#include <string>

#include "net/http/http_outgoing.h"
#include "net/http/http_packet_detector.h"
#include "net/socket/socket_base.h"

namespace orvan {

class TDispatcher;
class TInstanceContext;
class TVantorCommunication;
enum class TCallOutcome;

/// The HTTP server through which the PMS calls the interface. Calls are handled one at a time in the dispatcher
/// thread of the socket object; each gets one response, and then its connection is closed. A client has
/// `GetRequestPatience` to send a whole call.
class TVantorSocketServer final : public TSocketServer {
public:
    TVantorSocketServer(TVantorCommunication& communication, TInstanceContext& instance);
    /// Waits for the call in progress.
    ~TVantorSocketServer() override;

private:
    /// Nothing means that the server sends none.
    using TResponse = std::optional<THttpOutgoingResponse>;

    void OnConnect(TSocket socket) override { SetIdleLimit(socket, GetRequestPatience()); }
    bool OnDataReceived(const TDataReceived& block) override;
    void OnDataEnd(TSocket socket) override;
    void OnEvent(int code, const std::string& text) override;
    void OnOverLimit(const std::string& text) override;

    void Refuse(const THttpIncoming& request, TSocket socket);
    void ProcessPacket(const THttpIncoming& request, TSocket socket);
    TResponse Respond(const THttpIncoming& request, TSocket socket);
    TResponse AnswerCall(const THttpIncoming& request, TSocket socket);
    TResponse PassToDispatcher(const THttpIncoming& request, const std::string& action, TSocket socket);
    /// A call that finds the store closed by a deactivation that began meanwhile is not stored.
    TCallOutcome HandleCall(TDispatcher& dispatcher, const std::string& action, const std::string& body) const;
    void WaitForQuietAutomates() const;
    THttpOutgoingResponse AnswerGet(const THttpIncoming& request) const;

    TVantorCommunication& Communication;
    TInstanceContext& Instance;
    THttpPacketDetector PacketDetector;  // the dispatcher thread's alone
    /// The functions refused since a call was last stored. The dispatcher thread's alone.
    std::set<std::string> UnstoredFunctions;
    /// The connections whose call has been answered: whatever else comes on them is dropped. The dispatcher thread's
    /// alone.
    std::set<TSocket> Answered;
};

}  // namespace orvan
