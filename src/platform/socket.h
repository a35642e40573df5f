#pragma once

#include <chrono>
#include <optional>
#include <span>
#include <string_view>

#include "platform/clock.h"
#include "platform/socket_types.h"

namespace orvan::platform {

/// Once raised, ends every connect that waits on it, and each later one at once. Any thread.
class TConnectCancel {
public:
    TConnectCancel();
    TConnectCancel(const TConnectCancel&) = delete;
    TConnectCancel& operator=(const TConnectCancel&) = delete;
    ~TConnectCancel();

    /// False when the system had no descriptor left for it; such a one ends no connect.
    bool IsValid() const { return Descriptor >= 0; }
    void Raise() const;

private:
    friend class TOpenSocket;

    const int Descriptor;
};

/// Owns one non-blocking socket and closes it without waiting. Every failure sets the thread's last socket error.
class TOpenSocket {
public:
    /// A TCP listener on all local addresses of one family (IPv4 for `Any`). Port 0 lets the system choose.
    static std::optional<TOpenSocket> Listen(uint16_t port, TAddressFamily family);
    /// Fails with `SocketError::ShutDown` when `cancel` is raised before the peer answers.
    static std::optional<TOpenSocket> Connect(const TSocketAddress& peer, TTimeout timeout,
                                              const TConnectCancel* cancel = nullptr);
    /// A raw socket that exchanges ICMP messages with one IPv4 host. What it receives begins with the IP header.
    static std::optional<TOpenSocket> ConnectIcmp(const TSocketAddress& peer);

    TOpenSocket(TOpenSocket&& other) noexcept;
    ~TOpenSocket();

    TSocket GetNumber() const { return *Number; }
    const TSocketHold& Hold() const { return Number; }
    const TSocketAddress& GetPeer() const { return Peer; }
    TSocketAddress GetLocal() const;

    std::optional<TOpenSocket> Accept() const;
    /// The count of bytes taken. With `more`, the system may wait for the next call to fill a packet.
    std::optional<size_t> Send(std::string_view bytes, bool more = false) const;
    /// The bytes that arrived, within `buffer`; empty when the peer has closed.
    std::optional<std::string_view> Receive(std::span<char> buffer) const;
    /// Fails with `SocketError::TimedOut` when nothing arrives in time.
    bool WaitReadable(TTimeout timeout) const;

private:
    friend class TSocketPoller;

    TOpenSocket(int descriptor, const TSocketAddress& peer) : Descriptor(descriptor), Peer(peer) {}
    static std::optional<TOpenSocket> Adopt(int descriptor, const TSocketAddress& peer);

    int Descriptor;
    TSocketAddress Peer;
    TSocketHold Number;
};

/// Waits for many sockets at once, or for a wake-up from another thread.
class TSocketPoller {
public:
    /// What the caller waits for; after the wait, which of that will not block. A broken socket blocks nothing.
    struct TWatch {
        const TOpenSocket* Socket = nullptr;
        bool Read = false;
        bool Write = false;
    };

    TSocketPoller();
    TSocketPoller(const TSocketPoller&) = delete;
    TSocketPoller& operator=(const TSocketPoller&) = delete;
    ~TSocketPoller();

    /// False when the system had no descriptor left for it.
    bool IsValid() const { return Descriptor >= 0; }
    /// Ends the current wait, or the next one. Any thread.
    void Wake() const;
    /// False when waiting itself failed.
    bool Wait(std::span<TWatch> watches, TTimeout timeout) const;

private:
    const int Descriptor;
};

// These act on any open socket of the program, from any thread. They fail for every other number.

/// Ends the traffic in both directions. The socket's owner sees that and closes it.
bool ShutdownSocket(TSocket socket);
/// Probes once a second after this much silence; zero keeps the system's timing.
bool SetKeepAlive(TSocket socket, std::chrono::seconds idle);
/// How long the system goes on delivering unsent bytes after the close. The close itself never waits.
bool SetLinger(TSocket socket, std::chrono::seconds time);
/// The size of the system's send buffer, as the system reports it; 0 when it cannot be read.
size_t GetSendBufferSize(TSocket socket);
/// Asks for a send buffer of this size. The system may grant more.
bool SetSendBufferSize(TSocket socket, size_t size);

}  // namespace orvan::platform
