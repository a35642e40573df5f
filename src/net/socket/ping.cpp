/*
 * Pings a host over a raw ICMP socket and gathers the outcome as text for the operator. Ping
 * resolves the host and connects the socket, then Exchange runs the attempts one after another,
 * comparing each reply with the request just sent. A timeout or a wrong reply costs one attempt,
 * while any other socket error ends the run through Failure, which keeps the text gathered so far.
 */
#include "net/socket/ping.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <numeric>
#include <vector>

#include "base/text/numbers.h"
#include "net/socket/socket_tools.h"
#include "platform/host.h"
#include "platform/process_figures.h"
#include "platform/socket.h"

namespace orvan {
namespace {

constexpr int Attempts = 4;
constexpr platform::TTimeout ReplyTimeout = 5s;
constexpr size_t MaxDatagramSize = 1500;

constexpr size_t IpHeaderSize = 20;
constexpr size_t TtlOffset = 8;

constexpr char EchoReply = 0;
constexpr char EchoRequest = 8;
constexpr size_t ChecksumOffset = 2;
constexpr size_t IdentifierOffset = 4;
constexpr size_t SequenceOffset = 6;
constexpr size_t IcmpHeaderSize = 8;
constexpr size_t DataSize = 32;

void PutWord(std::string& message, size_t offset, uint16_t word) {
    message[offset] = static_cast<char>(word >> 8);
    message[offset + 1] = static_cast<char>(word);
}

// The checksum goes in last, because it covers the other fields and has to be computed while its
// own two bytes are still zero.
std::string BuildRequest(uint16_t sequence) {
    std::string request = std::string(IcmpHeaderSize, '\0') + std::string(DataSize, 'x');
    request[0] = EchoRequest;
    // The process id is cut to its low 16 bits and copied in the machine's own byte order, which
    // matters to nobody else: the value is only compared with the copy that comes back.
    const auto identifier = static_cast<uint16_t>(platform::CurrentProcessId());
    std::memcpy(&request[IdentifierOffset], &identifier, sizeof identifier);
    PutWord(request, SequenceOffset, sequence);
    PutWord(request, ChecksumOffset, IcmpChecksum(request));
    return request;
}

/// The next echo reply, with its IP header. A raw socket sees every ICMP message, on the loopback our own request too.
std::optional<std::string> AwaitReply(const platform::TOpenSocket& socket) {
    // One deadline covers the whole loop, so messages that are skipped do not start the wait
    // afresh.
    const auto deadline = platform::TClock::now() + ReplyTimeout;
    std::array<char, MaxDatagramSize> buffer;
    while (platform::TClock::now() < deadline) {
        if (!socket.WaitReadable(platform::TimeUntil(deadline)))
            return std::nullopt;
        // A router's "unreachable" shows as a failed receive. It costs this attempt only.
        const auto datagram = socket.Receive(buffer);
        // The size is tested first, so that the type byte and the fields that Answers reads are
        // there.
        if (datagram && datagram->size() >= IpHeaderSize + IcmpHeaderSize && (*datagram)[IpHeaderSize] == EchoReply)
            return std::string(*datagram);
    }
    // Exchange tells a timeout from a failure by this code alone, and a failed receive above may
    // have left another one.
    platform::SetLastSocketError(SocketError::TimedOut);
    return std::nullopt;
}

// Takes the reply without its IP header. The comparison covers identifier, sequence and data; the
// type and the checksum before them differ between a request and its reply.
bool Answers(std::string_view reply, std::string_view request) {
    return VerifyIcmpChecksum(reply) && reply.substr(IdentifierOffset) == request.substr(IdentifierOffset);
}

TPingResult Failure(std::string report) {
    const int error = platform::GetLastSocketError();
    if (error == SocketError::AccessDenied)
        report += "sorry, not allowed (check user rights)\r\n\n";
    else
        AppendFormat(report, "sorry, socket error: %d\r\n\n", error);
    return {error, std::move(report)};
}

std::string Statistics(const std::vector<int>& times) {
    const int received = static_cast<int>(times.size());
    // Wrong replies count as lost too, since only correct ones have a time. With 3 times, lost is
    // 1 and the loss 100 * 1 / 4 = 25%.
    const int lost = Attempts - received;
    std::string text;
    AppendFormat(text, "\n\r\npackets: sent = %d, received = %d, lost = %d (%d%% loss)\r\n", Attempts, received, lost,
                 100 * lost / Attempts);
    if (received > 0) {
        const auto [minimum, maximum] = std::ranges::minmax(times);
        AppendFormat(text, "minimum = %dms, maximum = %dms, average = %gms\r\n", minimum, maximum,
                     std::accumulate(times.begin(), times.end(), 0.0) / received);
    }
    return text + "\r\n";
}

TPingResult Exchange(const platform::TOpenSocket& socket, std::string report) {
    const std::string address = AddressToText(socket.GetPeer());
    std::vector<int> times;
    for (uint16_t sequence = 0; sequence < Attempts; ++sequence) {
        const std::string request = BuildRequest(sequence);
        const auto sent = platform::TClock::now();
        if (!socket.Send(request))
            return Failure(std::move(report));

        const auto reply = AwaitReply(socket);
        if (!reply) {
            if (platform::GetLastSocketError() != SocketError::TimedOut)
                return Failure(std::move(report));
            report += "request timed out\r\n";
        } else if (!Answers(std::string_view(*reply).substr(IpHeaderSize), request)) {
            report += "the echo reply is not correct!\r\n";
        } else {
            times.push_back(static_cast<int>((platform::TClock::now() - sent) / 1ms));
            // Where char is signed, a TTL of 128 would print as -128 without the cast.
            AppendFormat(report, "reply from %s: bytes = %zu, time = %4dms, TTL = %d\r\n", address.c_str(), DataSize,
                         times.back(), static_cast<uint8_t>((*reply)[TtlOffset]));
        }
    }
    return {0, report + Statistics(times)};
}

}  // namespace

TPingResult Ping(const std::string& host) {
    if (platform::IsIPv6Text(host))
        return {-1, "sorry, ipv6 not yet supported\r\n\n"};
    const auto address = LookupHost(host);
    if (!address)
        return {-1, "host '" + host + "' not found\r\n\n"};

    std::string report;
    AppendFormat(report, "pinging %s [%s] with %zu bytes of data \r\n\r\n\n", host.c_str(),
                 AddressToText(*address).c_str(), DataSize);
    const auto socket = platform::TOpenSocket::ConnectIcmp(*address);
    return socket ? Exchange(*socket, std::move(report)) : Failure(std::move(report));
}

// Bytes at even positions are the high halves of 16-bit words, so an odd last byte counts as if a
// zero followed. Each carry is folded back at once, 0xFFFF + 0x0100 = 0x100FF becoming 0x00FF + 1
// = 0x0100, so the sum fits 16 bits after each step, whatever the length.
uint16_t IcmpChecksum(std::string_view bytes) {
    uint32_t sum = 0;
    for (size_t index = 0; index < bytes.size(); ++index) {
        sum += static_cast<uint8_t>(bytes[index]) * (index % 2 == 0 ? 256u : 1u);
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    return static_cast<uint16_t>(~sum);
}

// The stored checksum is the complement of the sum of the rest, so a sum over the whole message
// gives 0xFFFF, whose complement is 0.
bool VerifyIcmpChecksum(std::string_view bytes) {
    return IcmpChecksum(bytes) == 0;
}

}  // namespace orvan
