#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>

#include "net/socket/send_buffer.h"
#include "platform/socket_types.h"

namespace orvan {

class THttpOutgoingResponse;
class TWebServer;
struct TGUIRawCall;

/// The HTTP requests whose answer another thread gives later. An answer goes out at most once, and only to the
/// connection that asked and still waits. Thread-safe; it does not need the GUI lock.
class TLateAnswers {
public:
    /// Names a waiting request: 1 to `FirstSessionSerial` - 1.
    using TTicket = uint32_t;

    explicit TLateAnswers(TWebServer& server) : Server(server) {}

    /// Sends "100 Continue" in place of the call's response.
    TTicket Defer(TGUIRawCall& call);

    void Answer(TTicket ticket, const THttpOutgoingResponse& response);
    /// Closes the connection without an answer.
    void Abandon(TTicket ticket);

    /// The connection has ended or sent another request.
    void Forget(TSocket socket);
    void Clear();

private:
    struct TWaiting {
        TSocketHold Socket;
        TAfterSend After;
    };

    std::optional<TWaiting> Take(TTicket ticket);

    TWebServer& Server;
    std::mutex Mutex;                     // a leaf
    std::map<TTicket, TWaiting> Waiting;  // guarded by Mutex; at most one for each connection
    TTicket LastTicket = 0;               // guarded by Mutex
};

}  // namespace orvan
