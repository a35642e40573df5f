#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/thread/xthread.h"
#include "net/http/http_outgoing.h"
#include "net/socket/send_buffer.h"
#include "platform/socket_types.h"

namespace orvan {

class TWebServer;
struct TGUIRawCall;

/// The HTTP requests whose answer another thread gives later. An answer goes out at most once, and only to the
/// connection that asked and still waits. Each request has a deadline, which nothing moves: a request that has no
/// answer by then gets the answer that its route gives for that case, the log says so, and its connection waits for the
/// next request again. Thread-safe; it does not need the GUI lock. Its own lock is a leaf.
class TLateAnswers {
public:
    /// Names a waiting request: 1 to `FirstSessionSerial` - 1.
    using TTicket = uint32_t;
    using TLogger = std::function<void(std::string_view)>;

    /// Starts the thread that keeps the deadlines.
    TLateAnswers(TWebServer& server, TLogger log);
    ~TLateAnswers();

    /// Sends "100 Continue" in place of the call's response. Without an answer within `limit` (a long wait), or once
    /// `GiveUp` names the socket `peer` of another server, which is to give the answer, the request gets `overdue`.
    TTicket Defer(TGUIRawCall& call, platform::TTimeout limit, THttpOutgoingResponse overdue,
                  TSocket peer = InvalidSocket);

    /// False once the request has been answered, abandoned, given up or forgotten.
    bool IsWaiting(TTicket ticket) const;
    void Answer(TTicket ticket, const THttpOutgoingResponse& response);
    /// Closes the connection without an answer.
    void Abandon(TTicket ticket);
    /// The link to that peer has dropped: what waits for it gets its overdue answer now.
    void GiveUp(TSocket peer);

    /// The server is crowded: what the connection waits for gets its overdue answer now, and the connection closes
    /// after it. False when it waits for nothing.
    bool GiveEarly(TSocket socket);

    /// The connection has ended or sent another request.
    void Forget(TSocket socket);
    void Clear();

private:
    struct TWaiting {
        TSocketHold Socket;
        TAfterSend After = TAfterSend::KeepOpen;
        platform::TClock::time_point Deadline;
        THttpOutgoingResponse Overdue;
        TSocket Peer = InvalidSocket;
        std::string Url;
    };

    /// Wakes at the earliest deadline.
    class TDeadlines final : public XThread {
    public:
        explicit TDeadlines(TLateAnswers& owner) : XThread("TLateAnswers"), Owner(owner) {}
        ~TDeadlines() override { Terminate(platform::Infinite, &Changed); }

        /// A deadline has been added.
        void Notify() { Changed.Set(); }

    private:
        void Execute() override;

        TLateAnswers& Owner;
        platform::TEvent Changed{platform::TEvent::TReset::Auto};
    };

    std::optional<TWaiting> Take(TTicket ticket);
    /// The earliest deadline of those that wait.
    std::optional<platform::TClock::time_point> AnswerOverdue();
    void Send(const TWaiting& waiting, const THttpOutgoingResponse& response);
    void SendOverdue(const TWaiting& waiting, std::string_view reason);

    TWebServer& Server;
    const TLogger Log;
    mutable std::mutex Mutex;             // a leaf
    std::map<TTicket, TWaiting> Waiting;  // guarded by Mutex; at most one for each connection
    TTicket LastTicket = 0;               // guarded by Mutex
    TDeadlines Deadlines{*this};          // last: its thread uses the members above
};

}  // namespace orvan
