#pragma once

#include <atomic>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "net/socket/send_buffer.h"
#include "platform/socket.h"

namespace orvan {

struct TConnection {
    enum class TPhase {
        Open,
        Ending,   ///< Its last write is queued; what still arrives is thrown away.
        Closing,  ///< The worker is to remove it.
    };

    TConnection(platform::TOpenSocket socket, bool ours) : Socket(std::move(socket)), IsOurs(ours) {}

    const platform::TOpenSocket Socket;
    const platform::TClock::time_point Opened = platform::TClock::now();
    /// Made by `Connect`. A write that such a peer leaves untaken fails after a while; one to a client waits.
    const bool IsOurs;
    std::atomic<TPhase> Phase{TPhase::Open};  // changed under the table's lock

    // Guarded by the table's lock. The first buffer's content is the worker's alone.
    std::deque<TSendBuffer> SendBuffer;
    size_t Backlog = 0;
    bool Announced = false;  ///< `OnConnect` has returned; until then the worker leaves the connection alone.
    bool Reading = false;

    // The worker's progress with the first buffer.
    size_t Offset = 0;     ///< within its current `Data`
    size_t Sent = 0;       ///< in all
    int BlockedTries = 0;  ///< in a row, that the system took nothing of it
    /// While bytes wait: when to try a send even if the socket has not drained enough to say that it is writable.
    std::optional<platform::TClock::time_point> RetryAt;

    // Guarded by the table's lock. An idle connection is one with nothing to send, and with nothing received that the
    // owner has yet to take: time in which the program is slow never counts against the peer.
    platform::TTimeout IdleLimit = platform::Infinite;
    TIdleCount IdleCount = TIdleCount::SinceLastWrite;
    platform::TClock::time_point IdleSince;
    size_t Untaken = 0;  ///< blocks received and queued for the owner
};

/// The listeners and connections of one worker, with their queued writes. Thread-safe, and it calls nobody.
/// Any thread adds; only the worker removes, so the pointers that it gets stay valid until it does.
class TSocketTable {
public:
    /// What the worker waits for in one pass: one watch for each of `Connections`, then one for each listener.
    struct TPlan {
        std::vector<TConnection*> Connections;
        std::vector<platform::TSocketPoller::TWatch> Watches;
        /// When a delayed write falls due or, when reading, an idle connection reaches its limit.
        std::optional<platform::TClock::time_point> WakeAt;
    };

    /// A peer that leaves our writes unread is dropped in the end. With `throttle` it is not read meanwhile.
    explicit TSocketTable(bool throttle) : Throttle(throttle) {}

    /// Both are false after `Clear`.
    bool AddListener(platform::TOpenSocket socket);
    bool AddSocket(platform::TOpenSocket socket, bool ours);

    /// True when the worker has something to do for the connection already.
    bool Announce(TSocket socket);
    void StartReading(TSocket socket);
    bool Enqueue(TSocket socket, TSendBuffer buffer);
    /// Shuts the connection down and marks it for removal.
    bool Close(TSocket socket);
    /// The connection is closed once it has been idle for the limit, counted as said. A later call starts the count
    /// again; `Infinite` ends it.
    bool SetIdleLimit(TSocket socket, platform::TTimeout limit, TIdleCount count);
    /// A block of the connection is queued for the owner, or has been taken. The connection is not idle meanwhile.
    /// True when the last one has been taken of a connection with a limit, which the worker must then look at again.
    void NoteQueued(TSocket socket);
    bool NoteTaken(TSocket socket);

    TSocketHold Hold(TSocket socket) const;
    std::vector<TSocket> GetConnections() const;
    /// The connections that come from the peer's address, whatever their port.
    size_t CountFrom(const TSocketAddress& peer) const;
    /// All connections, by address: first those of the address that has the most, and so on; ties go to the address
    /// whose oldest is older. Each address's are oldest first.
    std::vector<TSocket> ListByCrowding() const;
    /// Whether a write of the connection is queued; true for one that has gone.
    bool IsWriting(TSocket socket) const;
    /// Sends the connection's held-back answer now, and closes the connection after it. False when none is held back.
    bool SendHeldBackNow(TSocket socket);
    TSocketAddress GetPeer(TSocket socket) const;
    TSocketAddress GetLocal(TSocket socket) const;
    int GetListenPort() const;

    // For the worker.

    TPlan Plan(bool read, bool accept, platform::TClock::time_point now) const;
    /// True while the connection's backlog holds a server's reading back, as in `Plan`. Asked again just before a read,
    /// for an answer held back after the plan was made holds the reading back too.
    bool IsReadingHeldBack(const TConnection& connection) const;
    /// Closes the connections that have been idle for longer than their limit. The worker first reads what has
    /// arrived, so that the owner can take a request that came in time.
    void CloseIdle(platform::TClock::time_point now);
    TSendBuffer* GetNextToSend(TConnection& connection);
    TSendBuffer TakeNextToSend(TConnection& connection);
    TConnection* FindClosing() const;
    std::unique_ptr<TConnection> RemoveSocket(TSocket socket);
    void RemoveListener(const platform::TOpenSocket& listener);
    /// Closes everything for good, and names the connections that it had.
    std::vector<TSocketHold> Clear();

private:
    TConnection* Find(TSocket socket) const;

    const bool Throttle;
    mutable std::mutex Mutex;
    std::list<platform::TOpenSocket> Listeners;                   // guarded by Mutex
    std::map<TSocket, std::unique_ptr<TConnection>> Connections;  // guarded by Mutex
    bool Cleared = false;                                         // guarded by Mutex
};

}  // namespace orvan
