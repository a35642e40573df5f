/*
 * Carries out the operations of a socket object and leaves the traffic to one worker thread, whose
 * Table holds the listeners and connections. Listen and Connect start the worker on demand;
 * writes, closes and queries fetch the current one and have to cope with there being none. The own
 * lock orders Listen, Connect and Stop, CancelMutex guards the token that ends waiting connects,
 * and WorkerMutex guards just the pointer to the worker. Received bytes go on to the dispatcher,
 * which has a thread of its own.
 */
#include "net/socket/socket_base.h"

#include <algorithm>
#include <utility>

#include "base/exception.h"
#include "net/http/http_outgoing.h"
#include "net/socket/socket_dispatcher.h"
#include "net/socket/socket_tools.h"
#include "net/socket/socket_worker.h"
#include "platform/socket.h"
#include "platform/terminal.h"

namespace orvan {
namespace {

constexpr size_t MinBlockSize = 128;
constexpr std::chrono::seconds MinKeepAliveTime = 30s;
/// The system would try for two minutes. Scheduler tasks connect, and one that takes so long counts as a hang.
constexpr std::chrono::seconds LongestConnect = 30s;

std::optional<platform::TOpenSocket> OpenConnection(const std::string& host, uint16_t port,
                                                    std::chrono::seconds timeout,
                                                    const platform::TConnectCancel& cancel) {
    // The wait is capped at 30 s: timeouts of 0 s and 45 s both become 30 s, while 10 s stays as
    // it is.
    auto address = LookupHost(host);
    if (!address)
        return std::nullopt;
    address->Port = port;
    return platform::TOpenSocket::Connect(*address, timeout == 0s ? LongestConnect : std::min(timeout, LongestConnect),
                                          &cancel);
}

}  // namespace

TSocketBase::TSocketBase(TSocketType type, size_t rxSize, size_t txSize)
    : Type(type), RxSize(rxSize), TxSize(txSize), Dispatcher(std::make_unique<TSocketDispatcher>(*this)) {
    MY_ASSERT_TEXT(RxSize >= MinBlockSize, "RxSize>=128");
    MY_ASSERT_TEXT(TxSize >= MinBlockSize, "TxSize>=128");
}

TSocketBase::~TSocketBase() {
    EndThreads();
}

TSocket TSocketBase::Listen(uint16_t port, TAddressFamily family) {
    scope_lock lock(*this);
    auto listener = platform::TOpenSocket::Listen(port, family);
    if (!listener)
        return InvalidSocket;
    // The number and the port are read now, because the listener is moved into the Table below.
    const TSocket socket = listener->GetNumber();
    const auto worker = StartWorker(listener->GetLocal().Port);
    if (!worker || !worker->Table.AddListener(std::move(*listener)))
        return InvalidSocket;
    worker->Wake();
    return socket;
}

TSocket TSocketBase::Connect(const std::string& host, uint16_t port, std::chrono::seconds timeout) {
    // The wait for the peer takes no lock, so that a dead host holds up neither the owner's events nor a stop, and a
    // stop ends it, so that whoever waits for the caller does not wait for the host.
    uint32_t stopCount = 0;
    std::shared_ptr<const platform::TConnectCancel> cancel;
    {
        // Count and token are taken together, as Stop changes both under this mutex. A Stop that
        // comes later therefore raises this very token and makes the count differ.
        const std::lock_guard lock(CancelMutex);
        stopCount = StopCount;
        if (!ConnectCancel)
            ConnectCancel = std::make_shared<platform::TConnectCancel>();
        cancel = ConnectCancel;
    }
    // EndThreads sets this flag before its Stop raises the count, so a connect that begins too
    // late to see the count change is caught here.
    if (ThreadsEnded) {
        platform::SetLastSocketError(SocketError::ShutDown);
        return InvalidSocket;
    }
    auto connection = OpenConnection(host, port, timeout, *cancel);
    if (!connection)
        return InvalidSocket;
    const TSocket socket = connection->GetNumber();

    scope_lock lock(*this);
    // Stop raises the count under the own lock, which is held from here on, so the result of this
    // test stays true until the connection is in the Table.
    if (stopCount != StopCount) {
        platform::SetLastSocketError(SocketError::ShutDown);
        return InvalidSocket;
    }
    const auto worker = StartWorker(port);
    if (!worker || !worker->Table.AddSocket(std::move(*connection), true))
        return InvalidSocket;
    // The socket is in the Table before the event, so that the owner can already write to it from
    // inside OnConnect.
    OnConnect(socket);
    if (worker->Table.Announce(socket))
        worker->Wake();
    return socket;
}

void TSocketBase::AddToWorker(TSocket socket) {
    if (const auto worker = GetWorker()) {
        worker->Table.StartReading(socket);
        worker->Wake();
    }
}

bool TSocketBase::Write(TSocket socket, std::string bytes, TAfterSend after, TSendContext context) {
    return !bytes.empty() && Enqueue(socket, {.Data = std::move(bytes), .After = after, .Context = context});
}

bool TSocketBase::WriteHttp(TSocket socket, const HttpOutgoing& message, TAfterSend after, TSendContext context) {
    return Write(socket, message.Get(), after, context);
}

// An empty head is not refused here, unlike in Write, since the source can still supply bytes.
bool TSocketBase::WriteStream(TSocket socket, std::string head, TByteSource rest, TAfterSend after) {
    return Enqueue(socket, {.Data = std::move(head), .Source = std::move(rest), .After = after});
}

// The delay runs from this call, not from the buffer's turn in the queue: time spent behind
// earlier writes counts towards it.
bool TSocketBase::WriteLater(TSocket socket, std::string bytes, platform::TTimeout delay, TAfterSend after) {
    return !bytes.empty() &&
           Enqueue(socket, {.Data = std::move(bytes), .After = after, .NotBefore = platform::TClock::now() + delay});
}

bool TSocketBase::SetIdleLimit(TSocket socket, platform::TTimeout limit, TIdleCount count) {
    const auto worker = GetWorker();
    if (!worker || !worker->Table.SetIdleLimit(socket, limit, count))
        return false;
    worker->Wake();
    return true;
}

void TSocketBase::OnOverLimit(const std::string& text) {
    platform::PrintErrorLine(text);
}

bool TSocketBase::CloseSocket(TSocket socket) {
    const auto worker = GetWorker();
    if (!worker || !worker->Table.Close(socket))
        return false;
    worker->Wake();
    return true;
}

void TSocketBase::CancelConnects() {
    // It stays raised, and the connects that take it after this end at once.
    const std::lock_guard lock(CancelMutex);
    // The token is made even when no connect waits, so that a later one finds it raised.
    if (!ConnectCancel)
        ConnectCancel = std::make_shared<platform::TConnectCancel>();
    ConnectCancel->Raise();
    ConnectsCancelled = true;
}

void TSocketBase::ResumeConnects() {
    // A cancel that was not raised stays, so that the next stop reaches the connects that wait for it.
    const std::lock_guard lock(CancelMutex);
    if (std::exchange(ConnectsCancelled, false))
        ConnectCancel.reset();
}

// Works in two phases. The cancel and the request to the worker happen under the own lock, so no
// Listen or Connect can slip a new connection in between. The wait comes after that lock is
// released, because an event that takes it would otherwise hold up the very worker being waited
// for.
void TSocketBase::Stop() {
    std::shared_ptr<TSocketWorker> worker;
    {
        scope_lock lock(*this);
        OnStop();
        std::shared_ptr<const platform::TConnectCancel> cancel;
        {
            const std::lock_guard cancelLock(CancelMutex);
            // A connect that has reached its peer but still waits for the own lock is past the
            // token; only the count stops it.
            ++StopCount;
            cancel = std::exchange(ConnectCancel, nullptr);
            ConnectsCancelled = false;
        }
        if (cancel)
            cancel->Raise();
        worker = GetWorker();
        if (!worker)
            return;
        worker->Terminate(0ms);
    }
    // The worker cannot wait for its own end. It then stays in Worker until StartWorker replaces
    // it or another Stop clears it.
    if (worker->IsCurrentThread())
        return;
    worker->AwaitEnd();
    std::lock_guard lock(WorkerMutex);
    // Another thread may have started a new worker since the old one ended, and that one must be
    // kept.
    if (Worker == worker)
        Worker.reset();
}

void TSocketBase::EndThreads() {
    // The flag goes up before Stop, so that StartWorker refuses from then on. Only the first call
    // gets past this line; a later one, such as the base destructor's, returns at once.
    if (ThreadsEnded.exchange(true))
        return;
    Stop();
    Dispatcher->Terminate(platform::Infinite);
}

TSocketHold TSocketBase::Hold(TSocket socket) const {
    const auto worker = GetWorker();
    return worker ? worker->Table.Hold(socket) : nullptr;
}

std::vector<TSocket> TSocketBase::GetConnections() const {
    const auto worker = GetWorker();
    return worker ? worker->Table.GetConnections() : std::vector<TSocket>();
}

int TSocketBase::GetListenPort() const {
    const auto worker = GetWorker();
    return worker ? worker->Table.GetListenPort() : -1;
}

std::string TSocketBase::GetLocalAddress(TSocket socket) const {
    const auto worker = GetWorker();
    return worker ? AddressToText(worker->Table.GetLocal(socket)) : std::string();
}

std::string TSocketBase::GetPeerAddress(TSocket socket) const {
    return AddressToText(GetPeer(socket));
}

int TSocketBase::GetPeerPort(TSocket socket) const {
    const TSocketAddress peer = GetPeer(socket);
    return peer.Family == TAddressFamily::Any ? -1 : peer.Port;
}

TAddressFamily TSocketBase::GetPeerFamily(TSocket socket) const {
    return GetPeer(socket).Family;
}

bool TSocketBase::SetKeepAlive(TSocket socket, std::chrono::seconds idle) {
    // Zero passes through unchanged, whereas 10 s is raised to 30 s.
    return platform::SetKeepAlive(socket, idle == 0s ? idle : std::max(idle, MinKeepAliveTime));
}

bool TSocketBase::SetLinger(TSocket socket, std::chrono::seconds time) {
    return platform::SetLinger(socket, time);
}

bool TSocketBase::OnSendBlocked(TSocket socket, int /*attempt*/) {
    constexpr size_t SmallBuffer = 64510;
    constexpr size_t Growth = 1024;
    const size_t size = platform::GetSendBufferSize(socket);
    // A buffer of 64510 bytes grows one last time, to 65534, and is then left alone. A size of 0
    // or a refused change gives false too, so that the write is not repeated at once without any
    // gain.
    return size >= 1 && size <= SmallBuffer && platform::SetSendBufferSize(socket, size + Growth);
}

void TSocketBase::OnReceive(TSocket socket, std::string_view bytes) {
    // Noted before the push, since the dispatcher thread may take the block at once and its
    // OnTaken would otherwise come ahead of the note.
    if (const auto worker = GetWorker())
        worker->Table.NoteQueued(socket);
    Dispatcher->Push(Hold(socket), bytes);
}

void TSocketBase::OnTaken(TSocket socket) const {
    if (const auto worker = GetWorker(); worker && worker->Table.NoteTaken(socket))
        worker->Wake();
}

// Hands out a share in the ownership, so that the worker and its Table live on while the caller
// uses them, even if Stop lets go of them meanwhile.
std::shared_ptr<TSocketWorker> TSocketBase::GetWorker() const {
    std::lock_guard lock(WorkerMutex);
    return Worker;
}

// The caller holds the own lock. There are never two workers: a new one starts only once the last has ended.
std::shared_ptr<TSocketWorker> TSocketBase::StartWorker(uint16_t port) {
    const auto current = GetWorker();
    // A worker that was asked to stop but has not ended yet makes the start fail; one that has
    // ended is replaced below.
    const bool running = current && !current->GetTerminatedEvent().IsSet();
    if (ThreadsEnded || (running && current->IsTerminateRequested())) {
        platform::SetLastSocketError(SocketError::ShutDown);
        return nullptr;
    }
    if (running)
        return current;

    auto worker = std::make_shared<TSocketWorker>(*this, port);
    if (!worker->Start())
        return nullptr;
    // The own lock already keeps other starters out, so this mutex is needed only for the pointer,
    // which other threads read without the own lock.
    std::lock_guard lock(WorkerMutex);
    return Worker = std::move(worker);
}

bool TSocketBase::IsWriting(TSocket socket) const {
    const auto worker = GetWorker();
    return !worker || worker->Table.IsWriting(socket);
}

TSocketAddress TSocketBase::GetPeer(TSocket socket) const {
    const auto worker = GetWorker();
    return worker ? worker->Table.GetPeer(socket) : TSocketAddress{};
}

bool TSocketBase::Enqueue(TSocket socket, TSendBuffer buffer) {
    const auto worker = GetWorker();
    if (!worker) {
        platform::SetLastSocketError(SocketError::NotASocket);
        return false;
    }
    const bool queued = worker->Table.Enqueue(socket, std::move(buffer));
    // Also after a refusal, which may have dropped the connection.
    worker->Wake();
    return queued;
}

void TSocketBase::Wake() const {
    if (const auto worker = GetWorker())
        worker->Wake();
}

}  // namespace orvan
