/*
 * Translates the system's socket errors and addresses into the program's own, and address families
 * back into the system's. A failed call's number goes through RecordSocketError, which maps it and
 * stores the result in the same per-thread slot that SetLastSocketError writes unmapped and
 * GetLastSocketError reads. A success does not clear the slot, so it means something only after a
 * failure.
 */
#include "platform/socket_native.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace orvan::platform {
namespace {

constexpr int SystemCallFailure = 10107;

// Several system errors share one number, so the mapping cannot be turned round: both EPIPE and
// ECONNRESET read as 10054.
constexpr std::pair<int, int> ErrorNumbers[] = {
    {EINTR, 10004},
    {EBADF, SocketError::NotASocket},
    {EACCES, SocketError::AccessDenied},
    {EPERM, SocketError::AccessDenied},
    {EINVAL, SocketError::InvalidArgument},
    {EMFILE, SocketError::TooManySockets},
    {ENFILE, SocketError::TooManySockets},
    {EAGAIN, SocketError::WouldBlock},
    {EINPROGRESS, SocketError::WouldBlock},
    {ENOTSOCK, SocketError::NotASocket},
    {EMSGSIZE, 10040},
    {EPROTONOSUPPORT, 10043},
    {EAFNOSUPPORT, 10047},
    {EADDRINUSE, SocketError::AddressInUse},
    {EADDRNOTAVAIL, 10049},
    {ENETDOWN, 10050},
    {ENETUNREACH, 10051},
    {ENETRESET, 10052},
    {ECONNABORTED, 10053},
    {ECONNRESET, SocketError::ConnectionReset},
    {EPIPE, SocketError::ConnectionReset},
    {ENOBUFS, SocketError::NoBufferSpace},
    {ENOMEM, SocketError::NoBufferSpace},
    {ENOTCONN, 10057},
    {ETIMEDOUT, SocketError::TimedOut},
    {ECONNREFUSED, SocketError::ConnectionRefused},
    {EHOSTDOWN, 10064},
    {EHOSTUNREACH, 10065},
};

constinit thread_local int LastError = 0;

}  // namespace

int GetLastSocketError() {
    return LastError;
}

void SetLastSocketError(int error) {
    LastError = error;
}

// ECONNREFUSED becomes 10061. A number without a row becomes 10107, and so does 0, so call this
// only after a real failure.
void RecordSocketError(int systemError) {
    const auto found = std::ranges::find(ErrorNumbers, systemError, &std::pair<int, int>::first);
    LastError = found == std::end(ErrorNumbers) ? SystemCallFailure : found->second;
}

int ToNativeFamily(TAddressFamily family) {
    if (family == TAddressFamily::IPv4)
        return AF_INET;
    return family == TAddressFamily::IPv6 ? AF_INET6 : AF_UNSPEC;
}

TSocketAddress FromNativeAddress(const sockaddr& address) {
    TSocketAddress result;
    if (address.sa_family == AF_INET) {
        sockaddr_in native;
        // Copies the whole structure, so the reference must stand for storage of the family's full
        // size: an IPv6 address is longer than a plain sockaddr.
        std::memcpy(&native, &address, sizeof native);
        // Only the port changes byte order. The assignment also zeroes Bytes, so the last twelve
        // stay zero for IPv4.
        result = {.Family = TAddressFamily::IPv4, .Port = ntohs(native.sin_port)};
        std::memcpy(result.Bytes.data(), &native.sin_addr, sizeof native.sin_addr);
    } else if (address.sa_family == AF_INET6) {
        sockaddr_in6 native;
        std::memcpy(&native, &address, sizeof native);
        result = {.Family = TAddressFamily::IPv6, .Port = ntohs(native.sin6_port)};
        std::memcpy(result.Bytes.data(), &native.sin6_addr, sizeof native.sin6_addr);
    }
    return result;
}

}  // namespace orvan::platform
