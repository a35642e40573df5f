#pragma once

#include <string>
#include <vector>

#include "platform/socket_types.h"

namespace orvan::platform {

/// A host's addresses in the resolver's order. None, and the last socket error set, when the lookup fails.
std::vector<TSocketAddress> ResolveAddresses(const std::string& host, TAddressFamily family);

/// The addresses of this machine's interfaces that are up, without the loopback.
std::vector<TSocketAddress> GetInterfaceAddresses(TAddressFamily family);

/// A host's official name; empty when the lookup fails.
std::string GetOfficialName(const std::string& host);

/// The name that this machine gives itself.
std::string GetSystemHostName();

bool IsIPv6Available();
bool IsIPv6Text(const std::string& text);

}  // namespace orvan::platform
