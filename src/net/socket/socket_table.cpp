/*
 * Holds the sockets of one worker behind a single mutex, so that other threads can queue writes
 * and ask for closes while the worker polls, sends and reads. `Plan`, `CloseIdle` and
 * `FindClosing` pass over a connection until it is announced. `Enqueue` appends to its queue and
 * raises `Backlog`; the worker works on the front buffer through `GetNextToSend`, and
 * `TakeNextToSend` lowers `Backlog` again. Closing takes two steps: `ShutDown` only marks the
 * connection, and the worker later finds it with `FindClosing` and takes it out with
 * `RemoveSocket`.
 */
#include "net/socket/socket_table.h"

#include <algorithm>

namespace orvan {
namespace {

using TPhase = TConnection::TPhase;

constexpr size_t PauseBacklog = size_t{64} << 10;
constexpr size_t DropBacklog = size_t{64} << 20;

/// A stream, and an answer that is held back, stop a server's reading of the connection until they have left: a client
/// gets nothing more read, and so nothing more answered, for piling up requests meanwhile.
size_t Weight(const TSendBuffer& buffer) {
    // Must give the same result in `Enqueue` and in `TakeNextToSend`, or `Backlog` drifts. So a
    // stream has a fixed weight, as the worker replaces its `Data` while sending. A plain answer
    // of 1000 bytes weighs 1000; held back, it weighs 65536, which alone reaches `PauseBacklog`.
    return buffer.Source || buffer.NotBefore != platform::TClock::time_point{} ? PauseBacklog : buffer.Data.size();
}

bool IsSameAddress(const TSocketAddress& one, const TSocketAddress& other) {
    return one.Family == other.Family && one.Bytes == other.Bytes;
}

bool Refuse(int error) {
    platform::SetLastSocketError(error);
    return false;
}

// The caller holds the table's lock. The phase changes first, since the worker also reads it
// without the lock and the shutdown can wake it. The connection stays in the map, with its unsent
// buffers, until the worker removes it.
void ShutDown(TConnection& connection) {
    connection.Phase = TPhase::Closing;
    platform::ShutdownSocket(connection.Socket.GetNumber());
}

/// When the idle connection reaches its limit; nothing while it is not idle or has none. A client that has to log in
/// in time gets no longer for leaving our writes unread, or for a held one; but what it sent waits for the owner.
std::optional<platform::TClock::time_point> IdleEnd(const TConnection& connection) {
    const bool waiting = connection.IdleCount == TIdleCount::SinceLastWrite && !connection.SendBuffer.empty();
    if (connection.IdleLimit < 0ms || waiting || connection.Untaken > 0 || connection.Phase != TPhase::Open)
        return std::nullopt;
    return connection.IdleSince + connection.IdleLimit;
}

void Earliest(std::optional<platform::TClock::time_point>& time, std::optional<platform::TClock::time_point> other) {
    if (other && (!time || *other < *time))
        time = other;
}

}  // namespace

bool TSocketTable::AddListener(platform::TOpenSocket socket) {
    std::lock_guard lock(Mutex);
    if (Cleared)
        return Refuse(SocketError::ShutDown);
    Listeners.push_back(std::move(socket));
    return true;
}

bool TSocketTable::AddSocket(platform::TOpenSocket socket, bool ours) {
    const TSocket number = socket.GetNumber();
    std::lock_guard lock(Mutex);
    if (Cleared)
        return Refuse(SocketError::ShutDown);
    Connections.emplace(number, std::make_unique<TConnection>(std::move(socket), ours));
    return true;
}

bool TSocketTable::Announce(TSocket socket) {
    std::lock_guard lock(Mutex);
    TConnection* connection = Find(socket);
    if (!connection)
        return false;
    connection->Announced = true;
    // During `OnConnect` a write may have set `Reading`, or a close may have changed the phase; a
    // plan made before now left the connection out.
    return connection->Reading || connection->Phase != TPhase::Open;
}

void TSocketTable::StartReading(TSocket socket) {
    std::lock_guard lock(Mutex);
    if (TConnection* connection = Find(socket))
        connection->Reading = true;
}

bool TSocketTable::Enqueue(TSocket socket, TSendBuffer buffer) {
    std::lock_guard lock(Mutex);
    TConnection* connection = Find(socket);
    if (!connection)
        return Refuse(SocketError::NotASocket);
    if (connection->Phase != TPhase::Open)
        return Refuse(SocketError::ShutDown);
    // Checked before the new buffer is added, so one may overshoot: with 63 MiB queued, a buffer
    // of 5 MiB is taken, and the next call, finding 68 MiB, shuts the connection down.
    if (connection->Backlog > DropBacklog) {
        ShutDown(*connection);
        return Refuse(SocketError::NoBufferSpace);
    }
    if (buffer.After == TAfterSend::Close)
        connection->Phase = TPhase::Ending;
    connection->Reading = true;
    connection->Backlog += Weight(buffer);
    connection->SendBuffer.push_back(std::move(buffer));
    return true;
}

// True for a connection that is already closing, too. What is still queued when the worker removes
// it is reported as failed.
bool TSocketTable::Close(TSocket socket) {
    std::lock_guard lock(Mutex);
    TConnection* connection = Find(socket);
    if (connection)
        ShutDown(*connection);
    return connection != nullptr;
}

bool TSocketTable::SetIdleLimit(TSocket socket, platform::TTimeout limit, TIdleCount count) {
    std::lock_guard lock(Mutex);
    TConnection* connection = Find(socket);
    if (connection) {
        connection->IdleLimit = limit;
        connection->IdleCount = count;
        connection->IdleSince = platform::TClock::now();
    }
    return connection != nullptr;
}

void TSocketTable::NoteQueued(TSocket socket) {
    std::lock_guard lock(Mutex);
    if (TConnection* connection = Find(socket))
        ++connection->Untaken;
}

bool TSocketTable::NoteTaken(TSocket socket) {
    std::lock_guard lock(Mutex);
    TConnection* connection = Find(socket);
    // The count goes down only from above zero, so a surplus call cannot wrap it. With two blocks
    // untaken the first call leaves 1 and is false; the second reaches 0 and is true if there is a
    // limit.
    return connection && connection->Untaken > 0 && --connection->Untaken == 0 && connection->IdleLimit >= 0ms;
}

TSocketHold TSocketTable::Hold(TSocket socket) const {
    std::lock_guard lock(Mutex);
    const TConnection* connection = Find(socket);
    return connection ? connection->Socket.Hold() : nullptr;
}

std::vector<TSocket> TSocketTable::GetConnections() const {
    std::lock_guard lock(Mutex);
    std::vector<TSocket> sockets;
    for (const auto& [socket, connection] : Connections)
        sockets.push_back(socket);
    return sockets;
}

size_t TSocketTable::CountFrom(const TSocketAddress& peer) const {
    std::lock_guard lock(Mutex);
    return static_cast<size_t>(std::ranges::count_if(
        Connections, [&](const auto& entry) { return IsSameAddress(entry.second->Socket.GetPeer(), peer); }));
}

std::vector<TSocket> TSocketTable::ListByCrowding() const {
    std::lock_guard lock(Mutex);
    std::vector<const TConnection*> byAge;
    for (const auto& [socket, connection] : Connections)
        byAge.push_back(connection.get());
    std::ranges::stable_sort(byAge, {}, &TConnection::Opened);

    // Each address with its connections, oldest first, in the order of their oldest.
    std::vector<std::pair<TSocketAddress, std::vector<TSocket>>> addresses;
    for (const TConnection* connection : byAge) {
        const TSocketAddress& peer = connection->Socket.GetPeer();
        auto found = std::ranges::find_if(addresses, [&](const auto& each) { return IsSameAddress(each.first, peer); });
        if (found == addresses.end())
            found = addresses.insert(addresses.end(), {peer, {}});
        found->second.push_back(connection->Socket.GetNumber());
    }
    // Stable, so that equal counts keep the order of their oldest. If address A has the
    // connections opened 1st and 5th, B the 2nd, 3rd and 4th, and C the 6th and 7th, the result is
    // 2, 3, 4, 1, 5, 6, 7.
    std::ranges::stable_sort(addresses, std::ranges::greater{}, [](const auto& each) { return each.second.size(); });

    std::vector<TSocket> sockets;
    for (const auto& [peer, ofPeer] : addresses)
        sockets.insert(sockets.end(), ofPeer.begin(), ofPeer.end());
    return sockets;
}

bool TSocketTable::IsWriting(TSocket socket) const {
    std::lock_guard lock(Mutex);
    const TConnection* connection = Find(socket);
    return !connection || !connection->SendBuffer.empty();
}

bool TSocketTable::SendHeldBackNow(TSocket socket) {
    std::lock_guard lock(Mutex);
    TConnection* connection = Find(socket);
    if (!connection || connection->Phase != TPhase::Open || connection->SendBuffer.empty())
        return false;
    TSendBuffer& first = connection->SendBuffer.front();
    if (first.NotBefore <= platform::TClock::now())
        return false;
    // Set to now and not to the default time, for which `Weight` could give the data size and no
    // longer what was added to `Backlog`.
    first.NotBefore = platform::TClock::now();
    // The mark goes on the last buffer, which need not be the first, so that everything queued
    // leaves before the close.
    connection->SendBuffer.back().After = TAfterSend::Close;
    connection->Phase = TPhase::Ending;
    return true;
}

TSocketAddress TSocketTable::GetPeer(TSocket socket) const {
    std::lock_guard lock(Mutex);
    const TConnection* connection = Find(socket);
    return connection ? connection->Socket.GetPeer() : TSocketAddress{};
}

TSocketAddress TSocketTable::GetLocal(TSocket socket) const {
    std::lock_guard lock(Mutex);
    const TConnection* connection = Find(socket);
    return connection ? connection->Socket.GetLocal() : TSocketAddress{};
}

int TSocketTable::GetListenPort() const {
    std::lock_guard lock(Mutex);
    return Listeners.empty() ? -1 : Listeners.front().GetLocal().Port;
}

bool TSocketTable::IsReadingHeldBack(const TConnection& connection) const {
    std::lock_guard lock(Mutex);
    return Throttle && connection.Backlog >= PauseBacklog;
}

TSocketTable::TPlan TSocketTable::Plan(bool read, bool accept, platform::TClock::time_point now) const {
    std::lock_guard lock(Mutex);
    TPlan plan;
    for (const auto& [socket, connection] : Connections) {
        if (!connection->Announced)
            continue;
        const bool behind = Throttle && connection->Backlog >= PauseBacklog;
        const auto& queue = connection->SendBuffer;
        // A delayed front is not watched for writing: a writable socket would end the wait at
        // once. Its due time goes into `WakeAt` instead, and the buffers behind it wait too.
        const bool delayed = !queue.empty() && queue.front().NotBefore > now;
        plan.Connections.push_back(connection.get());
        plan.Watches.push_back({.Socket = &connection->Socket,
                                .Read = read && connection->Reading && !behind,
                                .Write = !queue.empty() && !delayed});
        if (delayed)
            Earliest(plan.WakeAt, queue.front().NotBefore);
        // Without reading, the worker does not run `CloseIdle`, so a limit that has passed would
        // wake it again and again to no effect.
        if (read)
            Earliest(plan.WakeAt, IdleEnd(*connection));
    }
    for (const platform::TOpenSocket& listener : Listeners)
        plan.Watches.push_back({.Socket = &listener, .Read = accept});
    return plan;
}

void TSocketTable::CloseIdle(platform::TClock::time_point now) {
    std::lock_guard lock(Mutex);
    for (const auto& [socket, connection] : Connections) {
        // Only marks, so the map does not change under the loop. A limit reached exactly at `now`
        // counts as passed.
        if (const auto end = IdleEnd(*connection); connection->Announced && end && *end <= now)
            ShutDown(*connection);
    }
}

// Null when the queue is empty or its front is not due. The pointer outlives the lock because
// appending to a deque moves no element and only the worker takes the front.
TSendBuffer* TSocketTable::GetNextToSend(TConnection& connection) {
    std::lock_guard lock(Mutex);
    const auto& queue = connection.SendBuffer;
    return queue.empty() || queue.front().NotBefore > platform::TClock::now() ? nullptr
                                                                              : &connection.SendBuffer.front();
}

// The queue must not be empty. The buffer is moved out to the caller, so that it and its source
// are destroyed outside the lock.
TSendBuffer TSocketTable::TakeNextToSend(TConnection& connection) {
    std::lock_guard lock(Mutex);
    TSendBuffer buffer = std::move(connection.SendBuffer.front());
    connection.SendBuffer.pop_front();
    connection.Backlog -= Weight(buffer);
    if (connection.SendBuffer.empty() && connection.IdleCount == TIdleCount::SinceLastWrite)
        connection.IdleSince = platform::TClock::now();
    return buffer;
}

TConnection* TSocketTable::FindClosing() const {
    std::lock_guard lock(Mutex);
    for (const auto& [socket, connection] : Connections) {
        if (connection->Announced && connection->Phase == TPhase::Closing)
            return connection.get();
    }
    return nullptr;
}

// The socket must be in the table, since `mapped` needs a node. The connection goes to the caller
// and is destroyed outside the lock.
std::unique_ptr<TConnection> TSocketTable::RemoveSocket(TSocket socket) {
    std::lock_guard lock(Mutex);
    return std::move(Connections.extract(socket).mapped());
}

void TSocketTable::RemoveListener(const platform::TOpenSocket& listener) {
    std::lock_guard lock(Mutex);
    // Matched by identity: `listener` refers to an element of this list, and is no longer valid
    // afterwards.
    Listeners.remove_if([&](const platform::TOpenSocket& other) { return &other == &listener; });
}

std::vector<TSocketHold> TSocketTable::Clear() {
    // The owner's byte sources go with the connections, and must not be destroyed under the lock.
    decltype(Connections) connections;
    {
        std::lock_guard lock(Mutex);
        // Set in the same locked step as the emptying, so that nothing can be added afterwards.
        Cleared = true;
        Listeners.clear();
        connections.swap(Connections);
    }
    std::vector<TSocketHold> closed;
    for (const auto& [socket, connection] : connections)
        closed.push_back(connection->Socket.Hold());
    return closed;
}

// The caller must hold `Mutex`, which is not recursive and so cannot be locked here again. Null
// for an unknown socket.
TConnection* TSocketTable::Find(TSocket socket) const {
    const auto found = Connections.find(socket);
    return found == Connections.end() ? nullptr : found->second.get();
}

}  // namespace orvan
