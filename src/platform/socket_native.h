#pragma once

#include "platform/socket_types.h"

struct sockaddr;

// What the socket files of this layer share. Not for the layers above.

namespace orvan::platform {

/// Makes a system error number the thread's last socket error.
void RecordSocketError(int systemError);

int ToNativeFamily(TAddressFamily family);

/// The family is `Any` for an address that is neither IPv4 nor IPv6.
TSocketAddress FromNativeAddress(const sockaddr& address);

}  // namespace orvan::platform
