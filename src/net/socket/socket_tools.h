#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/socket_types.h"

namespace orvan {

/// Dotted IPv4 or shortened IPv6 text, without the port; empty for another family.
std::string AddressToText(const TSocketAddress& address);

/// All addresses of a host; none when it is unknown. An empty host stands for this machine's network interfaces, less
/// the loopback and the IPv6 addresses of a link alone (fe80::), which a text cannot give a peer in a usable form.
std::vector<std::string> ResolveHost(const std::string& host, TAddressFamily family);

/// This machine's first address, else the loopback address; empty for IPv6 on a machine without it.
std::string GetLocalHostAddress(TAddressFamily family);

std::string GetLocalHostName();

/// The first IPv4 address of a host.
std::optional<TSocketAddress> LookupHost(const std::string& host);

}  // namespace orvan
