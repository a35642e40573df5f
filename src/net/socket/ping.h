#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orvan {

struct TPingResult {
    int Error = 0;       ///< 0 after four attempts, -1 for an IPv6 or unknown host, else the socket error.
    std::string Report;  ///< For the operator; it names every problem.
};

/// Sends four ICMP echo requests and waits up to 5 s for each reply. It needs the right to open a raw socket.
TPingResult Ping(const std::string& host);

/// The Internet checksum of RFC 1071.
uint16_t IcmpChecksum(std::string_view bytes);

/// True when a message agrees with the checksum within it.
bool VerifyIcmpChecksum(std::string_view bytes);

}  // namespace orvan
