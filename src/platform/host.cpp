/*
 * Answers questions about host names and this machine's network through the system's resolver and
 * interface list. Both name lookups share one helper, which owns the result list and turns
 * resolver failures into the last socket error; the other queries report failure only by an empty
 * or false result.
 */
#include "platform/host.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "platform/socket_native.h"

namespace orvan::platform {
namespace {

using TLookup = std::unique_ptr<addrinfo, void (*)(addrinfo*)>;

TLookup Lookup(const std::string& host, TAddressFamily family, int flags) {
    // Without a socket type, the resolver would list the same address once for each type.
    const addrinfo hints{.ai_flags = flags, .ai_family = ToNativeFamily(family), .ai_socktype = SOCK_STREAM};
    addrinfo* first = nullptr;
    const int result = getaddrinfo(host.c_str(), nullptr, &hints, &first);
    // Only EAI_SYSTEM leaves its reason in errno; the other results are codes of the resolver's
    // own.
    if (result == EAI_SYSTEM)
        RecordSocketError(errno);
    else if (result != 0)
        SetLastSocketError(result == EAI_AGAIN ? SocketError::TryAgain : SocketError::HostNotFound);
    return {result == 0 ? first : nullptr, freeaddrinfo};
}

}  // namespace

std::vector<TSocketAddress> ResolveAddresses(const std::string& host, TAddressFamily family) {
    const TLookup lookup = Lookup(host, family, 0);
    std::vector<TSocketAddress> addresses;
    for (const addrinfo* entry = lookup.get(); entry; entry = entry->ai_next)
        addresses.push_back(FromNativeAddress(*entry->ai_addr));
    return addresses;
}

std::vector<TSocketAddress> GetInterfaceAddresses(TAddressFamily family) {
    ifaddrs* first = nullptr;
    if (getifaddrs(&first) != 0)
        return {};
    const std::unique_ptr<ifaddrs, void (*)(ifaddrs*)> list(first, freeifaddrs);

    std::vector<TSocketAddress> addresses;
    for (const ifaddrs* entry = first; entry; entry = entry->ifa_next) {
        // An interface can be listed without an address, so the pointer is tested first.
        if (!entry->ifa_addr || !(entry->ifa_flags & IFF_UP) || (entry->ifa_flags & IFF_LOOPBACK))
            continue;
        const TSocketAddress address = FromNativeAddress(*entry->ifa_addr);
        // An address whose converted family is Any is dropped even when the caller accepts any
        // family.
        if (address.Family != TAddressFamily::Any && (family == TAddressFamily::Any || family == address.Family))
            addresses.push_back(address);
    }
    return addresses;
}

std::string GetOfficialName(const std::string& host) {
    const TLookup lookup = Lookup(host, TAddressFamily::IPv4, AI_CANONNAME);
    return lookup && lookup->ai_canonname ? lookup->ai_canonname : "";
}

std::string GetSystemHostName() {
    // The last byte is never offered to the call, so a name that is cut off still ends in a zero.
    char name[256] = {};
    return gethostname(name, sizeof name - 1) == 0 ? name : "";
}

bool IsIPv6Available() {
    // Creating the socket is the whole test; nothing is sent.
    const int probe = socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (probe >= 0)
        close(probe);
    return probe >= 0;
}

bool IsIPv6Text(const std::string& text) {
    in6_addr address;
    return inet_pton(AF_INET6, text.c_str(), &address) == 1;
}

}  // namespace orvan::platform
