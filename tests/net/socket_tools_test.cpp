/*
 * Checks the address, host name and ping helpers against the machine the tests run on, so what is
 * expected of its own addresses and of its right to ping allows for more than one outcome.
 */
#include "net/socket/socket_tools.h"

#include <arpa/inet.h>
#include <gmock/gmock.h>

#include "net/socket/ping.h"

namespace orvan {
namespace {

using namespace std::string_view_literals;
using testing::HasSubstr;

TEST(SocketTools, AddressTextsComeBackAsWritten) {
    EXPECT_EQ(AddressToText({.Family = TAddressFamily::IPv4, .Bytes = {192, 168, 0, 10}}), "192.168.0.10");
    EXPECT_EQ(AddressToText({}), "");
    // Of two equally long runs of zeros the first is shortened (2001:db8::1:0:0:1), of unequal
    // ones the longer (1:0:0:2::3), and a single zero stays as it is.
    for (const char* text : {"::", "::1", "fe80::", "2001:db8::1:0:0:1", "1:0:0:2::3", "1:0:2:3:4:5:6:abcd",
                             "::ffff:10.0.0.1", "::10.0.0.1", "::fffe:a00:1"}) {
        TSocketAddress address{.Family = TAddressFamily::IPv6};
        ASSERT_EQ(inet_pton(AF_INET6, text, address.Bytes.data()), 1);
        EXPECT_EQ(AddressToText(address), text);
    }
}

TEST(SocketTools, TheLocalHostIsNotItsLoopback) {
    EXPECT_THAT(ResolveHost("localhost", TAddressFamily::IPv4), testing::Contains("127.0.0.1"));
    const auto own = ResolveHost("", TAddressFamily::IPv4);
    EXPECT_THAT(own, testing::Each(testing::Not(testing::StartsWith("127."))));
    EXPECT_THAT(ResolveHost("", TAddressFamily::Any),
                testing::Each(testing::AllOf(testing::Ne("::1"), testing::Not(testing::StartsWith("fe80:")))));
    EXPECT_EQ(GetLocalHostAddress(TAddressFamily::IPv4), own.empty() ? "127.0.0.1" : own.front());
    EXPECT_NE(GetLocalHostName(), "");
}

TEST(Ping, ChecksumOfRfc1071) {
    // The view literal keeps the zero byte in front, where a plain literal would end. The four
    // words add up to 0x2DDF0, the carry folds that to 0xDDF2, and the complement is 0x220D.
    const std::string bytes("\x00\x01\xf2\x03\xf4\xf5\xf6\xf7"sv);
    EXPECT_EQ(IcmpChecksum(bytes), 0x220D);
    EXPECT_TRUE(VerifyIcmpChecksum(bytes + "\x22\x0D"));
    EXPECT_FALSE(VerifyIcmpChecksum(bytes + "\x22\x0E"));
    EXPECT_FALSE(VerifyIcmpChecksum(""));
}

TEST(Ping, ReportsRepliesOrWhyThereAreNone) {
    EXPECT_EQ(Ping("::1").Report, "sorry, ipv6 not yet supported\r\n\n");
    EXPECT_EQ(Ping("").Report, "host '' not found\r\n\n");

    const auto [error, report] = Ping("localhost");
    EXPECT_THAT(report, testing::StartsWith("pinging localhost [127.0.0.1] with 32 bytes of data"));
    if (error == SocketError::AccessDenied)
        EXPECT_THAT(report, HasSubstr("sorry, not allowed (check user rights)"));
    else
        EXPECT_THAT(report, HasSubstr("sent = 4, received = 4, lost = 0 (0% loss)\r\nminimum = "));
}

}  // namespace
}  // namespace orvan
