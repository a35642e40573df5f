#include "platform/socket.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/socket_native.h"
#include "platform/thread.h"

namespace orvan::platform {
namespace {

constexpr int NoDescriptor = -1;
constexpr int ListenBacklog = 128;
constexpr int DescriptorFlags = SOCK_NONBLOCK | SOCK_CLOEXEC;

/// The numbers in use. An entry stays, without a descriptor, from the close until the last hold on it goes.
struct TRegistry {
    struct TEntry {
        int Descriptor = NoDescriptor;
        std::optional<std::chrono::seconds> Linger;
    };

    std::mutex Mutex;
    std::map<TSocket, TEntry> Entries;  // guarded by Mutex
    TSocket Last = 0;                   // guarded by Mutex
};

TRegistry& Registry() {
    static TRegistry registry;
    return registry;
}

struct TNumberReservation {
    explicit TNumberReservation(TSocket number) : Number(number) {}
    TNumberReservation(const TNumberReservation&) = delete;
    ~TNumberReservation() {
        std::lock_guard lock(Registry().Mutex);
        Registry().Entries.erase(Number);
    }

    const TSocket Number;
};

TSocketHold ReserveNumber(int descriptor) {
    TRegistry& registry = Registry();
    std::lock_guard lock(registry.Mutex);
    if (std::cmp_greater_equal(registry.Entries.size(), LastSocket))
        return nullptr;
    do
        registry.Last = registry.Last % LastSocket + 1;
    while (registry.Entries.contains(registry.Last));
    registry.Entries[registry.Last].Descriptor = descriptor;
    const auto reservation = std::make_shared<TNumberReservation>(registry.Last);
    return {reservation, &reservation->Number};
}

/// Runs the action while the socket's descriptor cannot be closed, and so cannot become another file's.
template <typename TAction>
bool WithOpenSocket(TSocket socket, TAction action) {
    std::lock_guard lock(Registry().Mutex);
    const auto found = Registry().Entries.find(socket);
    if (found != Registry().Entries.end() && found->second.Descriptor != NoDescriptor)
        return action(found->second);
    SetLastSocketError(SocketError::NotASocket);
    return false;
}

bool Succeeded(ssize_t result) {
    if (result < 0)
        RecordSocketError(errno);
    return result >= 0;
}

template <typename TValue>
bool SetOption(int descriptor, int level, int option, TValue value) {
    return Succeeded(setsockopt(descriptor, level, option, &value, sizeof value));
}

// A positive SO_LINGER would make close() block. Without it the system delivers in the background, as long as we say.
void ApplyLinger(int descriptor, std::chrono::seconds time) {
    if (time == 0s)
        SetOption(descriptor, SOL_SOCKET, SO_LINGER, linger{.l_onoff = 1, .l_linger = 0});
    else
        SetOption(descriptor, IPPROTO_TCP, TCP_USER_TIMEOUT, static_cast<int>(TTimeout(time).count()));
}

struct TNativeAddress {
    TNativeAddress() = default;
    explicit TNativeAddress(const TSocketAddress& address) {
        if (address.Family == TAddressFamily::IPv6) {
            sockaddr_in6 native{.sin6_family = AF_INET6, .sin6_port = htons(address.Port)};
            std::memcpy(&native.sin6_addr, address.Bytes.data(), sizeof native.sin6_addr);
            Assign(native);
        } else {
            sockaddr_in native{.sin_family = AF_INET, .sin_port = htons(address.Port)};
            std::memcpy(&native.sin_addr, address.Bytes.data(), sizeof native.sin_addr);
            Assign(native);
        }
    }

    template <typename TNative>
    void Assign(const TNative& native) {
        std::memcpy(&Storage, &native, sizeof native);
        Length = sizeof native;
    }

    sockaddr* Get() { return reinterpret_cast<sockaddr*>(&Storage); }

    sockaddr_storage Storage{};
    socklen_t Length = sizeof Storage;
};

/// The count of ready descriptors, or -1. A signal neither ends the wait nor lengthens it.
int Poll(std::span<pollfd> descriptors, TTimeout timeout) {
    const auto deadline = TClock::now() + timeout;
    int ready = 0;
    do {
        const int wait = timeout < 0ms ? -1 : static_cast<int>(TimeUntil(deadline).count());
        ready = poll(descriptors.data(), descriptors.size(), wait);
    } while (!Succeeded(ready) && errno == EINTR);
    ParkIfSuspended();
    return ready;
}

bool WaitFor(int descriptor, short event, TTimeout timeout) {
    pollfd watch{.fd = descriptor, .events = event};
    const int ready = Poll({&watch, 1}, timeout);
    if (ready == 0)
        SetLastSocketError(SocketError::TimedOut);
    return ready > 0;
}

// A refused connection becomes writable too; only the pending error tells. A raised cancel is never read, so that it
// ends every wait on it.
bool FinishConnect(int descriptor, TTimeout timeout, int cancel) {
    std::array watches{pollfd{.fd = descriptor, .events = POLLOUT}, pollfd{.fd = cancel, .events = POLLIN}};
    const int ready = Poll(watches, timeout);
    if (ready == 0)
        SetLastSocketError(SocketError::TimedOut);
    if (ready <= 0)
        return false;
    if (watches[1].revents != 0) {
        SetLastSocketError(SocketError::ShutDown);
        return false;
    }
    int error = 0;
    socklen_t length = sizeof error;
    if (!Succeeded(getsockopt(descriptor, SOL_SOCKET, SO_ERROR, &error, &length)))
        return false;
    if (error != 0)
        RecordSocketError(error);
    return error == 0;
}

}  // namespace

std::optional<TOpenSocket> TOpenSocket::Adopt(int descriptor, const TSocketAddress& peer) {
    if (!Succeeded(descriptor))
        return std::nullopt;
    TOpenSocket result(descriptor, peer);
    result.Number = ReserveNumber(descriptor);
    if (result.Number)
        return result;
    close(descriptor);
    SetLastSocketError(SocketError::TooManySockets);
    return std::nullopt;
}

std::optional<TOpenSocket> TOpenSocket::Listen(uint16_t port, TAddressFamily family) {
    TNativeAddress address({.Family = family, .Port = port});
    auto listener = Adopt(socket(address.Storage.ss_family, SOCK_STREAM | DescriptorFlags, 0), {});
    if (!listener)
        return std::nullopt;
    const int descriptor = listener->Descriptor;
    // Without this, connections that we closed keep the port from a restart for a minute.
    SetOption(descriptor, SOL_SOCKET, SO_REUSEADDR, 1);
    if (family == TAddressFamily::IPv6)
        SetOption(descriptor, IPPROTO_IPV6, IPV6_V6ONLY, 1);
    if (!Succeeded(bind(descriptor, address.Get(), address.Length)) || !Succeeded(listen(descriptor, ListenBacklog)))
        return std::nullopt;
    return listener;
}

TConnectCancel::TConnectCancel() : Descriptor(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    Succeeded(Descriptor);
}

TConnectCancel::~TConnectCancel() {
    if (IsValid())
        close(Descriptor);
}

void TConnectCancel::Raise() const {
    if (IsValid())
        eventfd_write(Descriptor, 1);
}

std::optional<TOpenSocket> TOpenSocket::Connect(const TSocketAddress& peer, TTimeout timeout,
                                                const TConnectCancel* cancel) {
    const int cancelDescriptor = cancel ? cancel->Descriptor : NoDescriptor;
    TNativeAddress address(peer);
    auto connection = Adopt(socket(address.Storage.ss_family, SOCK_STREAM | DescriptorFlags, 0), peer);
    if (!connection)
        return std::nullopt;
    const int descriptor = connection->Descriptor;
    SetOption(descriptor, IPPROTO_TCP, TCP_NODELAY, 1);
    if (Succeeded(connect(descriptor, address.Get(), address.Length)) ||
        (errno == EINPROGRESS && FinishConnect(descriptor, timeout, cancelDescriptor)))
        return connection;
    return std::nullopt;
}

std::optional<TOpenSocket> TOpenSocket::ConnectIcmp(const TSocketAddress& peer) {
    TNativeAddress address(peer);
    auto raw = Adopt(socket(AF_INET, SOCK_RAW | DescriptorFlags, IPPROTO_ICMP), peer);
    if (!raw || !Succeeded(connect(raw->Descriptor, address.Get(), address.Length)))
        return std::nullopt;
    return raw;
}

TOpenSocket::TOpenSocket(TOpenSocket&& other) noexcept
    : Descriptor(other.Descriptor), Peer(other.Peer), Number(std::move(other.Number)) {}

TOpenSocket::~TOpenSocket() {
    if (!Number)
        return;
    const int lastError = GetLastSocketError();
    WithOpenSocket(*Number, [](TRegistry::TEntry& entry) {
        if (entry.Linger)
            ApplyLinger(entry.Descriptor, *entry.Linger);
        entry.Descriptor = NoDescriptor;
        return true;
    });
    // A child process that is just starting holds a copy of the descriptor; closing ours alone would end nothing.
    shutdown(Descriptor, SHUT_RDWR);
    close(Descriptor);
    SetLastSocketError(lastError);
}

TSocketAddress TOpenSocket::GetLocal() const {
    TNativeAddress address;
    getsockname(Descriptor, address.Get(), &address.Length);
    return FromNativeAddress(*address.Get());
}

std::optional<TOpenSocket> TOpenSocket::Accept() const {
    TNativeAddress peer;
    const int descriptor = accept4(Descriptor, peer.Get(), &peer.Length, DescriptorFlags);
    auto connection = Adopt(descriptor, FromNativeAddress(*peer.Get()));
    if (connection)
        SetOption(descriptor, IPPROTO_TCP, TCP_NODELAY, 1);
    return connection;
}

std::optional<size_t> TOpenSocket::Send(std::string_view bytes, bool more) const {
    const ssize_t count = send(Descriptor, bytes.data(), bytes.size(), MSG_NOSIGNAL | (more ? MSG_MORE : 0));
    if (!Succeeded(count))
        return std::nullopt;
    return static_cast<size_t>(count);
}

std::optional<std::string_view> TOpenSocket::Receive(std::span<char> buffer) const {
    const ssize_t count = recv(Descriptor, buffer.data(), buffer.size(), 0);
    if (!Succeeded(count))
        return std::nullopt;
    return std::string_view(buffer.data(), static_cast<size_t>(count));
}

bool TOpenSocket::WaitReadable(TTimeout timeout) const {
    return WaitFor(Descriptor, POLLIN, timeout);
}

TSocketPoller::TSocketPoller() : Descriptor(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    Succeeded(Descriptor);
}

TSocketPoller::~TSocketPoller() {
    if (IsValid())
        close(Descriptor);
}

void TSocketPoller::Wake() const {
    eventfd_write(Descriptor, 1);
}

bool TSocketPoller::Wait(std::span<TWatch> watches, TTimeout timeout) const {
    std::vector<pollfd> descriptors;
    descriptors.reserve(watches.size() + 1);
    for (const TWatch& watch : watches) {
        const auto events = static_cast<short>((watch.Read ? POLLIN : 0) | (watch.Write ? POLLOUT : 0));
        // A hang-up is reported even when nothing is asked for, and would end every wait at once.
        descriptors.push_back({.fd = events ? watch.Socket->Descriptor : NoDescriptor, .events = events});
    }
    descriptors.push_back({.fd = Descriptor, .events = POLLIN});
    if (Poll(descriptors, timeout) < 0)
        return false;

    if (eventfd_t count = 0; descriptors.back().revents)
        eventfd_read(Descriptor, &count);
    constexpr int broken = POLLERR | POLLHUP | POLLNVAL;
    for (size_t index = 0; index < watches.size(); ++index) {
        watches[index].Read &= (descriptors[index].revents & (POLLIN | broken)) != 0;
        watches[index].Write &= (descriptors[index].revents & (POLLOUT | broken)) != 0;
    }
    return true;
}

bool ShutdownSocket(TSocket socket) {
    return WithOpenSocket(socket, [](TRegistry::TEntry& entry) {
        shutdown(entry.Descriptor, SHUT_RDWR);
        return true;
    });
}

bool SetKeepAlive(TSocket socket, std::chrono::seconds idle) {
    return WithOpenSocket(socket, [idle](TRegistry::TEntry& entry) {
        if (!SetOption(entry.Descriptor, SOL_SOCKET, SO_KEEPALIVE, 1))
            return false;
        return idle == 0s || (SetOption(entry.Descriptor, IPPROTO_TCP, TCP_KEEPIDLE, static_cast<int>(idle.count())) &&
                              SetOption(entry.Descriptor, IPPROTO_TCP, TCP_KEEPINTVL, 1));
    });
}

size_t GetSendBufferSize(TSocket socket) {
    int size = 0;
    WithOpenSocket(socket, [&size](TRegistry::TEntry& entry) {
        socklen_t length = sizeof size;
        return Succeeded(getsockopt(entry.Descriptor, SOL_SOCKET, SO_SNDBUF, &size, &length));
    });
    return static_cast<size_t>(std::max(size, 0));
}

bool SetSendBufferSize(TSocket socket, size_t size) {
    return WithOpenSocket(socket, [size](TRegistry::TEntry& entry) {
        return SetOption(entry.Descriptor, SOL_SOCKET, SO_SNDBUF, static_cast<int>(size));
    });
}

bool SetLinger(TSocket socket, std::chrono::seconds time) {
    return WithOpenSocket(socket, [time](TRegistry::TEntry& entry) {
        entry.Linger = time;
        return true;
    });
}

}  // namespace orvan::platform
