#include "net/socket/socket_worker.h"

#include <algorithm>
#include <utility>

#include "base/text/xstream.h"
#include "net/socket/socket_base.h"
#include "net/socket/socket_dispatcher.h"
#include "platform/terminal.h"

namespace orvan {
namespace {

using TPhase = TConnection::TPhase;

constexpr size_t ConnectionLimit = 63;
/// With shares, each client accepted when fewer than this many places are left makes room for the next.
constexpr size_t CrowdedRoom = 8;
/// How much one connection may send before the others have their turn.
constexpr size_t SendTurn = size_t{256} << 10;
/// What a send counts at least, so that a flood of tiny writes ends its turn as soon.
constexpr size_t MinSendCost = 1024;
constexpr int MaxDiscardedBlocks = 64;
constexpr platform::TTimeout AcceptPause = 100ms;
constexpr platform::TTimeout EndPatience = 1s;
constexpr platform::TTimeout ForcedEndPatience = 2s;

bool WouldBlock() {
    return platform::GetLastSocketError() == SocketError::WouldBlock;
}

bool IsDueForRetry(const TConnection& connection, platform::TClock::time_point now) {
    return connection.RetryAt && now >= *connection.RetryAt;
}

platform::TTimeout Earlier(platform::TTimeout timeout, platform::TTimeout other) {
    return timeout < 0ms ? other : std::min(timeout, other);
}

}  // namespace

TSocketWorker::TSocketWorker(TSocketBase& owner, uint16_t port)
    : XThread("TSocketWorker " + std::to_string(port)),
      Table(owner.GetSocketType() == TSocketType::Server),
      Owner(owner),
      ReceiveBuffer(owner.RxSize) {}

TSocketWorker::~TSocketWorker() {
    Terminate(platform::Infinite);
}

bool TSocketWorker::Start() {
    if (Poller.IsValid() && (Create() || IsLaunched()))
        return true;
    platform::SetLastSocketError(SocketError::NoBufferSpace);
    return false;
}

void TSocketWorker::AwaitEnd() {
    if (Terminate(EndPatience))
        return;
    platform::PrintErrorLine("worker still busy, force shutdown");
    for (const TSocket socket : Table.GetConnections())
        platform::ShutdownSocket(socket);
    if (Terminate(ForcedEndPatience))
        return;
    platform::PrintErrorLine("worker shutdown failed");
    // It is inside one of the owner's events, and the owner frees what they use as soon as we return.
    Terminate(platform::Infinite);
}

void TSocketWorker::Execute() {
    while (!IsTerminateRequested()) {
        if (!RunPass()) {
            const int error = platform::GetLastSocketError();
            Owner.OnEvent(AbnormalTermination, "socket worker failed, error: " + std::to_string(error));
            return;
        }
        RemoveClosing();
    }
    // A close may have been asked for just before the stop.
    RemoveClosing();
}

void TSocketWorker::OnExit() {
    ReportOverLimit();
    for (TSocketHold& socket : Table.Clear())
        Owner.Dispatcher->PushEnd(std::move(socket));
    Owner.OnWorkerEnd();
}

void TSocketWorker::OnSignal(int signal, const std::string& text) {
    Owner.OnEvent(signal, text);
    XThread::OnSignal(signal, text);
}

bool TSocketWorker::RunPass() {
    const bool paused = std::exchange(AcceptPaused, false);
    const bool reading = !Owner.Dispatcher->IsFull();
    auto [connections, watches, wakeAt] = Table.Plan(reading, !paused, platform::TClock::now());
    platform::TTimeout timeout = paused ? AcceptPause : platform::Infinite;
    if (wakeAt)
        timeout = Earlier(timeout, platform::TimeUntil(*wakeAt));
    for (const TConnection* connection : connections) {
        if (connection->RetryAt)
            timeout = Earlier(timeout, platform::TimeUntil(*connection->RetryAt));
    }
    if (!Poller.Wait(watches, timeout))
        return false;

    const auto now = platform::TClock::now();
    for (size_t index = 0; index < connections.size() && !IsTerminateRequested(); ++index) {
        if (watches[index].Write || IsDueForRetry(*connections[index], now))
            Send(*connections[index]);
        if (watches[index].Read && !Table.IsReadingHeldBack(*connections[index]))
            Receive(*connections[index]);
    }
    // After the reads: bytes that arrived while the worker was busy with others came in time. While the owner has no
    // room for more, nobody is judged; it wakes the worker when it has.
    if (reading)
        Table.CloseIdle(now);
    // Those that have left make room before the new ones are counted.
    RemoveClosing();
    for (size_t index = connections.size(); index < watches.size() && !IsTerminateRequested(); ++index) {
        if (watches[index].Read)
            Accept(*watches[index].Socket);
    }
    return true;
}

void TSocketWorker::Accept(const platform::TOpenSocket& listener) {
    auto client = listener.Accept();
    if (!client) {
        if (platform::GetLastSocketError() == SocketError::InvalidArgument)
            Table.RemoveListener(listener);  // an operator has shut it down
        else
            AcceptPaused = !WouldBlock();  // out of descriptors, the listener would end every wait at once
        return;
    }

    const size_t count = Table.GetConnections().size();
    const size_t ownLimit = Owner.MaxConnections;
    if (count >= ConnectionLimit || (ownLimit != 0 && count >= ownLimit && !Owner.OnFull()))
        return CountOverLimit(
            Concat(ownLimit != 0 ? std::min(ownLimit, ConnectionLimit) : ConnectionLimit, " are open already"));
    if (IsOverShare(*client))
        return CountOverLimit(Concat(Owner.AddressShare.load(), " are open from its address already"));
    ReportOverLimit();
    const TSocket socket = client->GetNumber();
    // A client that vanishes without a close, such as an unplugged laptop, would keep its place for ever.
    platform::SetKeepAlive(socket, 0s);
    Table.AddSocket(std::move(*client), false);
    Owner.OnConnect(socket);
    Table.StartReading(socket);
    Table.Announce(socket);
    if (Owner.AddressShare != 0 &&
        count + 1 + CrowdedRoom >= std::min(ConnectionLimit, ownLimit ? ownLimit : ConnectionLimit))
        MakeRoom();
}

bool TSocketWorker::IsOverShare(const platform::TOpenSocket& client) const {
    const size_t share = Owner.AddressShare;
    return share != 0 && Table.CountFrom(client.GetPeer()) >= share;
}

void TSocketWorker::MakeRoom() {
    if (Owner.OnMakeRoom())
        return;
    // An address whose connections are all pages or answers on their way leaves the room to be made at the next.
    for (const TSocket socket : Table.ListByCrowding()) {
        if (Table.SendHeldBackNow(socket) || Owner.OnCrowded(socket))
            return;
    }
}

// A flood must not decide how much is written: the first is told, and the others counted.
void TSocketWorker::CountOverLimit(std::string_view why) {
    if (OverLimit++ == 0)
        Owner.OnOverLimit(Concat("socket: a connection was closed at once, ", why));
}

void TSocketWorker::ReportOverLimit() {
    if (OverLimit > 1)
        Owner.OnOverLimit(Concat("socket: ", OverLimit - 1, " more connections were closed at once over the limit"));
    OverLimit = 0;
}

void TSocketWorker::Send(TConnection& connection) {
    connection.RetryAt.reset();
    size_t budget = SendTurn;
    while (connection.Phase != TPhase::Closing) {
        TSendBuffer* buffer = Table.GetNextToSend(connection);
        const TProgress progress = buffer ? SendBuffer(connection, *buffer, budget) : TProgress::Later;
        if (progress == TProgress::Later)
            return;
        FinishBuffer(connection, progress);
    }
}

TSocketWorker::TProgress TSocketWorker::SendBuffer(TConnection& connection, TSendBuffer& buffer, size_t& budget) {
    while (true) {
        const std::string_view rest = std::string_view(buffer.Data).substr(connection.Offset);
        if (rest.empty()) {
            auto next = buffer.Source ? buffer.Source() : std::string();
            if (!next || next->empty())
                return next ? TProgress::Done : TProgress::Failed;
            buffer.Data = std::move(*next);
            connection.Offset = 0;
            continue;
        }
        if (budget == 0) {
            connection.RetryAt = platform::TClock::now();
            return TProgress::Later;
        }
        const auto count = connection.Socket.Send(rest.substr(0, Owner.TxSize), rest.size() > Owner.TxSize);
        if (!count) {
            if (!WouldBlock())
                return TProgress::Failed;
            // A client waits until it is taken, however slow its network: the worker serves the others meanwhile,
            // and a client that piles up answers is dropped all the same (`TSocketTable::Enqueue`).
            if (!connection.IsOurs)
                return TProgress::Later;
            // A server that has stopped reading must not keep its writer waiting for ever. Each try is a send, and
            // not a look at whether the socket is writable: the system says so only once a third of its buffer is
            // free, which a peer that reads a little at a time may not free for long.
            if (++connection.BlockedTries >= TSocketBase::SendTries)
                return TProgress::Failed;
            if (Owner.OnSendBlocked(connection.Socket.GetNumber(), connection.BlockedTries))
                continue;
            connection.RetryAt = platform::TClock::now() + TSocketBase::SendPause;
            return TProgress::Later;
        }
        connection.BlockedTries = 0;
        connection.Offset += *count;
        connection.Sent += *count;
        budget -= std::min(budget, std::max(*count, MinSendCost));
    }
}

void TSocketWorker::FinishBuffer(TConnection& connection, TProgress outcome) {
    const TSocket socket = connection.Socket.GetNumber();
    const TSendBuffer buffer = Table.TakeNextToSend(connection);
    const size_t unsent = buffer.Data.size() - std::exchange(connection.Offset, 0);
    const size_t sent = std::exchange(connection.Sent, 0);
    connection.BlockedTries = 0;

    if (outcome == TProgress::Failed) {
        Table.Close(socket);
        Owner.OnSendFailed(socket, sent + unsent, sent, buffer.Context);
        return;
    }
    Owner.OnSent(socket, sent, buffer.Context);
    if (buffer.After == TAfterSend::Close) {
        DiscardInput(connection);
        Table.Close(socket);
    }
}

void TSocketWorker::Receive(TConnection& connection) {
    if (connection.Phase == TPhase::Closing)
        return;
    const TSocket socket = connection.Socket.GetNumber();
    const auto bytes = connection.Socket.Receive(ReceiveBuffer);
    if (bytes ? bytes->empty() : !WouldBlock())
        Table.Close(socket);
    else if (bytes && connection.Phase == TPhase::Open)
        Owner.OnReceive(socket, *bytes);
}

// Closing with unread input resets the connection, which can cost the peer the end of our last write.
void TSocketWorker::DiscardInput(TConnection& connection) {
    for (int block = 0; block < MaxDiscardedBlocks; ++block) {
        if (connection.Socket.Receive(ReceiveBuffer).value_or("").empty())
            return;
    }
}

void TSocketWorker::RemoveClosing() {
    while (const TConnection* closing = Table.FindClosing()) {
        const TSocket socket = closing->Socket.GetNumber();
        Owner.OnDisconnect(socket);
        const auto connection = Table.RemoveSocket(socket);
        for (const TSendBuffer& buffer : connection->SendBuffer) {
            const size_t unsent = buffer.Data.size() - std::exchange(connection->Offset, 0);
            const size_t sent = std::exchange(connection->Sent, 0);
            Owner.OnSendFailed(socket, sent + unsent, sent, buffer.Context);
        }
        Owner.Dispatcher->PushEnd(connection->Socket.Hold());
    }
}

}  // namespace orvan
