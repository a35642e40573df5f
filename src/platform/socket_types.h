#pragma once

#include <array>
#include <cstdint>
#include <memory>

namespace orvan {

/// The number by which the program knows a socket: 1 to `LastSocket`, from a counter. It is not the descriptor.
using TSocket = int32_t;
inline constexpr TSocket InvalidSocket = -1;
inline constexpr TSocket LastSocket = 65999;

/// A socket's number, reserved. While a copy exists no later socket gets the number, even after this one has closed.
using TSocketHold = std::shared_ptr<const TSocket>;

enum class TAddressFamily { Any = 0, IPv4 = 2, IPv6 = 23 };

struct TSocketAddress {
    TAddressFamily Family = TAddressFamily::Any;
    std::array<uint8_t, 16> Bytes{};  ///< Network order; IPv4 uses the first four.
    uint16_t Port = 0;
};

/// Socket errors, by the Windows numbers that logs and peers know.
namespace SocketError {
inline constexpr int AccessDenied = 10013;
inline constexpr int InvalidArgument = 10022;
inline constexpr int TooManySockets = 10024;
inline constexpr int WouldBlock = 10035;
inline constexpr int NotASocket = 10038;
inline constexpr int AddressInUse = 10048;
inline constexpr int ConnectionReset = 10054;
inline constexpr int NoBufferSpace = 10055;
inline constexpr int ShutDown = 10058;
inline constexpr int TimedOut = 10060;
inline constexpr int ConnectionRefused = 10061;
inline constexpr int HostNotFound = 11001;
inline constexpr int TryAgain = 11002;
}  // namespace SocketError

namespace platform {

/// Why the calling thread's last failed socket operation failed.
int GetLastSocketError();
void SetLastSocketError(int error);

}  // namespace platform
}  // namespace orvan
