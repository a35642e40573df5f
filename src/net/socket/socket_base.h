#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/thread/shared_lock.h"
#include "net/socket/send_buffer.h"
#include "platform/clock.h"
#include "platform/event.h"
#include "platform/socket_types.h"

namespace orvan {
namespace platform {
class TConnectCancel;
}

class HttpOutgoing;
class TSocketDispatcher;
class TSocketWorker;

enum class TSocketType { Server = 1, Client = 2 };

/// One block of received bytes in the dispatcher's queue. Its socket's number stays reserved while it waits there.
struct TDataReceived {
    TSocket Socket = InvalidSocket;
    std::string Data;
};

/// A set of TCP listeners and connections, served by one worker thread. Owners derive from it and override the events.
///
/// Every public operation may be called from any thread, and from inside an event. Only `Listen`, `Connect` and `Stop`
/// take the object's own lock. Events run with no lock of this layer held, except where they say so. The events of a
/// connection never overlap, except for those of the dispatcher thread.
///
/// The threads call into the derived object, so **the most derived destructor must call `EndThreads` first**.
class TSocketBase : public TSharedLock {
public:
    virtual ~TSocketBase();

    TSocketType GetSocketType() const { return Type; }

    /// Listens on all local addresses; port 0 lets the system choose.
    /// On failure `InvalidSocket`, with the reason in `platform::GetLastSocketError`.
    TSocket Listen(uint16_t port, TAddressFamily family = TAddressFamily::IPv4);

    /// Connects over IPv4 and calls `OnConnect`; it waits 30 seconds at most, and that long for zero. It fails like
    /// `Listen`, also when a `Stop` came in between, which ends the wait for the peer at once. The connection is read
    /// only after its first write or `AddToWorker`, so that the caller can first prepare for the answer.
    TSocket Connect(const std::string& host, uint16_t port, std::chrono::seconds timeout);
    void AddToWorker(TSocket socket);
    /// Ends the connects that wait for their peer, and those that begin later, until `ResumeConnects` or `Stop`; it
    /// closes no connection. So whoever has asked another thread to stop need not know whether its connect has begun.
    void CancelConnects();
    void ResumeConnects();

    /// Queues the bytes and returns at once; the writes of a connection leave in order. False for no bytes, and for a
    /// socket that is not a connection of this object or is about to close.
    bool Write(TSocket socket, std::string bytes, TAfterSend after = TAfterSend::KeepOpen, TSendContext context = {});
    bool WriteHttp(TSocket socket, const HttpOutgoing& message, TAfterSend after = TAfterSend::KeepOpen,
                   TSendContext context = {});
    /// Writes `head`, then asks `rest` for more whenever the socket has drained: in the worker, with no lock held.
    /// A source that fails closes the connection.
    bool WriteStream(TSocket socket, std::string head, TByteSource rest, TAfterSend after = TAfterSend::KeepOpen);

    /// `Write`, but the bytes leave no earlier than `delay` from now, and the connection's later writes wait behind
    /// them. A server reads nothing more of that connection until they have left; the worker serves the others.
    bool WriteLater(TSocket socket, std::string bytes, platform::TTimeout delay,
                    TAfterSend after = TAfterSend::KeepOpen);

    /// Closes a connection once it has been idle for `limit`: no write of it queued, and no call of this since. The
    /// count starts now and, as `count` says, again when the queued writes have left, or not at all: then queued writes
    /// do not hold the close off. Bytes that have arrived always do, until the owner has been given them: the time
    /// in which the program is slow never counts against the peer. `Infinite` lifts the limit. False for a socket
    /// that is not a connection of this object.
    bool SetIdleLimit(TSocket socket, platform::TTimeout limit, TIdleCount count = TIdleCount::SinceLastWrite);

    /// Shuts a connection down at once, unsent bytes included. The worker then calls `OnDisconnect`, once, and closes
    /// it. False for a socket that is not a connection of this object.
    bool CloseSocket(TSocket socket);

    /// Calls `OnStop`, ends the worker and closes all sockets; unsent bytes are dropped. There is no `OnDisconnect`
    /// but for connections that `CloseSocket` had been asked to close. The object can listen and connect again.
    ///
    /// It waits for a running event, so hold no lock that an event takes. From inside one it only asks for the stop.
    void Stop();

    /// Keeps a connection's number from being reused, so that a late `Write` to `*hold` reaches that connection or
    /// fails. Null for a socket that is not a connection.
    TSocketHold Hold(TSocket socket) const;

    /// In ascending order.
    std::vector<TSocket> GetConnections() const;
    size_t GetConnectionCount() const { return GetConnections().size(); }
    bool IsConnection(TSocket socket) const { return Hold(socket) != nullptr; }
    /// The port of the first listener; -1 when there is none.
    int GetListenPort() const;

    // For a socket that is not a connection these give "", "", -1 and `Any`.
    std::string GetLocalAddress(TSocket socket) const;
    std::string GetPeerAddress(TSocket socket) const;
    int GetPeerPort(TSocket socket) const;
    TAddressFamily GetPeerFamily(TSocket socket) const;

    /// Probes once a second after `idle` (30 s at least) of silence; zero keeps the system's timing.
    static bool SetKeepAlive(TSocket socket, std::chrono::seconds idle);
    /// How long unsent bytes are still delivered after the close, which itself never waits.
    static bool SetLinger(TSocket socket, std::chrono::seconds time);

protected:
    /// The most bytes that one call to the system receives and sends; 128 at least.
    TSocketBase(TSocketType type, size_t rxSize, size_t txSize);

    /// `Stop`, and the end of the dispatcher too. Afterwards no event runs, and `Listen` and `Connect` fail.
    void EndThreads();

    /// In the worker for an accepted connection; for one of our own inside `Connect`, under the own lock.
    virtual void OnConnect(TSocket /*socket*/) {}
    /// In the caller of `Stop`, under the own lock, while the worker still runs.
    virtual void OnStop() {}
    /// One of the threads has failed and ends; it runs in that thread.
    virtual void OnEvent(int /*code*/, const std::string& /*text*/) {}

    // Events of the worker thread. One that blocks stalls every connection.

    /// The bytes are valid during the call. The default queues them for `OnDataReceived`; until it has taken them
    /// the connection is not idle.
    virtual void OnReceive(TSocket socket, std::string_view bytes);
    virtual void OnSent(TSocket /*socket*/, size_t /*bytes*/, TSendContext /*context*/) {}
    /// Before `OnDisconnect` for the write that failed, after it for those that were still waiting. A write fails
    /// when the connection breaks. On a connection made by `Connect` it also fails when the peer has taken nothing of
    /// it for `SendTries` tries in a row; that connection is then closed too.
    virtual void OnSendFailed(TSocket /*socket*/, size_t /*length*/, size_t /*sent*/, TSendContext /*context*/) {}
    /// The peer of a connection made by `Connect` has taken nothing of a write, for the `attempt`th try in a row (1
    /// to `SendTries` - 1). True tries again at once. False waits until the socket drains, or `SendPause` at most,
    /// while the others are served. The default grows a small send buffer by 1 KB and tries again; one of 63 KB or
    /// more it leaves alone.
    virtual bool OnSendBlocked(TSocket socket, int attempt);
    /// The connection can still be queried, but no longer written to.
    virtual void OnDisconnect(TSocket /*socket*/) {}
    /// A client arrives while `MaxConnections` are open. True when the owner has closed one of them to make room for
    /// it.
    virtual bool OnFull() { return false; }
    /// The worker is nearly full. True when the owner has made room by a choice of its own, before the addresses are
    /// looked at.
    virtual bool OnMakeRoom() { return false; }
    /// The worker is nearly full, and the connection is the oldest of the address that holds the most and has not made
    /// room yet, but it holds back no answer of ours. True when the owner has made room: given it an answer that it
    /// kept waiting, to be followed by the close, or closed it.
    virtual bool OnCrowded(TSocket /*socket*/) { return false; }
    /// The worker's last act, after it has closed everything: the place to free what is kept for each connection.
    virtual void OnWorkerEnd() {}
    /// A line about connections closed at once because the object holds as many as it may: one for the first, then
    /// one with the count, when the next is taken or the worker ends. The default writes it to standard error.
    virtual void OnOverLimit(const std::string& text);

    // Events of the dispatcher thread, which starts with the first queued block and survives `Stop`.

    /// True consumes the block; false has it offered again after a moment, and the others wait behind it.
    virtual bool OnDataReceived(const TDataReceived& /*block*/) { return true; }
    /// A connection has closed, and its last block has been consumed.
    virtual void OnDataEnd(TSocket /*socket*/) {}

    /// How often a write is tried while the peer takes none of it, and the pause between two tries.
    static constexpr int SendTries = 11;
    static constexpr platform::TTimeout SendPause{10};

    /// Whether a write of the connection is queued; true for one that has gone.
    bool IsWriting(TSocket socket) const;

    /// Set while blocks are queued. An owner that overrides `OnReceive` may use it for its own ends.
    platform::TEvent ReceivedEvent;
    /// Further clients are closed right after the accept, without an event. 0 leaves only the general limit of 63.
    std::atomic<size_t> MaxConnections{0};
    /// With one, a client is closed right after the accept when its address holds that many connections already; and
    /// while the worker is nearly full, each new client has the address that holds the most give up one waiting answer
    /// early, or the next address when that one has none, so that no address can shut another out. 0 shares nothing.
    std::atomic<size_t> AddressShare{0};

private:
    friend class TSocketDispatcher;
    friend class TSocketWorker;

    std::shared_ptr<TSocketWorker> GetWorker() const;
    std::shared_ptr<TSocketWorker> StartWorker(uint16_t port);
    TSocketAddress GetPeer(TSocket socket) const;
    /// The dispatcher's: `OnDataReceived` has taken a block that `OnReceive` queued.
    void OnTaken(TSocket socket) const;
    bool Enqueue(TSocket socket, TSendBuffer buffer);
    void Wake() const;

    const TSocketType Type;
    const size_t RxSize;
    const size_t TxSize;
    const std::unique_ptr<TSocketDispatcher> Dispatcher;
    mutable std::mutex CancelMutex;
    std::atomic<uint32_t> StopCount{0};                       // changed under CancelMutex
    std::shared_ptr<platform::TConnectCancel> ConnectCancel;  // guarded by CancelMutex; raised by stops and cancels
    bool ConnectsCancelled = false;                           // guarded by CancelMutex; `ConnectCancel` stays raised
    std::atomic<bool> ThreadsEnded{false};
    mutable std::mutex WorkerMutex;
    std::shared_ptr<TSocketWorker> Worker;  // guarded by WorkerMutex
};

class TSocketClient : public TSocketBase {
public:
    TSocketClient(size_t rxSize, size_t txSize) : TSocketBase(TSocketType::Client, rxSize, txSize) {}
};

/// A server does not read from a client that leaves its answers unread, and drops it when they pile up all the same.
class TSocketServer : public TSocketBase {
public:
    TSocketServer(size_t rxSize, size_t txSize) : TSocketBase(TSocketType::Server, rxSize, txSize) {}
};

}  // namespace orvan
