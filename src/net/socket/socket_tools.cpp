/*
 * Turns socket addresses into text and host names into addresses, with the lookups themselves left
 * to `platform`. IPv6 text is built in steps: the bytes become eight groups, the longest run of
 * zero groups is found, and `IPv6Text` picks a form by where that run lies. The functions share no
 * state.
 */
#include "net/socket/socket_tools.h"

#include <array>

#include "base/text/numbers.h"
#include "platform/host.h"

namespace orvan {
namespace {

constexpr size_t GroupCount = 8;
using TGroups = std::array<unsigned, GroupCount>;

struct TRun {
    size_t Start = 0;
    size_t End = 0;
};

std::string DottedText(const uint8_t* bytes) {
    std::string text;
    AppendFormat(text, "%u.%u.%u.%u", bytes[0], bytes[1], bytes[2], bytes[3]);
    return text;
}

std::string GroupsText(const TGroups& groups, size_t start, size_t end) {
    std::string text;
    for (size_t index = start; index < end; ++index)
        AppendFormat(text, "%s%x", index == start ? "" : ":", groups[index]);
    return text;
}

/// The first of the longest runs of zero groups.
TRun LongestZeroRun(const TGroups& groups) {
    TRun longest;
    size_t start = 0;
    for (size_t index = 0; index < GroupCount; ++index) {
        // Only a longer run replaces the one found, so the first wins a tie. For the groups 1, 0,
        // 0, 2, 0, 0, 0, 3 the result grows to {1, 3}, and {4, 7} replaces it at index 6.
        if (groups[index] != 0)
            start = index + 1;
        else if (index + 1 - start > longest.End - longest.Start)
            longest = {start, index + 1};
    }
    return longest;
}

std::string IPv6Text(const TSocketAddress& address) {
    TGroups groups;
    for (size_t index = 0; index < GroupCount; ++index)
        groups[index] = address.Bytes[2 * index] * 256u + address.Bytes[2 * index + 1];

    const auto [start, end] = LongestZeroRun(groups);
    // A single zero group is written out as 0; `::` stands for two or more.
    if (end - start < 2)
        return GroupsText(groups, 0, GroupCount);
    // The end is compared exactly: seven zero groups and a 1 give an end of 7, and so `::1` and
    // not a dotted form.
    if (start == 0 && end == 6)
        return "::" + DottedText(&address.Bytes[12]);
    if (start == 0 && end == 5 && groups[5] == 0xFFFF)
        return "::ffff:" + DottedText(&address.Bytes[12]);
    return GroupsText(groups, 0, start) + "::" + GroupsText(groups, end, GroupCount);
}

/// An IPv6 address of the link alone, fe80::/10, needs the name of its interface, which the text does not carry.
bool IsLinkLocal(const TSocketAddress& address) {
    // The prefix has ten bits, so only the top two of the second byte count: 0x80 to 0xBF match.
    constexpr uint8_t PrefixMask = 0xC0;
    return address.Family == TAddressFamily::IPv6 && address.Bytes[0] == 0xFE &&
           (address.Bytes[1] & PrefixMask) == 0x80;
}

}  // namespace

std::string AddressToText(const TSocketAddress& address) {
    if (address.Family == TAddressFamily::IPv4)
        return DottedText(address.Bytes.data());
    return address.Family == TAddressFamily::IPv6 ? IPv6Text(address) : std::string();
}

std::vector<std::string> ResolveHost(const std::string& host, TAddressFamily family) {
    // The machine's own name commonly resolves to a loopback address, which is of no use to a peer.
    const auto addresses =
        host.empty() ? platform::GetInterfaceAddresses(family) : platform::ResolveAddresses(host, family);
    std::vector<std::string> texts;
    for (const TSocketAddress& address : addresses) {
        // A host given by name keeps its link-local addresses; only the list of interfaces is
        // filtered.
        if (!host.empty() || !IsLinkLocal(address))
            texts.push_back(AddressToText(address));
    }
    return texts;
}

std::string GetLocalHostAddress(TAddressFamily family) {
    if (const auto addresses = ResolveHost({}, family); !addresses.empty())
        return addresses.front();
    if (family != TAddressFamily::IPv6)
        return "127.0.0.1";
    return platform::IsIPv6Available() ? "::1" : "";
}

std::string GetLocalHostName() {
    const std::string name = platform::GetOfficialName("localhost");
    // An official name that is just `localhost` again tells nothing new, so the system's own name
    // is used.
    return name.empty() || name == "localhost" ? platform::GetSystemHostName() : name;
}

std::optional<TSocketAddress> LookupHost(const std::string& host) {
    const auto addresses = platform::ResolveAddresses(host, TAddressFamily::IPv4);
    if (addresses.empty())
        return std::nullopt;
    return addresses.front();
}

}  // namespace orvan
